/*
 * Covers both ends of reading an Icecast status. icecastMount() turns the address a user gives
 * into the status page's URL and a mount path; nowPlayingInStatus() finds that mount in the page's
 * JSON and takes out its artist, title and name. Each returns a text with the reason when it
 * cannot go on. The fields pass through the UTF-8 repair and the reference decoding on their way
 * out.
 */
#include "tools/now_playing/icecast_status.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrlQuery>
#include <algorithm>

namespace koltar {

namespace {

const QString statusPage = QStringLiteral("/status-json.xsl");

// "&#1050;", "&#x41A;" and the five named entities of XML; anything else stays as it is.
QString withReferencesDecoded(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    // The digit counts are bounded so that the number fits a uint; whether it is a usable
    // character is tested below.
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|amp|lt|gt|quot|apos);"));
    static const QHash<QString, QString> named {{QStringLiteral("amp"), QStringLiteral("&")},
                                                {QStringLiteral("lt"), QStringLiteral("<")},
                                                {QStringLiteral("gt"), QStringLiteral(">")},
                                                {QStringLiteral("quot"), QStringLiteral("\"")},
                                                {QStringLiteral("apos"), QStringLiteral("'")}};
    QString decoded;
    // The end of the last match. The text is gone through once, so "&amp;lt;" becomes "&lt;" and
    // is not decoded again.
    qsizetype from = 0;
    for (auto match = reference.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        decoded += QStringView(text).mid(from, found.capturedStart() - from);
        const QString name = found.captured(1);
        // Starts as the reference itself, so one with a refused code, such as "&#0;", stays as
        // written.
        QString replacement = found.captured();
        if (!name.startsWith(QLatin1Char('#'))) {
            replacement = named.value(name);
        } else {
            bool ok = false;
            // The x is skipped along with the #: "#x41A" is read as 41A in base 16, the same 1050
            // as "#1050".
            const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Neither a surrogate nor beyond Unicode, nor a control code.
            if (ok && code >= 0x20 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) && (code < 0x7F || code > 0x9F)) {
                const char32_t character = code;
                replacement = QString::fromUcs4(&character, 1);
            }
        }
        decoded += replacement;
        from = found.capturedEnd();
    }
    return decoded + QStringView(text).mid(from);
}

// UTF-8 read as Latin-1 by the way: every character fits a byte, some are beyond ASCII,
// and the bytes are valid UTF-8 of something else.
QString withUtf8Repaired(const QString &text, bool &repaired)
{
    // For example, U+00E9 sent as the bytes C3 A9 arrives as the two characters U+00C3 U+00A9 and
    // is joined again. A genuine lone U+00E9 is the byte E9, which is not valid UTF-8, so that
    // text is left alone.
    const bool latin1Only = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    const bool beyondAscii = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80; });
    if (!latin1Only || !beyondAscii)
        return text;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text.toLatin1());
    // The decoding runs when its result is turned into a QString, so the error can be asked for
    // only after that.
    if (utf8.hasError() || decoded == text)
        return text;
    // Set but not cleared here, so one flag can gather the result of several fields.
    repaired = true;
    return decoded;
}

} // namespace

std::variant<IcecastMount, QString> icecastMount(const QString &url)
{
    const QUrl given(url, QUrl::StrictMode);
    if (!given.isValid() || given.host().isEmpty() ||
        (given.scheme() != QLatin1StringView("http") && given.scheme() != QLatin1StringView("https")))
        return QStringLiteral("--icecast \"%1\": give the stream's http:// or https:// address").arg(url);
    QString mount = given.path();
    // The status page's own address is accepted too, with the mount in its query:
    // /status-json.xsl?mount=/live gives /live.
    if (mount.endsWith(statusPage))
        mount = QUrlQuery(given).queryItemValue(QStringLiteral("mount"), QUrl::FullyDecoded);
    if (mount.isEmpty() || mount == QLatin1StringView("/"))
        return QStringLiteral("--icecast \"%1\": name the mount, as in http://host:8000/live").arg(url);
    // Scheme, user name, password, host and port are kept, so a login in the given address also
    // serves for the status page.
    QUrl status = given.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // A status page given under a longer path keeps that path; for a stream's address the page is
    // taken from the root.
    status.setPath(given.path().endsWith(statusPage) ? given.path() : statusPage);
    // The slash stays readable, while a character with a meaning in a query is escaped: /a&b
    // becomes mount=/a%26b.
    status.setQuery(QStringLiteral("mount=") + QString::fromLatin1(QUrl::toPercentEncoding(mount, "/")));
    return IcecastMount {status, mount};
}

std::variant<NowPlaying, QString> nowPlayingInStatus(const QByteArray &json, const QString &mount, bool *repaired)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonValue stats = document.object().value(QStringLiteral("icestats"));
    // Broken JSON gives an empty document and so no "icestats" either; the parser's message is
    // preferred as the more exact one.
    if (error.error != QJsonParseError::NoError || !stats.isObject())
        return QStringLiteral("no Icecast status (%1)")
            .arg(error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("no \"icestats\""));
    // One mount is an object, several an array.
    const QJsonValue sources = stats.toObject().value(QStringLiteral("source"));
    // With no "source" at all the array holds one empty value, whose listenurl has an empty path
    // and matches no named mount.
    const QJsonArray all = sources.isArray() ? sources.toArray() : QJsonArray {sources};
    for (const QJsonValue &source : all) {
        const QJsonObject fields = source.toObject();
        // Paths alone are compared, since the host in listenurl may differ from the one in the
        // user's address.
        if (QUrl(fields.value(QStringLiteral("listenurl")).toString()).path() != mount)
            continue;
        // Numbers and texts alike: a title of digits may come as a number.
        bool anyRepaired = false;
        const auto text = [&](const char *key) {
            // Repaired first: a reference may stand for a character beyond Latin-1.
            return withReferencesDecoded(
                withUtf8Repaired(fields.value(QLatin1StringView(key)).toVariant().toString(), anyRepaired));
        };
        NowPlaying now;
        // Being listed is enough to count as playing, even when artist and title are empty.
        now.playing = true;
        now.artist = text("artist");
        now.title = text("title");
        now.name = text("server_name");
        if (repaired)
            *repaired = anyRepaired;
        return now;
    }
    // A mount that is not listed is no error: the caller gets a default NowPlaying, and *repaired
    // is left untouched.
    return NowPlaying {};
}

} // namespace koltar
