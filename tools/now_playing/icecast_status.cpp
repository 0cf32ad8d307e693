#include "tools/now_playing/icecast_status.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace koltar {

namespace {

const QString statusPage = QStringLiteral("/status-json.xsl");

} // namespace

std::variant<IcecastMount, QString> icecastMount(const QString &url)
{
    const QUrl given(url, QUrl::StrictMode);
    if (!given.isValid() || given.host().isEmpty() ||
        (given.scheme() != QLatin1StringView("http") && given.scheme() != QLatin1StringView("https")))
        return QStringLiteral("--icecast \"%1\": give the stream's http:// or https:// address").arg(url);
    QString mount = given.path();
    if (mount.endsWith(statusPage))
        mount = QUrlQuery(given).queryItemValue(QStringLiteral("mount"), QUrl::FullyDecoded);
    if (mount.isEmpty() || mount == QLatin1StringView("/"))
        return QStringLiteral("--icecast \"%1\": name the mount, as in http://host:8000/live").arg(url);
    QUrl status = given.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    status.setPath(given.path().endsWith(statusPage) ? given.path() : statusPage);
    status.setQuery(QStringLiteral("mount=") + QString::fromLatin1(QUrl::toPercentEncoding(mount, "/")));
    return IcecastMount {status, mount};
}

std::variant<NowPlaying, QString> nowPlayingInStatus(const QByteArray &json, const QString &mount)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonValue stats = document.object().value(QStringLiteral("icestats"));
    if (error.error != QJsonParseError::NoError || !stats.isObject())
        return QStringLiteral("no Icecast status (%1)")
            .arg(error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("no \"icestats\""));
    // One mount is an object, several an array.
    const QJsonValue sources = stats.toObject().value(QStringLiteral("source"));
    const QJsonArray all = sources.isArray() ? sources.toArray() : QJsonArray {sources};
    for (const QJsonValue &source : all) {
        const QJsonObject fields = source.toObject();
        if (QUrl(fields.value(QStringLiteral("listenurl")).toString()).path() != mount)
            continue;
        // Numbers and texts alike: a title of digits may come as a number.
        const auto text = [&](const char *key) {
            return fields.value(QLatin1StringView(key)).toVariant().toString();
        };
        NowPlaying now;
        now.playing = true;
        now.artist = text("artist");
        now.title = text("title");
        now.name = text("server_name");
        return now;
    }
    return NowPlaying {};
}

} // namespace koltar
