// koltar-monitor's command line: what it takes, and what it refuses before reading anything.

#include "tools/koltar_monitor/monitor_command_line.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

QStringList words(const char *line)
{
    return QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts);
}

TEST(MonitorCommandLine, TakesEachSourceWithItsOptions)
{
    const auto sdr = std::get<MonitorOptions>(
        parseMonitorCommandLine(words("--rtl-sdr 98.5M --device 1 --gain 42.1 --ppm -3 --port /dev/ttyUSB0")));
    const RtlFmSetup &setup = std::get<RtlSdrInput>(sdr.input).setup;
    EXPECT_EQ(setup.frequency, "98.5M");
    EXPECT_EQ(setup.device, "1");
    EXPECT_EQ(setup.gain, "42.1");
    EXPECT_EQ(setup.ppm, "-3");
    EXPECT_EQ(sdr.port, "/dev/ttyUSB0");
    EXPECT_EQ(rtlFmArguments(setup), words("-M fm -l 0 -A std -s 171k -F 9 -f 98.5M -d 1 -g 42.1 -p -3"));

    struct Served {
        const char *line;
        QString host;
        quint16 port;
        std::uint32_t frequency;
        std::optional<int> gainTenths;
        std::optional<int> ppm;
    };
    for (const Served &served : {Served {"--rtl-tcp receiver.example:1234 --frequency 98.5 --gain 49.6 --ppm -12",
                                         "receiver.example", 1234, 98500000, 496, -12},
                                 Served {"--frequency 87600000 --rtl-tcp [::1]:7", "::1", 7, 87600000, {}, {}},
                                 Served {"--rtl-tcp 10.0.0.2:1234 --frequency 101.1M", "10.0.0.2", 1234, 101100000, {}, {}},
                                 Served {"--rtl-tcp h:1 --frequency 1766M", "h", 1, 1766000000, {}, {}}}) {
        SCOPED_TRACE(served.line);
        const auto options = std::get<MonitorOptions>(parseMonitorCommandLine(words(served.line)));
        const RtlTcpSetup &setup = std::get<RtlTcpInput>(options.input).setup;
        EXPECT_EQ(setup.host, served.host);
        EXPECT_EQ(setup.port, served.port);
        EXPECT_EQ(setup.frequency, served.frequency);
        EXPECT_EQ(setup.gainTenths, served.gainTenths);
        EXPECT_EQ(setup.ppm, served.ppm);
    }

    const auto mpx = std::get<MonitorOptions>(parseMonitorCommandLine(words("--mpx - --rate 192000 --check --timeout 5 --json")));
    EXPECT_EQ(std::get<MpxFileInput>(mpx.input).path, "-");
    EXPECT_EQ(std::get<MpxFileInput>(mpx.input).rawRate, 192000);
    EXPECT_TRUE(mpx.check);
    EXPECT_TRUE(mpx.json);
    EXPECT_EQ(mpx.timeout, std::chrono::seconds(5));

    const auto groups = std::get<MonitorOptions>(parseMonitorCommandLine(
        words("--groups tcp://localhost:4000 --grace 1 --repair --on-alarm /usr/local/bin/page --groups-out -")));
    EXPECT_EQ(std::get<GroupsInput>(groups.input).source, "tcp://localhost:4000");
    EXPECT_EQ(groups.grace, std::chrono::seconds(1));
    EXPECT_TRUE(groups.repair);
    EXPECT_EQ(groups.onAlarm, "/usr/local/bin/page");
    EXPECT_EQ(groups.groupsOut, "-");
    EXPECT_FALSE(groups.check);

    // RDS lost counts watching and at a check's end alike, at either bound of what it takes.
    for (const auto &[line, seconds] : {std::pair {"--groups - --rds-lost-after 1", 1},
                                        std::pair {"--mpx a --check --rds-lost-after 3600", 3600}}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(std::get<MonitorOptions>(parseMonitorCommandLine(words(line))).rdsLostAfter,
                  std::chrono::seconds(seconds));
    }
}

TEST(MonitorCommandLine, DefaultsToTheSettingsFilePortAndRawRate)
{
    const auto options = std::get<MonitorOptions>(parseMonitorCommandLine(words("--mpx recording.wav")));
    EXPECT_EQ(std::get<MpxFileInput>(options.input).rawRate, 171000);
    EXPECT_EQ(options.port, "");
    EXPECT_EQ(options.settingsPath, "koltar.ini");
    EXPECT_EQ(options.timeout, std::chrono::seconds(30));
    EXPECT_FALSE(options.grace);
    EXPECT_EQ(options.rdsLostAfter, std::chrono::seconds(10));
}

TEST(MonitorCommandLine, AnswersHelpAndVersionWhateverElseStands)
{
    EXPECT_TRUE(std::holds_alternative<MonitorHelp>(parseMonitorCommandLine(words("--mpx x --help"))));
    EXPECT_TRUE(std::holds_alternative<MonitorVersion>(parseMonitorCommandLine(words("--version"))));
}

struct Refusal {
    const char *arguments;
    const char *message;
};

class MonitorCommandLineRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(MonitorCommandLineRefuses, WithItsReason)
{
    const MonitorInvocation invocation = parseMonitorCommandLine(words(GetParam().arguments));
    ASSERT_TRUE(std::holds_alternative<MonitorRefusal>(invocation)) << GetParam().arguments;
    EXPECT_EQ(std::get<MonitorRefusal>(invocation).message, QString::fromUtf8(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MonitorCommandLineRefuses,
    ::testing::Values(
        Refusal {"", "a source is needed: --rtl-sdr FREQ, --rtl-tcp HOST:PORT, --mpx FILE or --groups FILE"},
        Refusal {"--check", "a source is needed: --rtl-sdr FREQ, --rtl-tcp HOST:PORT, --mpx FILE or --groups FILE"},
        Refusal {"--mpx a --groups b", "one source at a time: --rtl-sdr, --rtl-tcp, --mpx or --groups"},
        Refusal {"--mpx a --mpx b", "one source at a time: --rtl-sdr, --rtl-tcp, --mpx or --groups"},
        Refusal {"--rtl-sdr 98,5", "--rtl-sdr: \"98,5\" is no frequency (98.5M, 98500000)"},
        Refusal {"--rtl-sdr 98.5M;reboot", "--rtl-sdr: \"98.5M;reboot\" is no frequency (98.5M, 98500000)"},
        Refusal {"--rtl-sdr 98M --gain $(id)", "--gain: \"$(id)\" is not a value rtl_fm reads"},
        Refusal {"--rtl-sdr 98M --device 0123456789012345678901234567890123456789",
                 "--device: \"0123456789012345678901234567890123456789\" is not a value rtl_fm reads"},
        Refusal {"--mpx a --device 0", "--device, --gain and --ppm belong to --rtl-sdr (--gain and --ppm to --rtl-tcp too)"},
        Refusal {"--rtl-tcp h:1234 --rtl-sdr 98M", "one source at a time: --rtl-sdr, --rtl-tcp, --mpx or --groups"},
        Refusal {"--rtl-tcp h:1234", "--rtl-tcp needs --frequency FREQ"},
        Refusal {"--rtl-tcp h --frequency 98.5", "--rtl-tcp: \"h\" is no HOST:PORT"},
        Refusal {"--rtl-tcp h:0 --frequency 98.5", "--rtl-tcp: \"h:0\" is no HOST:PORT"},
        Refusal {"--rtl-tcp h:70000 --frequency 98.5", "--rtl-tcp: \"h:70000\" is no HOST:PORT"},
        Refusal {"--rtl-tcp user@h:1234 --frequency 98.5", "--rtl-tcp: \"user@h:1234\" is no HOST:PORT"},
        Refusal {"--rtl-tcp h:1234/x --frequency 98.5", "--rtl-tcp: \"h:1234/x\" is no HOST:PORT"},
        Refusal {"--rtl-tcp h:1 --frequency 98,5", "--frequency: \"98,5\" is no frequency from 24 to 1766 MHz (98.5, 98500000)"},
        Refusal {"--rtl-tcp h:1 --frequency 23.9", "--frequency: \"23.9\" is no frequency from 24 to 1766 MHz (98.5, 98500000)"},
        Refusal {"--rtl-tcp h:1 --frequency 1767M", "--frequency: \"1767M\" is no frequency from 24 to 1766 MHz (98.5, 98500000)"},
        Refusal {"--rtl-tcp h:1 --frequency 99999999999999999999", "--frequency: \"99999999999999999999\" is no frequency from 24 to 1766 MHz (98.5, 98500000)"},
        Refusal {"--rtl-tcp h:1 --frequency -98.5", "--frequency: \"-98.5\" is no frequency from 24 to 1766 MHz (98.5, 98500000)"},
        Refusal {"--rtl-sdr 98.5M --frequency 98.5", "--frequency belongs to --rtl-tcp: --rtl-sdr takes its own"},
        Refusal {"--rtl-tcp h:1 --frequency 98.5 --device 0", "--device belongs to --rtl-sdr: rtl_tcp serves the dongle it was started on"},
        Refusal {"--rtl-tcp h:1 --frequency 98.5 --gain 61", "--gain: \"61\" is no gain from 0 to 60 dB"},
        Refusal {"--rtl-tcp h:1 --frequency 98.5 --gain nan", "--gain: \"nan\" is no gain from 0 to 60 dB"},
        Refusal {"--rtl-tcp h:1 --frequency 98.5 --ppm 1.5", "--ppm: \"1.5\" is no correction from -1000 to 1000 ppm"},
        Refusal {"--rtl-tcp h:1 --frequency 98.5 --ppm 1001", "--ppm: \"1001\" is no correction from -1000 to 1000 ppm"},
        Refusal {"--groups a --rate 171000", "--rate belongs to --mpx"},
        Refusal {"--mpx a --rate 96000", "--rate: \"96000\" is not a rate from 128000 to 2000000 Hz"},
        Refusal {"--mpx a --rate fast", "--rate: \"fast\" is not a rate from 128000 to 2000000 Hz"},
        Refusal {"--mpx a --rate nan", "--rate: \"nan\" is not a rate from 128000 to 2000000 Hz"},
        Refusal {"--mpx a --rate inf", "--rate: \"inf\" is not a rate from 128000 to 2000000 Hz"},
        Refusal {"--mpx a --rate 2000001", "--rate: \"2000001\" is not a rate from 128000 to 2000000 Hz"},
        Refusal {"--mpx a --check --timeout 0", "--timeout: \"0\" is not a number of seconds from 1 to 86400"},
        Refusal {"--mpx a --grace 86401", "--grace: \"86401\" is not a number of seconds from 1 to 86400"},
        Refusal {"--mpx a --grace 1.5", "--grace: \"1.5\" is not a number of seconds from 1 to 86400"},
        Refusal {"--mpx a --rds-lost-after 0", "--rds-lost-after: \"0\" is not a number of seconds from 1 to 3600"},
        Refusal {"--mpx a --rds-lost-after -5", "--rds-lost-after: \"-5\" is not a number of seconds from 1 to 3600"},
        Refusal {"--mpx a --rds-lost-after 3601", "--rds-lost-after: \"3601\" is not a number of seconds from 1 to 3600"},
        Refusal {"--mpx a --rds-lost-after 2.5", "--rds-lost-after: \"2.5\" is not a number of seconds from 1 to 3600"},
        Refusal {"--mpx a --rds-lost-after soon", "--rds-lost-after: \"soon\" is not a number of seconds from 1 to 3600"},
        Refusal {"--mpx a --rds-lost-after 99999999999", "--rds-lost-after: \"99999999999\" is not a number of seconds from 1 to 3600"},
        Refusal {"--mpx a --rds-lost-after", "--rds-lost-after needs a value"},
        Refusal {"--mpx a --timeout 5", "--timeout and --json belong to --check"},
        Refusal {"--mpx a --json", "--timeout and --json belong to --check"},
        Refusal {"--mpx a --check --repair", "--repair and --on-alarm belong to watching, not to --check"},
        Refusal {"--mpx a --check --on-alarm x", "--repair and --on-alarm belong to watching, not to --check"},
        Refusal {"--mpx a --check --groups-out -", "--check answers on standard output: --groups-out needs a file there"},
        Refusal {"--mpx", "--mpx needs a value"},
        Refusal {"--mpx a --port", "--port needs a value"},
        Refusal {"--mpx a --loud 1", "unknown option --loud"},
        Refusal {"--mpx a --bogus", "unknown option --bogus"},
        Refusal {"--bogus --mpx a", "unknown option --bogus"},
        Refusal {"--mpx a --check --timeout", "--timeout needs a value"},
        Refusal {"--mpx a extra", "unexpected \"extra\""}));

// A plugin answers a line it refuses on standard output: whether --check and --json were
// asked is read from the whole line, wherever the refusal came.
TEST(MonitorCommandLine, RefusalKeepsWhetherACheckWasAsked)
{
    const struct {
        const char *arguments;
        bool check;
        bool json;
    } cases[] = {
        {"--check", true, false},
        {"--bogus --check --json", true, true},
        {"--check --mpx", true, false},
        {"--mpx a --json", false, true},
        {"--port --check --mpx a --timeout 0", false, false},
        {"--mpx --json --check --rate fast", true, false},
        {"--mpx a --loud", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const MonitorInvocation invocation = parseMonitorCommandLine(words(c.arguments));
        ASSERT_TRUE(std::holds_alternative<MonitorRefusal>(invocation));
        EXPECT_EQ(std::get<MonitorRefusal>(invocation).check, c.check);
        EXPECT_EQ(std::get<MonitorRefusal>(invocation).json, c.json);
    }
}

} // namespace
