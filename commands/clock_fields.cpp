#include "commands/clock_fields.h"

#include <QDateTime>
#include <QTimeZone>

namespace koltar {

QDate ClockTime::date() const
{
    // The MJD counts from midnight, the Julian day number from the noon before.
    return QDate::fromJulianDay(qint64(mjd) + 2400001);
}

QString ClockTime::text() const
{
    const int offsetMinutes = offsetHalfHours * 30;
    const QDateTime local = QDateTime(date(), QTime(hour, minute), QTimeZone::utc())
                                .addSecs((offsetNegative ? -60 : 60) * offsetMinutes);
    return QStringLiteral("%1 %2%3:%4")
        .arg(local.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
        .arg(offsetNegative ? QChar(u'-') : QChar(u'+'))
        .arg(offsetMinutes / 60, 2, 10, QChar(u'0'))
        .arg(offsetMinutes % 60, 2, 10, QChar(u'0'));
}

ClockTime decodeClockBytes(const ClockBytes &bytes)
{
    ClockTime time;
    time.mjd = ((bytes[0] & 3) << 15) | (bytes[1] << 7) | (bytes[2] >> 1);
    time.hour = ((bytes[2] & 1) << 4) | (bytes[3] >> 4);
    time.minute = ((bytes[3] & 15) << 2) | (bytes[4] >> 6);
    time.offsetNegative = (bytes[4] & 0x20) != 0;
    time.offsetHalfHours = bytes[4] & 0x1F;
    return time;
}


} // namespace koltar
