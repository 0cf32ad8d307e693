#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace koltar {

// A settings file holds a few kilobytes; a larger file is no settings file of ours.
constexpr qint64 maxSettingsFileBytes = 1024 * 1024;

// nullopt when the file does not exist; throws SettingsError (path and the system's reason)
// when it exists but cannot be read, or holds more than maxSettingsFileBytes.
std::optional<QByteArray> readSettingsFile(const QString &path);

// Replaces the file atomically and durably: after a crash or a full disk at any moment the
// file holds either its old or its new content. A symbolic link stays and its target is
// replaced; an existing file keeps its permission bits, and its owner and group where the
// process may give them (root). A file in a directory that takes no new file, with a second
// hard link, or of an owner the process cannot give it to is rewritten in place instead: a
// failed write puts its old bytes back. The temporary files of interrupted saves of this
// file are removed first. Throws SettingsError on any failure, leaving the old file
// untouched; a read-only file counts as a failure even for root.
void writeSettingsFile(const QString &path, const QByteArray &content);

} // namespace koltar
