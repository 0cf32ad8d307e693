#pragma once

// A small file replaced atomically and durably: after a crash or a full disk at any moment it
// holds either its old or its new content. Every file the programs keep (the settings, the
// record of what was sent, the monitor's on-air file, the virtual encoder's EEPROM) is
// written this one way.

#include <QByteArray>
#include <QString>
#include <sys/types.h>
#include <stdexcept>

namespace koltar {

// what(): "Cannot write \"PATH\": REASON".
class DurableWriteError : public std::runtime_error
{
public:
    DurableWriteError(const QString &path, const QString &reason);
    const QString &reason() const { return m_reason; }

private:
    QString m_reason;
};

enum class LinkAtPath {
    // A symbolic link stays and the file at its end is replaced: a person's own file may
    // live elsewhere. Where a rename cannot keep the file (a directory that takes no new
    // file, a second hard link, an owner the process cannot give it to) it is rewritten in
    // place instead, and a failed write puts its old bytes back.
    Follow,
    // The path itself is replaced, a link planted there as well: nothing but the path is
    // ever written, and only by a rename.
    Replace,
};

// Written to a new file in the same directory (made exclusively, through no link), synced,
// renamed over the path, the directory synced. A new file is made with `newFileMode` less
// the umask; an existing file kept with Follow keeps its permission bits, and its owner and
// group where the process may give them (root). The
// temporary files of interrupted writes of this path are removed first. Throws
// DurableWriteError on any failure, leaving the old file untouched; a read-only file counts
// as a failure even for root.
void writeFileDurably(const QString &path, const QByteArray &content, LinkAtPath links, mode_t newFileMode = 0666);

} // namespace koltar
