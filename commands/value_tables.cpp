#include "commands/value_tables.h"

#include <initializer_list>

namespace koltar {

namespace {

QStringList fromLatin1(std::initializer_list<const char *> entries)
{
    QStringList list;
    for (const char *entry : entries)
        list << QLatin1StringView(entry);
    return list;
}

} // namespace

QStringList programmeTypeEntries(ProgrammeTypeNames names)
{
    if (names == ProgrammeTypeNames::Rbds) {
        return fromLatin1({"None", "News", "Information", "Sports", "Talk", "Rock", "Classic Rock",
                           "Adult Hits", "Soft Rock", "Top 40", "Country", "Oldies", "Soft", "Nostalgia",
                           "Jazz", "Classical", "Rhythm and Blues", "Soft Rhythm and Blues", "Language",
                           "Religious Music", "Religious Talk", "Personality", "Public", "College",
                           "Spanish Talk", "Spanish Music", "Hip Hop", "Unassigned (27)", "Unassigned (28)",
                           "Weather", "Emergency Test", "Emergency"});
    }
    QStringList entries = fromLatin1({
        "none", "News", "Current affairs", "Information", "Sport", "Education", "Drama",
        "Culture", "Science", "Varied", "Pop Music", "Rock Music", "M.O.R. Music",
        "Light classical", "Serious classical",
        // The RDS name of code 15.
        "Other Music",
        "Weather", "Finance"});
    entries << QStringLiteral("Children\u2019s programmes");
    entries << fromLatin1({"Social Affairs", "Religion", "Phone In", "Travel", "Leisure",
                           "Jazz Music", "Country Music", "National Music", "Oldies Music",
                           "Folk Music", "Documentary", "Alarm Test", "Alarm"});
    return entries;
}

QStringList programmeTypeStandardNames()
{
    QStringList names = fromLatin1({
        "No programme type", "News", "Current Affairs", "Information", "Sport", "Education", "Drama",
        "Culture", "Science", "Varied", "Pop Music", "Rock Music", "Easy Listening Music",
        "Light Classical", "Serious Classical", "Other Music", "Weather", "Finance"});
    names << QStringLiteral("Children\u2019s programmes");
    names << fromLatin1({"Social Affairs", "Religion", "Phone-in", "Travel", "Leisure", "Jazz Music",
                         "Country Music", "National Music", "Oldies Music", "Folk Music", "Documentary",
                         "Alarm Test", "Alarm"});
    return names;
}

QStringList psSpeedEntries()
{
    return fromLatin1({"1 sec", "1.5 sec", "2 sec", "2.5 sec", "3 sec", "3.5 sec", "4 sec",
                       "4.5 sec", "5 sec"});
}

QStringList decoderIdEntries()
{
    return fromLatin1({"Mono", "Stereo", "Not Artificial Head", "Artificial Head", "Compressed"});
}

QStringList encoderModelEntries()
{
    return fromLatin1({"KOLTAR1 (16f628a)", "KOLTAR2 (16f88)"});
}

QStringList afCountEntries()
{
    return fromLatin1({"0", "1", "2", "3", "4", "5", "6"});
}

QStringList frequencyEntries(const QString &decimalPoint)
{
    QStringList entries;
    for (int i = 0; i < frequencyNotAvailableIndex; ++i) {
        // Computed in floating point and written with at most 15 significant
        // digits, which gives one decimal place, or none for whole megahertz.
        const double megahertz = 87.5 + 0.1 * i;
        entries << QString::number(megahertz, 'g', 15).replace(QLatin1Char('.'), decimalPoint);
    }
    entries << QStringLiteral("N/A");
    return entries;
}

std::optional<int> frequencyCode(QStringView megahertz)
{
    // Read as whole tenths, never through floating point; more than three whole digits are
    // refused before they are added up, so no text can overflow the sum.
    constexpr qsizetype maxWholeDigits = 3;
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    qsizetype at = 0;
    while (at < megahertz.size() && isDigit(megahertz[at]))
        ++at;
    if (at == 0 || at > maxWholeDigits)
        return std::nullopt;
    int tenths = 0;
    for (qsizetype i = 0; i < at; ++i)
        tenths = tenths * 10 + megahertz[i].digitValue();
    tenths *= 10;
    if (at < megahertz.size()) {
        const bool separator = megahertz[at] == QLatin1Char('.') || megahertz[at] == QLatin1Char(',');
        if (!separator || at + 2 != megahertz.size() || !isDigit(megahertz[at + 1]))
            return std::nullopt;
        tenths += megahertz[at + 1].digitValue();
    }
    const int code = tenths - 875;
    if (code < 0 || code >= frequencyNotAvailableIndex)
        return std::nullopt;
    return code;
}

} // namespace koltar
