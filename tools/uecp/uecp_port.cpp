#include "tools/uecp/uecp_port.h"

#include "link/send_outcome.h"
#include "platform/printable_bytes.h"
#include "tools/follow/follower_lock.h"

#include <QStringBuilder>
#include <algorithm>

namespace koltar {

UecpPort::UecpPort(UecpPortSetup setup, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_runner(m_setup.sending.transportFor)
{
    connect(&m_runner, &SendRunner::cycleFinished, this, &UecpPort::reportCycle);
    connect(&m_runner, &SendRunner::idle, this, &UecpPort::idle);
    connect(&m_runner, &SendRunner::cycleDropped, this, [this](SendRunner::CycleId id) {
        if (m_cycle == id) {
            m_cycle.reset();
            m_onItsWay.reset();
        }
    });
}

UecpPort::~UecpPort()
{
    m_setup.clock->wakeAt(std::nullopt, {});
}

UecpPort::Generation UecpPort::set(const FieldCommand &command)
{
    Field &field = m_fields[command.field];
    field.command = command;
    field.setOrder = ++m_setOrder;
    field.quiet = false;
    const Generation generation = ++field.set;
    // A port that is down is tried again on its own time, not at every frame of a flood.
    if (!m_down)
        sendPending();
    return generation;
}

UecpPort::Generation UecpPort::setRadiotext(const FieldCommand &command, bool append, int transmissions,
                                            qsizetype bytes)
{
    if (!append) {
        m_rotation.clear();
        m_rotateAt.reset();
        askToBeWoken();
        return set(command);
    }
    const RadiotextRotation::Entry entry {command, radiotextDwell(bytes, transmissions)};
    if (m_rotation.append(entry)) {
        m_rotateAt = m_setup.clock->now() + entry.dwell;
        askToBeWoken();
        return set(command);
    }
    // Its turn comes: what the station asked for is in the buffer now.
    const auto found = m_fields.find(EncoderField::Radiotext);
    return found == m_fields.end() ? 0 : found->second.sent;
}

bool UecpPort::hasLeft(EncoderField field, Generation generation) const
{
    const auto found = m_fields.find(field);
    return generation == 0 || (found != m_fields.end() && found->second.sent >= generation);
}

void UecpPort::setStationClock(const QDateTime &stationNow, const QDateTime &machineNow)
{
    m_clockOffset = machineNow.msecsTo(stationNow);
    m_stationUtcOffset = stationNow.offsetFromUtc();
}

QDateTime UecpPort::stationClock(const QDateTime &machineNow) const
{
    const qint64 stationMs = machineNow.toMSecsSinceEpoch() + m_clockOffset;
    return m_stationUtcOffset ? QDateTime::fromMSecsSinceEpoch(stationMs, Qt::OffsetFromUTC, *m_stationUtcOffset)
                              : QDateTime::fromMSecsSinceEpoch(stationMs);
}

void UecpPort::minuteBegan(const QDateTime &machineNow)
{
    if (!m_clockOn)
        return;
    // Receivers take a clock time as the start of its minute: the station's minute nearest to now.
    const QDateTime station = stationClock(machineNow);
    const qint64 secondInMinute = station.time().second();
    const QDateTime instant = station.addSecs(secondInMinute < 30 ? -secondInMinute : 60 - secondInMinute)
                                  .addMSecs(-station.time().msec());
    set({EncoderField::ClockTime,
         {{std::chrono::milliseconds(0), clockTimeCommand(instant, m_setup.standardTime)}},
         QStringLiteral("TI \"%1\"").arg(instant.toString(QStringLiteral("yyyy-MM-dd HH:mm")))});
}

void UecpPort::stop()
{
    m_stopped = true;
    m_retryAt.reset();
    m_rotateAt.reset();
    m_setup.clock->wakeAt(std::nullopt, {});
    m_runner.stop();
}

// Every field whose latest value has not gone through, in one cycle, in the order they were
// set: a station that sets TP before TA has it so on the line too.
void UecpPort::sendPending()
{
    if (m_stopped || m_onItsWay)
        return;
    std::vector<const Field *> pending;
    for (const auto &[name, field] : m_fields) {
        if (field.set > field.sent)
            pending.push_back(&field);
    }
    std::sort(pending.begin(), pending.end(),
              [](const Field *a, const Field *b) { return a->setOrder < b->setOrder; });
    std::map<EncoderField, Generation> carried;
    std::vector<TimedCommand> commands;
    for (const Field *field : pending) {
        carried[field->command.field] = field->set;
        commands.insert(commands.end(), field->command.commands.begin(), field->command.commands.end());
    }
    if (carried.empty())
        return;
    m_onItsWay = carried;
    if (m_setup.sending.dryRun) {
        for (const TimedCommand &command : commands) {
            const QByteArray shown = printableBytes(command.bytes);
            m_setup.log(m_setup.portInLog ? shown + " (" + withControlsShown(m_setup.port.device).toUtf8() + ')' : shown);
        }
        for (const auto &[name, generation] : carried)
            m_fields[name].sent = generation;
        m_onItsWay.reset();
        emit cycleEnded(true);
        return;
    }
    if (m_setup.port.lock && !m_setup.port.lock->follow(m_setup.port.device)) {
        cycleFailed(m_setup.port.lock->error(), *std::exchange(m_onItsWay, std::nullopt));
        emit cycleEnded(false);
        return;
    }
    SendCycleRequest request;
    request.device = m_setup.port.device;
    request.commands = std::move(commands);
    request.waitWhileHeld = m_setup.sending.waitWhileHeld;
    request.recordFolder = m_setup.recordFolder;
    m_cycle = m_runner.enqueue(std::move(request));
}

void UecpPort::reportCycle(SendRunner::CycleId id, const SendCycleResult &result)
{
    if (m_cycle != id || !m_onItsWay)
        return;
    const std::map<EncoderField, Generation> carried = *std::exchange(m_onItsWay, std::nullopt);
    m_cycle.reset();
    for (const QString &note : result.notes)
        m_setup.note(note);
    const bool sent = !result.failure && !result.stopped;
    if (sent) {
        for (const auto &[name, generation] : carried) {
            Field &field = m_fields[name];
            field.sent = std::max(field.sent, generation);
            if (!field.quiet)
                logCommand(field.command, "sent");
        }
        m_down = false;
        m_retryAt.reset();
        askToBeWoken();
        if (const auto ended = m_outage.worked(m_setup.clock->now()))
            m_setup.note(backAgainLine(m_setup.port.device, *ended));
    } else if (result.failure) {
        cycleFailed(failureLine(*result.failure), carried);
    }
    emit cycleEnded(sent);
    if (!m_down)
        sendPending();
}

// Said once, then once an hour, as the follower says it; tried again after the retry time. A
// minute's clock time is not kept for later: it would be a wrong time by then.
void UecpPort::cycleFailed(const QString &why, const std::map<EncoderField, Generation> &carried)
{
    m_down = true;
    if (const auto clock = m_fields.find(EncoderField::ClockTime); clock != m_fields.end())
        clock->second.sent = clock->second.set;
    const OutageNote::Failed failed = m_outage.failed(m_setup.clock->now());
    if (failed.say == OutageNote::Failed::Say::First) {
        for (const auto &[name, generation] : carried)
            logCommand(m_fields[name].command, "failed");
        m_setup.note(why % QStringLiteral("; the latest values go when %1 is back, tried every %2 s")
                               .arg(withControlsShown(m_setup.port.device))
                               .arg(std::chrono::duration<double>(m_setup.retryEvery).count()));
    } else if (failed.say == OutageNote::Failed::Say::Lasting) {
        m_setup.note(stillDownLine(m_setup.port.device, failed, why));
    }
    m_retryAt = m_setup.clock->now() + m_setup.retryEvery;
    askToBeWoken();
}

void UecpPort::wake()
{
    const SteadyClock::Time now = m_setup.clock->now();
    if (m_rotateAt && *m_rotateAt <= now) {
        m_rotateAt.reset();
        if (const auto next = m_rotation.next()) {
            m_rotateAt = now + next->dwell;
            Field &field = m_fields[EncoderField::Radiotext];
            field.command = next->command;
            field.quiet = next->turnedBefore;
            ++field.set;
        }
    }
    if (m_retryAt && *m_retryAt <= now) {
        m_retryAt.reset();
        m_down = false; // until this try says otherwise
    }
    askToBeWoken();
    if (!m_down)
        sendPending();
}

void UecpPort::askToBeWoken()
{
    std::optional<SteadyClock::Time> at;
    for (const auto &time : {m_rotateAt, m_retryAt}) {
        if (time && (!at || *time < *at))
            at = time;
    }
    m_setup.clock->wakeAt(at, [this] { wake(); });
}

void UecpPort::logCommand(const FieldCommand &command, const char *result) const
{
    QByteArray line = withControlsShown(command.shown).toUtf8() + ' ' + result;
    if (m_setup.portInLog)
        line += " (" + withControlsShown(m_setup.port.device).toUtf8() + ')';
    for (const TimedCommand &timed : command.commands) {
        if (m_setup.sending.verbose)
            line += ' ' + printableBytes(timed.bytes);
    }
    m_setup.log(line);
}

} // namespace koltar
#include "moc_uecp_port.cpp"
