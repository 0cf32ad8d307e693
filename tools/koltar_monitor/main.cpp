// koltar-monitor: reads RDS back from a receiver and sets it beside what was sent.

#include "koltar_version.h"
#include "link/on_air_file.h"
#include "link/send_runner.h"
#include "link/sent_record_file.h"
#include "platform/failure_note.h"
#include "platform/printable_bytes.h"
#include "platform/service_notifier.h"
#include "platform/stop_signals.h"
#include "platform/timer_steady_clock.h"
#include "platform/timed_note.h"
#include "settings/port_list.h"
#include "settings/station_settings.h"
#include "tools/koltar_monitor/alarm_program.h"
#include "tools/koltar_monitor/groups_out.h"
#include "tools/koltar_monitor/monitor.h"
#include "tools/koltar_monitor/monitor_command_line.h"
#include "tools/koltar_monitor/rds_source.h"
#include "tools/koltar_monitor/repair_commands.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>
#include <csignal>
#include <cstdio>

using namespace koltar;

namespace {

// The Monitoring Plugins' exit statuses for a check; a watching monitor exits 0 when asked to
// stop or at its source's end, 1 when its source failed, 3 when it could not start.
constexpr int WatchFailed = 1;
constexpr int Unknown = int(CheckStatus::Unknown);

void printError(const QString &message)
{
    printErrorLine("koltar-monitor", message);
}

// What it says while watching: one line with the time, as the follower logs.
void logLine(const QString &line)
{
    printTimedNote("koltar-monitor", QDateTime::currentDateTime(), line);
}

// What could not be checked: a monitoring plugin says why on standard output, as its status;
// watching says it as an error.
int answerUnknown(bool check, bool json, const QString &why)
{
    // One line whatever a peer's words hold.
    const CheckReport report = reportUnknown(withControlsShown(why));
    if (check && json)
        std::fputs(QJsonDocument(report.json).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
    else if (check)
        std::fputs(qPrintable(report.text), stdout);
    else
        printError(why);
    return Unknown;
}

QString portOf(const MonitorOptions &options, const StationSettings &settings)
{
    if (!options.port.isEmpty())
        return options.port;
    const QStringList ports = portsIn(settings.port);
    return ports.isEmpty() ? QString() : ports.constFirst();
}

} // namespace

int main(int argc, char *argv[])
{
    StopSignals::blockInThisThread();
    QCoreApplication application(argc, argv);
    const MonitorInvocation invocation = parseMonitorCommandLine(application.arguments().mid(1));
    if (std::holds_alternative<MonitorHelp>(invocation)) {
        std::fputs(monitorUsageText, stdout);
        return 0;
    }
    if (std::holds_alternative<MonitorVersion>(invocation)) {
        std::printf("koltar-monitor %s\n", KOLTAR_VERSION);
        return 0;
    }
    if (const auto *refusal = std::get_if<MonitorRefusal>(&invocation)) {
        if (refusal->check)
            answerUnknown(true, refusal->json, refusal->message);
        printError(refusal->message);
        printError(QStringLiteral("koltar-monitor --help tells how"));
        return Unknown;
    }
    const MonitorOptions options = std::get<MonitorOptions>(invocation);
    const auto unknown = [&](const QString &why) { return answerUnknown(options.check, options.json, why); };

    // A settings file that is missing is the defaults; one that cannot be read is said.
    const SettingsLoad settings = loadStationSettings(options.settingsPath);
    if (settings.failure)
        printError(*settings.failure);
    // No port: a decoder, showing what is on air with nothing to compare.
    const QString port = portOf(options, settings.settings);
    const SentRecordPlace record = port.isEmpty() ? SentRecordPlace() : sentRecordPlace(sentRecordFolder(), port);
    StopSignals stopSignals;
    SendRunner runner;
    // A repair that did not reach the encoder is said: the next try comes after five minutes.
    QObject::connect(&runner, &SendRunner::cycleFinished, [](SendRunner::CycleId, const SendCycleResult &result) {
        for (const QString &note : result.notes)
            logLine(note);
        if (result.failure)
            logLine(QStringLiteral("the repair did not reach the encoder: %1").arg(describePortFailure(result.failure->failure)));
    });
    FailureNote alarmProgramFailure;
    TimerSteadyClock steadyClock;
    Monitor monitor({.port = port,
                     .record = record,
                     .onAirPath = options.check || record.path.isEmpty() ? QString() : onAirPath(record.path),
                     .grace = options.grace,
                     .rdsLostAfter = options.rdsLostAfter,
                     .programmeTypes = options.rbds ? ProgrammeTypeNames::Rbds : loadDeviceSettings(options.settingsPath).programmeTypes,
                     .steadyClock = &steadyClock,
                     .log = logLine,
                     .alarm = options.onAlarm.isEmpty() ? std::function<void(const AlarmEvent &)>()
                                                        : [&](const AlarmEvent &event) {
                                                              if (startAlarmProgram(options.onAlarm, port, event))
                                                                  alarmProgramFailure.worked();
                                                              else if (const auto note = alarmProgramFailure.failed(
                                                                           QStringLiteral("cannot run %1").arg(options.onAlarm)))
                                                                  logLine(*note);
                                                          },
                     .repair = !options.repair ? std::function<void(const QString &, const SentRecord &)>()
                                               : [&](const QString &field, const SentRecord &record) {
                                                     const auto commands = repairCommands(field, record);
                                                     if (!commands.empty())
                                                         runner.enqueue({port, commands, std::chrono::seconds(2)});
                                                 }});
    GroupsOut groupsOut(logLine);
    if (const std::optional<QString> problem = groupsOut.open(options.groupsOut))
        return unknown(*problem);

    // Where in a recording the last good group came, or when of a live source, to judge the
    // check on its end: a receiver far away that is lost is RDS lost.
    const RdsSource *reading = nullptr;
    int lastRdsSecond = 0;
    std::optional<SteadyClock::Time> lastRdsAt;
    RdsSource source([&](const rds::ReceivedGroup &received) {
        groupsOut.write(received);
        monitor.receive(received);
        if (Monitor::carriesRds(received)) {
            lastRdsSecond = reading->secondsOfSignal().value_or(0);
            lastRdsAt = steadyClock.now();
        }
    });
    reading = &source;
    int exitStatus = 0;
    const SteadyClock::Time started = steadyClock.now();
    bool answered = false;
    const auto finishCheck = [&] {
        if (std::exchange(answered, true))
            return;
        // A receiver far away that never answered heard nothing: no verdict on the station.
        if (const std::optional<QString> why = source.neverReached()) {
            exitStatus = unknown(QStringLiteral("no receiver: %1").arg(*why));
            QCoreApplication::quit();
            return;
        }
        const std::optional<int> recorded = source.secondsOfSignal();
        const int seconds = recorded.value_or(
            int(std::chrono::duration_cast<std::chrono::seconds>(steadyClock.now() - started).count()));
        const int withoutRds = recorded    ? *recorded - lastRdsSecond
                               : lastRdsAt ? int(std::chrono::duration_cast<std::chrono::seconds>(steadyClock.now() - *lastRdsAt).count())
                                           : 0;
        const CheckReport report = monitor.report(seconds, withoutRds);
        if (options.json)
            std::fputs(QJsonDocument(report.json).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        else
            std::fputs(qPrintable(report.text), stdout);
        exitStatus = int(report.status);
        QCoreApplication::quit();
    };
    QObject::connect(&source, &RdsSource::note, logLine);
    QObject::connect(&source, &RdsSource::ended, [&](const QString &ended, bool failed) {
        // rtl_fm that ends before any signal found no dongle it could use: nothing was checked.
        const bool noReceiver = failed && std::holds_alternative<RtlSdrInput>(options.input) && !source.gaveSamples();
        const QString why = noReceiver ? QStringLiteral("no receiver: %1").arg(ended) : ended;
        if (options.check && noReceiver && !std::exchange(answered, true)) {
            exitStatus = unknown(why);
            QCoreApplication::quit();
            return;
        }
        if (options.check) {
            finishCheck();
            return;
        }
        // A last look: a recording may end before the first second's.
        monitor.tick();
        logLine(why);
        exitStatus = failed ? WatchFailed : 0;
        QCoreApplication::quit();
    });
    QObject::connect(&source, &RdsSource::refused, [&](const QString &why) {
        if (std::exchange(answered, true))
            return;
        exitStatus = unknown(why);
        QCoreApplication::quit();
    });
    if (const std::optional<QString> problem = source.start(options.input))
        return unknown(*problem);
    if (!options.check)
        logLine(port.isEmpty() ? QStringLiteral("started: decoding, no port named")
                               : QStringLiteral("started: watching what is on air for %1").arg(port));

    // Every second: the record again (another program may have sent), and a look at the fields.
    QTimer second;
    QObject::connect(&second, &QTimer::timeout, [&] {
        monitor.reloadRecord();
        if (options.check) {
            if (!source.isRecording() && monitor.answerReady())
                finishCheck();
            return;
        }
        monitor.tick();
    });
    second.start(options.check ? 200 : 1000);
    QTimer deadline;
    if (options.check) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, finishCheck);
        deadline.start(std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout));
    }
    ServiceNotifier serviceManager;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, [&](int) {
        serviceManager.stopping();
        if (options.check)
            finishCheck();
        else
            QCoreApplication::quit();
    });
    serviceManager.ready();
    application.exec();
    runner.stop();
    if (!options.check)
        logLine(QStringLiteral("stopped"));
    return exitStatus;
}
