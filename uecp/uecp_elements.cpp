#include "uecp/uecp_elements.h"

#include "commands/command_values.h"
#include "uecp/uecp_element_layout.h"

#include <QDate>

namespace koltar {

namespace {

using namespace uecp;

constexpr quint8 acknowledgementCode = quint8(Code::Acknowledgement);
constexpr int radiotextMaxLength = 1 + 64; // the configuration byte and the text
constexpr int afLocationBytes = 2;
constexpr quint8 rtcOffsetSign = 0x20;
constexpr quint8 rtcOffsetMagnitude = 0x1F;

// An element cut out of the field: its code, its numbers and its data.
struct Span {
    quint8 code = 0;
    Service service;
    QByteArrayView data;
};

quint8 at(QByteArrayView bytes, qsizetype index)
{
    return static_cast<quint8>(bytes[index]);
}

UecpElementsRefused refusedFor(UecpResponse code, quint8 element, const QString &why)
{
    return UecpElementsRefused {code, element, uecpElementName(element) + QStringLiteral(": ") + why};
}

using Decoded = std::variant<UecpElement, UecpElementsRefused>;

Decoded outOfRange(quint8 element, const QString &why)
{
    return refusedFor(UecpResponse::ParameterOutOfRange, element, why);
}

Decoded decodeRadiotext(const Span &span)
{
    Radiotext rt;
    rt.service = span.service;
    if (span.data.isEmpty()) {
        rt.flush = true;
        return rt;
    }
    const quint8 configuration = at(span.data, 0);
    const quint8 buffer = (configuration >> 5) & 3;
    if (buffer != quint8(RadiotextBuffer::Replace) && buffer != quint8(RadiotextBuffer::Append))
        return outOfRange(span.code, QStringLiteral("buffer mode %1 is reserved").arg(buffer));
    if (configuration & 0x80)
        return outOfRange(span.code, QStringLiteral("the configuration's top bit is reserved"));
    rt.abFlag = configuration & 1;
    rt.transmissions = (configuration >> 1) & 15;
    rt.buffer = RadiotextBuffer(buffer);
    rt.text = span.data.sliced(1).toByteArray();
    // The configuration without a text empties the buffer as a length of 0 does.
    rt.flush = rt.text.isEmpty();
    return rt;
}

Decoded decodeClock(const Span &span)
{
    const QByteArrayView d = span.data;
    RealTimeClock clock;
    clock.year = 2000 + at(d, 0);
    clock.month = at(d, 1);
    clock.day = at(d, 2);
    clock.hour = at(d, 3);
    clock.minute = at(d, 4);
    clock.second = at(d, 5);
    clock.centisecond = at(d, 6);
    const quint8 offset = at(d, 7);
    if (at(d, 0) > 99 || !QDate::isValid(clock.year, clock.month, clock.day))
        return outOfRange(span.code, QStringLiteral("no such date"));
    if (clock.hour > 23 || clock.minute > 59 || clock.second > 59 || clock.centisecond > 99)
        return outOfRange(span.code, QStringLiteral("no such time of day"));
    if (offset & ~(rtcOffsetSign | rtcOffsetMagnitude))
        return outOfRange(span.code, QStringLiteral("the local offset byte 0x%1 holds reserved bits")
                                         .arg(offset, 2, 16, QLatin1Char('0')));
    clock.offsetHalfHours = (offset & rtcOffsetMagnitude) * ((offset & rtcOffsetSign) ? -1 : 1);
    return clock;
}

Decoded decodeRequest(const Span &span)
{
    if (span.data.isEmpty())
        return refusedFor(UecpResponse::ElementLengthError, span.code, QStringLiteral("asks for no element"));
    Request request;
    request.elementCode = at(span.data, 0);
    qsizetype next = 1;
    const auto asked = uecpElementLayout(request.elementCode);
    const int numbers = asked ? asked->numberBytes() : 0;
    if (numbers >= 1 && next < span.data.size())
        request.dataSet = at(span.data, next++);
    if (numbers >= 2 && next < span.data.size())
        request.programmeService = at(span.data, next++);
    request.rest = span.data.sliced(next).toByteArray();
    return request;
}

// One known element out of its span; every other element is Unsupported, `length` long.
Decoded decode(const Span &span, qsizetype length)
{
    const QByteArrayView d = span.data;
    switch (Code(span.code)) {
    case Code::Pi:
        return Pi {span.service, static_cast<quint16>((at(d, 0) << 8) | at(d, 1))};
    case Code::Ps:
        return Ps {span.service, d.toByteArray()};
    case Code::TrafficFlags:
        if (at(d, 0) > 3)
            return outOfRange(span.code, QStringLiteral("flags 0x%1 beyond TA and TP").arg(at(d, 0), 2, 16, QLatin1Char('0')));
        return TrafficFlags {span.service, bool(at(d, 0) & 1), bool(at(d, 0) & 2)};
    case Code::DecoderId:
        if (at(d, 0) > 15)
            return outOfRange(span.code, QStringLiteral("%1 is beyond the four DI bits").arg(at(d, 0)));
        return DecoderId {span.service, at(d, 0)};
    case Code::MusicSpeech:
        if (at(d, 0) > 1)
            return outOfRange(span.code, QStringLiteral("%1 is neither speech (0) nor music (1)").arg(at(d, 0)));
        return MusicSpeech {span.service, at(d, 0) == 1};
    case Code::ProgrammeType:
        if (at(d, 0) > maxProgrammeType)
            return outOfRange(span.code, QStringLiteral("%1 is beyond the 32 programme types").arg(at(d, 0)));
        return ProgrammeType {span.service, at(d, 0)};
    case Code::Radiotext:
        return decodeRadiotext(span);
    case Code::AlternativeFrequencies:
        return AlternativeFrequencies {span.service, static_cast<quint16>((at(d, 0) << 8) | at(d, 1)),
                                       d.sliced(afLocationBytes).toByteArray()};
    case Code::RealTimeClock:
        return decodeClock(span);
    case Code::ClockTimeOnOff:
        if (at(d, 0) > 1)
            return outOfRange(span.code, QStringLiteral("%1 is neither off (0) nor on (1)").arg(at(d, 0)));
        return ClockTimeOnOff {at(d, 0) == 1};
    case Code::DataSetSelect:
        return DataSetSelect {at(d, 0)};
    case Code::CommunicationMode:
        if (at(d, 0) > quint8(CommunicationModeKind::Spontaneous))
            return outOfRange(span.code, QStringLiteral("mode %1 is none of 0 to 2").arg(at(d, 0)));
        return CommunicationMode {CommunicationModeKind(at(d, 0))};
    case Code::Request:
        return decodeRequest(span);
    case Code::Acknowledgement:
        break;
    }
    return Unsupported {span.code, int(length)};
}

// The acknowledgement: its code, and the sequence counter after every code but OK.
Decoded decodeAcknowledgement(QByteArrayView message, qsizetype pos, qsizetype &length)
{
    if (pos + 1 >= message.size())
        return refusedFor(UecpResponse::ElementLengthError, acknowledgementCode, QStringLiteral("the field ends before its code"));
    const quint8 code = at(message, pos + 1);
    if (code > quint8(UecpResponse::UnexpectedEnd))
        return outOfRange(acknowledgementCode, QStringLiteral("answer code %1 is unknown").arg(code));
    if (code == 0) {
        length = 2;
        return Acknowledgement {UecpResponse::Ok, 0};
    }
    if (pos + 2 >= message.size())
        return refusedFor(UecpResponse::ElementLengthError, acknowledgementCode,
                          QStringLiteral("the field ends before its sequence counter"));
    length = 3;
    return Acknowledgement {UecpResponse(code), at(message, pos + 2)};
}

// Where the element at `pos` ends, and its span; or why it cannot be cut out.
std::variant<Span, UecpElementsRefused> cut(QByteArrayView message, qsizetype pos,
                                            const UecpElementLayout &layout, qsizetype &length)
{
    Span span;
    span.code = at(message, pos);
    const qsizetype numbers = layout.numberBytes();
    qsizetype header = 1 + numbers;
    qsizetype data = 0;
    if (layout.dataBytes) {
        data = *layout.dataBytes;
    } else {
        if (pos + header >= message.size())
            return refusedFor(UecpResponse::ElementLengthError, span.code, QStringLiteral("the field ends before its length"));
        data = at(message, pos + header);
        ++header;
    }
    if (pos + header + data > message.size()) {
        return refusedFor(UecpResponse::ElementLengthError, span.code,
                          QStringLiteral("%1 bytes of data where the field holds %2")
                              .arg(data)
                              .arg(std::max<qsizetype>(0, message.size() - pos - header)));
    }
    if (numbers >= 1)
        span.service.dataSet = at(message, pos + 1);
    if (numbers >= 2)
        span.service.programmeService = at(message, pos + 2);
    span.data = message.sliced(pos + header, data);
    length = header + data;
    return span;
}

std::optional<UecpElementsRefused> lengthFault(const Span &span)
{
    if (span.code == quint8(Code::Radiotext) && span.data.size() > radiotextMaxLength) {
        return refusedFor(UecpResponse::ElementLengthError, span.code,
                          QStringLiteral("length %1 where 65 at most is a radiotext").arg(span.data.size()));
    }
    if (span.code == quint8(Code::AlternativeFrequencies) && span.data.size() < afLocationBytes) {
        return refusedFor(UecpResponse::ElementLengthError, span.code,
                          QStringLiteral("length %1 is short of the list's location").arg(span.data.size()));
    }
    return std::nullopt;
}

} // namespace

UecpElementsRead readElements(QByteArrayView message)
{
    std::vector<UecpElement> elements;
    qsizetype pos = 0;
    while (pos < message.size()) {
        const quint8 code = at(message, pos);
        qsizetype length = 0;
        Decoded decoded;
        if (code == acknowledgementCode) {
            decoded = decodeAcknowledgement(message, pos, length);
        } else if (const auto layout = uecpElementLayout(code)) {
            auto span = cut(message, pos, *layout, length);
            if (auto *refused = std::get_if<UecpElementsRefused>(&span))
                return *refused;
            if (auto fault = lengthFault(std::get<Span>(span)))
                return *fault;
            decoded = decode(std::get<Span>(span), length);
        } else {
            elements.push_back(Unsupported {code, std::nullopt});
            break;
        }
        if (auto *refused = std::get_if<UecpElementsRefused>(&decoded))
            return *refused;
        elements.push_back(std::get<UecpElement>(decoded));
        pos += length;
    }
    return elements;
}

namespace {

QByteArray numbered(Code code, const Service &service)
{
    QByteArray bytes;
    bytes += char(code);
    bytes += char(service.dataSet);
    bytes += char(service.programmeService);
    return bytes;
}

QByteArray withLength(QByteArray head, const QByteArray &data)
{
    head += char(data.size());
    return head + data;
}

QByteArray oneByte(Code code, quint8 value)
{
    QByteArray bytes;
    bytes += char(code);
    bytes += char(value);
    return bytes;
}

struct ElementWriter {
    QByteArray operator()(const Pi &e) const
    {
        return numbered(Code::Pi, e.service) + char(e.code >> 8) + char(e.code & 0xFF);
    }
    QByteArray operator()(const Ps &e) const { return numbered(Code::Ps, e.service) + e.name; }
    QByteArray operator()(const TrafficFlags &e) const
    {
        return numbered(Code::TrafficFlags, e.service) + char((e.programme ? 2 : 0) | (e.announcement ? 1 : 0));
    }
    QByteArray operator()(const DecoderId &e) const { return numbered(Code::DecoderId, e.service) + char(e.bits); }
    QByteArray operator()(const MusicSpeech &e) const
    {
        return numbered(Code::MusicSpeech, e.service) + char(e.music ? 1 : 0);
    }
    QByteArray operator()(const ProgrammeType &e) const
    {
        return numbered(Code::ProgrammeType, e.service) + char(e.type);
    }
    QByteArray operator()(const Radiotext &e) const
    {
        const int configuration = (quint8(e.buffer) << 5) | ((e.transmissions & 15) << 1) | (e.abFlag ? 1 : 0);
        if (e.flush && configuration == 0)
            return withLength(numbered(Code::Radiotext, e.service), {});
        return withLength(numbered(Code::Radiotext, e.service), char(configuration) + (e.flush ? QByteArray() : e.text));
    }
    QByteArray operator()(const AlternativeFrequencies &e) const
    {
        QByteArray data;
        data += char(e.location >> 8);
        data += char(e.location & 0xFF);
        return withLength(numbered(Code::AlternativeFrequencies, e.service), data + e.list);
    }
    QByteArray operator()(const RealTimeClock &e) const
    {
        QByteArray bytes;
        bytes += char(Code::RealTimeClock);
        for (int value : {e.year - 2000, e.month, e.day, e.hour, e.minute, e.second, e.centisecond})
            bytes += char(value);
        const int magnitude = e.offsetHalfHours < 0 ? -e.offsetHalfHours : e.offsetHalfHours;
        bytes += char((e.offsetHalfHours < 0 ? rtcOffsetSign : 0) | (magnitude & rtcOffsetMagnitude));
        return bytes;
    }
    QByteArray operator()(const ClockTimeOnOff &e) const { return oneByte(Code::ClockTimeOnOff, e.on ? 1 : 0); }
    QByteArray operator()(const DataSetSelect &e) const { return oneByte(Code::DataSetSelect, e.dataSet); }
    QByteArray operator()(const CommunicationMode &e) const
    {
        return oneByte(Code::CommunicationMode, quint8(e.mode));
    }
    QByteArray operator()(const Request &e) const
    {
        QByteArray data;
        data += char(e.elementCode);
        if (e.dataSet)
            data += char(*e.dataSet);
        if (e.dataSet && e.programmeService)
            data += char(*e.programmeService);
        return withLength(QByteArray(1, char(Code::Request)), data + e.rest);
    }
    QByteArray operator()(const Acknowledgement &e) const
    {
        QByteArray bytes = oneByte(Code::Acknowledgement, quint8(e.code));
        if (e.code != UecpResponse::Ok)
            bytes += char(e.sequence);
        return bytes;
    }
    QByteArray operator()(const Unsupported &) const { return {}; }
};

struct CodeOf {
    quint8 operator()(const Pi &) const { return quint8(Code::Pi); }
    quint8 operator()(const Ps &) const { return quint8(Code::Ps); }
    quint8 operator()(const TrafficFlags &) const { return quint8(Code::TrafficFlags); }
    quint8 operator()(const DecoderId &) const { return quint8(Code::DecoderId); }
    quint8 operator()(const MusicSpeech &) const { return quint8(Code::MusicSpeech); }
    quint8 operator()(const ProgrammeType &) const { return quint8(Code::ProgrammeType); }
    quint8 operator()(const Radiotext &) const { return quint8(Code::Radiotext); }
    quint8 operator()(const AlternativeFrequencies &) const { return quint8(Code::AlternativeFrequencies); }
    quint8 operator()(const RealTimeClock &) const { return quint8(Code::RealTimeClock); }
    quint8 operator()(const ClockTimeOnOff &) const { return quint8(Code::ClockTimeOnOff); }
    quint8 operator()(const DataSetSelect &) const { return quint8(Code::DataSetSelect); }
    quint8 operator()(const CommunicationMode &) const { return quint8(Code::CommunicationMode); }
    quint8 operator()(const Request &) const { return quint8(Code::Request); }
    quint8 operator()(const Acknowledgement &) const { return quint8(Code::Acknowledgement); }
    quint8 operator()(const Unsupported &e) const { return e.elementCode; }
};

} // namespace

QByteArray elementBytes(const UecpElement &element)
{
    return std::visit(ElementWriter {}, element);
}

quint8 elementCode(const UecpElement &element)
{
    return std::visit(CodeOf {}, element);
}

AfList methodAList(QByteArrayView list)
{
    constexpr int lfMfFollows = 250;
    AfList read;
    const auto fail = [&](const QString &why) {
        read.codes.clear();
        read.fault = why;
        return read;
    };
    std::optional<int> count;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const int code = at(list, i);
        if (code >= 1 && code <= 204) {
            read.codes.push_back(code);
        } else if (code == afFillerCode) {
            continue;
        } else if (code >= afNoListCode && code <= afNoListCode + 25) {
            if (count || !read.codes.empty())
                return fail(QStringLiteral("a second count code: a list of method B"));
            count = code - afNoListCode;
        } else if (code == lfMfFollows) {
            return fail(QStringLiteral("an LF/MF frequency"));
        } else {
            return fail(QStringLiteral("code %1 is no FM frequency").arg(code));
        }
    }
    if (count && *count != int(read.codes.size()))
        return fail(QStringLiteral("the count code says %1 frequencies, the list holds %2").arg(*count).arg(read.codes.size()));
    return read;
}

QByteArrayView uecp::radiotextShown(const Radiotext &radiotext)
{
    const qsizetype end = radiotext.text.indexOf('\r');
    return end < 0 ? QByteArrayView(radiotext.text) : QByteArrayView(radiotext.text).first(end);
}

} // namespace koltar
