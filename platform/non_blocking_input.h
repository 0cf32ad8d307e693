#pragma once

// A file, a pipe, a FIFO, a terminal or a device read without ever making the event loop wait:
// read only when something came (a file at once), a bounded stretch a turn, so that a silent
// writer never holds up a stop and a flooding one never starves the timers. Its bytes, its
// end and what went wrong come as signals.

#include "platform/file_descriptor.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace koltar {

struct InputBounds {
    qsizetype chunk = 0; // bytes of one read
    qsizetype turn = 0;  // bytes read before the event loop has its turn again
    // After a turn that read all it may: a reader that only cares for the latest bytes of a
    // flood need not hold a core for it.
    std::chrono::milliseconds rest {0};
};

class NonBlockingInput : public QObject
{
    Q_OBJECT

public:
    // `descriptor`'s description is the reader's own: it is made non-blocking, and closed
    // with the reader.
    NonBlockingInput(FileDescriptor descriptor, InputBounds bounds, QObject *parent = nullptr);
    // `descriptor` (standard input) is shared with whoever started the program: it stays open
    // and keeps its flags. A pipe, a FIFO or a terminal is opened again, for a description of
    // the reader's own that never blocks; anything else is read as it is, one read a turn.
    static std::unique_ptr<NonBlockingInput> borrowing(int descriptor, InputBounds bounds,
                                                       QObject *parent = nullptr);
    ~NonBlockingInput() override;
    NonBlockingInput(const NonBlockingInput &) = delete;
    NonBlockingInput &operator=(const NonBlockingInput &) = delete;

signals:
    // The bytes are the reader's until the slot returns. A slot may destroy the reader.
    void received(QByteArrayView bytes);
    // Once, and nothing comes after: `error` is 0 at the end of the input, else the errno,
    // which `words` says.
    void ended(int error, const QString &words);

private:
    NonBlockingInput(FileDescriptor owned, int descriptor, bool mayBlock, InputBounds bounds, QObject *parent);
    void readTurn();
    ssize_t readSome(char *bytes, std::size_t size);
    void finish(int error);

    FileDescriptor m_owned;
    int m_descriptor = -1; // m_owned's, or one borrowed
    int m_openError = 0;   // what a borrowed descriptor said when it was looked at
    bool m_mayBlock = false; // a description whose flags are not ours: one read per readiness
    bool m_socket = false;
    bool m_regular = false;  // always readable: read in turns by the timer
    InputBounds m_bounds;
    std::vector<char> m_buffer;
    std::unique_ptr<QSocketNotifier> m_readable;
    QTimer m_nextTurn;
};

} // namespace koltar
