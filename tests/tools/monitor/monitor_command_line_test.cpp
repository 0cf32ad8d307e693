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
}

TEST(MonitorCommandLine, DefaultsToTheSettingsFilePortAndRawRate)
{
    const auto options = std::get<MonitorOptions>(parseMonitorCommandLine(words("--mpx recording.wav")));
    EXPECT_EQ(std::get<MpxFileInput>(options.input).rawRate, 171000);
    EXPECT_EQ(options.port, "");
    EXPECT_EQ(options.settingsPath, "koltar.ini");
    EXPECT_EQ(options.timeout, std::chrono::seconds(30));
    EXPECT_FALSE(options.grace);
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
        Refusal {"", "a source is needed: --rtl-sdr FREQ, --mpx FILE or --groups FILE"},
        Refusal {"--check", "a source is needed: --rtl-sdr FREQ, --mpx FILE or --groups FILE"},
        Refusal {"--mpx a --groups b", "one source at a time: --rtl-sdr, --mpx or --groups"},
        Refusal {"--mpx a --mpx b", "one source at a time: --rtl-sdr, --mpx or --groups"},
        Refusal {"--rtl-sdr 98,5", "--rtl-sdr: \"98,5\" is no frequency (98.5M, 98500000)"},
        Refusal {"--rtl-sdr 98.5M;reboot", "--rtl-sdr: \"98.5M;reboot\" is no frequency (98.5M, 98500000)"},
        Refusal {"--rtl-sdr 98M --gain $(id)", "--gain: \"$(id)\" is not a value rtl_fm reads"},
        Refusal {"--rtl-sdr 98M --device 0123456789012345678901234567890123456789",
                 "--device: \"0123456789012345678901234567890123456789\" is not a value rtl_fm reads"},
        Refusal {"--mpx a --device 0", "--device, --gain and --ppm belong to --rtl-sdr"},
        Refusal {"--groups a --rate 171000", "--rate belongs to --mpx"},
        Refusal {"--mpx a --rate 96000", "--rate: \"96000\" is not a rate from 128000 to 2000000 Hz"},
        Refusal {"--mpx a --rate fast", "--rate: \"fast\" is not a rate from 128000 to 2000000 Hz"},
        Refusal {"--mpx a --rate nan", "--rate: \"nan\" is not a rate from 128000 to 2000000 Hz"},
        Refusal {"--mpx a --rate inf", "--rate: \"inf\" is not a rate from 128000 to 2000000 Hz"},
        Refusal {"--mpx a --rate 2000001", "--rate: \"2000001\" is not a rate from 128000 to 2000000 Hz"},
        Refusal {"--mpx a --check --timeout 0", "--timeout: \"0\" is not a number of seconds from 1 to 86400"},
        Refusal {"--mpx a --grace 86401", "--grace: \"86401\" is not a number of seconds from 1 to 86400"},
        Refusal {"--mpx a --grace 1.5", "--grace: \"1.5\" is not a number of seconds from 1 to 86400"},
        Refusal {"--mpx a --timeout 5", "--timeout and --json belong to --check"},
        Refusal {"--mpx a --json", "--timeout and --json belong to --check"},
        Refusal {"--mpx a --check --repair", "--repair and --on-alarm belong to watching, not to --check"},
        Refusal {"--mpx a --check --on-alarm x", "--repair and --on-alarm belong to watching, not to --check"},
        Refusal {"--mpx a --check --groups-out -", "--check answers on standard output: --groups-out needs a file there"},
        Refusal {"--mpx", "--mpx needs a value"},
        Refusal {"--mpx a --port", "--port needs a value"},
        Refusal {"--mpx a --loud 1", "unknown option \"--loud\""},
        Refusal {"--mpx a extra", "unexpected \"extra\""}));

} // namespace
