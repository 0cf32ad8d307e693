#pragma once

// Command texts for the encoder: pure functions of plain values. Every text
// ends with one carriage return; numbers are plain decimal.

#include "commands/station_text.h"

#include <QByteArray>
#include <QDateTime>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace koltar {

QByteArray piCommand(const QByteArray &hexText);
QByteArray ptCommand(int programmeTypeIndex);
QByteArray diCommand(int decoderIdIndex);
QByteArray rtCommand(const QByteArray &radiotext);
QByteArray flagCommand(const char *letters, bool on); // "TA", "TP" or "MS"
QByteArray storeMemoryCommand();
QByteArray recallMemoryCommand();

// Programme service name.
QByteArray psScrollingCommand(const QByteArray &text);
QByteArray psRollingCommand(const QByteArray &text, TextBytes form = TextBytes::Utf8);
QByteArray psPagedCommand(const std::array<QByteArray, 10> &pages);
enum class PsStep { Scrolling = 1, Paged = 8 };
QByteArray dsCommand(int speedIndex, PsStep step);
// The pause between a PS command and its DS, in the same opening of the port.
constexpr std::chrono::milliseconds psToDsPause {250};

// The paged form's pages as sent: page 1 cut to eight bytes, every non-empty
// page filled with spaces to eight bytes, empty pages left empty.
std::array<QByteArray, 10> psPagesAsSent(const std::array<QByteArray, 10> &pages, TextBytes form = TextBytes::Utf8);

// Alternative frequencies: `count` is the AF count list's index, `codes` the
// selected indexes of the local list and of AF 1 to AF 6.
QByteArray afCommand(int count, const std::array<int, 7> &codes);
// An AF list as receivers count it (method A, EN 50067, 3.2.1.6): the count code
// 224 + the number of codes, the codes (the first in the local place), then the
// filler up to seven places.
// `codes` holds 1 to 7 AF codes.
QByteArray afListCommand(const std::vector<int> &codes);

// Clock time.
struct LocalTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
};
// The date as group 4A carries it, from the Julian day number in integers
// rather than by the floating-point conversion of IEC 62106, Annex G.
std::int32_t modifiedJulianDay(int year, int month, int day);
// The offset from UTC in half-hours, its sign apart, as group 4A carries it
// (IEC 62106:2015, 6.1.5.6).
std::array<std::uint8_t, 5> clockTimeBytes(std::int32_t mjd, int hour, int minute,
                                           int offsetHalfHours = 0);
QByteArray tiCommand(const LocalTime &time);
// The clock time of `now`, to the minute: its local date and time with a zero offset.
QByteArray tiCommand(const QDateTime &now);
// The clock time as group 4A defines it, for receivers that apply the offset
// themselves: the UTC date and time of `instant` with its offset from UTC in
// its own time zone. RDS carries whole half-hours only: an offset 15 minutes
// past one (Nepal's +05:45) is cut to the half-hour toward zero.
QByteArray tiStandardTimeCommand(const QDateTime &instant);
// The offset from UTC of `instant` in whole half-hours, toward zero.
int offsetHalfHours(const QDateTime &instant);

} // namespace koltar
