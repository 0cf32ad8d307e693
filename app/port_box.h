#pragma once

#include <QComboBox>
#include <QLineEdit>

namespace koltar {

// The port box's text: a port's path ends in what names the device, so a path wider than
// the box shows its start and, at more length, its end around "…" while the operator is not
// editing it. The
// text itself stays whole: what is sent to and saved is never the shortened form.
class PortNameEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    // What the edit shows: the text, or, out of focus, the text cut in its middle to fit.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textArea() const;
};

// The port box: an editable list of ports that the window reads again each time
// the operator opens it, so that an adapter plugged in after the start shows up.
// The stored port stays the box's text while the machine does not list it (an
// adapter unplugged at the start), and is listed after the machine's ports,
// marked as not connected, until the machine lists it again.
class PortBox : public QComboBox
{
    Q_OBJECT
public:
    explicit PortBox(QWidget *parent = nullptr);

    // Replaces the entries by `ports`, and the stored port when they lack it; the shown
    // text stays, and selects its entry if any.
    void setPorts(const QStringList &ports);

    // Shows the port stored in the settings: selects its entry, or, when no entry is it,
    // keeps it as the text and lists it, as not connected unless it is a remote port, which
    // the machine never lists. An empty port selects nothing, as for any list that selects
    // by entry.
    void restorePort(const QString &port);

    // Whether the entry at `index` is the stored port, not connected now.
    bool isAbsentEntry(int index) const;

    // The ports the settings name after the one the box shows: the window sends to the first
    // alone, and keeps the others for the settings it saves.
    void setFurtherPorts(const QStringList &ports) { m_furtherPorts = ports; }
    const QStringList &furtherPorts() const { return m_furtherPorts; }

    void showPopup() override;

signals:
    // The list is about to open: the time to read the ports again.
    void aboutToShowPopup();

private:
    void addStoredEntry();

    QString m_storedPort; // set when the stored port was not listed at the start
    QStringList m_furtherPorts;
};

} // namespace koltar
