// koltar-monitor: reads RDS back from a receiver and sets it beside what was sent.

#include "koltar_version.h"
#include "link/on_air_file.h"
#include "link/send_runner.h"
#include "link/sent_record_file.h"
#include "platform/stop_signals.h"
#include "rds/block_sync.h"
#include "rds/hex_line.h"
#include "rds/signal/mpx_demodulator.h"
#include "settings/port_list.h"
#include "settings/station_settings.h"
#include "tools/koltar_monitor/group_line_input.h"
#include "tools/koltar_monitor/monitor.h"
#include "tools/koltar_monitor/monitor_command_line.h"
#include "tools/koltar_monitor/mpx_input.h"
#include "tools/koltar_monitor/repair_commands.h"
#include "tools/koltar_monitor/rtl_fm_receiver.h"
#include "tools/koltar_monitor/stream_source.h"
#include "platform/printable_bytes.h"
#include "platform/service_notifier.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace koltar;

namespace {

// The Monitoring Plugins' exit statuses for a check; a watching monitor exits 0 when asked to
// stop, 1 on a wrong command line or a source that cannot be read.
constexpr int WatchFailed = 1;
constexpr int Unknown = int(CheckStatus::Unknown);

void printError(const QString &message)
{
    std::fprintf(stderr, "koltar-monitor: %s\n", qPrintable(withControlsShown(message)));
}

// What it says while watching: one line with the time, as the follower logs.
void logLine(const QString &line)
{
    const QString stamp = QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                              .toString(Qt::ISODate);
    std::fprintf(stderr, "koltar-monitor: %s: %s\n", qPrintable(stamp), qPrintable(withControlsShown(line)));
    std::fflush(stderr);
}

QString portOf(const MonitorOptions &options)
{
    if (!options.port.isEmpty())
        return options.port;
    const SettingsLoad load = loadStationSettings(options.settingsPath);
    const QStringList ports = portsIn(load.settings.port);
    return ports.isEmpty() ? QString() : ports.constFirst();
}

// Every group decoded, as a hex line, to a file or standard output.
class GroupsOut
{
public:
    bool open(const QString &target)
    {
        if (target.isEmpty())
            return true;
        m_file = std::make_unique<QFile>();
        return target == QLatin1StringView("-") ? m_file->open(stdout, QIODevice::WriteOnly)
                                               : (m_file->setFileName(target), m_file->open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    void write(const rds::ReceivedGroup &group)
    {
        if (m_file) {
            m_file->write(rds::groupHexLine(group) + '\n');
            m_file->flush();
        }
    }

private:
    std::unique_ptr<QFile> m_file;
};

// The alarm's words for a program of the user's: no shell, the alarm in its environment.
void runAlarmProgram(const QString &program, const QString &port, const FieldCheck &field, const QString &alarm)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KOLTAR_ALARM"), alarm);
    environment.insert(QStringLiteral("KOLTAR_FIELD"), field.field);
    environment.insert(QStringLiteral("KOLTAR_SENT"), field.sent);
    environment.insert(QStringLiteral("KOLTAR_ON_AIR"), field.onAir);
    environment.insert(QStringLiteral("KOLTAR_PORT"), port);
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        logLine(QStringLiteral("cannot run %1").arg(program));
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
        printError(refusal->message);
        printError(QStringLiteral("koltar-monitor --help tells how"));
        return Unknown;
    }
    const MonitorOptions options = std::get<MonitorOptions>(invocation);
    const auto unknown = [&](const QString &why) {
        const CheckReport report = reportUnknown(why);
        if (options.check && options.json)
            std::fputs(QJsonDocument(report.json).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        else if (options.check)
            std::fputs(qPrintable(report.text), stdout);
        else
            printError(why);
        return options.check ? Unknown : WatchFailed;
    };

    const QString port = portOf(options);
    if (port.isEmpty())
        return unknown(QStringLiteral("no port: give --port PORT or set [Serial] Port in \"%1\"").arg(options.settingsPath));
    const QString recordPath = sentRecordPath(sentRecordFolder(), port);
    StopSignals stopSignals;
    SendRunner runner;
    // A repair that did not reach the encoder is said: the next try comes after five minutes.
    QObject::connect(&runner, &SendRunner::cycleFinished, [](SendRunner::CycleId, const SendCycleResult &result) {
        for (const QString &note : result.notes)
            logLine(note);
        if (result.failure)
            logLine(QStringLiteral("the repair did not reach the encoder: %1").arg(describePortFailure(result.failure->failure)));
    });
    Monitor monitor({.port = port,
                     .recordPath = recordPath,
                     .onAirPath = options.check ? QString() : onAirPath(recordPath),
                     .grace = options.grace,
                     .log = logLine,
                     .alarm = options.onAlarm.isEmpty() ? std::function<void(const FieldCheck &, const QString &)>()
                                                        : [&](const FieldCheck &field, const QString &alarm) {
                                                              runAlarmProgram(options.onAlarm, port, field, alarm);
                                                          },
                     .repair = !options.repair ? std::function<void(const QString &, const SentRecord &)>()
                                               : [&](const QString &field, const SentRecord &record) {
                                                     const auto commands = repairCommands(field, record);
                                                     if (!commands.empty())
                                                         runner.enqueue({port, commands, std::chrono::seconds(2)});
                                                 }});
    if (!monitor.hasRecord() && options.check)
        return unknown(monitor.recordProblem().isEmpty()
                           ? QStringLiteral("nothing was recorded as sent to %1 (%2)").arg(port, recordPath)
                           : monitor.recordProblem());
    GroupsOut groupsOut;
    if (!groupsOut.open(options.groupsOut))
        return unknown(QStringLiteral("cannot write \"%1\"").arg(options.groupsOut));

    const auto group = [&](const rds::ReceivedGroup &received) {
        groupsOut.write(received);
        monitor.receive(received);
    };
    rds::BlockSync sync(group);
    std::unique_ptr<rds::MpxDemodulator> demodulator;
    qint64 samplesRead = 0;
    const auto samples = [&](std::span<const std::int16_t> stretch) {
        samplesRead += qint64(stretch.size());
        demodulator->feed(stretch);
    };

    std::unique_ptr<MpxInput> mpxInput;
    std::unique_ptr<RtlFmReceiver> receiver;
    std::unique_ptr<GroupLineInput> lines;
    int exitStatus = 0;
    const QDateTime started = QDateTime::currentDateTime();
    // A recording is read to its end: what was on air before the last send may come first.
    bool recording = false;
    bool answered = false;
    const auto finishCheck = [&] {
        if (std::exchange(answered, true))
            return;
        const int seconds = recording && mpxInput ? int(double(samplesRead) / mpxInput->sampleRate())
                                                  : int(started.secsTo(QDateTime::currentDateTime()));
        const CheckReport report = monitor.report(seconds);
        if (options.json)
            std::fputs(QJsonDocument(report.json).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
        else
            std::fputs(qPrintable(report.text), stdout);
        exitStatus = int(report.status);
        QCoreApplication::quit();
    };
    const auto sourceEnded = [&](const QString &why, bool failed) {
        sync.flush();
        if (options.check) {
            finishCheck();
            return;
        }
        logLine(why);
        exitStatus = failed ? WatchFailed : 0;
        QCoreApplication::quit();
    };

    if (const auto *sdr = std::get_if<RtlSdrInput>(&options.input)) {
        receiver = std::make_unique<RtlFmReceiver>(sdr->setup, samples);
        demodulator = std::make_unique<rds::MpxDemodulator>([&](bool bit) { sync.push(bit); });
        QObject::connect(receiver.get(), &RtlFmReceiver::ended, sourceEnded);
        if (!receiver->start())
            return unknown(receiver->error());
    } else if (const auto *mpx = std::get_if<MpxFileInput>(&options.input)) {
        if (mpx->path == QLatin1StringView("-")) {
            recording = isRegularFile(STDIN_FILENO);
            mpxInput = std::make_unique<RawStreamInput>(standardInput(), QStringLiteral("standard input"), mpx->rawRate,
                                                        samples);
        } else if (namesStream(mpx->path)) {
            QString error;
            FileDescriptor stream = openStream(mpx->path, error);
            if (!stream)
                return unknown(error);
            mpxInput = std::make_unique<RawStreamInput>(std::move(stream), QStringLiteral("\"%1\"").arg(mpx->path),
                                                        mpx->rawRate, samples);
        } else {
            auto file = std::make_unique<SoundFileInput>(mpx->path, mpx->rawRate, samples);
            if (!file->error().isEmpty())
                return unknown(file->error());
            file->start();
            mpxInput = std::move(file);
            recording = true;
        }
        if (mpxInput->sampleRate() < rds::MinimumMpxRate)
            return unknown(QStringLiteral("a sample rate of %1 Hz is too low for the 57 kHz subcarrier: %2 Hz at least")
                               .arg(mpxInput->sampleRate())
                               .arg(rds::MinimumMpxRate));
        demodulator = std::make_unique<rds::MpxDemodulator>([&](bool bit) { sync.push(bit); }, mpxInput->sampleRate());
        QObject::connect(mpxInput.get(), &MpxInput::ended, sourceEnded);
    } else {
        const QString &source = std::get<GroupsInput>(options.input).source;
        recording = source == QLatin1StringView("-")
                        ? isRegularFile(STDIN_FILENO)
                        : !source.startsWith(QLatin1StringView("tcp://"), Qt::CaseInsensitive) && !namesStream(source);
        lines = std::make_unique<GroupLineInput>(source, group);
        QObject::connect(lines.get(), &GroupLineInput::note, logLine);
        QObject::connect(lines.get(), &GroupLineInput::ended, sourceEnded);
        if (!lines->start())
            return unknown(QStringLiteral("cannot read the groups of \"%1\"").arg(source));
    }

    // Every second: the record again (another program may have sent), and a look at the fields.
    QTimer second;
    QObject::connect(&second, &QTimer::timeout, [&] {
        monitor.reloadRecord();
        if (options.check) {
            if (!recording && monitor.answerReady())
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
    return exitStatus;
}
