#include "encoder/core/virtual_encoder.h"

#include "commands/command_parser.h"
#include "encoder/core/eeprom_file.h"

#include <algorithm>
#include <utility>

namespace koltar::encoder {

namespace {

// The stored station data replaces the current one; the clock stays, and the
// A/B flag flips if the radiotext changes, as for an RT command.
void restore(StationState &state, const StationState &stored)
{
    StationState restored = stored;
    restored.clock = state.clock;
    restored.radiotext = state.radiotext;
    restored.radiotextAb = state.radiotextAb;
    setRadiotext(restored, stored.radiotext);
    state = restored;
}

struct StateChange {
    StationState &state;

    void operator()(const SetPs &c) const { state.ps = c.text; }
    void operator()(const SetPsTiming &c) const
    {
        state.psSpeed = c.speed;
        state.psStep = c.step;
    }
    void operator()(const SetRadiotext &c) const { setRadiotext(state, c.text); }
    void operator()(const SetPi &c) const { state.pi = c.code; }
    void operator()(const SetProgrammeType &c) const { state.programmeType = c.code; }
    void operator()(const SetDecoderId &c) const { state.decoderId = c.choice; }
    void operator()(const SetFlag &c) const
    {
        switch (c.flag) {
        case Flag::TrafficAnnouncement:
            state.trafficAnnouncement = c.on;
            break;
        case Flag::TrafficProgramme:
            state.trafficProgramme = c.on;
            break;
        case Flag::MusicSpeech:
            state.music = c.on;
            break;
        }
    }
    void operator()(const SetAlternativeFrequencies &c) const
    {
        state.alternativeFrequencies = c.codes;
    }
    void operator()(const SetClock &c) const { state.clock = c.bytes; }
    // The memory commands work on the EEPROM, handled by the encoder itself.
    void operator()(const StoreMemory &) const {}
    void operator()(const RecallMemory &) const {}
};

} // namespace

VirtualEncoder::VirtualEncoder(const QString &eepromPath, std::unique_ptr<SteadyClock> clock, QObject *parent)
    : QObject(parent), m_eepromPath(eepromPath), m_throttle(std::move(clock))
{
    connect(&m_throttle, &LogThrottle::heldBack, this, &VirtualEncoder::logHeldBack);
    m_burstEnd.setSingleShot(true);
    m_burstEnd.setInterval(burstQuietMs);
    connect(&m_burstEnd, &QTimer::timeout, this, &VirtualEncoder::endBurst);
}

void VirtualEncoder::powerOn()
{
    LogEntry entry = newEntry(LogEntry::Kind::PowerOn, {});
    const EepromContents eeprom = readEeprom(m_eepromPath);
    switch (eeprom.status) {
    case EepromContents::Status::Blank:
        entry.ok = true;
        entry.message = QStringLiteral("power-on; EEPROM %1 blank, default state").arg(m_eepromPath);
        break;
    case EepromContents::Status::Stored:
        restore(m_state, eeprom.stored);
        entry.ok = true;
        entry.message = QStringLiteral("power-on; state recalled from EEPROM %1").arg(m_eepromPath);
        break;
    case EepromContents::Status::Unreadable:
        entry.message = QStringLiteral("power-on; EEPROM %1 unreadable (%2), default state")
                            .arg(m_eepromPath, eeprom.error);
        break;
    }
    entry.state = m_state;
    emit logged(entry);
}

void VirtualEncoder::receive(const QByteArray &bytes, const QString &lineError)
{
    if (!lineError.isEmpty()) {
        collectBurst(bytes, lineError);
        return;
    }
    endBurst();
    for (const FramedLine &line : m_framer.feed(bytes))
        handle(line);
}

void VirtualEncoder::collectBurst(const QByteArray &bytes, const QString &lineError)
{
    if (!m_burst) {
        // The line begun before the settings changed cannot end well.
        for (const FramedLine &line : m_framer.dropUnfinished())
            handle(line);
        m_burst = newEntry(LogEntry::Kind::Received, {});
        m_burst->message = lineError;
        m_burstBytes = 0;
    }
    m_burst->bytes += bytes.first(std::min(bytes.size(), maxLineBytes - m_burst->bytes.size()));
    m_burstBytes += bytes.size();
    m_burstEnd.start();
}

void VirtualEncoder::endBurst()
{
    m_burstEnd.stop();
    if (!m_burst)
        return;
    LogEntry entry = *std::exchange(m_burst, std::nullopt);
    if (m_burstBytes > entry.bytes.size())
        entry.message += QStringLiteral("; %1 bytes in all, the first %2 shown")
                             .arg(m_burstBytes)
                             .arg(entry.bytes.size());
    if (m_throttle.pass(QStringLiteral("bursts read at the wrong line settings")))
        emit logged(entry);
}

void VirtualEncoder::handle(const FramedLine &line)
{
    if (!line.error.isEmpty()) {
        logRefused(QStringLiteral("lines over %1 bytes or without a carriage return").arg(maxLineBytes), line.bytes,
                   line.error);
        return;
    }
    const ParseResult parsed = parseCommandLine(line.bytes.chopped(1));
    if (!parsed.command) {
        // A known command's refusal names it first ("PT: ..."); kept apart per command, so
        // that one refusal does not hide another's.
        const QByteArray letters = line.bytes.first(std::min<qsizetype>(2, line.bytes.size()));
        const QString kind = line.bytes == "\r" ? QStringLiteral("empty lines")
                             : parsed.error.startsWith(QString::fromLatin1(letters) + QStringLiteral(": "))
                                 ? QStringLiteral("refused %1 commands").arg(QString::fromLatin1(letters))
                                 : QStringLiteral("lines that are not commands");
        logRefused(kind, line.bytes, parsed.error);
        return;
    }
    m_throttle.sayDue();
    LogEntry entry = newEntry(LogEntry::Kind::Received, line.bytes);
    entry.ok = true;
    entry.message = describe(*parsed.command);
    entry.notes = parsed.notes;
    if (std::holds_alternative<StoreMemory>(*parsed.command))
        store(entry);
    else if (std::holds_alternative<RecallMemory>(*parsed.command))
        recall(entry);
    else
        std::visit(StateChange {m_state}, *parsed.command);
    entry.state = m_state;
    emit logged(entry);
}

// The entry is made only when it is logged: a flood costs no more than its count.
void VirtualEncoder::logRefused(const QString &kind, const QByteArray &bytes, const QString &reason)
{
    if (!m_throttle.pass(kind))
        return;
    LogEntry entry = newEntry(LogEntry::Kind::Received, bytes);
    entry.message = reason;
    emit logged(entry);
}

void VirtualEncoder::logHeldBack(const QString &kind, qint64 count)
{
    LogEntry entry = newEntry(LogEntry::Kind::Summary, {});
    entry.message = QStringLiteral("and %1 more %2 in the last second").arg(count).arg(kind);
    entry.summaryKind = kind;
    entry.heldBack = count;
    emit logged(entry);
}

LogEntry VirtualEncoder::newEntry(LogEntry::Kind kind, const QByteArray &bytes) const
{
    LogEntry entry;
    entry.kind = kind;
    entry.time = QDateTime::currentDateTime();
    entry.bytes = bytes;
    entry.state = m_state;
    return entry;
}

void VirtualEncoder::store(LogEntry &entry)
{
    const QString error = writeEeprom(m_eepromPath, m_state);
    if (error.isEmpty()) {
        entry.message = QStringLiteral("SM: stored to EEPROM %1").arg(m_eepromPath);
    } else {
        entry.ok = false;
        entry.message = QStringLiteral("SM: EEPROM %1 not written (%2)").arg(m_eepromPath, error);
    }
}

void VirtualEncoder::recall(LogEntry &entry)
{
    const EepromContents eeprom = readEeprom(m_eepromPath);
    switch (eeprom.status) {
    case EepromContents::Status::Blank:
        entry.ok = false;
        entry.message = QStringLiteral("RM: EEPROM %1 blank, nothing stored yet").arg(m_eepromPath);
        break;
    case EepromContents::Status::Unreadable:
        entry.ok = false;
        entry.message =
            QStringLiteral("RM: EEPROM %1 unreadable (%2)").arg(m_eepromPath, eeprom.error);
        break;
    case EepromContents::Status::Stored:
        restore(m_state, eeprom.stored);
        entry.message = QStringLiteral("RM: recalled from EEPROM %1").arg(m_eepromPath);
        break;
    }
}

} // namespace koltar::encoder
#include "moc_virtual_encoder.cpp"
