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
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace koltar {

struct FollowSetup {
    std::vector<FollowedPort> ports = {};
    FeedSetup feed = {}; // with follow's options; the feed's alone once the follower has it
    PortSending sending = {};
    bool standardTime = false; // the clock in UTC with the local offset
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // The real minutes of the wall clock unless set.
    std::function<std::unique_ptr<MinuteSource>()> minutes = {};
    // Each port's pacing clock: the steady clock and a timer unless set.
    std::function<std::unique_ptr<SteadyClock>()> pacerClock = {};
    // Where the log goes, one line a send: standard output unless set.
    std::function<void(const QByteArray &line)> log = {};
    // Where the operator's notes go (failures, replacements, a file that cannot be
    // read): standard error, with the time, unless set.
    std::function<void(const QString &line)> note = {};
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
