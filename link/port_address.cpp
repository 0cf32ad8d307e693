#include "link/port_address.h"

#include <QRegularExpression>
#include <QUrl>

namespace koltar {

namespace {

// A host name has at most 253 characters, so a name far longer is no name at all.
constexpr qsizetype MaxRemoteNameLength = 300;

const QString RemoteForms = QStringLiteral("rfc2217://HOST:PORT or tcp://HOST:PORT");

} // namespace

PortAddress portAddressOf(const QString &name)
{
    static const QRegularExpression schemed(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    const QRegularExpressionMatch match = schemed.match(name);
    if (!match.hasMatch())
        return LocalDevice {name};
    const QString scheme = match.captured(1).toLower();
    RemoteAddress address {};
    if (scheme == QLatin1StringView("rfc2217"))
        address.protocol = RemoteAddress::Protocol::Rfc2217;
    else if (scheme == QLatin1StringView("tcp"))
        address.protocol = RemoteAddress::Protocol::RawTcp;
    else
        return UnusablePortName {QStringLiteral("unknown kind of port: give ") + RemoteForms};

    const QUrl url(name, QUrl::StrictMode);
    const bool onlyHostAndPort = url.isValid() && url.userInfo().isEmpty() && url.path().isEmpty() &&
                                 !url.hasQuery() && !url.hasFragment();
    if (name.size() > MaxRemoteNameLength || !onlyHostAndPort || url.host().isEmpty() || url.port() < 1)
        return UnusablePortName {QStringLiteral("not a remote port: give ") + RemoteForms};
    // The ASCII form of an international name, which is what the resolver looks up.
    address.host = url.host(QUrl::FullyEncoded);
    address.port = static_cast<quint16>(url.port());
    return address;
}

bool isRemotePortName(const QString &name)
{
    return std::holds_alternative<RemoteAddress>(portAddressOf(name));
}

} // namespace koltar
