#include "encoder/core/symlink_keeper.h"

#include "platform/system_message.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <stdexcept>
#include <unistd.h>

namespace koltar::encoder {

SymlinkKeeper::SymlinkKeeper(const QString &link, const QString &target)
    : m_link(link), m_target(target)
{
    const QFileInfo existing(link);
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isSymLink())
            throw std::runtime_error(QStringLiteral("%1 exists and is not a symbolic link")
                                         .arg(link)
                                         .toStdString());
        // A link left behind by an earlier run that did not end cleanly.
        QFile::remove(link);
    }
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData())
        != 0)
        throw std::runtime_error(QStringLiteral("cannot make the link %1: %2")
                                     .arg(link, systemMessage(errno))
                                     .toStdString());
}

SymlinkKeeper::~SymlinkKeeper()
{
    if (QFileInfo(m_link).symLinkTarget() == QFileInfo(m_target).absoluteFilePath())
        QFile::remove(m_link);
}

} // namespace koltar::encoder
