#pragma once

// mpd's own protocol: "idle player" wakes us at each change, then
// "currentsong" and "status" tell what plays. A lost mpd is tried again with
// a growing pause, and said once: until mpd has answered a question again,
// a greeting alone (then a refused password) is no way back. Until it has
// stayed well for a while after that, a loss again is held: an mpd that
// answers and is lost again and again is summed up at most once a minute.

#include "platform/line_splitter.h"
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
    // How long an mpd reached again must stay before a loss is said at once again, and the
    // pauses start from the first again.
    std::chrono::milliseconds wellFor{30000};
    // How often, at most, the losses of an mpd that keeps coming and going are summed up.
    std::chrono::milliseconds summaryEvery{60000};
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
    void answered();
    void wellAgain();
    void sumUpLosses();
    QString where() const;

    MpdSetup m_setup;
    QTcpSocket m_socket;
    QTimer m_pause;
    QTimer m_answerWait;
    QTimer m_readOn; // the rest of a long input, after the event loop's other work
    QTimer m_well;    // runs from an answer after a loss; a loss stops it
    QTimer m_summary; // while lost: when the losses held back are summed up
    std::chrono::milliseconds m_nextPause;
    bool m_troubleSaid = false;
    bool m_backSaid = false; // "reached again" said, and it has not stayed well since
    int m_lossesHeld = 0; // lost again after an answer, since said
    QString m_lastWhy;
    Awaiting m_awaiting = Awaiting::Greeting;
    LineSplitter m_splitter;
    QList<SplitLine> m_lines; // read, not yet taken
    QByteArrayList m_reply;
};

} // namespace koltar
