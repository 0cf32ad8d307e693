// koltar-send: the panel's commands from scripts and station automation, each
// in one send cycle, and a follow mode that keeps RT on the song playing.

#include "commands/model_limits.h"
#include "settings/station_settings.h"
#include "tools/koltar_send/command_line.h"
#include "tools/koltar_send/command_plan.h"
#include "tools/koltar_send/follower.h"
#include "tools/koltar_send/printable_bytes.h"
#include "tools/koltar_send/send_outcome.h"
#include "tools/koltar_send/stop_signals.h"
#include "tools/koltar_send/stored_traffic_programme.h"

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>

using namespace koltar;

namespace {

int refuse(const QString &message)
{
    std::fprintf(stderr, "koltar-send: %s\n", qPrintable(message));
    return UsageOrRefused;
}

struct Station {
    QString port;
    int modelIndex = -1;
};

// The port and model from the command line and the panel's settings file.
std::variant<Station, Refusal> stationFor(const CommonOptions &options)
{
    const SettingsLoad load = loadStationSettings(options.settingsPath);
    // A load that stopped later on (a stored tick that is no boolean) still read port and model.
    if (load.failure && load.keysRead < 2)
        return Refusal {QStringLiteral("settings file \"%1\": %2").arg(options.settingsPath, *load.failure)};
    Station station {options.port.isEmpty() ? load.settings.port : options.port,
                     modelIndexOf(load.settings.model)};
    if (station.port.isEmpty()) {
        return Refusal {QStringLiteral("no port: give --port DEVICE or set [Serial] Port in \"%1\"")
                            .arg(options.settingsPath)};
    }
    return station;
}

int sendOnce(const SendRequest &request)
{
    const CommonOptions &options = request.options;
    const auto station = stationFor(options);
    if (const auto *refusal = std::get_if<Refusal>(&station); refusal && !options.dryRun)
        return refuse(refusal->message);
    const int modelIndex =
        std::holds_alternative<Station>(station) ? std::get<Station>(station).modelIndex : -1;
    const auto planned = planCommand(
        request.command, {modelIndex, options.raw ? TextBytes::Utf8 : TextBytes::RdsCharset,
                          QDateTime::currentDateTime(), options.standardTime,
                          storedTrafficProgramme(options.settingsPath)});
    if (const auto *refusal = std::get_if<Refusal>(&planned))
        return refuse(refusal->message);
    const CommandPlan &plan = std::get<CommandPlan>(planned);
    for (const RdsReplacement &replacement : plan.replacements)
        std::fprintf(stderr, "koltar-send: %s\n", qPrintable(replacementLine(replacement)));
    for (const QString &note : plan.notes)
        std::fprintf(stderr, "koltar-send: %s\n", qPrintable(note));

    if (options.dryRun) {
        for (const TimedCommand &command : plan.commands)
            std::printf("%s\n", printableBytes(command.bytes).constData());
        return Sent;
    }
    const QString &port = std::get<Station>(station).port;
    const auto failure = runSendCycle({port, plan.commands, options.waitWhileHeld});
    if (failure) {
        std::fprintf(stderr, "koltar-send: %s\n", qPrintable(failureLine(*failure)));
    } else if (options.verbose) {
        for (const TimedCommand &command : plan.commands)
            std::printf("sent %s to %s\n", printableBytes(command.bytes).constData(), qPrintable(port));
    }
    return exitStatusOf(failure);
}

int follow(const FollowRequest &request, QCoreApplication &application)
{
    const auto station = stationFor(request.options);
    if (const auto *refusal = std::get_if<Refusal>(&station))
        return refuse(refusal->message);
    // A reader of the log that goes away must not end the follower.
    std::signal(SIGPIPE, SIG_IGN);
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &application, &QCoreApplication::quit);
    Follower follower({std::get<Station>(station).port, request.follow,
                       request.options.raw ? TextBytes::Utf8 : TextBytes::RdsCharset,
                       request.options.waitWhileHeld, request.options.standardTime});
    QObject::connect(&follower, &Follower::finished, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!follower.start())
        return UsageOrRefused;
    return application.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const Invocation invocation = parseCommandLine(application.arguments().mid(1));
    if (std::holds_alternative<HelpRequest>(invocation)) {
        std::fputs(usageText, stdout);
        return Sent;
    }
    if (const auto *refusal = std::get_if<Refusal>(&invocation))
        return refuse(refusal->message);
    if (const auto *request = std::get_if<FollowRequest>(&invocation))
        return follow(*request, application);
    return sendOnce(std::get<SendRequest>(invocation));
}
