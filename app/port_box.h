#pragma once

#include <QComboBox>

namespace koltar {

// The port box: an editable list of ports that the window reads again each time
// the operator opens it, so that an adapter plugged in after the start shows up.
// The stored port stays the box's text while the machine does not list it (an
// adapter unplugged at the start), and is listed after the machine's ports,
// marked as not connected, until the machine lists it again.
class PortBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // Replaces the entries by `ports`, and the stored port when they lack it; the shown
    // text stays, and selects its entry if any.
    void setPorts(const QStringList &ports);

    // Shows the port stored in the settings: selects its entry, or, when no entry is it,
    // keeps it as the text and lists it as not connected. An empty port selects nothing,
    // as for any list that selects by entry.
    void restorePort(const QString &port);

    // Whether the entry at `index` is the stored port, not connected now.
    bool isAbsentEntry(int index) const;

    void showPopup() override;

signals:
    // The list is about to open: the time to read the ports again.
    void aboutToShowPopup();

private:
    void addAbsentEntry();

    QString m_storedPort; // set when the stored port was not listed at the start
};

} // namespace koltar
