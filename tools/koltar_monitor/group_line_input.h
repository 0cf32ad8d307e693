#pragma once

// Groups as hex lines ("PPPP BBBB CCCC DDDD", "----" for a lost block) from a decoder's
// output: a file, standard input, a named pipe or a TCP connection. Lines come by the event
// loop, a bounded number a turn; a line longer than any group line is dropped, and lines
// that are no group are counted, said once. The source ends once; a TCP peer never ends it:
// it is connected to again as long as it takes, and one that vanished without a word is
// found out by the kernel's keepalive.

#include "platform/line_splitter.h"
#include "platform/non_blocking_input.h"
#include "rds/group.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QTcpSocket;

namespace koltar {

class Reconnection;

class GroupLineInput : public QObject
{
    Q_OBJECT
public:
    using Sink = std::function<void(const rds::ReceivedGroup &group)>;

    // `source`: a file, "-" for standard input, or tcp://HOST:PORT.
    GroupLineInput(const QString &source, Sink sink, QObject *parent = nullptr);
    ~GroupLineInput() override;

    // Why it cannot start: a file or stream it cannot open, no tcp://HOST:PORT.
    std::optional<QString> start();
    qint64 linesIgnored() const { return m_ignored; }
    // Of a decoder far away that never sent a group line: why.
    std::optional<QString> neverReached() const;

signals:
    void note(const QString &line);
    void ended(const QString &why, bool failed);

private:
    void startStream(std::unique_ptr<NonBlockingInput> reader, const QString &name);
    void connectSocket();
    void socketLost(const QString &why);
    void take(const char *bytes, qint64 size);
    void takeUnfinished();
    void end(const QString &why, bool failed);
    void line(const QByteArray &line);
    void ignore();
    void readFile();
    void streamEnded(int error, const QString &words);
    void readSocket();

    QString m_source;
    Sink m_sink;
    LineSplitter m_lines;
    bool m_ended = false;
    qint64 m_ignored = 0;
    std::unique_ptr<QIODevice> m_file;
    std::unique_ptr<NonBlockingInput> m_stream;
    QString m_streamName;
    QString m_host;
    quint16 m_port = 0;
    std::unique_ptr<QTcpSocket> m_socket;
    QTimer m_connectDeadline;
    std::unique_ptr<Reconnection> m_reconnection;
};

} // namespace koltar
