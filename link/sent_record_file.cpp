#include "link/sent_record_file.h"

#include "link/port_address.h"
#include "link/port_name.h"
#include "platform/durable_file.h"
#include "platform/file_descriptor.h"
#include "platform/small_file.h"
#include "platform/system_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace koltar {

namespace {

// A record is a few hundred bytes; a bigger file is nobody's record.
constexpr qsizetype largestRecord = 64 * 1024;

QString quoted(const QString &path)
{
    return QLatin1Char('"') + path + QLatin1Char('"');
}

LoadedSentRecord recordOf(const QString &path, const SmallFile &file)
{
    LoadedSentRecord loaded;
    loaded.exists = file.state != SmallFile::State::Missing;
    if (file.state == SmallFile::State::NotRegular)
        loaded.problem = QStringLiteral("%1 is %2").arg(quoted(path), notRegularFile(file));
    else if (file.state == SmallFile::State::Unreadable)
        loaded.problem = QStringLiteral("cannot read %1: %2").arg(quoted(path), file.problem);
    else if (file.cut)
        loaded.problem = QStringLiteral("%1 is larger than %2 bytes").arg(quoted(path)).arg(largestRecord);
    if (file.state != SmallFile::State::Read || file.cut || file.bytes.isEmpty())
        return loaded;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &error);
    if (!document.isObject()) {
        loaded.problem = QStringLiteral("%1 is no record: %2").arg(quoted(path), error.errorString());
        return loaded;
    }
    QStringList ignored;
    loaded.record = sentRecordFromJson(document.object(), &ignored);
    if (!ignored.isEmpty())
        loaded.problem = QStringLiteral("%1: %2 of another type ignored").arg(quoted(path), ignored.join(QStringLiteral(", ")));
    return loaded;
}

} // namespace

QString sentRecordFolder()
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    if (state.startsWith('/'))
        return QFile::decodeName(state) + QStringLiteral("/koltar");
    const QByteArray home = qgetenv("HOME");
    if (home.startsWith('/'))
        return QFile::decodeName(home) + QStringLiteral("/.local/state/koltar");
    return {};
}

SentRecordPlace sentRecordPlace(const QString &folder, const QString &port, const QString &serialFolder)
{
    if (folder.isEmpty())
        return {};
    const auto inFolder = [&](const QString &stem) -> QString {
        return folder + QLatin1Char('/') + stem + QStringLiteral(".json");
    };
    const QString path = inFolder(fileStemOf(encoderName(port, serialFolder)));
    if (isRemotePortName(port))
        return {path};
    // Records were kept under the device a name resolved to. A pseudo-terminal's number is
    // taken again by the next one to come, whose record that is not.
    const QString device = canonicalPortName(port);
    const QString former = inFolder(portFileStem(port));
    const bool formerIsOwn = former != path && !device.startsWith(QLatin1StringView("/dev/pts/"));
    return {path, formerIsOwn ? former : QString()};
}

QString sentRecordPath(const QString &folder, const QString &port, const QString &serialFolder)
{
    return sentRecordPlace(folder, port, serialFolder).path;
}

LoadedSentRecord loadSentRecord(const SentRecordPlace &place)
{
    SmallFile file = readSmallFile(place.path, largestRecord);
    if (file.state == SmallFile::State::Missing && !place.former.isEmpty()) {
        SmallFile former = readSmallFile(place.former, largestRecord);
        if (former.state != SmallFile::State::Missing)
            return recordOf(place.former, former);
    }
    return recordOf(place.path, file);
}

std::optional<QString> changeSentRecord(const SentRecordPlace &place, const std::function<void(SentRecord &)> &change,
                                        std::chrono::milliseconds lockWait)
{
    const QString &path = place.path;
    if (path.isEmpty())
        return QStringLiteral("no folder for the record of what was sent: neither XDG_STATE_HOME nor HOME is set");
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create %1").arg(quoted(folder));
    const QByteArray lockPath = QFile::encodeName(path) + ".lock";
    const FileDescriptor lock(::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock)
        return QStringLiteral("cannot open %1: %2").arg(quoted(QFile::decodeName(lockPath)), systemMessage(errno));
    const auto until = std::chrono::steady_clock::now() + lockWait;
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return QStringLiteral("cannot lock %1: %2").arg(quoted(QFile::decodeName(lockPath)), systemMessage(errno));
        if (std::chrono::steady_clock::now() >= until)
            return QStringLiteral("%1 stays locked by another program").arg(quoted(QFile::decodeName(lockPath)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    LoadedSentRecord loaded = loadSentRecord(place);
    change(loaded.record);
    const QByteArray bytes = QJsonDocument(toJson(loaded.record)).toJson(QJsonDocument::Indented);
    // The record is the program's own, in its state folder: a link planted at its path is
    // replaced, never written through. Like its lock it is its user's alone.
    try {
        writeFileDurably(path, bytes, LinkAtPath::Replace, 0600);
    } catch (const DurableWriteError &error) {
        return QStringLiteral("cannot write %1: %2").arg(quoted(path), error.reason());
    }
    return std::nullopt;
}

} // namespace koltar
