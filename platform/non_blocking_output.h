#pragma once

// A stream written to a file, a FIFO or standard output that never makes its writer wait: a
// reader that is slow, stops reading, never comes or goes away costs at most the queue's bytes
// and a note, never a stalled event loop. The stream is written in chunks; a chunk that does
// not fit in the queue is dropped whole, so that a reader never gets half a line or half a
// sample. A FIFO without a reader is tried again every little while, and a reader that comes
// later, or again, gets the stream from then on; until one comes, nothing is kept for it.
// Writing to a pipe whose reader has gone would raise SIGPIPE and end the program, so the
// process ignores that signal once such an output exists, and sees EPIPE instead.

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

    // `path` "-" is standard output. Throws std::runtime_error with the reason when `path` cannot
    // be written at all; a FIFO without a reader can, later.
    NonBlockingOutput(const QString &path, qsizetype queueBound, QObject *parent = nullptr);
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
    void readerGone();
    void writeFailed(int error);
    void watchWritable(bool on);

    QString m_path;
    QString m_name; // for the notes
    qsizetype m_queueBound;
    bool m_fifo = false;
    FileDescriptor m_descriptor;
    std::unique_ptr<QSocketNotifier> m_writable;
    QTimer m_readerLook;
    std::deque<QByteArray> m_queue;
    qsizetype m_written = 0; // of the first chunk queued
    qsizetype m_queuedBytes = 0;
    qint64 m_droppedBytes = 0; // since the reader last kept up
    int m_failure = 0; // the errno said last, until a write goes through again
    std::optional<std::chrono::steady_clock::time_point> m_leaveSaid;
    int m_leavesUnsaid = 0;
};

} // namespace koltar
