#include "tools/koltar_monitor/on_air_check.h"

#include "commands/rds_charset.h"
#include "commands/command_values.h"
#include "rds/ps_display.h"

#include <QStringList>
#include <algorithm>

namespace koltar {

namespace {

using namespace std::chrono_literals;

// A TI goes each minute while it is sent: one older than two has stopped.
constexpr auto clockSentWithin = 2min;
// Receivers show the minute: a clock one minute off either way is still right.
constexpr qint64 clockToleranceSeconds = 60;

QString quotedText(const QByteArray &bytes)
{
    return QLatin1Char('"') + receiverText(bytes) + QLatin1Char('"');
}

QString flagText(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

QString decoderIdText(int bits)
{
    return QStringLiteral("%1").arg(bits, 4, 2, QLatin1Char('0'));
}

QString frequenciesText(const QList<int> &codes)
{
    if (codes.isEmpty())
        return QStringLiteral("none");
    QStringList shown;
    for (const int code : codes)
        shown << frequencyText(code);
    return shown.join(QLatin1Char(' '));
}

// By its name, as the panel lists it; a code beyond the list by its number.
QString programmeTypeText(int code, ProgrammeTypeNames names)
{
    const QStringList entries = programmeTypeEntries(names);
    return code >= 0 && code < entries.size() ? entries[code] : QString::number(code);
}

QByteArray withoutTrailingSpaces(QByteArray bytes)
{
    while (bytes.endsWith(' '))
        bytes.chop(1);
    return bytes;
}

template <typename T, typename Show>
void compare(StationCheck &check, const char *name, const std::optional<SentValue<T>> &sent,
             const std::optional<T> &onAir, Show show)
{
    if (!sent)
        return;
    FieldCheck field {QLatin1StringView(name), show(sent->value), onAir ? show(*onAir) : QString(), Verdict::Waiting,
                      sent->known && sent->heard};
    if (!sent->known)
        field = {field.field, QStringLiteral("(unknown)"), field.onAir, onAir ? Verdict::Unknown : Verdict::Waiting};
    else if (onAir)
        field.verdict = *onAir == sent->value ? Verdict::Matches : Verdict::Differs;
    check.fields.append(field);
}

// Two frames in a row that are the same show as one.
QList<QByteArray> withoutRepeats(const QList<QByteArray> &frames)
{
    QList<QByteArray> kept;
    for (const QByteArray &frame : frames) {
        if (kept.isEmpty() || kept.constLast() != frame)
            kept.append(frame);
    }
    if (kept.size() > 1 && kept.constFirst() == kept.constLast())
        kept.removeLast();
    return kept;
}

// The last frames on air against the cycle: each one of the cycle, each of the cycle among
// them, in the cycle's order.
Verdict psVerdict(const QList<QByteArray> &cycle, const QList<QByteArray> &received)
{
    const qsizetype length = cycle.size();
    if (received.size() < length)
        return Verdict::Waiting;
    const QList<QByteArray> last = received.mid(std::max<qsizetype>(0, received.size() - 2 * length));
    for (const QByteArray &frame : received.mid(received.size() - length)) {
        if (!cycle.contains(frame))
            return Verdict::Differs;
    }
    for (const QByteArray &frame : cycle) {
        if (!last.contains(frame))
            return length == 1 ? Verdict::Differs : Verdict::Waiting;
    }
    // Forward by less than half the cycle: frames lost on the way skip ahead, none go back.
    qsizetype previous = -1;
    for (const QByteArray &frame : last) {
        const qsizetype at = cycle.indexOf(frame);
        if (at >= 0 && previous >= 0 && length > 2 && (at - previous + length) % length > length / 2)
            return Verdict::Differs;
        previous = at;
    }
    return Verdict::Matches;
}

void comparePs(StationCheck &check, const std::optional<SentValue<SentPs>> &sent, const rds::OnAirStation &station)
{
    if (!sent)
        return;
    const QList<QByteArray> cycle = withoutRepeats(expectedPsFrames(sent->value));
    FieldCheck field {QStringLiteral("PS"), quotedText(sent->value.text), {}, Verdict::Waiting,
                      sent->known && sent->heard};
    if (!station.psFrames.isEmpty()) {
        const QList<QByteArray> recent = station.psFrames.mid(std::max<qsizetype>(0, station.psFrames.size() - cycle.size()));
        QStringList shown;
        for (const QByteArray &frame : recent)
            shown << quotedText(frame);
        field.onAir = shown.join(QLatin1Char(' '));
    }
    if (!sent->known)
        field = {field.field, QStringLiteral("(unknown)"), field.onAir,
                 station.psFrames.isEmpty() ? Verdict::Waiting : Verdict::Unknown};
    else
        field.verdict = psVerdict(cycle, station.psFrames);
    check.fields.append(field);
}

void compareClock(StationCheck &check, const std::optional<SentValue<SentClock>> &sent,
                  const rds::OnAirStation &station, const QDateTime &now)
{
    if (!sent || !sent->known || sent->sentAt.secsTo(now) > std::chrono::seconds(clockSentWithin).count())
        return;
    const QString form = sent->value.standardTime ? QStringLiteral("UTC with the local offset")
                                                  : QStringLiteral("local time");
    FieldCheck field {QStringLiteral("CT"), form, {}, Verdict::Waiting};
    if (station.clockTime) {
        const rds::ClockTime &clock = *station.clockTime;
        field.onAir = clock.text();
        const QDateTime fields(clock.date(), QTime(clock.hour, clock.minute), Qt::UTC);
        const int offsetSeconds = (clock.offsetNegative ? -1 : 1) * clock.offsetHalfHours * 1800;
        // Local time goes as if it were UTC with no offset; standard time as UTC with the offset.
        const QDateTime expected = sent->value.standardTime ? now.toUTC()
                                                            : QDateTime(now.date(), now.time(), Qt::UTC);
        const bool offsetRight = sent->value.standardTime ? offsetSeconds == now.offsetFromUtc() : offsetSeconds == 0;
        const bool timeRight = std::abs(fields.secsTo(expected)) <= clockToleranceSeconds + 59;
        field.verdict = offsetRight && timeRight ? Verdict::Matches : Verdict::Differs;
    }
    check.fields.append(field);
}

} // namespace

QList<QByteArray> expectedPsFrames(const SentPs &ps)
{
    return rds::psFrames(ps.text, ps.step == 1 ? 1 : rds::psBytes);
}

StationCheck showStation(const rds::OnAirStation &station, const QDateTime &now, ProgrammeTypeNames names)
{
    const auto unknown = [](auto &field) {
        field.emplace();
        field->known = false;
    };
    SentRecord nothing;
    unknown(nothing.pi);
    unknown(nothing.programmeType);
    unknown(nothing.decoderId);
    unknown(nothing.trafficAnnouncement);
    unknown(nothing.trafficProgramme);
    unknown(nothing.music);
    unknown(nothing.ps);
    unknown(nothing.radiotext);
    unknown(nothing.alternativeFrequencies);
    StationCheck shown;
    for (FieldCheck field : checkStation(nothing, station, now, names).fields) {
        if (field.onAir.isEmpty())
            continue;
        field.sent = QStringLiteral("(not recorded)");
        field.verdict = Verdict::NotRecorded;
        shown.fields.append(field);
    }
    return shown;
}

namespace {

// A blank encoder sends PI 0000, or its PI alone: no name, no text.
bool blank(const rds::OnAirStation &station)
{
    const bool noName = std::all_of(station.psFrames.begin(), station.psFrames.end(), [](const QByteArray &frame) {
        return frame.trimmed().isEmpty();
    });
    return station.pi == 0 || (noName && (!station.radiotext || station.radiotext->trimmed().isEmpty()));
}

} // namespace

StationCheck checkStation(const SentRecord &record, const rds::OnAirStation &station, const QDateTime &now,
                          ProgrammeTypeNames names)
{
    StationCheck check;
    const std::optional<int> pi = station.pi ? std::optional<int>(*station.pi) : std::nullopt;
    compare(check, "PI", record.pi, pi, piText);
    if (record.pi && record.pi->known && pi && *pi != record.pi->value) {
        check.blankEncoder = blank(station);
        check.otherStation = !check.blankEncoder;
    }
    compare(check, "PTY", record.programmeType, station.programmeType,
            [names](int code) { return programmeTypeText(code, names); });
    if (record.programmeType) {
        FieldCheck &pty = check.fields.last();
        if (record.programmeType->known)
            pty.sentCode = QString::number(record.programmeType->value);
        if (station.programmeType)
            pty.onAirCode = QString::number(*station.programmeType);
    }
    compare(check, "TP", record.trafficProgramme, station.trafficProgramme, flagText);
    compare(check, "TA", record.trafficAnnouncement, station.trafficAnnouncement, flagText);
    compare(check, "MS", record.music, station.music, [](bool music) {
        return music ? QStringLiteral("music") : QStringLiteral("speech");
    });
    compare(check, "DI", record.decoderId, station.decoderIdBits, decoderIdText);
    comparePs(check, record.ps, station);
    std::optional<SentValue<QByteArray>> radiotext = record.radiotext;
    if (radiotext)
        radiotext->value = withoutTrailingSpaces(radiotext->value.left(rds::radiotextBytesA));
    const std::optional<QByteArray> onAirText =
        station.radiotext ? std::optional<QByteArray>(withoutTrailingSpaces(*station.radiotext)) : std::nullopt;
    compare(check, "RT", radiotext, onAirText, quotedText);
    compare(check, "AF", record.alternativeFrequencies, station.alternativeFrequencies, frequenciesText);
    compareClock(check, record.clock, station, now);
    if (check.blankEncoder) {
        for (FieldCheck &field : check.fields) {
            if (field.verdict == Verdict::Waiting)
                field.verdict = Verdict::Differs;
        }
    }
    return check;
}

} // namespace koltar
