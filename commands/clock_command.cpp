#include "commands/clock_command.h"

#include "commands/command_texts.h"

#include <cstdlib>

namespace koltar {

namespace {

QString offsetText(int minutes)
{
    return QStringLiteral("%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(minutes) / 60, 2, 10, QLatin1Char('0'))
        .arg(std::abs(minutes) % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QByteArray clockTimeCommand(const QDateTime &now, bool standardTime)
{
    return standardTime ? tiStandardTimeCommand(now) : tiCommand(now);
}

std::optional<QString> standardTimeNote(const QDateTime &now)
{
    const int offsetMinutes = now.offsetFromUtc() / 60;
    const int carriedMinutes = offsetHalfHours(now) * 30;
    if (offsetMinutes == carriedMinutes)
        return std::nullopt;
    return QStringLiteral("the local offset %1 is no whole number of half-hours, which is all RDS "
                          "carries: sent as %2, so receivers that apply it show the time %3 minutes "
                          "off; without --standard-time they show the local time")
        .arg(offsetText(offsetMinutes), offsetText(carriedMinutes),
             QString::number(std::abs(offsetMinutes - carriedMinutes)));
}

} // namespace koltar
