#pragma once

// mpd's own protocol: "idle player" wakes us at each change, then
// "currentsong" and "status" tell what plays. A lost mpd is tried again with
// a growing pause, and said once: until mpd has answered a question again,
// a greeting alone (then a refused password) is no way back.

#include "tools/now_playing/mpd_address.h"
#include "tools/now_playing/now_playing_source.h"

#include <QByteArrayList>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>

namespace koltar {

struct MpdSetup {
    MpdAddress address;
    std::chrono::milliseconds firstPause{1000};
    std::chrono::milliseconds longestPause{30000};
    // For the connection and its greeting, and for each answer but to "idle", which waits
    // for a change as long as it takes.
    std::chrono::milliseconds answerDeadline{10000};
};

class MpdSource : public NowPlayingSource
{
    Q_OBJECT
public:
    explicit MpdSource(MpdSetup setup, QObject *parent = nullptr);
    ~MpdSource() override;

    bool start() override;
    bool hasFields() const override { return true; }

private:
    enum class Awaiting { Greeting, Password, Song, Change };

    void connectNow();
    void readReplies();
    void replied(const QByteArray &ending);
    void ask(Awaiting what, const QByteArray &command);
    void lose(const QString &why);
    QString where() const;

    MpdSetup m_setup;
    QTcpSocket m_socket;
    QTimer m_pause;
    QTimer m_answerWait;
    QTimer m_readOn; // the rest of a long input, after the event loop's other work
    std::chrono::milliseconds m_nextPause;
    bool m_troubleSaid = false;
    Awaiting m_awaiting = Awaiting::Greeting;
    QByteArray m_buffer;
    QByteArrayList m_reply;
};

} // namespace koltar
