#pragma once

// koltar-send follow: keeps RT on the song that is playing and, when asked,
// sends the clock time at the start of every minute. Port and file failures
// never end it: it reports them and tries again.

#include "tools/koltar_send/command_line.h"
#include "tools/koltar_send/station_text.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace koltar {

class FileWatch;
class MinuteTimer;

struct FollowSetup {
    QString device;
    FollowOptions follow;
    TextBytes textBytes = TextBytes::RdsCharset;
    std::chrono::milliseconds waitWhileHeld{2000};
    bool standardTime = false; // the clock in UTC with the local offset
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

signals:
    // Standard input ended and nothing is left to do.
    void finished();

private:
    void readFileSettled();
    void readStandardInput();
    void offerRadiotext(const QString &nowPlaying);
    void sendPendingRadiotext();
    void sendClockTime();
    bool send(const QByteArray &command);
    void finishWhenIdle();

    FollowSetup m_setup;
    std::unique_ptr<FileWatch> m_fileWatch;
    QTimer m_settling;
    QTimer m_retry;
    std::unique_ptr<QSocketNotifier> m_input;
    QByteArray m_inputLine;
    bool m_inputEnded = false;
    std::unique_ptr<MinuteTimer> m_minutes;
    std::optional<QByteArray> m_lastRadiotext; // the latest RT decided on, sent or not
    std::optional<QByteArray> m_pendingRadiotext; // not through yet
};

} // namespace koltar
