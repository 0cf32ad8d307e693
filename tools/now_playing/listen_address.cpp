/*
 * Parses the listening address and the permitted networks into a ListenSetup, or into a message
 * saying why not, and later judges senders by that setup. listenSetup() refuses an address beyond
 * loopback when no network is named, so isAllowedSender() can take an empty list to mean loopback
 * alone. Host names other than "localhost" are refused, not looked up.
 */
#include "tools/now_playing/listen_address.h"

#include <algorithm>

namespace koltar {

namespace {

// An IPv4 sender reaching a socket bound to "::" shows as ::ffff:a.b.c.d.
QHostAddress plain(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

// Written out in full: "127" or "2130706433" would otherwise be taken as old shorthand for
// 127.0.0.0/8 and 127.0.0.1, which no one who types them means.
bool writtenInFull(const QString &address)
{
    if (address.contains(QLatin1Char(':')))
        return true;
    const QStringList parts = address.split(QLatin1Char('.'));
    return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](const QString &part) {
               return !part.isEmpty() && part.size() <= 3 &&
                      std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); });
           });
}

} // namespace

std::variant<ListenSetup, QString> listenSetup(const QString &url, const QStringList &allowFrom)
{
    ListenSetup setup;
    const auto refusal = [&](const QString &why) { return QStringLiteral("--listen \"%1\": %2").arg(url, why); };
    QString rest;
    if (url.startsWith(QLatin1StringView("udp://"))) {
        setup.protocol = ListenSetup::Protocol::Udp;
    } else if (url.startsWith(QLatin1StringView("tcp://"))) {
        setup.protocol = ListenSetup::Protocol::Tcp;
    } else {
        return refusal(QStringLiteral("give udp://ADDRESS:PORT or tcp://ADDRESS:PORT"));
    }
    // Both schemes are six characters long. The port follows the last colon, so an IPv6 address
    // keeps its own: "[::1]:5000" gives "[::1]" and 5000.
    rest = url.mid(6);
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return refusal(QStringLiteral("no :PORT"));
    bool ok = false;
    // Read into a wider type than the port's: 70000 is refused here instead of wrapping to 4464 in
    // the cast below.
    const uint port = rest.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return refusal(QStringLiteral("give a port from 1 to 65535"));
    setup.port = static_cast<quint16>(port);
    QString host = rest.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty() || host == QLatin1StringView("localhost"))
        setup.address = QHostAddress(QHostAddress::LocalHost);
    else if (!setup.address.setAddress(host))
        return refusal(QStringLiteral("\"%1\" is no IP address").arg(host));

    for (const QString &network : allowFrom) {
        auto subnet = writtenInFull(network.section(QLatin1Char('/'), 0, 0))
                          ? QHostAddress::parseSubnet(network)
                          : std::pair<QHostAddress, int> {{}, -1};
        if (subnet.second < 0) {
            QHostAddress single;
            if (!writtenInFull(network) || !single.setAddress(network))
                return QStringLiteral("--allow-from \"%1\": give a network such as 192.168.1.0/24 or an address")
                    .arg(network);
            // A full-length prefix makes a network of one address.
            subnet = {single, single.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        setup.allowFrom.push_back(subnet);
    }
    if (!setup.address.isLoopback() && setup.allowFrom.empty())
        return refusal(QStringLiteral("%1 is reached from beyond this machine: name the senders with --allow-from")
                           .arg(setup.address.toString()));
    return setup;
}

bool isAllowedSender(const ListenSetup &setup, const QHostAddress &sender)
{
    const QHostAddress from = plain(sender);
    if (setup.allowFrom.empty())
        return from.isLoopback();
    return std::any_of(setup.allowFrom.begin(), setup.allowFrom.end(),
                       [&](const auto &subnet) { return from.isInSubnet(subnet); });
}

} // namespace koltar
