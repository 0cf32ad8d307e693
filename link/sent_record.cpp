/*
 * Converts the record of sent values to JSON and back. Both directions go through one pair of
 * templates, putField and takeField, which handle the time and the flags common to the fields,
 * while a small function passed in handles the value itself. Writing leaves out fields that are
 * not set. Reading judges each field by itself, so a bad one is named in the ignored list and the
 * others are still taken. A key or form changed on one side has to change on the other, or the
 * field is lost on the next read.
 */
#include "link/sent_record.h"

#include <QJsonArray>
#include <QStringList>

namespace koltar {

namespace {

// Bytes 0 to 255 as the code points of the same numbers: every byte survives the text.
QString bytesAsText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

std::optional<QByteArray> textAsBytes(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // A character above 255 stands for no byte, and toLatin1 would put another in its place, so
    // the whole text is refused instead.
    for (const QChar c : text) {
        if (c.unicode() > 255)
            return std::nullopt;
    }
    return text.toLatin1();
}

// Takes a number without a fraction from lowest to highest, both included: for 0 to 31, 31 passes
// while 32 and 12.5 give nothing. JSON has one number type, so 3.0 counts as 3.
std::optional<int> wholeNumber(const QJsonValue &value, int lowest, int highest)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != static_cast<int>(number) || number < lowest || number > highest)
        return std::nullopt;
    return static_cast<int>(number);
}

// Each field: {"value": ..., "sent": "2026-12-14T10:00:00Z", "known": true}, and "heard": true
// for a value taken from the air.
template <typename T, typename Write>
void putField(QJsonObject &json, const char *name, const std::optional<SentValue<T>> &field, Write write)
{
    // No entry at all stands for a field that is not set, which differs from an entry whose known
    // is false: that one still has its last value and time.
    if (!field)
        return;
    QJsonObject entry;
    write(entry, field->value);
    entry.insert(QStringLiteral("sent"), field->sentAt.toUTC().toString(Qt::ISODateWithMs));
    entry.insert(QStringLiteral("known"), field->known);
    if (field->heard)
        entry.insert(QStringLiteral("heard"), true);
    json.insert(QLatin1StringView(name), entry);
}

template <typename T, typename Read>
void takeField(const QJsonObject &json, const char *name, std::optional<SentValue<T>> &field, Read read,
               QStringList *ignored)
{
    const QJsonValue entry = json.value(QLatin1StringView(name));
    // A missing key is normal and is not reported. A key holding null is present, so it goes on to
    // the checks below and is named as ignored.
    if (entry.isUndefined())
        return;
    const QJsonObject object = entry.toObject();
    const QDateTime sentAt = QDateTime::fromString(object.value(QStringLiteral("sent")).toString(), Qt::ISODateWithMs);
    const QJsonValue known = object.value(QStringLiteral("known"));
    const QJsonValue heard = object.value(QStringLiteral("heard"));
    std::optional<T> value = entry.isObject() ? read(object) : std::nullopt;
    const auto isBoolOrMissing = [](const QJsonValue &flag) { return flag.isBool() || flag.isUndefined(); };
    // A field is taken whole or not at all: a good value with an unreadable time is dropped, since
    // nothing could tell how old it is. The field then keeps what it had on entry.
    if (!value || !sentAt.isValid() || !isBoolOrMissing(known) || !isBoolOrMissing(heard)) {
        if (ignored)
            ignored->append(QLatin1StringView(name));
        return;
    }
    // A missing flag gets its default here, known true and heard false; the second matches
    // putField, which writes heard only when it is true.
    field = SentValue<T> {std::move(*value), sentAt, known.toBool(true), heard.toBool(false)};
}

const QString valueKey = QStringLiteral("value");

void putInt(QJsonObject &entry, int value) { entry.insert(valueKey, value); }
void putBool(QJsonObject &entry, bool value) { entry.insert(valueKey, value); }

// The bounds are captured by value because the returned function is called after this one has
// returned.
auto readInt(int lowest, int highest)
{
    return [=](const QJsonObject &entry) { return wholeNumber(entry.value(valueKey), lowest, highest); };
}

std::optional<bool> readBool(const QJsonObject &entry)
{
    const QJsonValue value = entry.value(valueKey);
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

} // namespace

QJsonObject toJson(const SentRecord &record)
{
    QJsonObject json;
    putField(json, "PI", record.pi, putInt);
    putField(json, "PTY", record.programmeType, putInt);
    putField(json, "DI", record.decoderId, putInt);
    putField(json, "TA", record.trafficAnnouncement, putBool);
    putField(json, "TP", record.trafficProgramme, putBool);
    putField(json, "MS", record.music, putBool);
    // Speed and step sit beside the text in one entry, so the three share a single time and a
    // single pair of flags.
    putField(json, "PS", record.ps, [](QJsonObject &entry, const SentPs &ps) {
        entry.insert(valueKey, bytesAsText(ps.text));
        entry.insert(QStringLiteral("speed"), ps.speed);
        entry.insert(QStringLiteral("step"), ps.step);
    });
    putField(json, "RT", record.radiotext,
             [](QJsonObject &entry, const QByteArray &text) { entry.insert(valueKey, bytesAsText(text)); });
    putField(json, "AF", record.alternativeFrequencies, [](QJsonObject &entry, const QList<int> &codes) {
        QJsonArray array;
        for (const int code : codes)
            array.append(code);
        entry.insert(valueKey, array);
    });
    putField(json, "TI", record.clock, [](QJsonObject &entry, const SentClock &clock) {
        entry.insert(valueKey, clock.standardTime ? QStringLiteral("standard") : QStringLiteral("local"));
    });
    return json;
}

SentRecord sentRecordFromJson(const QJsonObject &json, QStringList *ignored)
{
    SentRecord record;
    // Zero is outside the range, so a PI of 0 in the file is ignored rather than taken as a code.
    takeField(json, "PI", record.pi, readInt(1, 0xFFFF), ignored);
    takeField(json, "PTY", record.programmeType, readInt(0, 31), ignored);
    takeField(json, "DI", record.decoderId, readInt(0, 15), ignored);
    takeField(json, "TA", record.trafficAnnouncement, readBool, ignored);
    takeField(json, "TP", record.trafficProgramme, readBool, ignored);
    takeField(json, "MS", record.music, readBool, ignored);
    takeField(json, "PS", record.ps, [](const QJsonObject &entry) -> std::optional<SentPs> {
        const auto text = textAsBytes(entry.value(valueKey));
        const auto speed = wholeNumber(entry.value(QStringLiteral("speed")), 0, 255);
        const auto step = wholeNumber(entry.value(QStringLiteral("step")), 0, 8);
        // The three parts stand or fall together: a good text with a step of 9 leaves the name
        // unset.
        if (!text || !speed || !step)
            return std::nullopt;
        return SentPs {*text, *speed, *step};
    }, ignored);
    takeField(json, "RT", record.radiotext,
              [](const QJsonObject &entry) { return textAsBytes(entry.value(valueKey)); }, ignored);
    takeField(json, "AF", record.alternativeFrequencies, [](const QJsonObject &entry) -> std::optional<QList<int>> {
        const QJsonValue value = entry.value(valueKey);
        // A list of 25 codes is taken, and one of 26 is refused whole rather than cut. An empty
        // array is valid and gives a set field with no codes.
        if (!value.isArray() || value.toArray().size() > 25)
            return std::nullopt;
        QList<int> codes;
        for (const QJsonValue &code : value.toArray()) {
            const auto number = wholeNumber(code, 0, 255);
            // One bad code refuses the list: 10 followed by 300 gives no list, not a list with 10
            // alone.
            if (!number)
                return std::nullopt;
            codes.append(*number);
        }
        return codes;
    }, ignored);
    takeField(json, "TI", record.clock, [](const QJsonObject &entry) -> std::optional<SentClock> {
        const QString form = entry.value(valueKey).toString();
        // A value that is not a string matches neither word, so this test refuses it as well.
        if (form != QLatin1StringView("standard") && form != QLatin1StringView("local"))
            return std::nullopt;
        return SentClock {form == QLatin1StringView("standard")};
    }, ignored);
    return record;
}

} // namespace koltar
