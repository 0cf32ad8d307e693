#pragma once

#include <QComboBox>

namespace koltar {

// The port box: an editable list of ports that the window reads again each time
// the operator opens it, so that an adapter plugged in after the start shows up.
class PortBox : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    // Replaces the entries by `ports`; the shown text stays, and selects its entry if any.
    void setPorts(const QStringList &ports);

    // The ports the settings name after the one the box shows: the window sends to the first
    // alone, and keeps the others for the settings it saves.
    void setFurtherPorts(const QStringList &ports) { m_furtherPorts = ports; }
    const QStringList &furtherPorts() const { return m_furtherPorts; }

    void showPopup() override;

signals:
    // The list is about to open: the time to read the ports again.
    void aboutToShowPopup();

private:
    QStringList m_furtherPorts;
};

} // namespace koltar
