/*
 * Works out mpd's host, port and password from the argument and the two environment values handed
 * in, or returns a message naming the fault. The password is split off first, then the port, so
 * neither can be mistaken for part of the host.
 */
#include "tools/now_playing/mpd_address.h"

#include <algorithm>
#include <optional>

namespace koltar {

namespace {

// Nothing for text that is no number, for 0 and for anything above 65535.
std::optional<quint16> portNumber(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

} // namespace

std::variant<MpdAddress, QString> mpdAddress(const QString &argument, const QString &mpdHost,
                                             const QString &mpdPort)
{
    MpdAddress address;
    QString host = !argument.isEmpty() ? argument
                   : !mpdHost.isEmpty() ? mpdHost
                                        : QStringLiteral("localhost");
    // mpd's commands are lines: a line break in a password would send a command of its own.
    if (std::any_of(host.cbegin(), host.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return QStringLiteral("mpd: a control character in the host or the password");
    // A password may hold an "@", a host name never.
    const qsizetype at = host.lastIndexOf(QLatin1Char('@'));
    // "a@b@box" gives the password "a@b" and the host "box". An "@" in first place is no
    // separator: it stays, and the check below refuses it as a local socket.
    if (at > 0) {
        address.password = host.left(at);
        host = host.mid(at + 1);
    }
    if (host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')))
        return QStringLiteral("mpd \"%1\": a local socket; give HOST[:PORT] of its TCP port").arg(host);

    // A port written with the host replaces this one, even an empty one: "box:" ends up with the
    // default 6600, whatever mpdPort holds.
    QString port = mpdPort;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype end = host.indexOf(QLatin1Char(']'));
        if (end < 0)
            return QStringLiteral("mpd \"%1\": no \"]\" after the IPv6 address").arg(host);
        if (end + 1 < host.size()) {
            if (host.at(end + 1) != QLatin1Char(':'))
                return QStringLiteral("mpd \"%1\": \":PORT\" expected after \"]\"").arg(host);
            port = host.mid(end + 2);
        }
        // Without brackets, a host of several colons such as "::1" is taken whole, as an IPv6
        // address without a port.
        host = host.mid(1, end - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        port = host.section(QLatin1Char(':'), 1);
        host = host.section(QLatin1Char(':'), 0, 0);
    }
    if (host.isEmpty())
        return QStringLiteral("mpd: no host given");
    address.host = host;
    if (!port.isEmpty()) {
        const auto number = portNumber(port);
        if (!number)
            return QStringLiteral("mpd port \"%1\": give 1 to 65535").arg(port);
        address.port = *number;
    }
    return address;
}

} // namespace koltar
