#pragma once

// The clock time of the TI command: five bytes that hold the fields of the
// RDS 4A group (MJD 17 bits, hour 5, minute 6, offset sign 1, offset 5).

#include <QDate>
#include <QString>
#include <array>
#include <cstdint>

namespace koltar::encoder {

using ClockBytes = std::array<std::uint8_t, 5>;

struct ClockTime {
    int mjd = 0;
    int hour = 0;
    int minute = 0;
    bool offsetNegative = false;
    int offsetHalfHours = 0;

    QDate date() const;
    // "2024-02-29 23:59 +00:00"
    QString text() const;
};

ClockTime decodeClockBytes(const ClockBytes &bytes);

} // namespace koltar::encoder
