#include "tools/koltar_send/follower.h"

#include "commands/command_texts.h"
#include "link/send_cycle.h"
#include "tools/koltar_send/clock_command.h"
#include "tools/koltar_send/file_watch.h"
#include "tools/koltar_send/minute_timer.h"
#include "tools/koltar_send/now_playing_bytes.h"
#include "tools/koltar_send/printable_bytes.h"
#include "tools/koltar_send/send_outcome.h"
#include "tools/koltar_send/stop_signals.h"

#include <QStringBuilder>
#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <unistd.h>

namespace koltar {

namespace {

using namespace std::chrono_literals;

// Long enough for a playout system to finish writing its file.
constexpr auto settlingTime = 300ms;
constexpr auto retryEvery = 10s;

QByteArray timestamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toUtf8();
}

void report(const QString &line)
{
    std::fprintf(stderr, "koltar-send: %s: %s\n", timestamp().constData(), qPrintable(line));
}

QString nowPlayingText(const QByteArray &bytes)
{
    const NowPlayingText decoded = decodeNowPlaying(bytes);
    if (decoded.note)
        report(*decoded.note);
    return decoded.text;
}

} // namespace

Follower::Follower(FollowSetup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup))
{
    m_settling.setSingleShot(true);
    m_settling.setTimerType(Qt::PreciseTimer);
    m_settling.setInterval(settlingTime);
    connect(&m_settling, &QTimer::timeout, this, &Follower::readFileSettled);
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryEvery);
    connect(&m_retry, &QTimer::timeout, this, &Follower::sendPendingRadiotext);
}

Follower::~Follower() = default;

bool Follower::start()
{
    const auto &source = m_setup.follow.radiotextSource;
    if (source && *source == QLatin1StringView("-")) {
        m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        connect(m_input.get(), &QSocketNotifier::activated, this, &Follower::readStandardInput);
    } else if (source) {
        m_fileWatch = std::make_unique<FileWatch>(*source);
        if (!m_fileWatch->isWatching()) {
            report(m_fileWatch->error());
            return false;
        }
        connect(m_fileWatch.get(), &FileWatch::touched, &m_settling, qOverload<>(&QTimer::start));
        readFileSettled();
    }
    if (m_setup.follow.clock) {
        const auto note = standardTimeNote(QDateTime::currentDateTime());
        if (note && m_setup.standardTime)
            report(*note);
        m_minutes = std::make_unique<MinuteTimer>();
        connect(m_minutes.get(), &MinuteTimer::newMinute, this, &Follower::sendClockTime);
        sendClockTime();
    }
    return true;
}

void Follower::readFileSettled()
{
    QFile file(*m_setup.follow.radiotextSource);
    QString content;
    // A missing or unreadable file counts as empty: the idle text, or nothing.
    if (file.open(QIODevice::ReadOnly))
        content = nowPlayingText(file.readAll());
    else if (file.exists())
        report(QStringLiteral("cannot read \"%1\": %2").arg(file.fileName(), file.errorString()));
    offerRadiotext(content);
}

void Follower::readStandardInput()
{
    char buffer[4096];
    const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (length <= 0) {
        m_input.reset();
        m_inputEnded = true;
        if (!m_inputLine.isEmpty())
            offerRadiotext(nowPlayingText(std::exchange(m_inputLine, {})));
        finishWhenIdle();
        return;
    }
    m_inputLine.append(buffer, length);
    qsizetype end;
    while ((end = m_inputLine.indexOf('\n')) >= 0) {
        const QByteArray line = m_inputLine.left(end);
        m_inputLine.remove(0, end + 1);
        offerRadiotext(nowPlayingText(line));
    }
}

void Follower::offerRadiotext(const QString &nowPlaying)
{
    const FollowOptions &follow = m_setup.follow;
    const EncodedText text =
        radiotextFor(nowPlaying, follow.prefix, follow.suffix, follow.idle, m_setup.textBytes);
    if (text.bytes.isEmpty())
        return;
    const QByteArray command = rtCommand(text.bytes);
    // The same text again is no change, but a moment to try once more.
    if (command != m_lastRadiotext) {
        for (const RdsReplacement &replacement : text.replacements)
            report(replacementLine(replacement));
        m_lastRadiotext = command;
        m_pendingRadiotext = command;
    }
    sendPendingRadiotext();
}

void Follower::sendPendingRadiotext()
{
    if (!m_pendingRadiotext)
        return;
    if (send(*m_pendingRadiotext)) {
        m_pendingRadiotext.reset();
        m_retry.stop();
        finishWhenIdle();
    } else {
        m_retry.start();
    }
}

void Follower::sendClockTime()
{
    // The port is back: a radiotext still waiting goes along at once.
    if (send(clockTimeCommand(QDateTime::currentDateTime(), m_setup.standardTime)))
        sendPendingRadiotext();
}

bool Follower::send(const QByteArray &command)
{
    const auto failure = runSendCycle({m_setup.device, {{0ms, command}}, m_setup.waitWhileHeld,
                                       &StopSignals::pending});
    std::printf("%s %s %s\n", timestamp().constData(), printableBytes(command).constData(),
                failure ? "failed" : "sent");
    std::fflush(stdout);
    if (failure) {
        report(failureLine(*failure) +
               (command.startsWith("RT") ? QStringLiteral("; trying again in 10 s and at the next change")
                                         : QString()));
    }
    return !failure;
}

void Follower::finishWhenIdle()
{
    if (m_inputEnded && !m_pendingRadiotext && !m_setup.follow.clock)
        emit finished();
}

} // namespace koltar
