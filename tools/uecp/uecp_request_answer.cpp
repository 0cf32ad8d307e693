#include "tools/uecp/uecp_request_answer.h"

#include "uecp/uecp_commands.h"

namespace koltar {

namespace {

// The on/off switch of the RDS output: always on with these encoders.
constexpr quint8 rdsOnOffCode = 0x1E;

template <typename T>
const T *known(const std::optional<SentValue<T>> &value)
{
    return value && value->known ? &value->value : nullptr;
}

} // namespace

std::variant<QByteArray, UecpResponse> answerRequest(const uecp::Request &request, const UecpPortState &state)
{
    const SentRecord &record = state.record;
    const uecp::Service service {request.dataSet.value_or(0), request.programmeService.value_or(0)};
    const auto answer = [](const UecpElement &element) -> std::variant<QByteArray, UecpResponse> {
        return elementBytes(element);
    };
    // Nothing the encoder was sent is no value to answer with: the station is told so.
    const UecpResponse unknown = UecpResponse::MessageNotAcceptable;
    switch (request.elementCode) {
    case quint8(uecp::Code::Pi):
        if (const int *pi = known(record.pi))
            return answer(uecp::Pi {service, quint16(*pi)});
        return unknown;
    case quint8(uecp::Code::Ps):
        if (const SentPs *ps = known(record.ps)) {
            // The name as it stands first; a scrolling or paged one is longer than the element.
            QByteArray name = ps->text.left(8);
            name.append(8 - name.size(), ' ');
            return answer(uecp::Ps {service, name});
        }
        return unknown;
    case quint8(uecp::Code::TrafficFlags): {
        const bool *ta = known(record.trafficAnnouncement);
        const bool *tp = known(record.trafficProgramme);
        if (ta && tp)
            return answer(uecp::TrafficFlags {service, *ta, *tp});
        return unknown;
    }
    case quint8(uecp::Code::DecoderId):
        if (const int *bits = known(record.decoderId))
            return answer(uecp::DecoderId {service, quint8(*bits)});
        return unknown;
    case quint8(uecp::Code::MusicSpeech):
        if (const bool *music = known(record.music))
            return answer(uecp::MusicSpeech {service, *music});
        return unknown;
    case quint8(uecp::Code::ProgrammeType):
        if (const int *type = known(record.programmeType))
            return answer(uecp::ProgrammeType {service, quint8(*type)});
        return unknown;
    case quint8(uecp::Code::Radiotext):
        if (const QByteArray *text = known(record.radiotext)) {
            uecp::Radiotext radiotext;
            radiotext.service = service;
            radiotext.text = text->left(64);
            return answer(radiotext);
        }
        return unknown;
    case quint8(uecp::Code::AlternativeFrequencies):
        if (const QList<int> *codes = known(record.alternativeFrequencies)) {
            // As receivers get it: the count, the frequencies, a filler to an even length.
            uecp::AlternativeFrequencies list {service, 0, {}};
            list.list.append(char(224 + codes->size()));
            for (const int code : *codes)
                list.list.append(char(code));
            if (list.list.size() % 2 != 0)
                list.list.append(char(205));
            return answer(list);
        }
        return unknown;
    case quint8(uecp::Code::RealTimeClock): {
        const QDateTime utc = state.stationNow.toUTC();
        if (!utc.isValid() || utc.date().year() < 2000 || utc.date().year() > 2099)
            return unknown;
        return answer(uecp::RealTimeClock {utc.date().year(), utc.date().month(), utc.date().day(),
                                           utc.time().hour(), utc.time().minute(), utc.time().second(),
                                           utc.time().msec() / 10, state.stationNow.offsetFromUtc() / 1800});
    }
    case quint8(uecp::Code::ClockTimeOnOff):
        return answer(uecp::ClockTimeOnOff {state.clockTimeOn});
    case quint8(uecp::Code::DataSetSelect):
        return answer(uecp::DataSetSelect {1});
    case quint8(uecp::Code::CommunicationMode):
        return answer(uecp::CommunicationMode {state.communicationMode});
    case rdsOnOffCode:
        return QByteArray().append(char(rdsOnOffCode)).append(char(1));
    default:
        return UecpResponse::UnknownMessage;
    }
}

} // namespace koltar
