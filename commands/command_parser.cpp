#include "commands/command_parser.h"

#include "commands/rds_charset.h"
#include "commands/command_values.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace koltar {

namespace {

ParseResult refused(const QString &error)
{
    return {std::nullopt, error, {}};
}

ParseResult accepted(Command command, QStringList notes = {})
{
    return {std::move(command), QString(), std::move(notes)};
}

QString quoted(QByteArrayView bytes)
{
    return QLatin1Char('\'') + QString::fromUtf8(bytes) + QLatin1Char('\'');
}

// A decimal number as the panel writes it, or nothing. Eighteen digits at
// most, so that a long number reads as out of range rather than overflowing.
std::optional<qint64> readNumber(QByteArrayView text)
{
    const bool negative = text.startsWith('-');
    const QByteArrayView digits = negative ? text.sliced(1) : text;
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    if (digits.size() > 1 && digits.front() == '0')
        return std::nullopt;
    if (negative && digits == "0")
        return std::nullopt;
    qint64 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

struct Numbers {
    QList<qint64> values;
    QString error;
};

// Exactly `count` numbers separated by ",".
Numbers readNumbers(QByteArrayView args, qsizetype count, const QString &usage)
{
    Numbers numbers;
    const QList<QByteArray> fields = args.toByteArray().split(',');
    if (fields.size() != count) {
        numbers.error = QStringLiteral("expected %1, got %2").arg(usage, quoted(args));
        return numbers;
    }
    for (const QByteArray &field : fields) {
        const std::optional<qint64> value = readNumber(field);
        if (!value) {
            numbers.error = QStringLiteral("%1 is not a decimal number").arg(quoted(field));
            return numbers;
        }
        numbers.values.append(*value);
    }
    return numbers;
}

QString outOfRange(const QString &what, qint64 value, int low, int high)
{
    return QStringLiteral("%1 %2 out of range %3 to %4").arg(what).arg(value).arg(low).arg(high);
}

// Bytes that read as UTF-8 with something beyond ASCII came from a sender set to
// send UTF-8: the encoder puts them on air as they are, so receivers show each
// byte through the RDS character table, not the character meant.
std::optional<QString> utf8Reading(const QByteArray &text)
{
    if (std::all_of(text.begin(), text.end(), [](char byte) { return (byte & 0x80) == 0; }))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(text);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QStringList textNotes(const QByteArray &text)
{
    QStringList notes;
    if (const int count = countNotInRdsCharset(text); count > 0)
        notes.append(QStringLiteral("%1 byte(s) not in the RDS character set; receivers show a "
                                    "space for each")
                         .arg(count));
    if (const std::optional<QString> utf8 = utf8Reading(text))
        notes.append(QStringLiteral("the bytes read as UTF-8 \"%1\"; receivers show \"%2\" "
                                    "unless the encoder converts UTF-8 itself")
                         .arg(*utf8, receiverText(text)));
    return notes;
}

ParseResult parsePs(QByteArrayView args)
{
    const QByteArray text = args.toByteArray();
    return accepted(SetPs {text}, textNotes(text));
}

ParseResult parseRadiotext(QByteArrayView args)
{
    const QByteArray text = args.toByteArray();
    QStringList notes = textNotes(text);
    if (text.size() > radiotextOnAirBytes)
        notes.append(QStringLiteral("radiotext is %1 bytes; receivers get the first %2")
                         .arg(text.size())
                         .arg(radiotextOnAirBytes));
    return accepted(SetRadiotext {text}, notes);
}

ParseResult parsePsTiming(QByteArrayView args)
{
    const Numbers numbers = readNumbers(args, 2, QStringLiteral("speed,step"));
    if (!numbers.error.isEmpty())
        return refused(numbers.error);
    const qint64 speed = numbers.values[0];
    const qint64 step = numbers.values[1];
    if (speed < minPsSpeed || speed > maxPsSpeed)
        return refused(outOfRange(QStringLiteral("speed"), speed, minPsSpeed, maxPsSpeed));
    if (step != 1 && step != 8)
        return refused(QStringLiteral("step %1 is neither 1 nor 8").arg(step));
    return accepted(SetPsTiming {int(speed), int(step)});
}

// The panel sends its PI as value / 256 and value % 256, so a PI beyond
// 16 bits arrives as one of these; the reason says which panel entry it was.
ParseResult parsePi(QByteArrayView args)
{
    const Numbers numbers = readNumbers(args, 2, QStringLiteral("high,low"));
    if (!numbers.error.isEmpty())
        return refused(numbers.error);
    const qint64 high = numbers.values[0];
    const qint64 low = numbers.values[1];
    const QString negative = QStringLiteral(" (the panel sends this for a PI of 80000000 or "
                                            "more, which it reads as a negative number)");
    if (high < 0 || (low < 0 && high == 0))
        return refused(outOfRange(high < 0 ? QStringLiteral("high byte") : QStringLiteral("low byte"),
                                  high < 0 ? high : low, 0, 255)
                       + negative);
    if (high > 255)
        return refused(outOfRange(QStringLiteral("high byte"), high, 0, 255)
                       + QStringLiteral(" (the panel sends this for a PI of more than four "
                                        "hexadecimal digits)"));
    if (low < 0 || low > 255)
        return refused(outOfRange(QStringLiteral("low byte"), low, 0, 255));
    return accepted(SetPi {int(high * 256 + low)});
}

struct Bounded {
    qint64 value = 0;
    QString error;
};

// One number from 0 to `high`. The panel sends -1 for a list with nothing
// selected; `nothingSelected` says which.
Bounded readBounded(QByteArrayView args, const QString &what, int high,
                    const QString &nothingSelected)
{
    const Numbers numbers = readNumbers(args, 1, what);
    if (!numbers.error.isEmpty())
        return {0, numbers.error};
    const qint64 value = numbers.values[0];
    if (value == -1)
        return {0, outOfRange(what, value, 0, high) + QStringLiteral(": ") + nothingSelected};
    if (value < 0 || value > high)
        return {0, outOfRange(what, value, 0, high)};
    return {value, QString()};
}

ParseResult parseProgrammeType(QByteArrayView args)
{
    const Bounded code = readBounded(args, QStringLiteral("programme type"), maxProgrammeType,
                    QStringLiteral("no programme type selected in the panel"));
    if (!code.error.isEmpty())
        return refused(code.error);
    return accepted(SetProgrammeType {int(code.value)});
}

ParseResult parseDecoderId(QByteArrayView args)
{
    const Bounded choice = readBounded(args, QStringLiteral("DI choice"), maxDecoderIdChoice,
                    QStringLiteral("no DI selected in the panel"));
    if (!choice.error.isEmpty())
        return refused(choice.error);
    return accepted(SetDecoderId {int(choice.value)});
}

ParseResult parseFlag(Flag flag, QByteArrayView args)
{
    if (args == "1")
        return accepted(SetFlag {flag, true});
    if (args == "0")
        return accepted(SetFlag {flag, false});
    return refused(QStringLiteral("expected 0 or 1, got %1").arg(quoted(args)));
}

// "AF0" clears the list; otherwise the count code 224 + n and always seven
// codes, of which the first n are in use. The codes after them are whatever
// the panel's unused lists hold (-1 when nothing is selected) and are ignored.
// A counted -1 or filler is taken as the encoder takes it, and noted.
ParseResult parseAlternativeFrequencies(QByteArrayView args)
{
    if (args == "0")
        return accepted(SetAlternativeFrequencies {});
    const Numbers numbers = readNumbers(args, 1 + maxAfFrequencies,
                                        QStringLiteral("0, or a count code and seven codes"));
    if (!numbers.error.isEmpty())
        return refused(numbers.error);
    const qint64 countCode = numbers.values[0];
    if (countCode < afNoListCode + 1 || countCode > afNoListCode + maxAfFrequencies)
        return refused(outOfRange(QStringLiteral("count code"), countCode, afNoListCode + 1,
                                  afNoListCode + maxAfFrequencies));
    const qsizetype inUse = countCode - afNoListCode;
    QList<int> codes;
    QStringList notes;
    for (qsizetype i = 1; i < numbers.values.size(); ++i) {
        const qint64 code = numbers.values[i];
        if (code < afNoneSelectedCode || code > afFillerCode)
            return refused(outOfRange(QStringLiteral("code %1").arg(i), code, afNoneSelectedCode,
                                      afFillerCode));
        if (i > inUse)
            continue;
        codes.append(int(code));
        if (code == 0)
            notes.append(QStringLiteral("code 0 (87.5 MHz) is not a valid RDS frequency; "
                                        "receivers drop the whole AF list, not only this entry"));
        if (code == afFillerCode || code == afNoneSelectedCode)
            notes.append(QStringLiteral("code %1 is %2 where a frequency is counted; the list "
                                        "announces %3 frequencies that receivers never all get, "
                                        "so it cannot complete on receivers")
                             .arg(i)
                             .arg(code == afFillerCode
                                      ? QStringLiteral("the filler 205")
                                      : QStringLiteral("-1 (no frequency selected in the "
                                                       "panel; on air the byte 255)"))
                             .arg(inUse));
    }
    return accepted(SetAlternativeFrequencies {codes}, notes);
}

ParseResult parseClock(QByteArrayView args)
{
    const Numbers numbers = readNumbers(args, 5, QStringLiteral("five bytes"));
    if (!numbers.error.isEmpty())
        return refused(numbers.error);
    ClockBytes bytes {};
    for (int i = 0; i < 5; ++i) {
        if (numbers.values[i] < 0 || numbers.values[i] > 255)
            return refused(outOfRange(QStringLiteral("byte %1").arg(i + 1), numbers.values[i],
                                      0, 255));
        bytes[i] = static_cast<std::uint8_t>(numbers.values[i]);
    }
    // Only the two top MJD bits live in the first byte.
    if (bytes[0] > 3)
        return refused(outOfRange(QStringLiteral("byte 1"), bytes[0], 0, 3));
    const ClockTime time = decodeClockBytes(bytes);
    if (time.hour > 23)
        return refused(outOfRange(QStringLiteral("hour"), time.hour, 0, 23));
    if (time.minute > 59)
        return refused(outOfRange(QStringLiteral("minute"), time.minute, 0, 59));
    return accepted(SetClock {bytes});
}

ParseResult parseNoArgument(Command command, QByteArrayView args)
{
    if (!args.isEmpty())
        return refused(QStringLiteral("takes no argument, got %1").arg(quoted(args)));
    return accepted(std::move(command));
}

bool isCapital(char c)
{
    return c >= 'A' && c <= 'Z';
}

} // namespace

ParseResult parseCommandLine(const QByteArray &line)
{
    if (line.isEmpty())
        return refused(QStringLiteral("empty line"));
    if (line.size() < 2 || !isCapital(line[0]) || !isCapital(line[1]))
        return refused(QStringLiteral("does not start with two capital letters"));

    const QByteArrayView letters = QByteArrayView(line).first(2);
    const QByteArrayView args = QByteArrayView(line).sliced(2);
    ParseResult result;
    if (letters == "PS")
        result = parsePs(args);
    else if (letters == "DS")
        result = parsePsTiming(args);
    else if (letters == "RT")
        result = parseRadiotext(args);
    else if (letters == "PI")
        result = parsePi(args);
    else if (letters == "PT")
        result = parseProgrammeType(args);
    else if (letters == "DI")
        result = parseDecoderId(args);
    else if (letters == "TA")
        result = parseFlag(Flag::TrafficAnnouncement, args);
    else if (letters == "TP")
        result = parseFlag(Flag::TrafficProgramme, args);
    else if (letters == "MS")
        result = parseFlag(Flag::MusicSpeech, args);
    else if (letters == "AF")
        result = parseAlternativeFrequencies(args);
    else if (letters == "TI")
        result = parseClock(args);
    else if (letters == "SM")
        result = parseNoArgument(StoreMemory {}, args);
    else if (letters == "RM")
        result = parseNoArgument(RecallMemory {}, args);
    else
        return refused(QStringLiteral("unknown command %1").arg(QString::fromLatin1(letters)));

    if (!result.command)
        result.error = QString::fromLatin1(letters) + QStringLiteral(": ") + result.error;
    return result;
}

namespace {

QString textSummary(const char *letters, const QByteArray &text)
{
    return QStringLiteral("%1 \"%2\" (%3 bytes)")
        .arg(QLatin1String(letters), receiverText(text))
        .arg(text.size());
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

struct Describer {
    QString operator()(const SetPs &c) const { return textSummary("PS", c.text); }
    QString operator()(const SetRadiotext &c) const { return textSummary("RT", c.text); }
    QString operator()(const SetPsTiming &c) const
    {
        return QStringLiteral("DS speed %1 (%2 s per step), step %3 (%4)")
            .arg(c.speed)
            .arg(c.speed * 0.5, 0, 'f', 1)
            .arg(c.step)
            .arg(c.step == 1 ? QStringLiteral("scrolling") : QStringLiteral("pages"));
    }
    QString operator()(const SetPi &c) const { return QStringLiteral("PI ") + piText(c.code); }
    QString operator()(const SetProgrammeType &c) const
    {
        return QStringLiteral("PT %1 (%2)").arg(c.code).arg(programmeTypeName(c.code));
    }
    QString operator()(const SetDecoderId &c) const
    {
        return QStringLiteral("DI %1 (%2)").arg(c.choice).arg(decoderIdName(c.choice));
    }
    QString operator()(const SetFlag &c) const
    {
        switch (c.flag) {
        case Flag::TrafficAnnouncement:
            return QStringLiteral("TA ") + onOff(c.on);
        case Flag::TrafficProgramme:
            return QStringLiteral("TP ") + onOff(c.on);
        case Flag::MusicSpeech:
            return c.on ? QStringLiteral("MS music") : QStringLiteral("MS speech");
        }
        return {};
    }
    QString operator()(const SetAlternativeFrequencies &c) const
    {
        if (c.codes.isEmpty())
            return QStringLiteral("AF no list");
        QStringList frequencies;
        for (int code : c.codes)
            frequencies.append(frequencyText(code));
        return QStringLiteral("AF %1 (MHz)").arg(frequencies.join(QLatin1Char(' ')));
    }
    QString operator()(const SetClock &c) const
    {
        const ClockTime time = decodeClockBytes(c.bytes);
        return QStringLiteral("TI %1 (MJD %2)").arg(time.text()).arg(time.mjd);
    }
    QString operator()(const StoreMemory &) const { return QStringLiteral("SM"); }
    QString operator()(const RecallMemory &) const { return QStringLiteral("RM"); }
};

} // namespace

QString describe(const Command &command)
{
    return std::visit(Describer {}, command);
}

} // namespace koltar
