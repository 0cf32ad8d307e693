// koltar-send: the panel's commands from scripts and station automation, each
// in one send cycle, and a follow mode that keeps RT on the song playing.

#include "commands/model_limits.h"
#include "link/port_name.h"
#include "link/send_runner.h"
#include "platform/stop_signals.h"
#include "settings/station_settings.h"
#include "tools/koltar_send/command_line.h"
#include "tools/koltar_send/command_plan.h"
#include "tools/koltar_send/follower.h"
#include "tools/koltar_send/follower_lock.h"
#include "tools/koltar_send/now_playing_choice.h"
#include "tools/koltar_send/printable_bytes.h"
#include "tools/koltar_send/send_outcome.h"
#include "tools/koltar_send/service_notifier.h"
#include "tools/koltar_send/stored_traffic_programme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <optional>

using namespace koltar;

namespace {

// Names in a message may hold line breaks and terminal escapes: the line shows them escaped.
void printError(const QString &message)
{
    std::fprintf(stderr, "koltar-send: %s\n", qPrintable(withControlsShown(message)));
}

int refuse(const QString &message)
{
    printError(message);
    return UsageOrRefused;
}

struct Station {
    QString port;
    int modelIndex = -1;
};

// A port given as a path relative to the working directory, made absolute; a bare name such
// as "ttyUSB0" stays, for the serial layer to find under /dev.
QString portFromCommandLine(const QString &port)
{
    if (!port.contains(QLatin1Char('/')) || QDir::isAbsolutePath(port))
        return port;
    return QDir::cleanPath(QDir::current().absoluteFilePath(port));
}

enum class PortNeeded { No, Yes };

// The model from the panel's settings file, and the port from the command line or that file.
std::variant<Station, Refusal> stationFor(const CommonOptions &options, PortNeeded portNeeded)
{
    const SettingsLoad load = loadStationSettings(options.settingsPath);
    // A load that stopped later on (a stored tick that is no boolean) still read port and model.
    if (load.failure && load.keysRead < 2)
        return Refusal {QStringLiteral("settings file \"%1\": %2").arg(options.settingsPath, *load.failure)};
    Station station {options.port.isEmpty() ? load.settings.port : portFromCommandLine(options.port),
                     modelIndexOf(load.settings.model)};
    if (portNeeded == PortNeeded::No)
        return station;
    if (station.port.isEmpty()) {
        return Refusal {QStringLiteral("no port: give --port DEVICE or set [Serial] Port in \"%1\"")
                            .arg(options.settingsPath)};
    }
    if (const std::optional<QString> fault = portNameFault(station.port)) {
        return Refusal {QStringLiteral("port \"%1\" of \"%2\": %3")
                            .arg(station.port, options.settingsPath, *fault)};
    }
    return station;
}

int sendOnce(const SendRequest &request, QCoreApplication &application, StopSignals &stopSignals)
{
    const CommonOptions &options = request.options;
    // A dry run opens no port, but reads the settings file as the real run does.
    const auto station = stationFor(options, options.dryRun ? PortNeeded::No : PortNeeded::Yes);
    if (const auto *refusal = std::get_if<Refusal>(&station))
        return refuse(refusal->message);
    const int modelIndex = std::get<Station>(station).modelIndex;
    const auto planned = planCommand(
        request.command, {modelIndex, options.raw ? TextBytes::Utf8 : TextBytes::RdsCharset,
                          QDateTime::currentDateTime(), options.standardTime,
                          storedTrafficProgramme(options.settingsPath)});
    if (const auto *refusal = std::get_if<Refusal>(&planned))
        return refuse(refusal->message);
    const CommandPlan &plan = std::get<CommandPlan>(planned);
    for (const RdsReplacement &replacement : plan.replacements)
        printError(replacementLine(replacement));
    for (const QString &note : plan.notes)
        printError(note);

    if (options.dryRun) {
        for (const TimedCommand &command : plan.commands)
            std::printf("%s\n", printableBytes(command.bytes).constData());
        return Sent;
    }
    const QString &port = std::get<Station>(station).port;
    // A stop signal cuts the cycle short, but its port is still closed and unlocked first.
    SendRunner runner;
    SendCycleResult result;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &runner, &SendRunner::stop);
    QObject::connect(&runner, &SendRunner::cycleFinished, &application,
                     [&](SendRunner::CycleId, const SendCycleResult &finished) {
                         result = finished;
                         application.quit();
                     });
    // A signal that came before the cycle started drops it: nothing was opened.
    QObject::connect(&runner, &SendRunner::cycleDropped, &application, [&] {
        result.stopped = true;
        application.quit();
    });
    runner.enqueue({port, plan.commands, options.waitWhileHeld});
    application.exec();
    for (const QString &note : result.notes)
        printError(note);
    if (result.failure) {
        printError(failureLine(*result.failure));
    } else if (options.verbose && !result.stopped) {
        for (const TimedCommand &command : plan.commands) {
            std::printf("sent %s to %s\n", printableBytes(command.bytes).constData(),
                        qPrintable(withControlsShown(port)));
        }
    }
    if (stopSignals.received() != 0)
        return 128 + stopSignals.received();
    return exitStatusOf(result.failure);
}

int follow(const FollowRequest &request, QCoreApplication &application, StopSignals &stopSignals)
{
    const CommonOptions &options = request.options;
    // A dry run opens nothing, so it needs no port.
    const auto station = stationFor(options, options.dryRun ? PortNeeded::No : PortNeeded::Yes);
    if (const auto *refusal = std::get_if<Refusal>(&station))
        return refuse(refusal->message);
    const QString port = options.dryRun ? QString() : std::get<Station>(station).port;
    std::optional<FollowerLock> lock;
    if (!options.dryRun) {
        lock.emplace(port);
        if (!lock->isHeld()) {
            printError(lock->error());
            return PortNotOpened;
        }
    }
    auto player = nowPlayingSourceFor(request.follow, qEnvironmentVariable("MPD_HOST"),
                                      qEnvironmentVariable("MPD_PORT"));
    if (const auto *refusal = std::get_if<Refusal>(&player))
        return refuse(refusal->message);
    // A reader of the log that goes away must not end the follower.
    std::signal(SIGPIPE, SIG_IGN);
    Follower follower({.device = port,
                       .follow = request.follow,
                       .textBytes = options.raw ? TextBytes::Utf8 : TextBytes::RdsCharset,
                       .waitWhileHeld = options.waitWhileHeld,
                       .standardTime = options.standardTime,
                       .dryRun = options.dryRun,
                       .verbose = options.verbose,
                       .nowPlaying = std::get<std::unique_ptr<NowPlayingSource>>(std::move(player))});
    ServiceNotifier serviceManager;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &follower, [&] {
        serviceManager.stopping();
        follower.stop();
    });
    QObject::connect(&follower, &Follower::finished, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!follower.start())
        return UsageOrRefused;
    serviceManager.ready();
    return application.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // Before any thread starts, so that no thread takes the signals.
    StopSignals stopSignals;
    const Invocation invocation = parseCommandLine(application.arguments().mid(1));
    if (std::holds_alternative<HelpRequest>(invocation)) {
        std::fputs(usageText, stdout);
        return Sent;
    }
    if (const auto *refusal = std::get_if<Refusal>(&invocation))
        return refuse(refusal->message);
    if (const auto *request = std::get_if<FollowRequest>(&invocation))
        return follow(*request, application, stopSignals);
    return sendOnce(std::get<SendRequest>(invocation), application, stopSignals);
}
