#pragma once

// One port of the follower: its send runner, its RT pacer and its log lines. A port that is
// down holds back no other, gets the latest text when it is back, and is said to be down
// once, then once an hour, and back when it is.

#include "link/send_runner.h"
#include "platform/outage_note.h"
#include "tools/follow/radiotext_pacer.h"

#include <QByteArray>
#include <QObject>
#include <map>
#include <memory>

namespace koltar {

class FollowerLock;

struct FollowedPort {
    QString device;
    // The device's follower lock, followed to where its name leads at each send; none in a
    // dry run.
    FollowerLock *lock = nullptr;
};

// How every port of a follower sends.
struct PortSending {
    std::chrono::milliseconds waitWhileHeld{2000};
    bool dryRun = false;  // logs what would be sent and opens nothing
    bool verbose = false; // the log shows the bytes as well
    TransportFactory transportFor = portTransportFor;
};

struct PortFollowSetup {
    FollowedPort port;
    PacerTiming pacing;
    PortSending sending;
    bool portInLog = false; // each log line names the port, when there are several
    std::function<void(const QByteArray &line)> log;
    std::function<void(const QString &line)> note;
    std::unique_ptr<SteadyClock> pacerClock;
};

class PortFollower : public QObject
{
    Q_OBJECT
public:
    explicit PortFollower(PortFollowSetup setup, QObject *parent = nullptr);
    ~PortFollower() override;

    void offer(const std::optional<PacedRadiotext> &text) { m_pacer.offer(text); }
    void sendClockTime(const QByteArray &command, const QString &shown);
    // Ends after the cycle in progress, whatever is still waiting.
    void stop();

    // Every cycle asked for has been reported.
    bool isIdle() const { return m_runner.isIdle(); }
    // Nothing is left to send but what a refresh or a minute brings.
    bool hasNothingPending() const { return m_runner.isIdle() && m_pacer.isIdle(); }

signals:
    // A command's send cycle has run; `sent` when every byte reached the line (or, in a dry
    // run, was logged).
    void cycleReported(const QByteArray &command, bool sent);
    void idle();

private:
    struct Outgoing {
        CycleOf what;
        QByteArray command;
        QString shown; // as receivers show it
    };

    void send(const Outgoing &outgoing);
    void reportCycle(SendRunner::CycleId id, const SendCycleResult &result);
    void cycleFailed(const Outgoing &cycle, const QString &why, bool withBytes);
    void afterCycle(const Outgoing &cycle, bool sent);
    void logCycle(const Outgoing &cycle, const char *result, bool withBytes);
    QString retryNote(const Outgoing &cycle) const;

    PortFollowSetup m_setup;
    RadiotextPacer m_pacer;
    SendRunner m_runner;
    std::map<SendRunner::CycleId, Outgoing> m_cycles;
    OutageNote m_outage;
};

} // namespace koltar
