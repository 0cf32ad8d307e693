#include "tools/koltar_send/follower.h"

#include "commands/command_texts.h"
#include "commands/rds_charset.h"
#include "commands/text_bytes.h"
#include "platform/small_file.h"
#include "tools/koltar_send/clock_command.h"
#include "tools/koltar_send/file_watch.h"
#include "tools/koltar_send/printable_bytes.h"
#include "tools/koltar_send/send_outcome.h"
#include "platform/system_message.h"

#include <QStringBuilder>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace koltar {

namespace {

// Far more than the 64 bytes of a radiotext, and still a bound, for a line of standard input
// and for the now-playing file (a huge file or a link to /dev/zero is read no further).
constexpr qsizetype inputLineLimit = 64 * 1024;
constexpr qsizetype nowPlayingReadLimit = 64 * 1024;
constexpr qsizetype inputChunk = 64 * 1024;
// Standard input that floods (cat /dev/zero) is read with pauses: only its latest line
// matters, and the follower must not hold a core for it.
constexpr std::chrono::milliseconds floodPause{10};

QByteArray timestamp()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toUtf8();
}

void startUnlessZero(QTimer &timer)
{
    if (timer.interval() > 0)
        timer.start();
}

} // namespace

Follower::Follower(FollowSetup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup))
{
    for (QTimer *timer : {&m_settling, &m_settlingAtMost, &m_retry, &m_rateGate, &m_refresh, &m_inputPause}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    m_settling.setInterval(m_setup.settlingTime);
    m_settlingAtMost.setInterval(m_setup.settlingAtMost);
    connect(&m_settling, &QTimer::timeout, this, &Follower::readFileSettled);
    connect(&m_settlingAtMost, &QTimer::timeout, this, &Follower::readFileSettled);
    m_retry.setInterval(m_setup.retryEvery);
    connect(&m_retry, &QTimer::timeout, this, &Follower::sendPendingRadiotext);
    m_rateGate.setInterval(m_setup.follow.minInterval);
    connect(&m_rateGate, &QTimer::timeout, this, &Follower::sendPendingRadiotext);
    m_refresh.setInterval(m_setup.follow.refresh);
    connect(&m_refresh, &QTimer::timeout, this, &Follower::refreshRadiotext);
    m_inputPause.setInterval(floodPause);
    connect(&m_inputPause, &QTimer::timeout, this, [this] {
        if (m_input)
            m_input->setEnabled(true);
    });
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
        connect(player, &NowPlayingSource::note, this, &Follower::report);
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
        connect(m_fileWatch.get(), &FileWatch::touched, this, &Follower::fileTouched);
        connect(m_fileWatch.get(), &FileWatch::noted, this, &Follower::report);
        if (!m_fileWatch->start()) {
            report(m_fileWatch->error());
            return false;
        }
        readFileSettled();
    }
    if (m_setup.follow.clock) {
        const auto note = standardTimeNote(m_setup.clock());
        if (note && m_setup.standardTime)
            report(*note);
        m_minutes = m_setup.minutes ? m_setup.minutes() : std::make_unique<MinuteTimer>();
        // Not now but when the next minute begins: receivers take each clock time as second 0.
        connect(m_minutes.get(), &MinuteSource::newMinute, this, &Follower::sendClockTime);
    }
    return true;
}

void Follower::stop()
{
    m_stopping = true;
    for (QTimer *timer : {&m_settling, &m_settlingAtMost, &m_retry, &m_rateGate, &m_refresh, &m_inputPause})
        timer->stop();
    m_input.reset();
    m_fileWatch.reset();
    m_setup.nowPlaying.reset();
    m_minutes.reset();
    m_runner.stop();
    finishWhenIdle();
}

void Follower::fileTouched()
{
    // Each change starts the quiet period again, but only the first of a burst starts the
    // longest wait.
    if (!m_settlingAtMost.isActive())
        m_settlingAtMost.start();
    m_settling.start();
}

void Follower::readFileSettled()
{
    m_settling.stop();
    m_settlingAtMost.stop();
    const QString &path = *m_setup.follow.radiotextSource;
    const SmallFile file = readSmallFile(path, nowPlayingReadLimit);
    switch (file.state) {
    case SmallFile::State::NotRegular:
        noteFileProblem(QStringLiteral("%1 is %2: read as missing").arg(quotedName(path), notRegularFile(file)));
        break;
    case SmallFile::State::Unreadable:
        noteFileProblem(QStringLiteral("cannot read %1: %2").arg(quotedName(path), file.problem));
        break;
    case SmallFile::State::Read:
    case SmallFile::State::Missing:
        noteFileProblem(file.cut ? QStringLiteral("%1 holds more than %2 KiB: the rest was ignored")
                                       .arg(quotedName(path))
                                       .arg(nowPlayingReadLimit / 1024)
                                 : QString());
        break;
    }
    // A missing or unreadable file counts as empty: the idle text, or nothing.
    offerRadiotext(decoded(file.bytes));
}

// Each problem of the file is noted once, until the file reads well again.
void Follower::noteFileProblem(const QString &problem)
{
    if (problem == m_fileProblem)
        return;
    m_fileProblem = problem;
    if (!problem.isEmpty())
        report(problem);
}

void Follower::readStandardInput()
{
    char chunk[inputChunk];
    const ssize_t length = ::read(m_setup.standardInput, chunk, sizeof chunk);
    if (length < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (length <= 0) {
        inputEnded(length < 0 ? errno : 0);
        return;
    }
    takeInput(chunk, length);
    if (length == static_cast<ssize_t>(sizeof chunk)) {
        m_input->setEnabled(false);
        m_inputPause.start();
    }
}

// Each byte is looked at once, however long the line.
void Follower::takeInput(const char *bytes, qsizetype length)
{
    const char *at = bytes;
    const char *const end = bytes + length;
    while (at < end) {
        const auto *newline = static_cast<const char *>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        const qsizetype partLength = (newline ? newline : end) - at;
        const qsizetype room = inputLineLimit - m_inputLine.size();
        if (partLength > room && !m_inputLineCut) {
            m_inputLineCut = true;
            report(QStringLiteral("a line of standard input is longer than %1 KiB: the rest of it was ignored")
                       .arg(inputLineLimit / 1024));
        }
        m_inputLine.append(at, std::min(partLength, room));
        if (!newline)
            return;
        m_inputLineCut = false;
        offerRadiotext(decoded(std::exchange(m_inputLine, {})));
        at = newline + 1;
    }
}

void Follower::inputEnded(int error)
{
    m_input.reset();
    m_inputPause.stop();
    m_inputEnded = true;
    if (!m_inputLine.isEmpty())
        offerRadiotext(decoded(std::exchange(m_inputLine, {})));
    const QString ended = error != 0 ? QStringLiteral("standard input failed (%1)")
                                           .arg(systemMessage(error))
                                     : QStringLiteral("standard input ended");
    report(m_setup.follow.clock ? ended + QStringLiteral(": RT is no longer followed; the clock goes on")
                                : ended);
    finishWhenIdle();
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
    if (text.bytes.isEmpty()) {
        // Nothing plays and there is no idle text: the RT on air stays as it is, but is no
        // longer refreshed, nor sent again after a failure, as if it still played.
        m_lastRadiotext.reset();
        m_pendingRadiotext.reset();
        m_refresh.stop();
        m_retry.stop();
        return;
    }
    const QByteArray command = rtCommand(text.bytes);
    // The same text again is no change, but a moment to try once more: neither waits for
    // the retry.
    m_retry.stop();
    if (!m_lastRadiotext || command != m_lastRadiotext->command) {
        for (const RdsReplacement &replacement : text.replacements) {
            if (const auto line = m_textNotes.pass(QStringLiteral("replacement"), replacementLine(replacement), m_setup.clock()))
                report(*line);
        }
        m_lastRadiotext = Outgoing {Sent::Radiotext, command, receiverText(text.bytes)};
        // The latest text wins: one still waiting is never sent.
        m_pendingRadiotext = m_lastRadiotext;
    }
    sendPendingRadiotext();
}

void Follower::sendPendingRadiotext()
{
    // One RT cycle at a time, and no more often than the least interval: what changed
    // meanwhile goes when it is over. A text that failed waits for its retry.
    if (!m_pendingRadiotext || m_radiotextOnItsWay || m_rateGate.isActive() || m_retry.isActive() || m_stopping)
        return;
    m_radiotextOnItsWay = true;
    startUnlessZero(m_rateGate);
    send(*m_pendingRadiotext);
}

// An encoder that restarted meanwhile shows no RT until it is sent again.
void Follower::refreshRadiotext()
{
    if (!m_lastRadiotext || m_pendingRadiotext || m_radiotextOnItsWay)
        return; // on its way already, or the current one goes anyway
    m_pendingRadiotext = m_lastRadiotext;
    sendPendingRadiotext();
}

void Follower::sendClockTime()
{
    const QDateTime now = m_setup.clock();
    send({Sent::ClockTime, clockTimeCommand(now, m_setup.standardTime), now.toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
}

void Follower::send(const Outgoing &outgoing)
{
    if (m_setup.dryRun) {
        logCycle(outgoing, "dry run", true);
        afterCycle(outgoing, true);
        return;
    }
    if (m_setup.lock && !m_setup.lock->follow(m_setup.device)) {
        logCycle(outgoing, "failed", false);
        report(m_setup.lock->error() % retryNote(outgoing));
        afterCycle(outgoing, false);
        return;
    }
    const SendRunner::CycleId id = m_runner.enqueue(
        {m_setup.device, {{std::chrono::milliseconds(0), outgoing.command}}, m_setup.waitWhileHeld});
    m_cycles.emplace(id, outgoing);
}

void Follower::reportCycle(SendRunner::CycleId id, const SendCycleResult &result)
{
    const auto found = m_cycles.find(id);
    if (found == m_cycles.end())
        return;
    const Outgoing cycle = found->second;
    m_cycles.erase(found);
    const bool sent = !result.failure && !result.stopped;
    logCycle(cycle, sent ? "sent" : "failed", m_setup.verbose);
    for (const QString &note : result.notes)
        report(note);
    if (result.failure)
        report(failureLine(*result.failure) % retryNote(cycle));
    afterCycle(cycle, sent);
}

// A failed RT is tried again; a minute's clock time waits for the next minute.
QString Follower::retryNote(const Outgoing &cycle) const
{
    if (cycle.what != Sent::Radiotext)
        return {};
    return QStringLiteral("; trying again in %1 s and at the next change")
        .arg(std::chrono::duration<double>(m_setup.retryEvery).count());
}

void Follower::afterCycle(const Outgoing &cycle, bool sent)
{
    emit cycleReported(cycle.command, sent);
    const bool current = m_lastRadiotext && cycle.what == Sent::Radiotext && cycle.command == m_lastRadiotext->command;
    if (cycle.what == Sent::Radiotext) {
        m_radiotextOnItsWay = false;
        if (sent && m_pendingRadiotext && m_pendingRadiotext->command == cycle.command)
            m_pendingRadiotext.reset();
        if (sent && current && !m_stopping)
            startUnlessZero(m_refresh);
    }
    if (!sent) {
        m_aSendFailed = true;
        if (cycle.what == Sent::Radiotext && !m_stopping)
            m_retry.start();
    } else {
        // The line is back after a failure: what waits goes along at once, and the current
        // RT as well, since the encoder may have restarted blank meanwhile.
        m_retry.stop();
        if (std::exchange(m_aSendFailed, false) && !current && m_lastRadiotext && !m_pendingRadiotext)
            m_pendingRadiotext = m_lastRadiotext;
        sendPendingRadiotext();
    }
    finishWhenIdle();
}

// One line a send: the time, the command, the text as receivers show it, the result.
void Follower::logCycle(const Outgoing &cycle, const char *result, bool withBytes)
{
    // Quoted as a shell would read it back: a quote or a backslash in the text is escaped.
    QByteArray shown = cycle.shown.toUtf8();
    shown.replace('\\', "\\\\").replace('"', "\\\"");
    QByteArray line = timestamp() + (cycle.what == Sent::Radiotext ? " RT \"" : " TI \"") + shown + "\" " + result;
    if (m_setup.portInLog)
        line += " (" + withControlsShown(m_setup.device).toUtf8() + ')';
    if (withBytes)
        line += ' ' + printableBytes(cycle.command);
    if (m_setup.log) {
        m_setup.log(line);
        return;
    }
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

void Follower::finishWhenIdle()
{
    if (m_finished || !m_runner.isIdle())
        return;
    const bool nothingLeft = m_inputEnded && !m_pendingRadiotext && !m_radiotextOnItsWay && !m_setup.follow.clock;
    if (m_stopping || nothingLeft) {
        m_finished = true;
        emit finished();
    }
}

void Follower::report(const QString &line)
{
    if (m_setup.note) {
        m_setup.note(line);
        return;
    }
    std::fprintf(stderr, "koltar-send: %s: %s\n", timestamp().constData(), qPrintable(withControlsShown(line)));
}

QString Follower::decoded(const QByteArray &bytes)
{
    const NowPlayingText text = decodeNowPlaying(bytes);
    if (text.note) {
        if (const auto line = m_textNotes.pass(QStringLiteral("charset"), *text.note, m_setup.clock()))
            report(*line);
    }
    return text.text;
}

} // namespace koltar
