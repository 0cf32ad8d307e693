#pragma once

// koltar-send follow: keeps RT on the song that is playing and, when asked,
// sends the clock time at the start of every minute, to one encoder or to
// several at once. Port and file failures never end it: it reports them and
// tries again, port by port.

#include "link/send_runner.h"
#include "tools/koltar_send/command_line.h"
#include "tools/koltar_send/minute_timer.h"
#include "tools/koltar_send/station_text.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace koltar {

class FileWatch;

struct FollowSetup {
    QStringList ports; // each has its own cycles, so that a dead one holds back no other
    FollowOptions follow;
    TextBytes textBytes = TextBytes::RdsCharset;
    std::chrono::milliseconds waitWhileHeld{2000};
    bool standardTime = false; // the clock in UTC with the local offset
    // Long enough for a playout system to finish writing its file.
    std::chrono::milliseconds settlingTime{300};
    std::chrono::milliseconds retryEvery{10000};
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // The real minutes of the wall clock unless set.
    std::function<std::unique_ptr<MinuteSource>()> minutes = {};
    int standardInput = 0;
};

class Follower : public QObject
{
    Q_OBJECT
public:
    explicit Follower(FollowSetup setup, QObject *parent = nullptr);
    ~Follower() override;

    // Sends what there is to send now and starts watching; false (with the
    // reason on standard error) when the source cannot be watched at all.
    bool start();

    // Ends after the cycle in progress, whatever is still waiting.
    void stop();

signals:
    // Standard input ended and nothing is left to do, or a stop was asked for.
    void finished();
    // A command's send cycle to `port` has run; `sent` when every byte reached the line.
    void cycleReported(const QString &port, const QByteArray &command, bool sent);

private:
    enum class Sent { Radiotext, ClockTime };

    // One encoder: its port, its cycles and what has not gone through to it yet.
    struct Site {
        QString port;
        SendRunner runner;
        QTimer retry;
        std::optional<QByteArray> pendingRadiotext; // not through yet
        bool radiotextOnItsWay = false;
        std::map<SendRunner::CycleId, std::pair<Sent, QByteArray>> cycles;
    };

    void readFileSettled();
    void readStandardInput();
    void offerRadiotext(const QString &nowPlaying);
    void sendPendingRadiotext(Site &site);
    void sendClockTime();
    void send(Site &site, const QByteArray &command, Sent what);
    void reportCycle(Site &site, SendRunner::CycleId id, const SendCycleResult &result);
    bool isIdle() const;
    void finishWhenIdle();

    FollowSetup m_setup;
    std::vector<std::unique_ptr<Site>> m_sites;
    std::unique_ptr<FileWatch> m_fileWatch;
    QTimer m_settling;
    std::unique_ptr<QSocketNotifier> m_input;
    QByteArray m_inputLine;
    bool m_inputEnded = false;
    bool m_stopping = false;
    std::unique_ptr<MinuteSource> m_minutes;
    std::optional<QByteArray> m_lastRadiotext; // the latest RT decided on, sent or not
};

} // namespace koltar
