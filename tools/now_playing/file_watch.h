#pragma once

#include "platform/file_descriptor.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <set>

namespace koltar {

// Tells when a file may have changed: written in place, truncated, replaced by
// a rename, deleted or created. It watches the file's folder, so the file may
// come and go; events of other files in the folder are ignored. A folder that
// does not exist (yet, or any more) is waited for from the nearest folder that
// does; a symbolic link is followed to its target, and a link changed to point
// elsewhere is followed there.
class FileWatch : public QObject
{
    Q_OBJECT
public:
    explicit FileWatch(const QString &path, QObject *parent = nullptr);
    ~FileWatch() override;

    // Starts watching; false when the file's way cannot be watched at all, and
    // `error()` says why.
    bool start();
    QString error() const { return m_error; }

signals:
    void touched();
    // A folder on the file's way that went or came back, or that cannot be watched.
    void noted(const QString &line);

private:
    void arm();
    int watchNearestFolder(const QString &target, QByteArray &name, QString &waitingFor, std::set<int> &armed);
    void readEvents();

    QString m_path;
    FileDescriptor m_inotify;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::map<int, std::set<QByteArray>> m_names; // watch -> the names in its folder that matter
    std::set<QString> m_missingFolders; // folders on the way that do not exist
    QStringList m_failures;
    QString m_error;
};

} // namespace koltar
