#include "tools/koltar_send/follower.h"

#include "commands/command_texts.h"
#include "tools/koltar_send/clock_command.h"
#include "tools/koltar_send/file_watch.h"
#include "tools/koltar_send/now_playing_bytes.h"
#include "tools/koltar_send/printable_bytes.h"
#include "tools/koltar_send/send_outcome.h"

#include <QStringBuilder>
#include <QFile>
#include <cstdio>
#include <unistd.h>

namespace koltar {

namespace {

QByteArray timestamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toUtf8();
}

void report(const QString &line)
{
    std::fprintf(stderr, "koltar-send: %s: %s\n", timestamp().constData(), qPrintable(withControlsShown(line)));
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
    m_settling.setInterval(m_setup.settlingTime);
    connect(&m_settling, &QTimer::timeout, this, &Follower::readFileSettled);
    m_retry.setSingleShot(true);
    m_retry.setInterval(m_setup.retryEvery);
    connect(&m_retry, &QTimer::timeout, this, &Follower::sendPendingRadiotext);
    connect(&m_runner, &SendRunner::cycleFinished, this, &Follower::reportCycle);
    connect(&m_runner, &SendRunner::idle, this, &Follower::finishWhenIdle);
}

Follower::~Follower() = default;

bool Follower::start()
{
    const FollowOptions &follow = m_setup.follow;
    m_template = (follow.format ? *follow.format
                                : RadiotextTemplate::standard(m_setup.nowPlaying && m_setup.nowPlaying->hasFields()))
                     .surroundedBy(follow.prefix, follow.suffix);
    if (NowPlayingSource *player = m_setup.nowPlaying.get()) {
        connect(player, &NowPlayingSource::changed, this, &Follower::offerNowPlaying);
        connect(player, &NowPlayingSource::note, this, &report);
        if (!player->start()) {
            report(player->errorString());
            return false;
        }
    }
    const auto &source = m_setup.follow.radiotextSource;
    if (source && *source == QLatin1StringView("-")) {
        m_input = std::make_unique<QSocketNotifier>(m_setup.standardInput, QSocketNotifier::Read);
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
        const auto note = standardTimeNote(m_setup.clock());
        if (note && m_setup.standardTime)
            report(*note);
        m_minutes = m_setup.minutes ? m_setup.minutes() : std::make_unique<MinuteTimer>();
        connect(m_minutes.get(), &MinuteSource::newMinute, this, &Follower::sendClockTime);
        sendClockTime();
    }
    return true;
}

void Follower::stop()
{
    m_stopping = true;
    m_settling.stop();
    m_retry.stop();
    m_input.reset();
    m_fileWatch.reset();
    m_setup.nowPlaying.reset();
    m_minutes.reset();
    m_runner.stop();
    finishWhenIdle();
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
    const ssize_t length = ::read(m_setup.standardInput, buffer, sizeof buffer);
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
    NowPlaying now;
    now.playing = true;
    now.text = nowPlaying;
    offerNowPlaying(now);
}

void Follower::offerNowPlaying(const NowPlaying &now)
{
    const EncodedText text = m_template.render(now, m_setup.follow.idle, m_setup.textBytes);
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
    // One RT cycle at a time: what changed meanwhile goes when it has run.
    if (!m_pendingRadiotext || m_radiotextOnItsWay || m_stopping)
        return;
    m_retry.stop();
    m_radiotextOnItsWay = true;
    send(*m_pendingRadiotext, Sent::Radiotext);
}

void Follower::sendClockTime()
{
    send(clockTimeCommand(m_setup.clock(), m_setup.standardTime), Sent::ClockTime);
}

void Follower::send(const QByteArray &command, Sent what)
{
    const SendRunner::CycleId id =
        m_runner.enqueue({m_setup.device, {{std::chrono::milliseconds(0), command}}, m_setup.waitWhileHeld});
    m_cycles.emplace(id, std::make_pair(what, command));
}

void Follower::reportCycle(SendRunner::CycleId id, const SendCycleResult &result)
{
    const auto cycle = m_cycles.find(id);
    if (cycle == m_cycles.end())
        return;
    const auto [what, command] = cycle->second;
    m_cycles.erase(cycle);
    const bool sent = !result.failure && !result.stopped;
    std::printf("%s %s %s\n", timestamp().constData(), printableBytes(command).constData(),
                sent ? "sent" : "failed");
    std::fflush(stdout);
    for (const QString &note : result.notes)
        report(note);
    if (result.failure) {
        const QString retry = QStringLiteral("; trying again in %1 s and at the next change")
                                  .arg(std::chrono::duration<double>(m_setup.retryEvery).count());
        report(failureLine(*result.failure) % (what == Sent::Radiotext ? retry : QString()));
    }
    emit cycleReported(command, sent);
    if (what == Sent::Radiotext) {
        m_radiotextOnItsWay = false;
        if (sent && m_pendingRadiotext == command)
            m_pendingRadiotext.reset();
        if (!sent && !m_stopping)
            m_retry.start();
        else
            sendPendingRadiotext(); // a change that came while this one was on its way
    } else if (sent) {
        // The port is back: a radiotext still waiting goes along at once.
        sendPendingRadiotext();
    }
}

void Follower::finishWhenIdle()
{
    if (!m_runner.isIdle())
        return;
    if (m_stopping || (m_inputEnded && !m_pendingRadiotext && !m_setup.follow.clock))
        emit finished();
}

} // namespace koltar
