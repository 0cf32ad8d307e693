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

// Replaces the file as writeFileDurably does, a symbolic link kept and its target replaced
// (LinkAtPath::Follow). Throws SettingsError on any failure, leaving the old file untouched.
void writeSettingsFile(const QString &path, const QByteArray &content);

} // namespace koltar
