/*
 * Paints the logo with QPainter on a transparent pixmap, as shapes laid over each other in
 * painting order.
 */
#include "app/logo.h"

#include <QPainter>
#include <QPainterPath>

namespace koltar {

QPixmap drawLogo(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are on a square of 100 by 100 units; a size of 64 scales them by 0.64,
    // the pen widths and the font too.
    painter.scale(size / 100.0, size / 100.0);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x3a, 0x5f));
    painter.drawRoundedRect(QRectF(2, 2, 96, 96), 16, 16);

    // Mast: a tall triangle with a beacon on top.
    QPainterPath mast;
    mast.moveTo(50, 28);
    mast.lineTo(38, 74);
    mast.lineTo(62, 74);
    mast.closeSubpath();
    painter.setPen(QPen(QColor(0xe8, 0xee, 0xf4), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mast);
    painter.drawLine(QPointF(44, 51), QPointF(56, 51));
    painter.setBrush(QColor(0xff, 0x5a, 0x36));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(50, 24), 5, 5);

    // Waves on both sides of the beacon.
    painter.setPen(QPen(QColor(0xff, 0xc1, 0x4d), 3.5, Qt::SolidLine, Qt::RoundCap));
    for (int ring = 1; ring <= 2; ++ring) {
        // Radii of 12 and 21 around the beacon's centre at 50, 24.
        const double radius = 9.0 * ring + 3;
        const QRectF box(50 - radius, 24 - radius, 2 * radius, 2 * radius);
        // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: from -40
        // over 80 degrees opens to the right, from 140 to the left.
        painter.drawArc(box, -40 * 16, 80 * 16);
        painter.drawArc(box, 140 * 16, 80 * 16);
    }

    QFont font(QStringLiteral("Sans"));
    font.setBold(true);
    font.setPixelSize(17);
    painter.setFont(font);
    painter.setPen(QColor(0xe8, 0xee, 0xf4));
    painter.drawText(QRectF(0, 76, 100, 20), Qt::AlignCenter, QStringLiteral("RDS"));
    return pixmap;
}

} // namespace koltar
