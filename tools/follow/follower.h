#pragma once

// koltar-send follow: keeps RT on the song that is playing on every port given and, when
// asked, sends the clock time at the start of every minute. One source feeds every port;
// each port is paced on its own. Port and file failures never end it: it reports them and
// tries again.

#include "platform/steady_clock.h"
#include "tools/follow/port_follower.h"
#include "tools/follow/radiotext_feed.h"
#include "tools/follow/follow_options.h"
#include "tools/follow/minute_timer.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace koltar {

class FollowerLock;

struct FollowSetup {
    QStringList ports;
    FollowOptions follow;
    TextBytes textBytes = TextBytes::RdsCharset;
    std::chrono::milliseconds waitWhileHeld{2000};
    bool standardTime = false; // the clock in UTC with the local offset
    bool dryRun = false;  // logs what would be sent and opens nothing
    bool verbose = false; // the log shows the bytes as well
    // Long enough for a playout system to finish writing its file,
    std::chrono::milliseconds settlingTime{300};
    // and a writer that never pauses holds the text back no longer than this.
    std::chrono::milliseconds settlingAtMost{2000};
    std::chrono::milliseconds retryEvery{10000};
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // The real minutes of the wall clock unless set.
    std::function<std::unique_ptr<MinuteSource>()> minutes = {};
    // Each port's pacing clock: the steady clock and a timer unless set.
    std::function<std::unique_ptr<SteadyClock>()> pacerClock = {};
    int standardInput = 0;
    // Where the log goes, one line a send: standard output unless set.
    std::function<void(const QByteArray &line)> log = {};
    // Where the operator's notes go (failures, replacements, a file that cannot be
    // read): standard error, with the time, unless set.
    std::function<void(const QString &line)> note = {};
    // The player follow.mpd, .mpris, .icecast or .listen names, not started yet.
    std::shared_ptr<NowPlayingSource> nowPlaying = {};
    // Each port's follower lock, in the order of `ports`; none in a dry run.
    std::vector<FollowerLock *> locks = {};
    TransportFactory transportFor = portTransportFor;
};

class Follower : public QObject
{
    Q_OBJECT
public:
    explicit Follower(FollowSetup setup, QObject *parent = nullptr);
    ~Follower() override;

    // Sends what there is to send now and starts watching; false (with the reason noted)
    // when the source cannot be watched at all.
    bool start();

    // Ends after the cycles in progress, whatever is still waiting.
    void stop();

signals:
    // Standard input ended and nothing is left to do, or a stop was asked for.
    void finished();
    // A command's send cycle has run on one of the ports; `sent` when every byte reached the
    // line (or, in a dry run, was logged).
    void cycleReported(const QByteArray &command, bool sent);

private:
    void sendClockTime();
    void finishWhenIdle();
    void log(const QByteArray &line);
    void report(const QString &line);

    FollowSetup m_setup;
    RadiotextFeed m_feed;
    std::vector<std::unique_ptr<PortFollower>> m_ports;
    std::unique_ptr<MinuteSource> m_minutes;
    bool m_stopping = false;
    bool m_finished = false;
};

} // namespace koltar
