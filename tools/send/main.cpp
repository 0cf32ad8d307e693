// koltar-send: the panel's commands from scripts and station automation, each
// in one send cycle, and a follow mode that keeps RT on the song playing.

#include "commands/model_limits.h"
#include "link/port_address.h"
#include "link/port_name.h"
#include "link/send_runner.h"
#include "platform/stop_signals.h"
#include "settings/port_list.h"
#include "settings/station_settings.h"
#include "tools/send/command_line.h"
#include "tools/send/command_plan.h"
#include "tools/follow/follower.h"
#include "tools/follow/follower_lock.h"
#include "tools/follow/now_playing_choice.h"
#include "tools/follow/minute_timer.h"
#include "tools/uecp/uecp_inputs.h"
#include "platform/timed_note.h"
#include "platform/timer_steady_clock.h"
#include "platform/printable_bytes.h"
#include "link/send_outcome.h"
#include "platform/service_notifier.h"
#include "tools/send/stored_traffic_programme.h"

#include "koltar_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace koltar;

namespace {

void printError(const QString &message)
{
    printErrorLine("koltar-send", message);
}

int refuse(const QString &message)
{
    printError(message);
    return UsageOrRefused;
}

// Each port has a thread of its own while it sends.
constexpr qsizetype MaxPorts = 16;

struct Station {
    QStringList ports;
    int modelIndex = -1;
    DeviceSettings device;
};

// A port given as a path relative to the working directory, made absolute; a bare name such
// as "ttyUSB0" stays, for the serial layer to find under /dev, and so does a remote port.
QString portFromCommandLine(const QString &port)
{
    if (!std::holds_alternative<LocalDevice>(portAddressOf(port)) || !port.contains(QLatin1Char('/')) ||
        QDir::isAbsolutePath(port))
        return port;
    return QDir::cleanPath(QDir::current().absoluteFilePath(port));
}

enum class PortNeeded { No, Yes };

// The model from the panel's settings file, and the ports from the command line or that file.
std::variant<Station, Refusal> stationFor(const CommonOptions &options, PortNeeded portNeeded)
{
    const SettingsLoad load = loadStationSettings(options.settingsPath);
    // A load that stopped later on (a stored tick that is no boolean) still read port and model.
    if (load.failure && load.keysRead < 2)
        return Refusal {QStringLiteral("settings file \"%1\": %2").arg(options.settingsPath, *load.failure)};
    Station station {portsIn(load.settings.port), modelIndexOf(load.settings.model),
                     loadDeviceSettings(options.settingsPath)};
    if (options.raw)
        station.device.textBytes = TextBytes::Utf8;
    if (options.rbds)
        station.device.programmeTypes = ProgrammeTypeNames::Rbds;
    if (!options.ports.isEmpty()) {
        station.ports.clear();
        for (const QString &port : options.ports)
            station.ports << portFromCommandLine(port);
    }
    station.ports.removeDuplicates();
    if (portNeeded == PortNeeded::No)
        return station;
    if (station.ports.isEmpty()) {
        return Refusal {QStringLiteral("no port: give --port PORT or set [Serial] Port in \"%1\"")
                            .arg(options.settingsPath)};
    }
    if (station.ports.size() > MaxPorts)
        return Refusal {QStringLiteral("%1 ports: at most %2 at once").arg(station.ports.size()).arg(MaxPorts)};
    for (const QString &port : station.ports) {
        if (const std::optional<QString> fault = portNameFault(port))
            return Refusal {QStringLiteral("port \"%1\" of \"%2\": %3").arg(port, options.settingsPath, *fault)};
        // A name that is no port at all is a mistake in the command, not a port that failed.
        const PortAddress address = portAddressOf(port);
        if (const auto *unusable = std::get_if<UnusablePortName>(&address))
            return Refusal {QStringLiteral("port \"%1\": %2").arg(withControlsShown(port), unusable->reason)};
    }
    // The same port twice, under any of its names, would only get the same bytes twice; named
    // well, as they are now, their canonical names can be looked for.
    QStringList canonical;
    QStringList once;
    for (const QString &port : std::as_const(station.ports)) {
        const QString name = canonicalPortName(port);
        if (!canonical.contains(name)) {
            canonical << name;
            once << port;
        }
    }
    station.ports = once;
    return station;
}

// One port's result, on lines of its own; with several ports a success has its line too.
void report(const QString &port, const SendCycleResult &result, const CommandPlan &plan, bool verbose,
            bool severalPorts)
{
    for (const QString &note : result.notes)
        printError(note);
    if (result.failure) {
        printError(failureLine(*result.failure));
    } else if (result.stopped) {
        return;
    } else if (verbose) {
        for (const TimedCommand &command : plan.commands) {
            std::printf("sent %s to %s\n", printableBytes(command.bytes).constData(),
                        qPrintable(withControlsShown(port)));
        }
    } else if (severalPorts) {
        std::printf("sent to %s\n", qPrintable(withControlsShown(port)));
    }
    std::fflush(stdout);
}

int sendOnce(const SendRequest &request, QCoreApplication &application, StopSignals &stopSignals)
{
    const CommonOptions &options = request.options;
    // A dry run opens no port, but reads the settings file as the real run does.
    const auto station = stationFor(options, options.dryRun ? PortNeeded::No : PortNeeded::Yes);
    if (const auto *refusal = std::get_if<Refusal>(&station))
        return refuse(refusal->message);
    const Station &chosen = std::get<Station>(station);
    const auto planned = planCommand(
        request.command, {chosen.modelIndex, chosen.device.textBytes, QDateTime::currentDateTime(),
                          options.standardTime, storedTrafficProgramme(options.settingsPath),
                          chosen.device.programmeTypes});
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
    const QStringList &ports = std::get<Station>(station).ports;
    // A runner a port: the cycles run at the same time, so that a dead site holds back no
    // other. A stop signal cuts them short, but each port is still closed and unlocked first.
    std::vector<std::unique_ptr<SendRunner>> runners;
    qsizetype running = ports.size();
    ExitStatus status = Sent;
    const auto ended = [&] {
        if (--running == 0)
            application.quit();
    };
    for (const QString &port : ports) {
        auto runner = std::make_unique<SendRunner>();
        QObject::connect(&stopSignals, &StopSignals::stopRequested, runner.get(), &SendRunner::stop);
        QObject::connect(runner.get(), &SendRunner::cycleFinished, &application,
                         [&, port](SendRunner::CycleId, const SendCycleResult &result) {
                             report(port, result, plan, options.verbose, ports.size() > 1);
                             status = std::max(status, exitStatusOf(result.failure));
                             ended();
                         });
        // A signal that came before the cycle started drops it: nothing was opened.
        QObject::connect(runner.get(), &SendRunner::cycleDropped, &application, ended);
        runner->enqueue({port, plan.commands, options.waitWhileHeld});
        runners.push_back(std::move(runner));
    }
    application.exec();
    if (stopSignals.received() != 0)
        return 128 + stopSignals.received();
    return status;
}

// The lock of every port, as a follower takes it: one program drives a port at a time.
std::variant<std::vector<std::unique_ptr<FollowerLock>>, QString> lockPorts(const QStringList &ports)
{
    std::vector<std::unique_ptr<FollowerLock>> locks;
    for (const QString &port : ports) {
        locks.push_back(std::make_unique<FollowerLock>(port));
        if (!locks.back()->isHeld())
            return locks.back()->error();
    }
    return locks;
}

int follow(const FollowRequest &request, QCoreApplication &application, StopSignals &stopSignals)
{
    const CommonOptions &options = request.options;
    // A dry run opens nothing, so it needs no port.
    const auto station = stationFor(options, options.dryRun ? PortNeeded::No : PortNeeded::Yes);
    if (const auto *refusal = std::get_if<Refusal>(&station))
        return refuse(refusal->message);
    const QStringList ports = options.dryRun ? QStringList {QString()} : std::get<Station>(station).ports;
    std::vector<std::unique_ptr<FollowerLock>> locks;
    std::vector<FollowerLock *> held;
    if (!options.dryRun) {
        auto locked = lockPorts(ports);
        if (const auto *error = std::get_if<QString>(&locked)) {
            printError(*error);
            return PortNotOpened;
        }
        locks = std::get<std::vector<std::unique_ptr<FollowerLock>>>(std::move(locked));
        for (const auto &lock : locks)
            held.push_back(lock.get());
    }
    auto player = nowPlayingSourceFor(request.follow, qEnvironmentVariable("MPD_HOST"),
                                      qEnvironmentVariable("MPD_PORT"));
    if (const auto *refusal = std::get_if<Refusal>(&player))
        return refuse(refusal->message);
    // A reader of the log that goes away must not end the follower.
    std::signal(SIGPIPE, SIG_IGN);
    Follower follower({.ports = ports,
                       .follow = request.follow,
                       .textBytes = std::get<Station>(station).device.textBytes,
                       .waitWhileHeld = options.waitWhileHeld,
                       .standardTime = options.standardTime,
                       .dryRun = options.dryRun,
                       .verbose = options.verbose,
                       .nowPlaying = std::get<std::unique_ptr<NowPlayingSource>>(std::move(player)),
                       .locks = held});
    QObject::connect(&follower, &Follower::finished, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    ServiceNotifier serviceManager;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &application, [&] {
        serviceManager.stopping();
        follower.stop();
    });
    if (!follower.start())
        return UsageOrRefused;
    serviceManager.ready();
    return application.exec();
}

int uecpGateway(const UecpRequest &request, QCoreApplication &application, StopSignals &stopSignals)
{
    const CommonOptions &options = request.options;
    const auto station = stationFor(options, options.dryRun ? PortNeeded::No : PortNeeded::Yes);
    if (const auto *refusal = std::get_if<Refusal>(&station))
        return refuse(refusal->message);
    const Station &chosen = std::get<Station>(station);
    // A dry run with no port still shows what the frames become.
    const QStringList ports = chosen.ports.isEmpty() && options.dryRun ? QStringList {QString()} : chosen.ports;
    std::vector<std::unique_ptr<FollowerLock>> locks;
    if (!options.dryRun) {
        auto locked = lockPorts(ports);
        if (const auto *error = std::get_if<QString>(&locked)) {
            printError(*error);
            return PortNotOpened;
        }
        locks = std::get<std::vector<std::unique_ptr<FollowerLock>>>(std::move(locked));
    }
    std::signal(SIGPIPE, SIG_IGN);
    const auto log = [](const QByteArray &line) {
        std::printf("%s %s\n", logTime(QDateTime::currentDateTime()).constData(), line.constData());
        std::fflush(stdout);
    };
    // A dry run prints the commands alone, one a line.
    const auto print = [](const QByteArray &line) {
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    };
    const auto note = [](const QString &line) { printTimedNote("koltar-send", QDateTime::currentDateTime(), line); };
    UecpGatewaySetup setup;
    setup.modelIndex = chosen.modelIndex;
    setup.standardTime = options.standardTime;
    setup.note = note;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        std::optional<UecpAddress> address;
        for (const UecpPortAddress &given : request.uecp.addresses) {
            if (portFromCommandLine(given.port) == ports[i])
                address = given.address;
        }
        UecpPortSetup port;
        port.device = ports[i];
        port.address = address;
        port.waitWhileHeld = options.waitWhileHeld;
        port.standardTime = options.standardTime;
        port.dryRun = options.dryRun;
        port.verbose = options.verbose;
        port.portInLog = ports.size() > 1;
        port.lock = options.dryRun ? nullptr : locks[std::size_t(i)].get();
        port.log = options.dryRun ? std::function<void(const QByteArray &)>(print) : log;
        port.note = note;
        port.clock = std::make_unique<TimerSteadyClock>();
        setup.ports.push_back(std::move(port));
    }
    UecpGateway gateway(std::move(setup));
    UecpInputs inputs(request.uecp, gateway, note);
    if (!inputs.start())
        return PortNotOpened;
    MinuteTimer minutes;
    QObject::connect(&minutes, &MinuteSource::newMinute, &gateway, &UecpGateway::minuteBegan);
    ServiceNotifier serviceManager;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &application, [&] {
        serviceManager.stopping();
        inputs.stop();
        QObject::connect(&gateway, &UecpGateway::idle, &application, &QCoreApplication::quit, Qt::QueuedConnection);
        gateway.stop();
    });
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
    if (std::holds_alternative<VersionRequest>(invocation)) {
        std::puts("koltar-send " KOLTAR_VERSION);
        return Sent;
    }
    if (const auto *refusal = std::get_if<Refusal>(&invocation))
        return refuse(refusal->message);
    if (const auto *request = std::get_if<FollowRequest>(&invocation))
        return follow(*request, application, stopSignals);
    if (const auto *request = std::get_if<UecpRequest>(&invocation))
        return uecpGateway(*request, application, stopSignals);
    return sendOnce(std::get<SendRequest>(invocation), application, stopSignals);
}
