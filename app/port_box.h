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

    void showPopup() override;

signals:
    // The list is about to open: the time to read the ports again.
    void aboutToShowPopup();
};

} // namespace koltar
