#include "commands/command_texts.h"

#include "platform/utf8_cut.h"
#include "commands/value_tables.h"

#include <QStringBuilder>

namespace koltar {

namespace {

constexpr char CR = '\r';

QByteArray withNumbers(const char *letters, std::initializer_list<long long> numbers)
{
    QByteArray text(letters);
    bool first = true;
    for (long long number : numbers) {
        if (!first)
            text += ',';
        text += QByteArray::number(number);
        first = false;
    }
    return text + CR;
}

// The whole text as a hexadecimal number in a signed 32-bit integer; anything
// that is not 1 to 8 hex digits reads as 0, as does a value beyond 32 bits.
std::int32_t readHex32(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 8)
        return 0;
    std::uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

QByteArray piCommand(const QByteArray &hexText)
{
    const std::int32_t value = readHex32(hexText);
    // C++ division truncates toward zero and the remainder takes the value's sign.
    return withNumbers("PI", {value / 256, value % 256});
}

QByteArray ptCommand(int programmeTypeIndex)
{
    return withNumbers("PT", {programmeTypeIndex});
}

QByteArray diCommand(int decoderIdIndex)
{
    return withNumbers("DI", {decoderIdIndex});
}

QByteArray rtCommand(const QByteArray &radiotext)
{
    return QByteArray("RT") + radiotext + CR;
}

QByteArray flagCommand(const char *letters, bool on)
{
    return withNumbers(letters, {on ? 1 : 0});
}

QByteArray storeMemoryCommand()
{
    return QByteArray("SM") + CR;
}

QByteArray recallMemoryCommand()
{
    return QByteArray("RM") + CR;
}

QByteArray psScrollingCommand(const QByteArray &text)
{
    return QByteArray("PS") + text + CR;
}

QByteArray psRollingCommand(const QByteArray &text, TextBytes form)
{
    return QByteArray("PS") + text + ' ' + textPrefix(text, 7, form) + CR;
}

std::array<QByteArray, 10> psPagesAsSent(const std::array<QByteArray, 10> &pages, TextBytes form)
{
    std::array<QByteArray, 10> sent = pages;
    sent[0] = textPrefix(sent[0], 8, form);
    for (QByteArray &page : sent) {
        if (!page.isEmpty() && page.size() < 8)
            page += QByteArray(8 - page.size(), ' ');
    }
    return sent;
}

QByteArray psPagedCommand(const std::array<QByteArray, 10> &pages)
{
    QByteArray text("PS");
    for (const QByteArray &page : pages)
        text += page;
    return text + CR;
}

QByteArray dsCommand(int speedIndex, PsStep step)
{
    const int speed = speedIndex < 0 ? 1 : speedIndex + 2;
    return withNumbers("DS", {speed, static_cast<int>(step)});
}

QByteArray afCommand(int count, const std::array<int, 7> &codes)
{
    if (count <= 0)
        return QByteArray("AF0") + CR;
    return withNumbers("AF", {count + 225, codes[0], codes[1], codes[2], codes[3], codes[4],
                              codes[5], codes[6]});
}

QByteArray afListCommand(const std::vector<int> &codes)
{
    constexpr int places = 7;
    constexpr int noListCode = 224;
    QByteArray text = QByteArray("AF") + QByteArray::number(noListCode + int(codes.size()));
    for (std::size_t place = 0; place < places; ++place)
        text += ',' + QByteArray::number(place < codes.size() ? codes[place] : frequencyNotAvailableIndex);
    return text + CR;
}

std::int32_t modifiedJulianDay(int year, int month, int day)
{
    const int a = (14 - month) / 12;
    const std::int32_t y = year + 4800 - a;
    const std::int32_t m = month + 12 * a - 3;
    const std::int32_t jdn =
        (153 * m + 2) / 5 + day + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    return jdn - 2400001;
}

std::array<std::uint8_t, 5> clockTimeBytes(std::int32_t mjd, int hour, int minute,
                                           int offsetHalfHours)
{
    const auto bits = static_cast<std::uint32_t>(mjd);
    const auto h = static_cast<std::uint32_t>(hour);
    const auto min = static_cast<std::uint32_t>(minute);
    const auto sign = static_cast<std::uint32_t>(offsetHalfHours < 0 ? 0x20 : 0);
    const auto offset = static_cast<std::uint32_t>(offsetHalfHours < 0 ? -offsetHalfHours
                                                                       : offsetHalfHours);
    return {
        static_cast<std::uint8_t>((bits >> 15) & 3),
        static_cast<std::uint8_t>((bits >> 7) & 255),
        static_cast<std::uint8_t>(((bits << 1) & 255) | ((h >> 4) & 1)),
        static_cast<std::uint8_t>(((h << 4) & 240) | ((min >> 2) & 15)),
        static_cast<std::uint8_t>(((min << 6) & 192) | sign | (offset & 31)),
    };
}

namespace {

QByteArray tiCommand(const std::array<std::uint8_t, 5> &bytes)
{
    return withNumbers("TI", {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]});
}

} // namespace

QByteArray tiCommand(const LocalTime &time)
{
    return tiCommand(
        clockTimeBytes(modifiedJulianDay(time.year, time.month, time.day), time.hour, time.minute));
}

QByteArray tiCommand(const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    return tiCommand(LocalTime {date.year(), date.month(), date.day(), time.hour(), time.minute()});
}

int offsetHalfHours(const QDateTime &instant)
{
    constexpr int secondsAHalfHour = 30 * 60;
    // Integer division truncates toward zero.
    return instant.offsetFromUtc() / secondsAHalfHour;
}

QByteArray tiStandardTimeCommand(const QDateTime &instant)
{
    const QDateTime utc = instant.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    return tiCommand(clockTimeBytes(modifiedJulianDay(date.year(), date.month(), date.day()),
                                    time.hour(), time.minute(), offsetHalfHours(instant)));
}

} // namespace koltar
