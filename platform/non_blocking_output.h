#pragma once

// A stream written to a file, a FIFO or standard output that never makes its writer wait: a
// reader that is slow, stops reading, never comes or goes away costs at most the queue's bytes
// and a note, never a stalled event loop. The stream is written in chunks; a chunk that does
// not fit in the queue is dropped whole, so that a reader never gets half a line or half a
// sample. A FIFO without a reader is tried again every little while, and a reader that comes
// later, or again, gets the stream from then on, from a whole chunk on; until one comes,
// nothing is kept for it. Writing to a pipe whose reader has gone would raise SIGPIPE and end
// the program, so the process ignores that signal once such an output exists, and sees EPIPE
// instead.

#include "platform/file_descriptor.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace koltar {

class NonBlockingOutput : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds readerLookEvery {100};
    // Drops are counted for this long before they are said, so that the count says something.
    static constexpr std::chrono::seconds dropsCountedFor {1};

    // `path` "-" is standard output. The notes count what is dropped in chunks, a chunk being
    // one `chunkName` ("group": "3 groups dropped"), or in bytes when it is empty. Throws
    // std::runtime_error with "cannot write NAME: reason" when `path` cannot be written at
    // all; a FIFO without a reader can, later.
    NonBlockingOutput(const QString &path, qsizetype queueBound, const QString &chunkName = {},
                      QObject *parent = nullptr);
    ~NonBlockingOutput() override;
    NonBlockingOutput(const NonBlockingOutput &) = delete;
    NonBlockingOutput &operator=(const NonBlockingOutput &) = delete;

    void write(const QByteArray &chunk);

    bool hasReader() const { return m_descriptor.isValid(); }
    qsizetype queuedBytes() const { return m_queuedBytes; }

signals:
    // A line for the program's log: the reader does not keep up, keeps up again, has gone, or
    // the file cannot be written.
    void noted(const QString &line);

private:
    bool open();
    void lookForReader();
    void writeQueued();
    ssize_t writeSome(const char *bytes, std::size_t size);
    void keptUp();
    void sayDropped();
    void readerGone();
    void writeFailed(int error);
    void watchWritable(bool on);
    QString counted(qint64 count, bool more = false) const;

    QString m_path;
    QString m_name; // for the notes
    qsizetype m_queueBound;
    QString m_chunkName;
    bool m_fifo = false;
    bool m_socket = false; // standard output handed over as a socket, written without waiting
    FileDescriptor m_descriptor;
    std::unique_ptr<QSocketNotifier> m_writable;
    QTimer m_readerLook;
    QTimer m_dropNote;
    std::deque<QByteArray> m_queue;
    qsizetype m_written = 0; // of the first chunk queued
    qsizetype m_queuedBytes = 0;
    qint64 m_dropped = 0; // not yet said
    bool m_droppingSaid = false; // since the reader last kept up
    int m_failure = 0; // the errno said last, until a write goes through again
    std::optional<std::chrono::steady_clock::time_point> m_leaveSaid;
    int m_leavesUnsaid = 0;
    qint64 m_droppedAtLeavesUnsaid = 0;
};

} // namespace koltar
