#include "link/on_air_file.h"

#include "platform/durable_file.h"
#include "platform/small_file.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace koltar {

namespace {

// A state is a few hundred bytes.
constexpr qsizetype largestState = 16 * 1024;

} // namespace

QString onAirPath(const QString &recordPath)
{
    QString path = recordPath;
    if (path.endsWith(QLatin1StringView(".json")))
        path.chop(5);
    return path + QStringLiteral(".on-air.json");
}

std::optional<QString> writeOnAirState(const QString &path, const OnAirState &state)
{
    QJsonArray fields;
    for (const OnAirField &field : state.fields) {
        fields.append(QJsonObject {{QStringLiteral("field"), field.field},
                                   {QStringLiteral("sent"), field.sent},
                                   {QStringLiteral("on_air"), field.onAir},
                                   {QStringLiteral("verdict"), field.verdict}});
    }
    const QJsonObject json {{QStringLiteral("written"), state.written.toUTC().toString(Qt::ISODateWithMs)},
                            {QStringLiteral("rds"), state.rds},
                            {QStringLiteral("other_station"), state.otherStation},
                            {QStringLiteral("fields"), fields}};
    // The panel reads it: a link planted at its path is replaced, never followed, so that
    // the monitor writes no file but this one.
    // The folder is the records', which no sender may have made yet.
    QDir().mkpath(QFileInfo(path).path());
    try {
        writeFileDurably(path, QJsonDocument(json).toJson(QJsonDocument::Compact), LinkAtPath::Replace);
    } catch (const DurableWriteError &error) {
        return QStringLiteral("cannot write \"%1\": %2").arg(path, error.reason());
    }
    return std::nullopt;
}

std::optional<OnAirState> loadOnAirState(const QString &path)
{
    const SmallFile file = readSmallFile(path, largestState);
    if (file.state != SmallFile::State::Read || file.cut)
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(file.bytes).object();
    OnAirState state;
    state.written = QDateTime::fromString(json.value(QStringLiteral("written")).toString(), Qt::ISODateWithMs);
    if (!state.written.isValid())
        return std::nullopt;
    state.rds = json.value(QStringLiteral("rds")).toBool();
    state.otherStation = json.value(QStringLiteral("other_station")).toBool();
    for (const QJsonValue &value : json.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject field = value.toObject();
        state.fields.append({field.value(QStringLiteral("field")).toString(), field.value(QStringLiteral("sent")).toString(),
                             field.value(QStringLiteral("on_air")).toString(),
                             field.value(QStringLiteral("verdict")).toString()});
    }
    return state;
}

} // namespace koltar
