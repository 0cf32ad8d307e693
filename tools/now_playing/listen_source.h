#pragma once

// Now-playing lines as playout systems send them: one per UDP datagram, or
// one per line of a TCP connection (ended by CR, LF or CR LF). Lines from
// senders not allowed are dropped and counted in the log; every line is cut at
// 1 KiB. Input is taken in pieces, and of each piece only the latest line
// counts: a flood holds up nothing else.

#include "platform/line_splitter.h"
#include "tools/now_playing/listen_address.h"
#include "tools/now_playing/now_playing_source.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <map>

namespace koltar {

class ListenSource : public NowPlayingSource
{
    Q_OBJECT
public:
    static constexpr qsizetype longestLine = 1024;
    static constexpr std::size_t mostConnections = 16;

    explicit ListenSource(ListenSetup setup, QObject *parent = nullptr);
    ~ListenSource() override;

    // False when the port cannot be had.
    bool start() override;
    bool hasFields() const override { return false; }

private:
    struct PartLine {
        LineSplitter lines {{LineEnd::CarriageReturn | LineEnd::LineFeed | LineEnd::CarriageReturnLineFeed,
                             Overlong::CutAtUtf8, longestLine}};
        qint64 heardAt = 0; // the event loop's turn, in order: the oldest gives way
    };

    void readDatagrams();
    void accept();
    void readConnection(QTcpSocket *connection);
    void closed(QTcpSocket *connection);
    void forget(QTcpSocket *connection);
    void take(const QByteArray &line);
    void drop(const QString &what, const QHostAddress &from, const QString &why);

    ListenSetup m_setup;
    QUdpSocket m_udp;
    QTcpServer m_tcp;
    std::map<QTcpSocket *, PartLine> m_connections;
    QTimer m_dropReport;
    int m_dropped = 0;
    QTimer m_readOn; // the datagrams left for the next turn
    qint64 m_heard = 0;
};

} // namespace koltar
