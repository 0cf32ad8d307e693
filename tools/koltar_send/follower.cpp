#include "tools/koltar_send/follower.h"

#include "commands/command_texts.h"
#include "tools/koltar_send/clock_command.h"
#include "tools/koltar_send/file_watch.h"
#include "tools/koltar_send/now_playing_bytes.h"
#include "tools/koltar_send/printable_bytes.h"
#include "tools/koltar_send/send_outcome.h"

#include <QStringBuilder>
#include <algorithm>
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
    for (const QString &port : m_setup.ports) {
        auto site = std::make_unique<Site>();
        Site *const at = site.get();
        at->port = port;
        at->retry.setSingleShot(true);
        at->retry.setInterval(m_setup.retryEvery);
        connect(&at->retry, &QTimer::timeout, this, [this, at] { sendPendingRadiotext(*at); });
        connect(&at->runner, &SendRunner::cycleFinished, this,
                [this, at](SendRunner::CycleId id, const SendCycleResult &result) { reportCycle(*at, id, result); });
        connect(&at->runner, &SendRunner::idle, this, &Follower::finishWhenIdle);
        m_sites.push_back(std::move(site));
    }
}

Follower::~Follower() = default;

bool Follower::start()
{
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
    m_input.reset();
    m_fileWatch.reset();
    m_minutes.reset();
    for (const auto &site : m_sites) {
        site->retry.stop();
        site->runner.stop();
    }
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
        for (const auto &site : m_sites)
            site->pendingRadiotext = command;
    }
    for (const auto &site : m_sites)
        sendPendingRadiotext(*site);
}

void Follower::sendPendingRadiotext(Site &site)
{
    // One RT cycle at a time to each port: what changed meanwhile goes when it has run.
    if (!site.pendingRadiotext || site.radiotextOnItsWay || m_stopping)
        return;
    site.retry.stop();
    site.radiotextOnItsWay = true;
    send(site, *site.pendingRadiotext, Sent::Radiotext);
}

void Follower::sendClockTime()
{
    const QByteArray command = clockTimeCommand(m_setup.clock(), m_setup.standardTime);
    for (const auto &site : m_sites)
        send(*site, command, Sent::ClockTime);
}

void Follower::send(Site &site, const QByteArray &command, Sent what)
{
    const SendRunner::CycleId id =
        site.runner.enqueue({site.port, {{std::chrono::milliseconds(0), command}}, m_setup.waitWhileHeld});
    site.cycles.emplace(id, std::make_pair(what, command));
}

void Follower::reportCycle(Site &site, SendRunner::CycleId id, const SendCycleResult &result)
{
    const auto cycle = site.cycles.find(id);
    if (cycle == site.cycles.end())
        return;
    const auto [what, command] = cycle->second;
    site.cycles.erase(cycle);
    const bool sent = !result.failure && !result.stopped;
    // With several ports each line names its own.
    const QString outcome = m_sites.size() == 1 ? QString::fromLatin1(sent ? "sent" : "failed")
                                                : QString::fromLatin1(sent ? "sent to " : "not sent to ") +
                                                      withControlsShown(site.port);
    std::printf("%s %s %s\n", timestamp().constData(), printableBytes(command).constData(), qPrintable(outcome));
    std::fflush(stdout);
    for (const QString &note : result.notes)
        report(note);
    if (result.failure) {
        const QString retry = QStringLiteral("; trying again in %1 s and at the next change")
                                  .arg(std::chrono::duration<double>(m_setup.retryEvery).count());
        report(failureLine(*result.failure) % (what == Sent::Radiotext ? retry : QString()));
    }
    emit cycleReported(site.port, command, sent);
    if (what == Sent::Radiotext) {
        site.radiotextOnItsWay = false;
        if (sent && site.pendingRadiotext == command)
            site.pendingRadiotext.reset();
        if (!sent && !m_stopping)
            site.retry.start();
        else
            sendPendingRadiotext(site); // a change that came while this one was on its way
    } else if (sent) {
        // The port is back: a radiotext still waiting goes along at once.
        sendPendingRadiotext(site);
    }
}

bool Follower::isIdle() const
{
    return std::all_of(m_sites.begin(), m_sites.end(), [](const auto &site) { return site->runner.isIdle(); });
}

void Follower::finishWhenIdle()
{
    if (!isIdle())
        return;
    const bool nothingPending = std::none_of(m_sites.begin(), m_sites.end(),
                                             [](const auto &site) { return site->pendingRadiotext.has_value(); });
    if (m_stopping || (m_inputEnded && nothingPending && !m_setup.follow.clock))
        emit finished();
}

} // namespace koltar
