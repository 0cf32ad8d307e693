#include "encoder/core/state_json.h"

#include "rds/ps_display.h"
#include "commands/rds_charset.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace koltar::encoder {

namespace {

QJsonObject textJson(const QByteArray &bytes)
{
    return {
        {u"text"_s, receiverText(bytes)},
        {u"hex"_s, hexBytes(bytes)},
        {u"notInRdsCharset"_s, countNotInRdsCharset(bytes)},
    };
}

QJsonObject psJson(const StationState &state)
{
    QJsonObject ps = textJson(state.ps);
    QJsonArray frames;
    for (const QByteArray &frame : rds::psFrames(state.ps, state.psStep))
        frames.append(receiverText(frame));
    ps.insert(u"speed"_s, state.psSpeed);
    ps.insert(u"step"_s, state.psStep);
    ps.insert(u"periodMs"_s, rds::psPeriodMs(state.psSpeed));
    ps.insert(u"frames"_s, frames);
    return ps;
}

QJsonObject radiotextJson(const StationState &state)
{
    QJsonObject radiotext = textJson(state.radiotext);
    radiotext.insert(u"onAir"_s, receiverText(state.radiotext.left(radiotextOnAirBytes)));
    radiotext.insert(u"ab"_s, state.radiotextAb ? u"B"_s : u"A"_s);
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
        {u"countCode"_s, afNoListCode + int(state.alternativeFrequencies.size())},
        {u"codes"_s, codes},
        {u"mhz"_s, frequencies},
    };
}

QJsonValue clockJson(const StationState &state)
{
    if (!state.clock)
        return QJsonValue::Null;
    QJsonArray bytes;
    for (std::uint8_t byte : *state.clock)
        bytes.append(byte);
    const rds::ClockTime time = rds::decodeClockBytes(*state.clock);
    return QJsonObject {
        {u"bytes"_s, bytes},
        {u"mjd"_s, time.mjd},
        {u"date"_s, time.date().toString(Qt::ISODate)},
        {u"hour"_s, time.hour},
        {u"minute"_s, time.minute},
        {u"offsetHalfHours"_s, time.offsetNegative ? -time.offsetHalfHours : time.offsetHalfHours},
        {u"text"_s, time.text()},
    };
}

QJsonObject stateJson(const StationState &state)
{
    return {
        {u"ps"_s, psJson(state)},
        {u"rt"_s, radiotextJson(state)},
        {u"pi"_s, piText(state.pi)},
        {u"pty"_s, QJsonObject {{u"code"_s, state.programmeType},
                             {u"name"_s, programmeTypeName(state.programmeType)}}},
        {u"di"_s, QJsonObject {{u"choice"_s, state.decoderId},
                            {u"name"_s, decoderIdName(state.decoderId)},
                            {u"bits"_s, decoderIdBits(state.decoderId)}}},
        {u"ta"_s, state.trafficAnnouncement},
        {u"tp"_s, state.trafficProgramme},
        {u"ms"_s, state.music},
        {u"af"_s, afJson(state)},
        {u"ct"_s, clockJson(state)},
    };
}

QString eventName(LogEntry::Kind kind)
{
    switch (kind) {
    case LogEntry::Kind::PowerOn:
        return u"power-on"_s;
    case LogEntry::Kind::Received:
        return u"received"_s;
    case LogEntry::Kind::Summary:
        return u"summary"_s;
    }
    return {};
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
        {u"event"_s, eventName(entry.kind)},
        {u"time"_s, entry.time.toString(Qt::ISODateWithMs)},
        {u"ok"_s, entry.ok},
        {entry.ok ? u"summary"_s : u"error"_s, entry.message},
        {u"notes"_s, QJsonArray::fromStringList(entry.notes)},
        {u"state"_s, stateJson(entry.state)},
    };
    if (entry.kind == LogEntry::Kind::Received) {
        object.insert(u"text"_s, receiverText(text));
        object.insert(u"hex"_s, hexBytes(entry.bytes));
    }
    if (entry.kind == LogEntry::Kind::Summary) {
        object.insert(u"kind"_s, entry.summaryKind);
        object.insert(u"count"_s, entry.heldBack);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace koltar::encoder
