#include "encoder/core/state_json.h"

#include "encoder/core/ps_display.h"
#include "commands/rds_charset.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace koltar::encoder {

namespace {

QJsonObject textJson(const QByteArray &bytes)
{
    return {
        {"text", QString::fromUtf8(bytes)},
        {"hex", hexBytes(bytes)},
        {"notPlainAscii", countNotPlainAscii(bytes)},
    };
}

QJsonObject psJson(const StationState &state)
{
    QJsonObject ps = textJson(state.ps);
    QJsonArray frames;
    for (const QByteArray &frame : psFrames(state.ps, state.psStep))
        frames.append(receiverText(frame));
    ps.insert("speed", state.psSpeed);
    ps.insert("step", state.psStep);
    ps.insert("periodMs", psPeriodMs(state.psSpeed));
    ps.insert("frames", frames);
    return ps;
}

QJsonObject radiotextJson(const StationState &state)
{
    QJsonObject radiotext = textJson(state.radiotext);
    radiotext.insert("onAir", receiverText(state.radiotext.left(radiotextOnAirBytes)));
    radiotext.insert("ab", state.radiotextAb ? "B" : "A");
    return radiotext;
}

QJsonObject afJson(const StationState &state)
{
    QJsonArray codes;
    QJsonArray frequencies;
    for (int code : state.alternativeFrequencies) {
        codes.append(code);
        frequencies.append(frequencyText(code));
    }
    return {
        {"countCode", afNoListCode + int(state.alternativeFrequencies.size())},
        {"codes", codes},
        {"mhz", frequencies},
    };
}

QJsonValue clockJson(const StationState &state)
{
    if (!state.clock)
        return QJsonValue::Null;
    QJsonArray bytes;
    for (std::uint8_t byte : *state.clock)
        bytes.append(byte);
    const ClockTime time = decodeClockBytes(*state.clock);
    return QJsonObject {
        {"bytes", bytes},
        {"mjd", time.mjd},
        {"date", time.date().toString(Qt::ISODate)},
        {"hour", time.hour},
        {"minute", time.minute},
        {"offsetHalfHours", time.offsetNegative ? -time.offsetHalfHours : time.offsetHalfHours},
        {"text", time.text()},
    };
}

QJsonObject stateJson(const StationState &state)
{
    return {
        {"ps", psJson(state)},
        {"rt", radiotextJson(state)},
        {"pi", piText(state.pi)},
        {"pty", QJsonObject {{"code", state.programmeType},
                             {"name", programmeTypeName(state.programmeType)}}},
        {"di", QJsonObject {{"choice", state.decoderId},
                            {"name", decoderIdName(state.decoderId)},
                            {"bits", decoderIdBits(state.decoderId)}}},
        {"ta", state.trafficAnnouncement},
        {"tp", state.trafficProgramme},
        {"ms", state.music},
        {"af", afJson(state)},
        {"ct", clockJson(state)},
    };
}

} // namespace

QString hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QByteArray logEntryJsonLine(const LogEntry &entry)
{
    QByteArray text = entry.bytes;
    if (text.endsWith('\r'))
        text.chop(1);
    QJsonObject object {
        {"event", entry.kind == LogEntry::Kind::PowerOn ? "power-on" : "received"},
        {"time", entry.time.toString(Qt::ISODateWithMs)},
        {"ok", entry.ok},
        {entry.ok ? "summary" : "error", entry.message},
        {"notes", QJsonArray::fromStringList(entry.notes)},
        {"state", stateJson(entry.state)},
    };
    if (entry.kind == LogEntry::Kind::Received) {
        object.insert("text", QString::fromUtf8(text));
        object.insert("hex", hexBytes(entry.bytes));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace koltar::encoder
