#include "commands/command_values.h"

#include "commands/value_tables.h"

#include <algorithm>
#include <array>

namespace koltar {

QString programmeTypeName(int code)
{
    static const std::array<const char *, maxProgrammeType + 1> names = {
        "None",          "News",           "Current Affairs", "Information",
        "Sport",         "Education",      "Drama",           "Culture",
        "Science",       "Varied",         "Pop Music",       "Rock Music",
        "Easy Listening", "Light Classical", "Serious Classical", "Other Music",
        "Weather",       "Finance",        "Children's Programmes", "Social Affairs",
        "Religion",      "Phone In",       "Travel",          "Leisure",
        "Jazz Music",    "Country Music",  "National Music",  "Oldies Music",
        "Folk Music",    "Documentary",    "Alarm Test",      "Alarm",
    };
    return code >= 0 && code <= maxProgrammeType ? QString::fromLatin1(names[code]) : QString();
}

namespace {

// The command carries the panel's list position; each choice stands for one
// fixed DI pattern, all other bits off.
constexpr std::array<int, maxDecoderIdChoice + 1> decoderIdChoiceBits = {
    0b0000, // Mono
    0b0001, // Stereo
    0b0000, // Not Artificial Head
    0b0010, // Artificial Head
    0b0100, // Compressed
};

} // namespace

QString decoderIdName(int choice)
{
    return decoderIdEntries().value(choice);
}

int decoderIdBits(int choice)
{
    return choice >= 0 && choice <= maxDecoderIdChoice ? decoderIdChoiceBits[choice] : 0;
}

std::optional<int> decoderIdChoiceOf(int bits)
{
    const auto found = std::find(decoderIdChoiceBits.begin(), decoderIdChoiceBits.end(), bits);
    if (found == decoderIdChoiceBits.end())
        return std::nullopt;
    return int(found - decoderIdChoiceBits.begin());
}

QString frequencyText(int code)
{
    if (code == afFillerCode)
        return QStringLiteral("filler");
    if (code == afNoneSelectedCode)
        return QStringLiteral("none");
    // Tenths of MHz above 87.5, kept in integers so that no rounding shows.
    const int tenths = 875 + code;
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

QString piText(int pi)
{
    return QStringLiteral("%1").arg(pi, 4, 16, QChar(u'0')).toUpper();
}

} // namespace koltar
