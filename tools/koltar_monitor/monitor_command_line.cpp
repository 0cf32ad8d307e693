#include "tools/koltar_monitor/monitor_command_line.h"

#include "rds/signal/mpx_format.h"

#include <QRegularExpression>
#include <QUrl>
#include <cmath>

namespace koltar {

const char monitorUsageText[] =
    "Usage: koltar-monitor SOURCE [--port PORT] [--check [--timeout SECONDS] [--json]]\n"
    "                      [--grace SECONDS] [--on-alarm PROGRAM] [--repair] [--groups-out FILE|-] [--rbds]\n"
    "                      [--rds-lost-after SECONDS]\n"
    "Reads RDS back from a receiver and compares it with what was sent to the encoder on PORT;\n"
    "with no port and no record, decodes and shows what is on air.\n"
    "\n"
    "SOURCE is one of:\n"
    "  --rtl-sdr FREQ [--device N] [--gain G] [--ppm P]   an RTL-SDR dongle through rtl_fm\n"
    "  --rtl-tcp HOST:PORT --frequency FREQ [--gain G] [--ppm P]   a dongle served by rtl_tcp;\n"
    "                              FREQ in MHz (98.5) or Hz (98500000); G in dB\n"
    "  --mpx FILE|- [--rate HZ]    an MPX signal: WAV, FLAC, or raw signed 16-bit (171000 Hz)\n"
    "  --groups FILE|-|tcp://HOST:PORT   hex groups, one \"PPPP BBBB CCCC DDDD\" a line\n"
    "  A server that closes (rtl_tcp, tcp://) is connected to again, at most a minute apart.\n"
    "\n"
    "  --port PORT        the encoder's port, as koltar-send names it (default: koltar.ini's)\n"
    "  --settings FILE    the settings file (default: koltar.ini)\n"
    "  --check            read until every field was seen or the time is up, then answer as a\n"
    "                     monitoring plugin: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN\n"
    "  --timeout SECONDS  how long --check reads (default 30)\n"
    "  --json             --check's answer as one JSON object\n"
    "  --grace SECONDS    how long a field may differ before the alarm (default: its own)\n"
    "  --on-alarm PROGRAM run PROGRAM (no shell) at each alarm, the alarm in its environment\n"
    "  --repair           send a field again that still differs after its grace\n"
    "  --groups-out FILE|-  write every group decoded as a hex line\n"
    "  --rds-lost-after SECONDS  no good group for this long is RDS lost, watching and at the\n"
    "                     end of a check (default 10, at most 3600)\n"
    "  --rbds             programme types by their North American (RBDS) names\n"
    "                     ([Device] ProgrammeTypes=RBDS of the settings file too)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 OK, or watching ended; 1 WARNING, or watching ended as its source\n"
    "failed; 2 CRITICAL; 3 UNKNOWN (nothing recorded to compare) or it could not start: a\n"
    "wrong command line, a source or a --groups-out file it cannot open.\n";

namespace {

MonitorRefusal refused(const QString &message)
{
    return {message};
}

const QStringList &flagOptions()
{
    static const QStringList flags {QStringLiteral("--check"), QStringLiteral("--json"), QStringLiteral("--repair"),
                                    QStringLiteral("--rbds")};
    return flags;
}

const QStringList &valueOptions()
{
    static const QStringList options {
        QStringLiteral("--rtl-sdr"),  QStringLiteral("--rtl-tcp"),    QStringLiteral("--frequency"),
        QStringLiteral("--mpx"),      QStringLiteral("--groups"),     QStringLiteral("--device"),
        QStringLiteral("--gain"),     QStringLiteral("--ppm"),        QStringLiteral("--rate"),
        QStringLiteral("--port"),     QStringLiteral("--settings"),   QStringLiteral("--groups-out"),
        QStringLiteral("--on-alarm"), QStringLiteral("--timeout"),    QStringLiteral("--grace"),
        QStringLiteral("--rds-lost-after")};
    return options;
}

// --check and --json wherever they stand as options, not as another option's value.
MonitorRefusal withAnswerAsked(MonitorRefusal refusal, const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1StringView("--check"))
            refusal.check = true;
        else if (arguments[i] == QLatin1StringView("--json"))
            refusal.json = true;
        else if (valueOptions().contains(arguments[i]))
            ++i;
    }
    return refusal;
}

std::optional<std::chrono::seconds> seconds(const QString &text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return std::chrono::seconds(value);
}

// "98.5" in MHz, "98500000" in Hz, or with rtl_fm's suffixes: "98.5M"; what a dongle tunes.
std::optional<std::uint32_t> frequency(const QString &text)
{
    static const QRegularExpression spelled(QStringLiteral("^([0-9]+(\\.[0-9]+)?)([kKmMgG]?)$"));
    const QRegularExpressionMatch match = spelled.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double number = match.captured(1).toDouble();
    const QString suffix = match.captured(3).toLower();
    const double hertz = number * (suffix == QLatin1StringView("k")   ? 1e3
                                   : suffix == QLatin1StringView("m") ? 1e6
                                   : suffix == QLatin1StringView("g") ? 1e9
                                   : number < 1000                    ? 1e6
                                                                      : 1.0);
    if (hertz < 24e6 || hertz > 1766e6)
        return std::nullopt;
    return std::uint32_t(std::llround(hertz));
}

// rtl_fm's spelling of the gain (dB) and the correction, read into the dongle's own commands.
std::optional<MonitorRefusal> takeRtlTcpOptions(RtlTcpSetup &setup, std::optional<std::uint32_t> tuned, const RtlFmSetup &rtl)
{
    if (!tuned)
        return refused(QStringLiteral("--rtl-tcp needs --frequency FREQ"));
    setup.frequency = *tuned;
    if (!rtl.device.isEmpty())
        return refused(QStringLiteral("--device belongs to --rtl-sdr: rtl_tcp serves the dongle it was started on"));
    if (!rtl.gain.isEmpty()) {
        bool ok = false;
        const double decibels = rtl.gain.toDouble(&ok);
        if (!ok || !(decibels >= 0 && decibels <= 60))
            return refused(QStringLiteral("--gain: \"%1\" is no gain from 0 to 60 dB").arg(rtl.gain));
        setup.gainTenths = int(std::lround(decibels * 10));
    }
    if (!rtl.ppm.isEmpty()) {
        bool ok = false;
        const int ppm = rtl.ppm.toInt(&ok);
        if (!ok || ppm < -1000 || ppm > 1000)
            return refused(QStringLiteral("--ppm: \"%1\" is no correction from -1000 to 1000 ppm").arg(rtl.ppm));
        setup.ppm = ppm;
    }
    return std::nullopt;
}

std::optional<RtlTcpSetup> rtlTcpAddress(const QString &text)
{
    const QUrl url(QStringLiteral("tcp://") + text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0 || !url.path().isEmpty() || !url.userInfo().isEmpty() ||
        url.hasQuery() || url.hasFragment())
        return std::nullopt;
    RtlTcpSetup setup;
    setup.host = url.host();
    setup.port = quint16(url.port());
    return setup;
}

MonitorInvocation parseOptions(const QStringList &arguments)
{
    MonitorOptions options;
    std::optional<RdsInput> input;
    RtlFmSetup rtl;
    std::optional<std::uint32_t> tuned;
    std::optional<double> rate;
    bool rtlOptions = false;
    bool timeoutGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        if (option == QLatin1StringView("--help"))
            return MonitorHelp {};
        if (option == QLatin1StringView("--version"))
            return MonitorVersion {};
        if (flagOptions().contains(option)) {
            (option == QLatin1StringView("--check")  ? options.check
             : option == QLatin1StringView("--json") ? options.json
             : option == QLatin1StringView("--rbds") ? options.rbds
                                                     : options.repair) = true;
            continue;
        }
        if (!option.startsWith(QLatin1StringView("--")))
            return refused(QStringLiteral("unexpected \"%1\"").arg(option));
        if (!valueOptions().contains(option))
            return refused(QStringLiteral("unknown option %1").arg(option));
        if (i + 1 >= arguments.size())
            return refused(QStringLiteral("%1 needs a value").arg(option));
        const QString value = arguments[++i];
        const auto source = [&](RdsInput chosen) -> std::optional<MonitorRefusal> {
            if (input)
                return refused(QStringLiteral("one source at a time: --rtl-sdr, --rtl-tcp, --mpx or --groups"));
            input = std::move(chosen);
            return std::nullopt;
        };
        std::optional<MonitorRefusal> refusal;
        if (option == QLatin1StringView("--rtl-sdr")) {
            static const QRegularExpression frequency(QStringLiteral("^[0-9]+(\\.[0-9]+)?[kKmMgG]?$"));
            if (!frequency.match(value).hasMatch())
                return refused(QStringLiteral("--rtl-sdr: \"%1\" is no frequency (98.5M, 98500000)").arg(value));
            rtl.frequency = value;
            refusal = source(RtlSdrInput {});
        } else if (option == QLatin1StringView("--rtl-tcp")) {
            const std::optional<RtlTcpSetup> server = rtlTcpAddress(value);
            if (!server)
                return refused(QStringLiteral("--rtl-tcp: \"%1\" is no HOST:PORT").arg(value));
            refusal = source(RtlTcpInput {*server});
        } else if (option == QLatin1StringView("--frequency")) {
            tuned = frequency(value);
            if (!tuned)
                return refused(
                    QStringLiteral("--frequency: \"%1\" is no frequency from 24 to 1766 MHz (98.5, 98500000)").arg(value));
        } else if (option == QLatin1StringView("--mpx")) {
            refusal = source(MpxFileInput {value});
        } else if (option == QLatin1StringView("--groups")) {
            refusal = source(GroupsInput {value});
        } else if (option == QLatin1StringView("--device") || option == QLatin1StringView("--gain") ||
                   option == QLatin1StringView("--ppm")) {
            static const QRegularExpression plain(QStringLiteral("^[-+]?[0-9A-Za-z.]{1,32}$"));
            if (!plain.match(value).hasMatch())
                return refused(QStringLiteral("%1: \"%2\" is not a value rtl_fm reads").arg(option, value));
            (option == QLatin1StringView("--device") ? rtl.device
             : option == QLatin1StringView("--gain") ? rtl.gain
                                                      : rtl.ppm) = value;
            rtlOptions = true;
        } else if (option == QLatin1StringView("--rate")) {
            bool ok = false;
            rate = value.toDouble(&ok);
            if (!ok || !rds::isUsableMpxRate(*rate))
                return refused(QStringLiteral("--rate: \"%1\" is not a rate from %2 to %3 Hz")
                                   .arg(value)
                                   .arg(rds::MinimumMpxRate)
                                   .arg(qint64(rds::MaximumMpxRate)));
        } else if (option == QLatin1StringView("--port")) {
            options.port = value;
        } else if (option == QLatin1StringView("--settings")) {
            options.settingsPath = value;
        } else if (option == QLatin1StringView("--groups-out")) {
            options.groupsOut = value;
        } else if (option == QLatin1StringView("--on-alarm")) {
            options.onAlarm = value;
        } else if (option == QLatin1StringView("--timeout") || option == QLatin1StringView("--grace")) {
            const auto parsed = seconds(value, 1, 86400);
            if (!parsed)
                return refused(QStringLiteral("%1: \"%2\" is not a number of seconds from 1 to 86400").arg(option, value));
            if (option == QLatin1StringView("--timeout")) {
                options.timeout = *parsed;
                timeoutGiven = true;
            }
            else {
                options.grace = *parsed;
            }
        } else if (option == QLatin1StringView("--rds-lost-after")) {
            // Past an hour a station would learn of its silence from its listeners first.
            const auto parsed = seconds(value, 1, 3600);
            if (!parsed)
                return refused(QStringLiteral("--rds-lost-after: \"%1\" is not a number of seconds from 1 to 3600").arg(value));
            options.rdsLostAfter = *parsed;
        }
        if (refusal)
            return *refusal;
    }
    if (!input)
        return refused(
            QStringLiteral("a source is needed: --rtl-sdr FREQ, --rtl-tcp HOST:PORT, --mpx FILE or --groups FILE"));
    if (auto *sdr = std::get_if<RtlSdrInput>(&*input))
        sdr->setup = rtl;
    else if (auto *served = std::get_if<RtlTcpInput>(&*input)) {
        if (const auto refusal = takeRtlTcpOptions(served->setup, tuned, rtl))
            return *refusal;
    } else if (rtlOptions)
        return refused(QStringLiteral("--device, --gain and --ppm belong to --rtl-sdr (--gain and --ppm to --rtl-tcp too)"));
    if (tuned && !std::holds_alternative<RtlTcpInput>(*input))
        return refused(QStringLiteral("--frequency belongs to --rtl-tcp: --rtl-sdr takes its own"));
    if (auto *mpx = std::get_if<MpxFileInput>(&*input))
        mpx->rawRate = rate.value_or(rds::DefaultMpxRate);
    else if (rate)
        return refused(QStringLiteral("--rate belongs to --mpx"));
    if (!options.check && (options.json || timeoutGiven))
        return refused(QStringLiteral("--timeout and --json belong to --check"));
    if (options.check && options.groupsOut == QLatin1StringView("-"))
        return refused(QStringLiteral("--check answers on standard output: --groups-out needs a file there"));
    if (options.check && (options.repair || !options.onAlarm.isEmpty()))
        return refused(QStringLiteral("--repair and --on-alarm belong to watching, not to --check"));
    options.input = *input;
    return options;
}

} // namespace

MonitorInvocation parseMonitorCommandLine(const QStringList &arguments)
{
    MonitorInvocation invocation = parseOptions(arguments);
    if (const auto *refusal = std::get_if<MonitorRefusal>(&invocation))
        return withAnswerAsked(*refusal, arguments);
    return invocation;
}

} // namespace koltar
