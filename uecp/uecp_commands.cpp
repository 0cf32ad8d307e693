#include "uecp/uecp_commands.h"

#include "commands/command_texts.h"
#include "commands/command_values.h"
#include "commands/model_limits.h"
#include "commands/ps_cycle.h"
#include "commands/rds_charset.h"
#include "commands/value_tables.h"
#include "uecp/uecp_element_layout.h"

#include <QStringList>

namespace koltar {

namespace {

using namespace uecp;

constexpr quint8 currentDataSet = 0;
constexpr quint8 onlyDataSet = 1;
constexpr quint8 allDataSets = 0xFF;
constexpr quint8 mainService = 0;

ElementRefused refused(UecpResponse code, QString why)
{
    return ElementRefused {code, std::move(why)};
}

// This encoder holds one data set, number 1: an element for the current set (0), for set 1
// or for all sets (0xFF) is for it. It carries one programme service, the main one, number 0;
// other numbers are services of other networks (EON), which it cannot carry.
std::optional<ElementRefused> serviceFault(std::optional<quint8> dataSet, std::optional<quint8> service)
{
    if (dataSet && *dataSet != currentDataSet && *dataSet != onlyDataSet && *dataSet != allDataSets) {
        return refused(UecpResponse::DataSetError,
                       QStringLiteral("data set %1: this encoder has data set 1 alone (0 for the current one, "
                                      "255 for all of them)")
                           .arg(*dataSet));
    }
    if (service && *service != mainService) {
        return refused(UecpResponse::ProgrammeServiceError,
                       QStringLiteral("programme service %1: this encoder carries its main service (0) alone")
                           .arg(*service));
    }
    return std::nullopt;
}

std::optional<ElementRefused> serviceFault(const Service &service)
{
    return serviceFault(service.dataSet, service.programmeService);
}

// The bytes as carried, but those the command's framing cannot hold (a control byte would end
// the command early): each a space, and said.
struct CarriedText {
    QByteArray bytes;
    int replaced = 0;
};

CarriedText carried(QByteArrayView text)
{
    CarriedText result;
    result.bytes = text.toByteArray();
    for (char &byte : result.bytes) {
        if (static_cast<quint8>(byte) < 0x20) {
            byte = ' ';
            ++result.replaced;
        }
    }
    return result;
}

QString shownText(const char *item, const CarriedText &text)
{
    QString shown = QStringLiteral("%1 \"%2\"").arg(QLatin1StringView(item), receiverText(text.bytes));
    if (text.replaced > 0)
        shown += QStringLiteral(" (%1 control byte(s) sent as spaces)").arg(text.replaced);
    return shown;
}

FieldCommand single(EncoderField field, const QByteArray &command, const QString &shown)
{
    return FieldCommand {field, {TimedCommand {std::chrono::milliseconds(0), command}}, shown};
}

std::vector<FieldCommand> one(FieldCommand command)
{
    return {std::move(command)};
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

ElementCommands psCommands(const Ps &ps)
{
    // One page of eight bytes, followed by the DS of the paged form: the name stands still.
    const CarriedText name = carried(ps.name);
    std::array<QByteArray, 10> pages {};
    pages[0] = name.bytes;
    return one(FieldCommand {EncoderField::Ps, psCycle(psPagedCommand(pages), DsSetting {0, PsStep::Paged}),
                             shownText("PS", name)});
}

ElementCommands radiotextCommands(const Radiotext &rt)
{
    if (rt.flush)
        return one(single(EncoderField::Radiotext, rtCommand({}), QStringLiteral("RT emptied")));
    const CarriedText text = carried(radiotextShown(rt));
    return one(single(EncoderField::Radiotext, rtCommand(text.bytes), shownText("RT", text)));
}

ElementCommands afCommands(const AlternativeFrequencies &af, int modelIndex)
{
    const ModelLimits limits = modelLimits(modelIndex);
    const QString model = encoderModelEntries().value(modelIndex < 0 ? 1 : modelIndex);
    if (limits.alternativeFrequencies == 0)
        return refused(UecpResponse::MessageNotAcceptable, model + QStringLiteral(" takes no AF list"));
    if (af.location != 0) {
        return refused(UecpResponse::ParameterOutOfRange,
                       QStringLiteral("AF list at location %1: this encoder holds one list, at location 0")
                           .arg(af.location));
    }
    const AfList list = methodAList(af.list);
    if (list.fault)
        return refused(UecpResponse::ParameterOutOfRange, QStringLiteral("AF list: ") + *list.fault);
    if (list.codes.empty())
        return one(single(EncoderField::AlternativeFrequencies, afCommand(0, {}), QStringLiteral("AF list emptied")));
    const int most = limits.alternativeFrequencies + 1; // the local frequency and the alternatives
    if (int(list.codes.size()) > most) {
        return refused(UecpResponse::ParameterOutOfRange,
                       QStringLiteral("AF list of %1 frequencies: %2 takes %3 at most")
                           .arg(list.codes.size())
                           .arg(model)
                           .arg(most));
    }
    QStringList frequencies;
    for (int code : list.codes)
        frequencies << frequencyText(code);
    return one(single(EncoderField::AlternativeFrequencies, afListCommand(list.codes),
                      QStringLiteral("AF %1").arg(frequencies.join(QStringLiteral(", ")))));
}

struct Commands {
    int modelIndex;
    bool standardTime;

    ElementCommands operator()(const Pi &e) const
    {
        return one(single(EncoderField::Pi, piCommand(piText(e.code).toLatin1()), QStringLiteral("PI ") + piText(e.code)));
    }
    ElementCommands operator()(const Ps &e) const { return psCommands(e); }
    ElementCommands operator()(const TrafficFlags &e) const
    {
        FieldCommand ta = single(EncoderField::TrafficAnnouncement, flagCommand("TA", e.announcement),
                                 QStringLiteral("TA ") + onOff(e.announcement));
        FieldCommand tp = single(EncoderField::TrafficProgramme, flagCommand("TP", e.programme),
                                 QStringLiteral("TP ") + onOff(e.programme));
        // An announcement is only ever on air from a traffic programme: TP goes first when TA
        // comes on, last when TA goes off.
        if (e.announcement)
            return std::vector<FieldCommand> {tp, ta};
        return std::vector<FieldCommand> {ta, tp};
    }
    ElementCommands operator()(const DecoderId &e) const
    {
        const auto choice = decoderIdChoiceOf(e.bits);
        if (!choice) {
            return refused(UecpResponse::ParameterOutOfRange,
                           QStringLiteral("DI bits %1: this encoder sets mono, stereo, artificial head or "
                                          "compressed, one at a time, and no dynamic PTY")
                               .arg(e.bits, 4, 2, QLatin1Char('0')));
        }
        return one(single(EncoderField::DecoderId, diCommand(*choice), QStringLiteral("DI ") + decoderIdName(*choice)));
    }
    ElementCommands operator()(const MusicSpeech &e) const
    {
        return one(single(EncoderField::MusicSpeech, flagCommand("MS", e.music),
                          e.music ? QStringLiteral("MS music") : QStringLiteral("MS speech")));
    }
    ElementCommands operator()(const ProgrammeType &e) const
    {
        return one(single(EncoderField::ProgrammeType, ptCommand(e.type),
                          QStringLiteral("PTY %1 %2").arg(e.type).arg(programmeTypeName(e.type))));
    }
    ElementCommands operator()(const Radiotext &e) const { return radiotextCommands(e); }
    ElementCommands operator()(const AlternativeFrequencies &e) const { return afCommands(e, modelIndex); }
    ElementCommands operator()(const RealTimeClock &e) const
    {
        const QDateTime instant = clockInstant(e);
        return one(single(EncoderField::ClockTime, clockTimeCommand(instant, standardTime),
                          QStringLiteral("clock ") + instant.toString(Qt::ISODate)));
    }
    ElementCommands operator()(const ClockTimeOnOff &) const { return std::vector<FieldCommand> {}; }
    ElementCommands operator()(const DataSetSelect &e) const
    {
        if (e.dataSet != onlyDataSet && e.dataSet != currentDataSet) {
            return refused(UecpResponse::DataSetError,
                           QStringLiteral("data set %1 selected: this encoder has data set 1 alone").arg(e.dataSet));
        }
        return std::vector<FieldCommand> {};
    }
    ElementCommands operator()(const CommunicationMode &) const { return std::vector<FieldCommand> {}; }
    ElementCommands operator()(const Request &e) const
    {
        if (auto fault = serviceFault(e.dataSet, e.programmeService))
            return *fault;
        return std::vector<FieldCommand> {};
    }
    ElementCommands operator()(const Acknowledgement &) const { return std::vector<FieldCommand> {}; }
    ElementCommands operator()(const Unsupported &e) const
    {
        QString why = uecpElementName(e.elementCode) + QStringLiteral(": not carried by these encoders");
        if (!e.length)
            why += QStringLiteral("; its length is unknown, so the elements after it were not read");
        return refused(UecpResponse::UnknownMessage, why);
    }
};

std::optional<Service> serviceOf(const UecpElement &element)
{
    return std::visit(
        [](const auto &e) -> std::optional<Service> {
            if constexpr (requires { e.service; })
                return e.service;
            else
                return std::nullopt;
        },
        element);
}

} // namespace

ElementCommands commandsFor(const UecpElement &element, int modelIndex, bool standardTime)
{
    if (const auto service = serviceOf(element)) {
        if (auto fault = serviceFault(*service))
            return *fault;
    }
    return std::visit(Commands {modelIndex, standardTime}, element);
}

QDateTime clockInstant(const RealTimeClock &clock)
{
    const QDateTime utc(QDate(clock.year, clock.month, clock.day),
                        QTime(clock.hour, clock.minute, clock.second, clock.centisecond * 10), Qt::UTC);
    return utc.toOffsetFromUtc(clock.offsetHalfHours * 30 * 60);
}

} // namespace koltar
