#pragma once

// koltar-send follow: keeps RT on the song that is playing and, when asked,
// sends the clock time at the start of every minute. Port and file failures
// never end it: it reports them and tries again.

#include "link/send_runner.h"
#include "tools/koltar_send/command_line.h"
#include "tools/koltar_send/minute_timer.h"
#include "tools/koltar_send/radiotext_template.h"
#include "tools/koltar_send/station_text.h"
#include "tools/now_playing/now_playing_source.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace koltar {

class FileWatch;

struct FollowSetup {
    QString device;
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
    // The player follow.mpd, .mpris, .icecast or .listen names, not started yet.
    std::unique_ptr<NowPlayingSource> nowPlaying = {};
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
    // A command's send cycle has run; `sent` when every byte reached the line.
    void cycleReported(const QByteArray &command, bool sent);

private:
    enum class Sent { Radiotext, ClockTime };

    void readFileSettled();
    void readStandardInput();
    void offerRadiotext(const QString &nowPlaying);
    void offerNowPlaying(const NowPlaying &now);
    void sendPendingRadiotext();
    void sendClockTime();
    void send(const QByteArray &command, Sent what);
    void reportCycle(SendRunner::CycleId id, const SendCycleResult &result);
    void finishWhenIdle();

    FollowSetup m_setup;
    RadiotextTemplate m_template;
    SendRunner m_runner;
    std::unique_ptr<FileWatch> m_fileWatch;
    QTimer m_settling;
    QTimer m_retry;
    std::unique_ptr<QSocketNotifier> m_input;
    QByteArray m_inputLine;
    bool m_inputEnded = false;
    bool m_stopping = false;
    std::unique_ptr<MinuteSource> m_minutes;
    std::optional<QByteArray> m_lastRadiotext; // the latest RT decided on, sent or not
    std::optional<QByteArray> m_pendingRadiotext; // not through yet
    bool m_radiotextOnItsWay = false;
    std::map<SendRunner::CycleId, std::pair<Sent, QByteArray>> m_cycles;
};

} // namespace koltar
