#include "app/port_box.h"

#include "app/list_text.h"

namespace koltar {

void PortBox::setPorts(const QStringList &ports)
{
    const QString shown = currentText();
    clear();
    addItems(ports);
    setCurrentIndex(findEntry(this, shown));
    setEditText(shown);
    fitPopupToEntries(this);
}

void PortBox::showPopup()
{
    emit aboutToShowPopup();
    QComboBox::showPopup();
}

} // namespace koltar
