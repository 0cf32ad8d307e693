#pragma once

// koltar-send follow: keeps RT on the song that is playing and, when asked,
// sends the clock time at the start of every minute. Port and file failures
// never end it: it reports them and tries again.

#include "link/send_runner.h"
#include "tools/koltar_send/command_line.h"
#include "tools/koltar_send/follower_lock.h"
#include "tools/koltar_send/minute_timer.h"
#include "tools/koltar_send/radiotext_template.h"
#include "commands/station_text.h"
#include "tools/now_playing/note_throttle.h"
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
    bool dryRun = false;  // logs what would be sent and opens nothing
    bool verbose = false; // the log shows the bytes as well
    bool portInLog = false; // each log line names the port, when there are several
    // Long enough for a playout system to finish writing its file,
    std::chrono::milliseconds settlingTime{300};
    // and a writer that never pauses holds the text back no longer than this.
    std::chrono::milliseconds settlingAtMost{2000};
    std::chrono::milliseconds retryEvery{10000};
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // The real minutes of the wall clock unless set.
    std::function<std::unique_ptr<MinuteSource>()> minutes = {};
    int standardInput = 0;
    // Where the log goes, one line a send: standard output unless set.
    std::function<void(const QByteArray &line)> log = {};
    // Where the operator's notes go (failures, replacements, a file that cannot be
    // read): standard error, with the time, unless set.
    std::function<void(const QString &line)> note = {};
    // The player follow.mpd, .mpris, .icecast or .listen names, not started yet.
    std::shared_ptr<NowPlayingSource> nowPlaying = {};
    // The device's follower lock, followed to where its name leads at each send.
    FollowerLock *lock = nullptr;
};

class Follower : public QObject
{
    Q_OBJECT
public:
    explicit Follower(FollowSetup setup, QObject *parent = nullptr);
    ~Follower() override;

    // Sends what there is to send now and starts watching; false (with the
    // reason noted) when the source cannot be watched at all.
    bool start();

    // Ends after the cycle in progress, whatever is still waiting.
    void stop();

signals:
    // Standard input ended and nothing is left to do, or a stop was asked for.
    void finished();
    // A command's send cycle has run; `sent` when every byte reached the line
    // (or, in a dry run, was logged).
    void cycleReported(const QByteArray &command, bool sent);

private:
    enum class Sent { Radiotext, ClockTime };
    struct Outgoing {
        Sent what;
        QByteArray command;
        QString shown; // as receivers show it
    };

    void fileTouched();
    void readFileSettled();
    void noteFileProblem(const QString &problem);
    void readStandardInput();
    void takeInput(const char *bytes, qsizetype length);
    void inputEnded(int error);
    void offerRadiotext(const QString &nowPlaying);
    void offerNowPlaying(const NowPlaying &now);
    void sendPendingRadiotext();
    void refreshRadiotext();
    void sendClockTime();
    void send(const Outgoing &outgoing);
    void reportCycle(SendRunner::CycleId id, const SendCycleResult &result);
    void afterCycle(const Outgoing &cycle, bool sent);
    void logCycle(const Outgoing &cycle, const char *result, bool withBytes);
    QString retryNote(const Outgoing &cycle) const;
    void finishWhenIdle();
    void report(const QString &line);
    // The bytes of the file or of a line as text, with a note when they were no UTF-8.
    QString decoded(const QByteArray &bytes);

    FollowSetup m_setup;
    RadiotextTemplate m_template;
    SendRunner m_runner;
    std::unique_ptr<FileWatch> m_fileWatch;
    QTimer m_settling;
    QTimer m_settlingAtMost;
    QString m_fileProblem; // the one noted last, until the file reads well again
    NoteThrottle m_textNotes; // what is said of a text may come with every one
    QTimer m_retry;
    QTimer m_rateGate; // runs from each RT send for the least interval between two
    QTimer m_refresh;
    std::unique_ptr<QSocketNotifier> m_input;
    QTimer m_inputPause;
    QByteArray m_inputLine;
    bool m_inputLineCut = false;
    bool m_inputEnded = false;
    bool m_stopping = false;
    bool m_finished = false;
    bool m_aSendFailed = false; // since the last send that went through
    std::unique_ptr<MinuteSource> m_minutes;
    std::optional<Outgoing> m_lastRadiotext;    // the latest RT decided on, sent or not
    std::optional<Outgoing> m_pendingRadiotext; // not through yet
    bool m_radiotextOnItsWay = false;
    std::map<SendRunner::CycleId, Outgoing> m_cycles;
};

} // namespace koltar
