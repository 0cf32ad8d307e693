#pragma once

#include "platform/file_descriptor.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

namespace koltar {

// Tells when a file may have changed: written in place, truncated, replaced by
// a rename, deleted or created. It watches the file's folder, so the file may
// come and go; events of other files in the folder are ignored.
class FileWatch : public QObject
{
    Q_OBJECT
public:
    explicit FileWatch(const QString &path, QObject *parent = nullptr);
    ~FileWatch() override;

    // False when the folder cannot be watched; `error()` then says why.
    bool isWatching() const { return m_notifier != nullptr; }
    QString error() const { return m_error; }

signals:
    void touched();

private:
    void readEvents();

    QByteArray m_fileName;
    FileDescriptor m_inotify;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_error;
};

} // namespace koltar
