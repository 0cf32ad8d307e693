// koltar-send: the panel's commands from scripts and station automation, each
// in one send cycle, and a follow mode that keeps RT on the song playing.

#include "commands/model_limits.h"
#include "link/send_runner.h"
#include "platform/stop_signals.h"
#include "settings/port_list.h"
#include "settings/station_settings.h"
#include "tools/koltar_send/command_line.h"
#include "tools/koltar_send/command_plan.h"
#include "tools/koltar_send/follower.h"
#include "tools/koltar_send/printable_bytes.h"
#include "tools/koltar_send/send_outcome.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

using namespace koltar;

namespace {

int refuse(const QString &message)
{
    std::fprintf(stderr, "koltar-send: %s\n", qPrintable(message));
    return UsageOrRefused;
}

// Each port has a thread of its own while it sends.
constexpr qsizetype MaxPorts = 16;

struct Station {
    QStringList ports;
    int modelIndex = -1;
};

// The ports and model from the command line and the panel's settings file.
std::variant<Station, Refusal> stationFor(const CommonOptions &options)
{
    const SettingsLoad load = loadStationSettings(options.settingsPath);
    // A load that stopped later on (a stored tick that is no boolean) still read port and model.
    if (load.failure && load.keysRead < 2)
        return Refusal {QStringLiteral("settings file \"%1\": %2").arg(options.settingsPath, *load.failure)};
    Station station {options.ports.isEmpty() ? portsIn(load.settings.port) : options.ports,
                     modelIndexOf(load.settings.model)};
    // The same port twice would only get the same bytes twice.
    station.ports.removeDuplicates();
    if (station.ports.isEmpty()) {
        return Refusal {QStringLiteral("no port: give --port PORT or set [Serial] Port in \"%1\"")
                            .arg(options.settingsPath)};
    }
    if (station.ports.size() > MaxPorts)
        return Refusal {QStringLiteral("%1 ports: at most %2 at once").arg(station.ports.size()).arg(MaxPorts)};
    return station;
}

// One port's result, on lines of its own; with several ports a success has its line too.
void report(const QString &port, const SendCycleResult &result, const CommandPlan &plan, bool verbose,
            bool severalPorts)
{
    for (const QString &note : result.notes)
        std::fprintf(stderr, "koltar-send: %s\n", qPrintable(note));
    if (result.failure) {
        std::fprintf(stderr, "koltar-send: %s\n", qPrintable(failureLine(*result.failure)));
    } else if (result.stopped) {
        return;
    } else if (verbose) {
        for (const TimedCommand &command : plan.commands)
            std::printf("sent %s to %s\n", printableBytes(command.bytes).constData(), qPrintable(port));
    } else if (severalPorts) {
        std::printf("sent to %s\n", qPrintable(port));
    }
    std::fflush(stdout);
}

int sendOnce(const SendRequest &request, QCoreApplication &application, StopSignals &stopSignals)
{
    const CommonOptions &options = request.options;
    const auto station = stationFor(options);
    if (const auto *refusal = std::get_if<Refusal>(&station); refusal && !options.dryRun)
        return refuse(refusal->message);
    const int modelIndex =
        std::holds_alternative<Station>(station) ? std::get<Station>(station).modelIndex : -1;
    const auto planned =
        planCommand(request.command, modelIndex,
                    options.raw ? TextBytes::Utf8 : TextBytes::RdsCharset, QDateTime::currentDateTime());
    if (const auto *refusal = std::get_if<Refusal>(&planned))
        return refuse(refusal->message);
    const CommandPlan &plan = std::get<CommandPlan>(planned);
    for (const RdsReplacement &replacement : plan.replacements)
        std::fprintf(stderr, "koltar-send: %s\n", qPrintable(replacementLine(replacement)));

    if (options.dryRun) {
        for (const TimedCommand &command : plan.commands)
            std::printf("%s\n", printableBytes(command.bytes).constData());
        return Sent;
    }
    const QStringList &ports = std::get<Station>(station).ports;
    // A runner a port: the cycles run at the same time, so that a dead site holds back no
    // other. A stop signal cuts them short, but each port is still closed and unlocked first.
    std::vector<std::unique_ptr<SendRunner>> runners;
    qsizetype running = ports.size();
    ExitStatus status = Sent;
    for (const QString &port : ports) {
        auto runner = std::make_unique<SendRunner>();
        QObject::connect(&stopSignals, &StopSignals::stopRequested, runner.get(), &SendRunner::stop);
        QObject::connect(runner.get(), &SendRunner::cycleFinished, &application,
                         [&, port](SendRunner::CycleId, const SendCycleResult &result) {
                             report(port, result, plan, options.verbose, ports.size() > 1);
                             status = std::max(status, exitStatusOf(result.failure));
                             if (--running == 0)
                                 application.quit();
                         });
        runner->enqueue({port, plan.commands, options.waitWhileHeld});
        runners.push_back(std::move(runner));
    }
    application.exec();
    if (stopSignals.received() != 0)
        return 128 + stopSignals.received();
    return status;
}

int follow(const FollowRequest &request, QCoreApplication &application, StopSignals &stopSignals)
{
    const auto station = stationFor(request.options);
    if (const auto *refusal = std::get_if<Refusal>(&station))
        return refuse(refusal->message);
    // A reader of the log that goes away must not end the follower.
    std::signal(SIGPIPE, SIG_IGN);
    Follower follower({std::get<Station>(station).ports.front(), request.follow,
                       request.options.raw ? TextBytes::Utf8 : TextBytes::RdsCharset,
                       request.options.waitWhileHeld});
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &follower, &Follower::stop);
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
