/*
 * Reduces the spellings of a port to one name, then makes that name fit for a file. portFileStem()
 * chains the two steps, while fileStemOf() escapes a name as given and asks neither the network
 * nor the file system. The canonical name holds for the moment of the call: a moved link or a
 * changed resolver answer gives another one.
 */
#include "link/port_name.h"

#include "link/host_lookup.h"
#include "link/port_address.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cctype>

namespace koltar {

namespace {

// A name that the resolver cannot answer soon stands for itself.
constexpr std::chrono::seconds hostLookupDeadline {3};
// Well inside a file name's 255 bytes, with room for what is put around it.
constexpr qsizetype longestEscapedName = 200;

} // namespace

std::optional<QString> portNameFault(const QString &device)
{
    if (device.contains(QChar(u'\0')))
        return QStringLiteral("the name holds a NUL character (U+0000), which no device name can");
    return std::nullopt;
}

QString canonicalPortName(const QString &port)
{
    const PortAddress address = portAddressOf(port);
    if (const auto *remote = std::get_if<RemoteAddress>(&address)) {
        // The host as the resolver answers it, so that "localhost" and 127.0.0.1 are one port.
        QString host = remote->host.toLower();
        // May block for the whole deadline. Without an address the lower-case host stays in the
        // name.
        const auto found = lookUpBefore(lookUpWithSystemResolver, remote->host,
                                        std::chrono::steady_clock::now() + hostLookupDeadline);
        if (found && !found->addresses.isEmpty()) {
            QStringList addresses;
            for (const QHostAddress &one : found->addresses)
                addresses << one.toString();
            // A resolver may give several addresses in changing order; the first in text order is
            // the same each time.
            addresses.sort();
            host = addresses.constFirst();
        }
        const QString scheme = remote->protocol == RemoteAddress::Protocol::Rfc2217 ? QStringLiteral("rfc2217")
                                                                                     : QStringLiteral("tcp");
        return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(remote->port);
    }
    // Empty when nothing exists at the path; the absolute path then stands in, with its links
    // unresolved. A name with an unknown scheme is treated as a path here too.
    const QString resolved = QFileInfo(port).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(port).absoluteFilePath() : resolved;
}

QString portFileStem(const QString &port)
{
    return fileStemOf(canonicalPortName(port));
}

QString fileStemOf(const QString &portName)
{
    QByteArray path = QFile::encodeName(portName);
    if (path.startsWith('/'))
        path.remove(0, 1);
    QByteArray name;
    // A slash becomes "-", so a real hyphen has to be escaped to stay distinct: "/dev/my-port"
    // gives "dev-my\x2dport". The unsigned byte matters because isalnum() is undefined for
    // negative values.
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/')
            name += '-';
        else if (std::isalnum(byte) || c == '_' || c == '.' || c == ':')
            name += c;
        else
            name += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    // The limit counts escaped bytes: 51 hyphens already make 204. The hash is taken of the
    // unescaped path and gives 64 hex digits, so long names stay distinct where cutting them could
    // make two alike.
    if (name.size() > longestEscapedName)
        name = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(name);
}

} // namespace koltar
