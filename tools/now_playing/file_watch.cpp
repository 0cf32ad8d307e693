#include "tools/now_playing/file_watch.h"

#include "platform/printable_bytes.h"
#include "platform/inotify_events.h"
#include "platform/system_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace koltar {

namespace {

// As many links as the kernel follows in one path.
constexpr int linksFollowed = 40;
// Looks again for folders created while the watch was put on their parent; more than a
// few rounds only with folders that come and go all the time.
constexpr int roundsAtMost = 16;

constexpr auto namedEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_ATTRIB;
// Events after which the watches may have to move.
constexpr auto wayEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr auto folderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

} // namespace

FileWatch::FileWatch(const QString &path, QObject *parent)
    : QObject(parent), m_path(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
{
}

bool FileWatch::start()
{
    m_inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!m_inotify) {
        m_error = QStringLiteral("cannot watch %1: %2")
                      .arg(quotedName(m_path), systemMessage(errno));
        return false;
    }
    arm();
    if (m_names.empty()) {
        m_error = m_failures.join(QStringLiteral("; "));
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_inotify.get(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FileWatch::readEvents);
    return true;
}

FileWatch::~FileWatch()
{
    m_notifier.reset();
}

// Watches the nearest folder of `target`'s way that exists; `name` is set to what is
// awaited there (the file's name, or the next missing folder's), `waitingFor` to the
// file's folder when that is missing. -1 when no folder could be watched.
int FileWatch::watchNearestFolder(const QString &target, QByteArray &name, QString &waitingFor,
                                  std::set<int> &armed)
{
    const QString wanted = folderOf(target);
    // A folder created on the way since the last round looked is found by the next one: no
    // event tells of it any more.
    for (int round = 0;; ++round) {
        QString folder = wanted;
        QString next = target;
        while (!isFolder(folder) && folder != QDir::rootPath()) {
            next = folder;
            folder = folderOf(folder);
        }
        name = QFile::encodeName(QFileInfo(next).fileName());
        waitingFor = folder == wanted ? QString() : wanted;
        const int watch = ::inotify_add_watch(m_inotify.get(), QFile::encodeName(folder).constData(),
                                              namedEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (watch < 0) {
            m_failures << QStringLiteral("cannot watch %1: %2")
                              .arg(quotedName(folder), systemMessage(errno));
            return watch;
        }
        armed.insert(watch);
        if (next == target || !isFolder(next) || round == roundsAtMost)
            return watch;
    }
}

// Puts the watches where the file's way is now: for the path and every link it leads
// through, the nearest folder that exists.
void FileWatch::arm()
{
    std::map<int, std::set<QByteArray>> names;
    std::set<int> armed;
    std::set<QString> missing;
    const QStringList failuresBefore = std::exchange(m_failures, {});
    QString target = m_path;
    for (int link = 0; link <= linksFollowed; ++link) {
        QByteArray name;
        QString waitingFor;
        const int watch = watchNearestFolder(target, name, waitingFor, armed);
        if (watch >= 0) {
            names[watch].insert(name);
            if (!waitingFor.isEmpty())
                missing.insert(waitingFor);
        }
        const QFileInfo info(target);
        if (!info.isSymbolicLink())
            break;
        target = QDir::cleanPath(info.symLinkTarget());
    }

    for (const auto &[watch, unused] : m_names)
        armed.insert(watch);
    for (const int watch : armed) {
        if (!names.contains(watch))
            ::inotify_rm_watch(m_inotify.get(), watch);
    }
    m_names = std::move(names);

    for (const QString &failure : std::as_const(m_failures)) {
        if (!failuresBefore.contains(failure))
            emit noted(failure);
    }
    for (const QString &folder : missing) {
        if (!m_missingFolders.contains(folder))
            emit noted(QStringLiteral("the folder %1 does not exist: waiting for it").arg(quotedName(folder)));
    }
    for (const QString &folder : m_missingFolders) {
        if (!missing.contains(folder))
            emit noted(QStringLiteral("the folder %1 is there again").arg(quotedName(folder)));
    }
    m_missingFolders = std::move(missing);
}

void FileWatch::readEvents()
{
    bool ours = false;
    bool wayChanged = false;
    readInotifyEvents(m_inotify.get(), [&](const inotify_event &event) {
        // A lost queue may hide anything.
        if (event.mask & IN_Q_OVERFLOW) {
            ours = wayChanged = true;
            return;
        }
        const auto watch = m_names.find(event.wd);
        if (watch == m_names.end())
            return; // a watch given up meanwhile
        if (event.mask & folderGone) {
            ours = wayChanged = true;
            return;
        }
        // The name is padded with zero bytes.
        if (event.len > 0 && watch->second.contains(QByteArray(event.name))) {
            ours = true;
            wayChanged = wayChanged || (event.mask & wayEvents);
        }
    });
    if (wayChanged)
        arm();
    if (ours)
        emit touched();
}

} // namespace koltar
