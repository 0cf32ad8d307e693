#include "app/port_box.h"

#include "app/list_text.h"
#include "link/port_address.h"

#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace koltar {

namespace {

const int absentRole = Qt::UserRole + 1;
const QString absentNote = QStringLiteral("Not connected now: the port stored in the settings");

// QLineEdit's own space between its contents' edge and the text.
constexpr int lineEditTextMargin = 2;

} // namespace

QRect PortNameEdit::textArea() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    return contents.marginsRemoved(textMargins()).adjusted(lineEditTextMargin, 0, -lineEditTextMargin, 0);
}

// The device's end gets two thirds of the room, the path's start the rest.
QString PortNameEdit::shownText() const
{
    const QString whole = text();
    const QFontMetrics metrics = fontMetrics();
    const int width = textArea().width();
    if (hasFocus() || metrics.horizontalAdvance(whole) <= width)
        return whole;
    const QString mark(QChar(u'\u2026'));
    const int room = std::max(0, width - metrics.horizontalAdvance(mark));
    qsizetype endLength = 0;
    while (endLength < whole.size() && metrics.horizontalAdvance(whole.right(endLength + 1)) <= room * 2 / 3)
        ++endLength;
    const QString end = whole.right(endLength);
    const int startRoom = room - metrics.horizontalAdvance(end);
    qsizetype startLength = 0;
    while (startLength < whole.size() - endLength &&
           metrics.horizontalAdvance(whole.left(startLength + 1)) <= startRoom)
        ++startLength;
    return whole.left(startLength) + mark + end;
}

void PortNameEdit::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

PortBox::PortBox(QWidget *parent) : QComboBox(parent)
{
    setLineEdit(new PortNameEdit(this));
    // The whole path on hovering, wherever the box cuts it.
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        setToolTip(text);
        lineEdit()->setToolTip(text);
    });
}

void PortBox::setPorts(const QStringList &ports)
{
    const QString shown = currentText();
    clear();
    addItems(ports);
    if (!m_storedPort.isEmpty() && !ports.contains(m_storedPort))
        addStoredEntry();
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
    addStoredEntry();
    setCurrentIndex(count() - 1);
    fitPopupToEntries(this);
}

bool PortBox::isAbsentEntry(int index) const
{
    return itemData(index, absentRole).toBool();
}

// The entry's text is the port's name, which choosing it puts in the box; the rest marks it.
void PortBox::addStoredEntry()
{
    addItem(m_storedPort);
    if (isRemotePortName(m_storedPort))
        return;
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
#include "moc_port_box.cpp"
