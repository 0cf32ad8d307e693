#include "encoder/core/eeprom_file.h"

#include "platform/durable_file.h"
#include "platform/small_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace koltar::encoder {

namespace {

// Texts go as hexadecimal so that any byte survives, valid UTF-8 or not.
QJsonValue hexValue(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QJsonObject toJson(const StationState &state)
{
    QJsonArray af;
    for (int code : state.alternativeFrequencies)
        af.append(code);
    return {
        {u"ps"_s, hexValue(state.ps)},
        {u"psSpeed"_s, state.psSpeed},
        {u"psStep"_s, state.psStep},
        {u"radiotext"_s, hexValue(state.radiotext)},
        {u"pi"_s, state.pi},
        {u"programmeType"_s, state.programmeType},
        {u"decoderId"_s, state.decoderId},
        {u"ta"_s, state.trafficAnnouncement},
        {u"tp"_s, state.trafficProgramme},
        {u"ms"_s, state.music},
        {u"af"_s, af},
    };
}

class Reader
{
public:
    explicit Reader(const QJsonObject &object) : m_object(object) {}

    QString error;

    QByteArray bytes(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        const QByteArray hex = value.toString().toLatin1();
        const QByteArray bytes = QByteArray::fromHex(hex);
        if (!value.isString() || bytes.toHex() != hex.toLower())
            fail(key);
        return bytes;
    }

    int integer(const char *key, int low, int high)
    {
        return checked(m_object.value(QLatin1String(key)), key, low, high);
    }

    bool flag(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isBool())
            fail(key);
        return value.toBool();
    }

    QList<int> codes(const char *key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        const QJsonArray array = value.toArray();
        if (!value.isArray() || array.size() > maxAfFrequencies)
            fail(key);
        QList<int> codes;
        for (const QJsonValue &code : array)
            codes.append(checked(code, key, afNoneSelectedCode, afFillerCode));
        return codes;
    }

private:
    int checked(const QJsonValue &value, const char *key, int low, int high)
    {
        const double number = value.toDouble(-1.0);
        if (!value.isDouble() || number < low || number > high || number != int(number))
            fail(key);
        return int(number);
    }

    void fail(const char *key)
    {
        if (error.isEmpty())
            error = QStringLiteral("field \"%1\" missing or invalid").arg(QLatin1String(key));
    }

    QJsonObject m_object;
};

struct FileRead {
    enum class Status { Missing, Read, Unopenable, Refused };
    Status status = Status::Missing;
    QByteArray bytes;
    QString error;
};

// What cannot be an EEPROM image is refused before any of it is taken: a FIFO cannot hold
// the encoder up, a device cannot fill its memory.
FileRead readEepromFile(const QString &path)
{
    const SmallFile file = readSmallFile(path, maxEepromFileBytes);
    switch (file.state) {
    case SmallFile::State::Missing:
        return {};
    case SmallFile::State::NotRegular:
        return {FileRead::Status::Refused, {}, notRegularFile(file)};
    case SmallFile::State::Unreadable:
        return {FileRead::Status::Unopenable, {}, file.problem};
    case SmallFile::State::Read:
        break;
    }
    if (file.cut)
        return {FileRead::Status::Refused, {},
                QStringLiteral("over %1 bytes, too large for an EEPROM").arg(maxEepromFileBytes)};
    return {FileRead::Status::Read, file.bytes, {}};
}

} // namespace

QString eepromFileRefusal(const QString &path)
{
    const FileRead file = readEepromFile(path);
    return file.status == FileRead::Status::Refused ? file.error : QString();
}

EepromContents readEeprom(const QString &path)
{
    const FileRead file = readEepromFile(path);
    if (file.status == FileRead::Status::Missing)
        return {};
    if (file.status != FileRead::Status::Read)
        return {EepromContents::Status::Unreadable, {}, file.error};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &parseError);
    if (!document.isObject())
        return {EepromContents::Status::Unreadable, {}, QStringLiteral("not a JSON object")};

    Reader reader(document.object());
    StationState state;
    state.ps = reader.bytes("ps");
    state.psSpeed = reader.integer("psSpeed", minPsSpeed, maxPsSpeed);
    state.psStep = reader.integer("psStep", 1, 8);
    if (reader.error.isEmpty() && state.psStep != 1 && state.psStep != 8)
        reader.error = QStringLiteral("field \"psStep\" missing or invalid");
    state.radiotext = reader.bytes("radiotext");
    state.pi = reader.integer("pi", 0, 0xFFFF);
    state.programmeType = reader.integer("programmeType", 0, maxProgrammeType);
    state.decoderId = reader.integer("decoderId", 0, maxDecoderIdChoice);
    state.trafficAnnouncement = reader.flag("ta");
    state.trafficProgramme = reader.flag("tp");
    state.music = reader.flag("ms");
    state.alternativeFrequencies = reader.codes("af");
    if (!reader.error.isEmpty())
        return {EepromContents::Status::Unreadable, {}, reader.error};
    return {EepromContents::Status::Stored, state, QString()};
}

QString writeEeprom(const QString &path, const StationState &state)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create folder %1").arg(folder);
    // The file is the user's to place: a link at its path is kept and the file it leads to
    // replaced, with its mode.
    try {
        writeFileDurably(path, QJsonDocument(toJson(state)).toJson(), LinkAtPath::Follow);
    } catch (const DurableWriteError &error) {
        return error.reason();
    }
    return {};
}

} // namespace koltar::encoder
