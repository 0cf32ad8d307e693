#pragma once

// The clock time as the TI command and group 4A carry it: five bytes that hold its
// fields (MJD 17 bits, hour 5, minute 6, offset sign 1, offset 5 in half-hours;
// IEC 62106:2015, 6.1.5.6).

#include <QDate>
#include <QString>
#include <array>
#include <cstdint>

namespace koltar {

using ClockBytes = std::array<std::uint8_t, 5>;

struct ClockTime {
    int mjd = 0;
    int hour = 0;
    int minute = 0;
    bool offsetNegative = false;
    int offsetHalfHours = 0;

    bool operator==(const ClockTime &) const = default;

    QDate date() const; // of the group's fields: UTC, or local time with a zero offset
    // The time that receivers applying the offset show, with that offset, as ISO 8601
    // writes it: "2024-02-29 23:59 +00:00"; fields 21:40 with +05:30 are "03:10 +05:30"
    // of the next day.
    QString text() const;
};

ClockTime decodeClockBytes(const ClockBytes &bytes);

} // namespace koltar
