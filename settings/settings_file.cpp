#include "settings/settings_file.h"

#include "platform/durable_file.h"
#include "platform/small_file.h"
#include "settings/settings_error.h"

#include <string>

namespace koltar {

namespace {

[[noreturn]] void failToRead(const QString &path, const std::string &reason)
{
    throw SettingsError("Cannot read \"" + path.toStdString() + "\": " + reason);
}

} // namespace

std::optional<QByteArray> readSettingsFile(const QString &path)
{
    // Never waits on what is there: a pipe in the file's place cannot hang the start-up.
    const SmallFile file = readSmallFile(path, maxSettingsFileBytes);
    switch (file.state) {
    case SmallFile::State::Missing:
        return std::nullopt;
    case SmallFile::State::NotRegular:
        failToRead(path, notRegularFile(file).toStdString());
    case SmallFile::State::Unreadable:
        failToRead(path, file.problem.toStdString());
    case SmallFile::State::Read:
        break;
    }
    if (file.cut)
        failToRead(path, "larger than the 1 MiB a settings file may hold");
    return file.bytes;
}

void writeSettingsFile(const QString &path, const QByteArray &content)
{
    try {
        writeFileDurably(path, content, LinkAtPath::Follow);
    } catch (const DurableWriteError &error) {
        throw SettingsError(error.what());
    }
}

} // namespace koltar
