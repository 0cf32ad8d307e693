#include "tools/koltar_monitor/repair_commands.h"

#include "commands/command_texts.h"
#include "commands/command_values.h"
#include "commands/ps_cycle.h"

namespace koltar {

namespace {

using namespace std::chrono_literals;

// Only what a sender sent goes back: a value heard on air may be anybody's.
template <typename T>
bool known(const std::optional<SentValue<T>> &field)
{
    return field && field->known && !field->heard;
}

TimedCommand now(const QByteArray &bytes)
{
    return {0ms, bytes};
}

} // namespace

std::vector<TimedCommand> repairCommands(const QString &field, const SentRecord &record)
{
    if (field == QLatin1StringView("PI") && known(record.pi))
        return {now(piCommand(piText(record.pi->value).toLatin1()))};
    if (field == QLatin1StringView("PTY") && known(record.programmeType))
        return {now(ptCommand(record.programmeType->value))};
    if (field == QLatin1StringView("DI") && known(record.decoderId)) {
        if (const auto choice = decoderIdChoiceOf(record.decoderId->value))
            return {now(diCommand(*choice))};
        return {};
    }
    if (field == QLatin1StringView("TA") && known(record.trafficAnnouncement))
        return {now(flagCommand("TA", record.trafficAnnouncement->value))};
    if (field == QLatin1StringView("TP") && known(record.trafficProgramme))
        return {now(flagCommand("TP", record.trafficProgramme->value))};
    if (field == QLatin1StringView("MS") && known(record.music))
        return {now(flagCommand("MS", record.music->value))};
    if (field == QLatin1StringView("RT") && known(record.radiotext))
        return {now(rtCommand(record.radiotext->value))};
    if (field == QLatin1StringView("AF") && known(record.alternativeFrequencies)) {
        const QList<int> &codes = record.alternativeFrequencies->value;
        if (codes.isEmpty())
            return {now(afCommand(0, {}))};
        return {now(afListCommand(std::vector<int>(codes.begin(), codes.end())))};
    }
    if (field == QLatin1StringView("PS") && known(record.ps)) {
        const SentPs &ps = record.ps->value;
        std::optional<DsSetting> ds;
        if (ps.speed > 0)
            ds = DsSetting {ps.speed - 2, ps.step == 1 ? PsStep::Scrolling : PsStep::Paged};
        return psCycle(psScrollingCommand(ps.text), ds);
    }
    return {};
}

} // namespace koltar
