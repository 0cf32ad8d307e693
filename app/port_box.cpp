#include "app/port_box.h"

#include "app/list_text.h"

#include <QFont>
#include <QPalette>

namespace koltar {

namespace {

const int absentRole = Qt::UserRole + 1;
const QString absentNote = QStringLiteral("Not connected now: the port stored in the settings");

} // namespace

void PortBox::setPorts(const QStringList &ports)
{
    const QString shown = currentText();
    clear();
    addItems(ports);
    if (!m_storedPort.isEmpty() && !ports.contains(m_storedPort))
        addAbsentEntry();
    setCurrentIndex(findEntry(this, shown));
    setEditText(shown);
    fitPopupToEntries(this);
}

void PortBox::restorePort(const QString &port)
{
    if (port.isEmpty() || findEntry(this, port) >= 0) {
        selectByEntry(this, port);
        return;
    }
    m_storedPort = port;
    addAbsentEntry();
    setCurrentIndex(count() - 1);
    fitPopupToEntries(this);
}

bool PortBox::isAbsentEntry(int index) const
{
    return itemData(index, absentRole).toBool();
}

// The entry's text is the port's name, which choosing it puts in the box; the rest marks it.
void PortBox::addAbsentEntry()
{
    addItem(m_storedPort);
    const int entry = count() - 1;
    setItemData(entry, true, absentRole);
    QFont italic = font();
    italic.setItalic(true);
    setItemData(entry, italic, Qt::FontRole);
    setItemData(entry, palette().color(QPalette::Disabled, QPalette::Text), Qt::ForegroundRole);
    setItemData(entry, absentNote, Qt::ToolTipRole);
    setItemData(entry, absentNote, Qt::AccessibleDescriptionRole);
}

void PortBox::showPopup()
{
    emit aboutToShowPopup();
    QComboBox::showPopup();
}

} // namespace koltar
