#include "link/encoder_name.h"

#include "link/port_address.h"
#include "link/port_name.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <optional>

namespace koltar {

namespace {

// The kernel's own limit on the links of one path.
constexpr qsizetype mostLinksFollowed = 40;

// `path` in its folder as the system reaches that folder, so that two spellings of one place
// give one name; the link itself, if it is one, is not followed.
QString placed(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(folder).filePath(info.fileName());
}

// `port`, then each link's target in turn; the last one is no link, or does not exist.
QStringList linkChain(const QString &port)
{
    QStringList chain {placed(port)};
    while (chain.size() <= mostLinksFollowed) {
        const QFileInfo link(chain.constLast());
        if (!link.isSymLink())
            break;
        chain << placed(link.symLinkTarget());
    }
    return chain;
}

bool inFolder(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && QFileInfo(path).path() == folder;
}

// The by-id, else by-path, link that names the encoder: with the device there, the first in
// name order that leads to it, so that every name of the device finds the same one; without
// it, the one the chain went through.
std::optional<QString> stableName(const QStringList &chain, const QString &device, const QString &serialFolder)
{
    for (const char *kind : {"by-id", "by-path"}) {
        const QString folder = QFileInfo(serialFolder + QLatin1Char('/') + QLatin1StringView(kind)).canonicalFilePath();
        if (folder.isEmpty())
            continue;
        if (device.isEmpty()) {
            for (const QString &name : chain) {
                if (inFolder(name, folder))
                    return name;
            }
            continue;
        }
        const QDir links(folder);
        for (const QString &entry : links.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString link = links.filePath(entry);
            if (QFileInfo(link).canonicalFilePath() == device)
                return link;
        }
    }
    return std::nullopt;
}

bool isPseudoTerminal(const QString &path)
{
    return path.startsWith(QLatin1StringView("/dev/pts/"));
}

} // namespace

QString encoderName(const QString &port, const QString &serialFolder)
{
    if (!std::holds_alternative<LocalDevice>(portAddressOf(port)))
        return canonicalPortName(port);
    const QStringList chain = linkChain(port);
    const QString end = chain.constLast();
    const QString device = QFileInfo(end).canonicalFilePath();
    if (const std::optional<QString> stable = stableName(chain, device, serialFolder))
        return *stable;
    if (isPseudoTerminal(end) && chain.size() > 1)
        return chain.at(chain.size() - 2);
    return end;
}

} // namespace koltar
