#include "encoder/window/character_display.h"

#include "commands/rds_charset.h"

#include <QFontDatabase>
#include <QPainter>

namespace koltar::encoder {

namespace {

constexpr int cellGap = 3;
const QColor background(0x10, 0x18, 0x10);
const QColor emptyCell(0x1c, 0x26, 0x1c);
const QColor litCell(0x24, 0x30, 0x22);
const QColor glyph(0xff, 0xb3, 0x1a);
const QColor flaggedCell(0xb0, 0x20, 0x20);

} // namespace

CharacterDisplay::CharacterDisplay(int columns, int rows, int pointSize, QWidget *parent)
    : QWidget(parent), m_columns(columns), m_rows(rows)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(pointSize);
    font.setBold(true);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CharacterDisplay::setBytes(const QByteArray &bytes)
{
    m_bytes = bytes;
    update();
}

QSize CharacterDisplay::cellSize() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QLatin1Char('W')) + 6, metrics.height() + 6};
}

QSize CharacterDisplay::sizeHint() const
{
    const QSize cell = cellSize();
    return {m_columns * (cell.width() + cellGap) + cellGap,
            m_rows * (cell.height() + cellGap) + cellGap};
}

void CharacterDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background);
    const QSize cell = cellSize();
    for (int index = 0; index < m_columns * m_rows; ++index) {
        const QRect box(cellGap + (index % m_columns) * (cell.width() + cellGap),
                        cellGap + (index / m_columns) * (cell.height() + cellGap), cell.width(),
                        cell.height());
        if (index >= m_bytes.size()) {
            painter.fillRect(box, emptyCell);
            continue;
        }
        const auto byte = static_cast<unsigned char>(m_bytes[index]);
        painter.fillRect(box, inRdsCharset(byte) ? litCell : flaggedCell);
        painter.setPen(inRdsCharset(byte) ? glyph : Qt::white);
        painter.drawText(box, Qt::AlignCenter, QString(receiverSymbol(byte)));
    }
}

} // namespace koltar::encoder
#include "moc_character_display.cpp"
