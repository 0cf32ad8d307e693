#pragma once

// Every group decoded, as a hex line, to a file, a named pipe or standard output ("-");
// nowhere when no target is given. Its reader is another program that may never come, stop
// reading or go away: nothing here ever waits on it. Lines wait in a bounded queue and go
// out as the reader takes them; what does not fit is dropped and counted.

#include "platform/file_descriptor.h"
#include "rds/group.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace koltar {

class GroupsOut : public QObject
{
    Q_OBJECT
public:
    using Note = std::function<void(const QString &line)>;

    // About five minutes of groups: a reader that has not taken that much is not keeping up.
    static constexpr qsizetype queueBound = 64 * 1024;

    explicit GroupsOut(Note note, QObject *parent = nullptr);
    ~GroupsOut() override;

    // Why the target cannot be written, or nothing. A named pipe without a reader is no
    // failure: its lines wait for one.
    std::optional<QString> open(const QString &target);
    void write(const rds::ReceivedGroup &group);

private:
    void openStandardOutput();
    void lookForReader();
    void flush();
    void readerGone();
    void failed(int error);
    void sayDropped();
    QString name() const;

    Note m_note;
    QString m_target;
    bool m_isFifo = false;
    bool m_isSocket = false;
    bool m_closed = false; // no more writing: standard output's reader went, or an error
    FileDescriptor m_descriptor;
    std::unique_ptr<QSocketNotifier> m_writable;
    QTimer m_readerLook;
    QTimer m_dropNote;
    QByteArray m_queue;
    bool m_midLine = false; // the last write ended inside a line
    qint64 m_dropped = 0; // since the last note, or since the reader last kept up
    bool m_droppingSaid = false;
};

} // namespace koltar
