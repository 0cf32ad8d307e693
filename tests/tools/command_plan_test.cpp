// koltar-send's command line to the bytes of its send cycle, without a process:
// every command, every refusal, the model's limits and the RDS character set.

#include "tools/send/command_line.h"
#include "tools/send/command_plan.h"
#include "commands/text_bytes.h"
#include "platform/printable_bytes.h"
#include "tools/follow/radiotext_template.h"
#include "link/send_outcome.h"
#include "commands/station_text.h"
#include "tools/send/stored_traffic_programme.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

constexpr int firstModel = 0;
constexpr int secondModel = 1;
constexpr int noModel = -1;

const QDateTime fixedNow(QDate(2011, 6, 15), QTime(14, 37, 12));

// The command line through both steps: what would be sent, or why not.
std::variant<CommandPlan, Refusal> planOf(const QStringList &arguments, int modelIndex,
                                          const QDateTime &now = fixedNow,
                                          std::optional<bool> trafficProgramme = std::nullopt)
{
    const Invocation invocation = parseCommandLine(arguments);
    if (const auto *refusal = std::get_if<Refusal>(&invocation))
        return *refusal;
    const auto &request = std::get<SendRequest>(invocation);
    return planCommand(request.command,
                       {modelIndex, request.options.raw ? TextBytes::Utf8 : TextBytes::RdsCharset, now,
                        request.options.standardTime, trafficProgramme,
                        request.options.rbds ? ProgrammeTypeNames::Rbds : ProgrammeTypeNames::Rds});
}

struct SentCase {
    const char *name;
    QStringList arguments;
    int modelIndex;
    std::vector<TimedCommand> expected;
};

void PrintTo(const SentCase &c, std::ostream *os) { *os << c.name; }

class SentBytes : public ::testing::TestWithParam<SentCase> {};

TEST_P(SentBytes, AreThePanelsCommandTexts)
{
    const auto plan = planOf(GetParam().arguments, GetParam().modelIndex);
    ASSERT_TRUE(std::holds_alternative<CommandPlan>(plan)) << qPrintable(std::get<Refusal>(plan).message);
    const auto &commands = std::get<CommandPlan>(plan).commands;
    ASSERT_EQ(commands.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].bytes, GetParam().expected[i].bytes) << "command " << i;
        EXPECT_EQ(commands[i].pauseBefore, GetParam().expected[i].pauseBefore) << "command " << i;
    }
}

TimedCommand now(const QByteArray &bytes) { return {0ms, bytes}; }
TimedCommand afterPsPause(const QByteArray &bytes) { return {250ms, bytes}; }

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, SentBytes,
    ::testing::Values(
        SentCase {"rt plain", {"rt", "Now playing"}, secondModel, {now("RTNow playing\r")}},
        SentCase {"rt empty", {"rt", ""}, secondModel, {now("RT\r")}},
        SentCase {"rt of 64 bytes", {"rt", QString(64, 'x')}, firstModel, {now("RT" + QByteArray(64, 'x') + "\r")}},
        SentCase {"rt text starting with dashes after --", {"--", "rt", "--raw"}, secondModel, {now("RT--raw\r")}},
        SentCase {"rt text that looks like an option", {"rt", "--help"}, secondModel, {now("RT--help\r")}},
        SentCase {"common option after the command is text", {"rt", "--dry-run"}, secondModel, {now("RT--dry-run\r")}},
        SentCase {"rt text -- after --", {"rt", "--", "--"}, secondModel, {now("RT--\r")}},
        SentCase {"ps text after -- is no option", {"ps", "--", "--rolling"}, secondModel,
                  {now("PS--rolling\r"), afterPsPause("DS2,1\r")}},
        SentCase {"-- before the command ends its options too", {"--", "ps", "--rolling"}, secondModel,
                  {now("PS--rolling\r"), afterPsPause("DS2,1\r")}},
        SentCase {"ps options before --, text after", {"ps", "--speed", "2", "--", "--pages"}, secondModel,
                  {now("PS--pages\r"), afterPsPause("DS4,1\r")}},
        SentCase {"ps page that looks like an option", {"ps", "--pages", "A", "--raw"}, secondModel,
                  {now("PSA       --raw   \r"), afterPsPause("DS2,8\r")}},
        SentCase {"ps scrolling, default speed 1 s", {"ps", "HELLO WORLD"}, secondModel,
                  {now("PSHELLO WORLD\r"), afterPsPause("DS2,1\r")}},
        SentCase {"ps speed 2", {"ps", "HELLO WORLD", "--speed", "2"}, secondModel,
                  {now("PSHELLO WORLD\r"), afterPsPause("DS4,1\r")}},
        SentCase {"ps speed with a comma", {"ps", "X", "--speed", "4,5"}, secondModel,
                  {now("PSX\r"), afterPsPause("DS9,1\r")}},
        SentCase {"ps rolling", {"ps", "HELLO WORLD", "--rolling"}, secondModel,
                  {now("PSHELLO WORLD HELLO W\r"), afterPsPause("DS2,1\r")}},
        SentCase {"ps rolling short", {"ps", "--rolling", "ABC", "--speed", "5"}, secondModel,
                  {now("PSABC ABC\r"), afterPsPause("DS10,1\r")}},
        SentCase {"ps scrolling 32 bytes on the first model", {"ps", QString(32, 'S')}, firstModel,
                  {now("PS" + QByteArray(32, 'S') + "\r"), afterPsPause("DS2,1\r")}},
        SentCase {"ps rolling 56 bytes with no model", {"ps", QString(56, 'R'), "--rolling"}, noModel,
                  {now("PS" + QByteArray(56, 'R') + " RRRRRRR\r"), afterPsPause("DS2,1\r")}},
        SentCase {"ps pages filled to eight", {"ps", "--pages", "RADIO", "FM", " ", "EXACTLY8", "--speed", "5"}, secondModel,
                  {now("PSRADIO   FM              EXACTLY8\r"), afterPsPause("DS10,8\r")}},
        SentCase {"ps ten pages", {"ps", "--pages", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, secondModel,
                  {now("PS1       2       3       4       5       6       7       8       9       10      \r"),
                   afterPsPause("DS2,8\r")}},
        SentCase {"ps six pages on the first model", {"ps", "--pages", "1", "2", "3", "4", "5", "6"}, firstModel,
                  {now("PS1       2       3       4       5       6       \r"), afterPsPause("DS2,8\r")}},
        SentCase {"pi", {"pi", "F000"}, secondModel, {now("PI240,0\r")}},
        SentCase {"pi lower case, one digit", {"pi", "a"}, secondModel, {now("PI0,10\r")}},
        SentCase {"pi four digits", {"pi", "abcd"}, secondModel, {now("PI171,205\r")}},
        SentCase {"pt by code", {"pt", "31"}, secondModel, {now("PT31\r")}},
        SentCase {"pt by name ignoring case", {"pt", "pop music"}, secondModel, {now("PT10\r")}},
        SentCase {"pt by its typographic name", {"pt", "children\u2019s programmes"}, secondModel, {now("PT18\r")}},
        SentCase {"pt by its name with a plain apostrophe", {"pt", "Children's programmes"}, secondModel, {now("PT18\r")}},
        // North American names, codes unchanged.
        SentCase {"pt by its RBDS name", {"--rbds", "pt", "top 40"}, secondModel, {now("PT9\r")}},
        SentCase {"pt RBDS by code", {"--rbds", "pt", "31"}, secondModel, {now("PT31\r")}},
        // The standard's own names, as receivers' manuals print them.
        SentCase {"pt by the standard's name", {"pt", "Easy Listening Music"}, secondModel, {now("PT12\r")}},
        SentCase {"pt by the standard's hyphen", {"pt", "phone-in"}, secondModel, {now("PT21\r")}},
        SentCase {"pt none by the standard's name", {"pt", "No programme type"}, secondModel, {now("PT0\r")}},
        SentCase {"di by name", {"di", "Compressed"}, secondModel, {now("DI4\r")}},
        SentCase {"di by code", {"di", "0"}, secondModel, {now("DI0\r")}},
        SentCase {"ta on", {"ta", "on"}, secondModel, {now("TA1\r")}},
        SentCase {"tp off", {"tp", "off"}, secondModel, {now("TP0\r")}},
        SentCase {"ms on", {"ms", "on"}, firstModel, {now("MS1\r")}},
        SentCase {"af off", {"af", "off"}, secondModel, {now("AF0\r")}},
        SentCase {"af off after --", {"--", "af", "off"}, secondModel, {now("AF0\r")}},
        SentCase {"af frequencies after --", {"af", "--local", "98", "--", "99.1"}, secondModel,
                  {now("AF226,105,116,205,205,205,205,205\r")}},
        SentCase {"af without frequencies", {"af"}, noModel, {now("AF0\r")}},
        SentCase {"af two with local", {"af", "--local", "98.0", "99.1", "100,5"}, secondModel,
                  {now("AF227,105,116,130,205,205,205,205\r")}},
        // Without --local the first frequency takes the local place: the count is what goes on air.
        SentCase {"af two, no local", {"af", "99.1", "100.5"}, secondModel, {now("AF226,116,130,205,205,205,205,205\r")}},
        SentCase {"af one, no local", {"af", "90"}, secondModel, {now("AF225,25,205,205,205,205,205,205\r")}},
        SentCase {"af seven, no local", {"af", "88", "89", "90", "91", "92", "93", "94"}, secondModel,
                  {now("AF231,5,15,25,35,45,55,65\r")}},
        SentCase {"af band edges, six", {"af", "--local", "87.6", "107.9", "87,7", "88", "88.1", "88.2", "88.3"}, secondModel,
                  {now("AF231,1,204,2,5,6,7,8\r")}},
        // The station's own frequency alone is a list of one.
        SentCase {"af local alone", {"af", "--local", "98"}, secondModel, {now("AF225,105,205,205,205,205,205,205\r")}},
        SentCase {"ti from the local clock", {"ti"}, firstModel, {now("TI1,179,94,233,64\r")}},
        SentCase {"store", {"store"}, secondModel, {now("SM\r")}},
        SentCase {"recall", {"recall"}, secondModel, {now("RM\r")}}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

struct RefusedCase {
    const char *name;
    QStringList arguments;
    int modelIndex;
    const char *messageHolds; // names the value or what would be accepted
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, SaysWhyAndWhatWouldDo)
{
    const auto plan = planOf(GetParam().arguments, GetParam().modelIndex);
    ASSERT_TRUE(std::holds_alternative<Refusal>(plan)) << "planned instead of refused";
    const QString message = std::get<Refusal>(plan).message;
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().messageHolds))) << qPrintable(message);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRefusal, Refused,
    ::testing::Values(
        RefusedCase {"no command", {}, secondModel, "no command"},
        RefusedCase {"unknown command", {"xx"}, secondModel, "unknown command \"xx\""},
        RefusedCase {"option without value", {"--port"}, secondModel, "--port needs a value"},
        RefusedCase {"empty port", {"--port", "", "rt", "A"}, secondModel, "--port \"\": give a device"},
        RefusedCase {"unknown option before the command", {"--verbos", "ti"}, secondModel,
                     "unknown option \"--verbos\" before the command"},
        RefusedCase {"common option after the command", {"rt", "A", "--dry-run"}, secondModel, "rt takes one TEXT"},
        RefusedCase {"option-like page is a page", {"ps", "--pages", "A", "--dry-run"}, secondModel,
                     "PS page 2 \"--dry-run\": 9 bytes"},
        RefusedCase {"ps empty", {"ps", ""}, secondModel, "PS is empty: give 1 to 64 characters"},
        RefusedCase {"ps rolling empty, first model", {"ps", "--rolling", ""}, firstModel, "PS is empty: give 1 to 24"},
        RefusedCase {"af off and more", {"af", "off", "extra"}, secondModel, "af off takes nothing else, not \"extra\""},
        RefusedCase {"af off with a local frequency", {"af", "off", "--local", "98"}, secondModel, "not \"--local\""},
        RefusedCase {"follow takes no help", {"follow", "--help"}, secondModel, "follow: unexpected \"--help\""},
        RefusedCase {"follow takes no text", {"follow", "--clock", "--", "--rt"}, secondModel, "follow: unexpected \"--rt\""},
        RefusedCase {"follow option needs its value", {"follow", "--rt"}, secondModel, "--rt needs a value"},
        RefusedCase {"bad wait", {"--wait", "soon", "ti"}, secondModel, "--wait \"soon\""},
        RefusedCase {"rt two words", {"rt", "A", "B"}, secondModel, "quote it"},
        RefusedCase {"rt of 65 bytes", {"rt", QString(65, 'x')}, secondModel, "65 bytes, the radiotext takes at most 64"},
        RefusedCase {"rt counted after conversion to UTF-8", {"--raw", "rt", QString(32, u'é') + "x"}, secondModel, "65 bytes"},
        RefusedCase {"rt with a carriage return", {"rt", "A\rB"}, secondModel, "control character (U+000D)"},
        RefusedCase {"rt raw with a line feed", {"--raw", "rt", "A\nB"}, secondModel, "U+000A"},
        RefusedCase {"ps of 33 bytes, first model", {"ps", QString(33, 'S')}, firstModel, "KOLTAR1 (16f628a) takes at most 32"},
        RefusedCase {"ps rolling of 25 bytes, first model", {"ps", QString(25, 'S'), "--rolling"}, firstModel, "at most 24"},
        RefusedCase {"ps of 65 bytes, second model", {"ps", QString(65, 'S')}, secondModel, "KOLTAR2 (16f88) takes at most 64"},
        RefusedCase {"ps rolling of 57 bytes, no model", {"ps", QString(57, 'S'), "--rolling"}, noModel, "at most 56"},
        RefusedCase {"ps speed not in the list", {"ps", "A", "--speed", "6"}, secondModel, "speed \"6\": give one of 1, 1.5"},
        RefusedCase {"ps speed missing", {"ps", "A", "--speed"}, secondModel, "speed \"\""},
        RefusedCase {"ps no text", {"ps"}, secondModel, "ps takes one TEXT"},
        RefusedCase {"ps seven pages, first model", {"ps", "--pages", "1", "2", "3", "4", "5", "6", "7"}, firstModel,
                     "7 PS pages: KOLTAR1 (16f628a) takes 1 to 6"},
        RefusedCase {"ps eleven pages", {"ps", "--pages", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, secondModel,
                     "11 PS pages: KOLTAR2 (16f88) takes 1 to 10"},
        RefusedCase {"ps no pages", {"ps", "--pages"}, secondModel, "0 PS pages"},
        RefusedCase {"ps page of nine bytes", {"ps", "--pages", "OK", "NINEBYTES"}, secondModel, "PS page 2 \"NINEBYTES\": 9 bytes"},
        RefusedCase {"ps empty page", {"ps", "--pages", "A", ""}, secondModel, "PS page 2 is empty"},
        RefusedCase {"ps rolling pages", {"ps", "--pages", "A", "--rolling"}, secondModel, "exclude each other"},
        RefusedCase {"pi five digits", {"pi", "12345"}, secondModel, "PI \"12345\": give 1 to 4 hexadecimal digits"},
        RefusedCase {"pi bad digit", {"pi", "12G4"}, secondModel, "PI \"12G4\""},
        RefusedCase {"pi prefix", {"pi", "0x12"}, secondModel, "PI \"0x12\""},
        RefusedCase {"pi empty", {"pi", ""}, secondModel, "PI \"\""},
        RefusedCase {"pi zero", {"pi", "0000"}, secondModel, "PI \"0000\": no station has the code 0000"},
        RefusedCase {"pi zero, short", {"pi", "0"}, secondModel, "PI \"0\": no station has the code 0000"},
        RefusedCase {"pt code 32", {"pt", "32"}, secondModel, "programme type \"32\": give a code 0 to 31 or one of: none, News"},
        RefusedCase {"pt negative", {"pt", "-1"}, secondModel, "programme type \"-1\""},
        RefusedCase {"pt unknown name", {"pt", "Rock"}, secondModel, "Rock Music"},
        RefusedCase {"pt an RDS name under RBDS", {"--rbds", "pt", "Pop Music"}, secondModel, "None, News, Information, Sports"},
        RefusedCase {"pt an RBDS name under RDS", {"pt", "Top 40"}, secondModel, "none, News, Current affairs"},
        RefusedCase {"di code 5", {"di", "5"}, secondModel, "DI \"5\": give a code 0 to 4 or one of: Mono, Stereo"},
        RefusedCase {"ta other word", {"ta", "1"}, secondModel, "ta takes on or off"},
        RefusedCase {"ms missing", {"ms"}, secondModel, "ms takes on or off"},
        RefusedCase {"af on the first model", {"af", "off"}, firstModel, "KOLTAR1 (16f628a) takes no AF list"},
        RefusedCase {"af seven and a local", {"af", "--local", "98", "88", "89", "90", "91", "92", "93", "94"}, secondModel,
                     "7 alternative frequencies: KOLTAR2 (16f88) takes at most 6"},
        RefusedCase {"af eight, no local", {"af", "88", "89", "90", "91", "92", "93", "94", "95"}, secondModel,
                     "8 frequencies: KOLTAR2 (16f88) takes at most 7, the first in the local place"},
        RefusedCase {"af 87.5 has no code", {"af", "98", "87.5"}, secondModel,
                     "frequency \"87.5\": 87.5 MHz has no AF code; 87.6 to 107.9"},
        RefusedCase {"af 87,5 as the local one", {"af", "--local", "87,5", "98"}, secondModel,
                     "frequency \"87,5\": 87.5 MHz has no AF code"},
        RefusedCase {"af out of band", {"af", "108.0"}, secondModel, "frequency \"108.0\": give 87.6 to 107.9 MHz"},
        RefusedCase {"af two decimals", {"af", "98.05"}, secondModel, "frequency \"98.05\""},
        RefusedCase {"af local not in the list", {"af", "--local", "N/A", "98"}, secondModel, "frequency \"N/A\""},
        RefusedCase {"af local twice", {"af", "--local", "98.0", "98.0"}, secondModel,
                     "frequency \"98.0\" is given twice: each frequency once"},
        RefusedCase {"af one frequency written twice", {"af", "99.1", "100.5", "99,1"}, secondModel,
                     "frequency \"99,1\" is given twice"},
        RefusedCase {"ti with argument", {"ti", "now"}, secondModel, "ti takes no argument, not \"now\""},
        RefusedCase {"store with argument", {"store", "yes"}, secondModel, "store takes no argument"},
        RefusedCase {"follow option before follow", {"--clock", "follow"}, secondModel, "unknown option \"--clock\""},
        RefusedCase {"follow with nothing to follow", {"follow"}, secondModel, "follow needs an RT source"},
        RefusedCase {"follow with two sources", {"follow", "--rt", "-", "--mpd"}, secondModel,
                     "follow takes one RT source"},
        RefusedCase {"poll without icecast", {"follow", "--poll", "2", "--mpd"}, secondModel,
                     "--poll belongs to --icecast"},
        RefusedCase {"poll too often", {"follow", "--icecast", "http://h:8000/live", "--poll", "0.5"}, secondModel,
                     "--poll \"0.5\": give seconds from 1 to 3600"},
        RefusedCase {"icecast without a mount", {"follow", "--icecast", "http://h:8000/"}, secondModel,
                     "name the mount"},
        RefusedCase {"allow-from without listen", {"follow", "--allow-from", "10.0.0.0/8", "--mpd"}, secondModel,
                     "--allow-from belongs to --listen"},
        RefusedCase {"listening beyond loopback unasked", {"follow", "--listen", "udp://0.0.0.0:5000"}, secondModel,
                     "name the senders with --allow-from"},
        RefusedCase {"a text field from a player", {"follow", "--mpd", "--format", "{text}"}, secondModel,
                     "players give {artist} {title} {album} {name}, not {text}"},
        RefusedCase {"fields from lines", {"follow", "--listen", "udp://:5000", "--format", "{artist}"}, secondModel,
                     "--rt and --listen give {text} alone"},
        RefusedCase {"a format without a source", {"follow", "--clock", "--format", "{text}"}, secondModel,
                     "--format belongs to an RT source"},
        RefusedCase {"a format without a field", {"follow", "--mpris", "--format", "Radio X"}, secondModel,
                     "no field; the fixed text goes in --idle"},
        RefusedCase {"a misspelt field", {"follow", "--mpris", "--format", "{titel}"}, secondModel,
                     "\"{titel}\" is no field"},
        RefusedCase {"standard time on another command", {"--standard-time", "rt", "A"}, secondModel,
                     "--standard-time belongs to ti and to follow --clock"},
        RefusedCase {"standard time without the clock", {"follow", "--rt", "-", "--standard-time"}, secondModel,
                     "--standard-time belongs to ti and to follow --clock"},
        RefusedCase {"least interval not seconds", {"follow", "--clock", "--min-interval", "often"}, secondModel,
                     "--min-interval \"often\": give seconds from 0 to 3600"},
        RefusedCase {"refresh over an hour", {"follow", "--clock", "--refresh", "3601"}, secondModel,
                     "--refresh \"3601\": give seconds"},
        RefusedCase {"refresh before a command", {"--refresh", "5", "rt", "A"}, secondModel,
                     "unknown option \"--refresh\" before the command"}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(CommandLine, ReadsCommonOptionsAndFollowOptions)
{
    const Invocation send = parseCommandLine({"--port", "/dev/ttyUSB0", "--settings", "s.ini", "--raw",
                                              "--wait", "0,5", "--verbose", "ti"});
    ASSERT_TRUE(std::holds_alternative<SendRequest>(send));
    const CommonOptions &options = std::get<SendRequest>(send).options;
    EXPECT_EQ(options.ports, QStringList {"/dev/ttyUSB0"});
    EXPECT_EQ(options.settingsPath, "s.ini");
    EXPECT_TRUE(options.raw);
    EXPECT_TRUE(options.verbose);
    EXPECT_FALSE(options.dryRun);
    EXPECT_EQ(options.waitWhileHeld, 500ms);

    const Invocation several =
        parseCommandLine({"--port", "rfc2217://site-a.example:2217", "--port", "/dev/ttyUSB0", "rt", "A"});
    EXPECT_EQ(std::get<SendRequest>(several).options.ports,
              (QStringList {"rfc2217://site-a.example:2217", "/dev/ttyUSB0"}));

    const Invocation defaults = parseCommandLine({"ti"});
    EXPECT_EQ(std::get<SendRequest>(defaults).options.waitWhileHeld, 2000ms);
    EXPECT_EQ(std::get<SendRequest>(defaults).options.settingsPath, "koltar.ini");

    const Invocation follow = parseCommandLine({"follow", "--rt", "-", "--idle", "Radio X", "--prefix",
                                                "Now: ", "--suffix", " *", "--clock"});
    ASSERT_TRUE(std::holds_alternative<FollowRequest>(follow));
    const FollowOptions &f = std::get<FollowRequest>(follow).follow;
    EXPECT_TRUE(std::holds_alternative<StandardInput>(f.source));
    const Invocation fromFile = parseCommandLine({"follow", "--rt", "-/now-playing.txt"});
    ASSERT_TRUE(std::holds_alternative<FollowRequest>(fromFile));
    const auto *file = std::get_if<NowPlayingFile>(&std::get<FollowRequest>(fromFile).follow.source);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, "-/now-playing.txt");
    EXPECT_EQ(f.idle, "Radio X");
    EXPECT_EQ(f.prefix, "Now: ");
    EXPECT_EQ(f.suffix, " *");
    EXPECT_TRUE(f.clock);
    EXPECT_EQ(f.pacing.leastInterval, 2000ms);
    EXPECT_EQ(f.pacing.refresh, 60000ms);

    const Invocation paced = parseCommandLine({"--dry-run", "--verbose", "follow", "--clock", "--min-interval",
                                               "0,5", "--refresh", "0"});
    ASSERT_TRUE(std::holds_alternative<FollowRequest>(paced));
    EXPECT_TRUE(std::get<FollowRequest>(paced).options.dryRun);
    EXPECT_TRUE(std::get<FollowRequest>(paced).options.verbose);
    EXPECT_EQ(std::get<FollowRequest>(paced).follow.pacing.leastInterval, 500ms);
    EXPECT_EQ(std::get<FollowRequest>(paced).follow.pacing.refresh, 0ms);

    const Invocation followRaw = parseCommandLine({"follow", "--clock", "--raw"});
    ASSERT_TRUE(std::holds_alternative<FollowRequest>(followRaw));
    EXPECT_TRUE(std::get<FollowRequest>(followRaw).options.raw);
    const Invocation standardClock = parseCommandLine({"follow", "--standard-time", "--clock"});
    ASSERT_TRUE(std::holds_alternative<FollowRequest>(standardClock));
    EXPECT_TRUE(std::get<FollowRequest>(standardClock).options.standardTime);
    EXPECT_FALSE(std::get<FollowRequest>(followRaw).options.standardTime);
}

TEST(CommandLine, FollowsOneSourceOfEachKind)
{
    const auto followOf = [](const QStringList &arguments) {
        const Invocation invocation = parseCommandLine(QStringList {"follow"} + arguments);
        EXPECT_TRUE(std::holds_alternative<FollowRequest>(invocation)) << arguments.join(' ').toStdString();
        return std::holds_alternative<FollowRequest>(invocation) ? std::get<FollowRequest>(invocation).follow
                                                                 : FollowOptions {};
    };
    // An option's value may be left out: the next option is none.
    const auto mpdOf = [&](const QStringList &arguments) {
        const RadiotextSource source = followOf(arguments).source;
        return std::holds_alternative<MpdPlayer>(source) ? std::optional(std::get<MpdPlayer>(source).address)
                                                         : std::nullopt;
    };
    EXPECT_EQ(mpdOf({"--mpd"}), QString(""));
    EXPECT_EQ(mpdOf({"--mpd", "--clock"}), QString(""));
    EXPECT_EQ(mpdOf({"--mpd", "s3cret@studio:6601", "--clock"}), QString("s3cret@studio:6601"));
    const auto mprisOf = [&](const QStringList &arguments) {
        const RadiotextSource source = followOf(arguments).source;
        return std::holds_alternative<MprisPlayer>(source) ? std::optional(std::get<MprisPlayer>(source).name)
                                                           : std::nullopt;
    };
    EXPECT_EQ(mprisOf({"--mpris", "--idle", "Radio X"}), QString(""));
    EXPECT_EQ(mprisOf({"--mpris", "vlc"}), QString("vlc"));

    const FollowOptions icecast = followOf({"--icecast", "http://radio.example:8000/live", "--poll", "2,5"});
    ASSERT_TRUE(std::holds_alternative<IcecastMount>(icecast.source));
    EXPECT_EQ(std::get<IcecastMount>(icecast.source).mount, "/live");
    EXPECT_EQ(icecast.pollEvery, 2500ms);
    EXPECT_EQ(followOf({"--icecast", "http://radio.example:8000/live"}).pollEvery, 5000ms);

    const FollowOptions listen =
        followOf({"--listen", "tcp://0.0.0.0:5000", "--allow-from", "10.0.0.0/8,192.168.1.5", "--allow-from", "::1"});
    ASSERT_TRUE(std::holds_alternative<ListenSetup>(listen.source));
    EXPECT_EQ(std::get<ListenSetup>(listen.source).protocol, ListenSetup::Protocol::Tcp);
    EXPECT_EQ(std::get<ListenSetup>(listen.source).allowFrom.size(), 3u);

    const FollowOptions formatted = followOf({"--mpd", "--format", "Now: {artist} - {title} ({album})"});
    ASSERT_TRUE(formatted.format.has_value());
    EXPECT_EQ(formatted.format->fields(), QStringList({"artist", "title", "album"}));
    EXPECT_TRUE(followOf({"--rt", "-", "--format", "Now: {text}"}).format.has_value());
}

// Only --help before the command asks for the usage; anywhere else it is a text or refused.
TEST(CommandLine, HelpOnlyBeforeTheCommand)
{
    EXPECT_TRUE(std::holds_alternative<HelpRequest>(parseCommandLine({"--help"})));
    EXPECT_TRUE(std::holds_alternative<HelpRequest>(parseCommandLine({"--port", "/dev/x", "-h", "rt", "A"})));
    for (const QStringList &arguments : {QStringList {"rt", "--help"}, QStringList {"ps", "A", "--help"},
                                         QStringList {"--", "--help"}, QStringList {"follow", "--help"},
                                         QStringList {"rt", "-h"}, QStringList {"pt", "--help"}}) {
        EXPECT_FALSE(std::holds_alternative<HelpRequest>(parseCommandLine(arguments)))
            << qPrintable(arguments.join(' '));
    }
}

// The RDS character set: what the tool sends and what it reports replaced.
struct CharsetCase {
    const char *name;
    QString text;
    QByteArray bytes;
    QStringList replaced; // the originals reported
};

void PrintTo(const CharsetCase &c, std::ostream *os) { *os << c.name; }

class RadiotextCharacters : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(RadiotextCharacters, AreSentInTheRdsTableWithEachReplacementReported)
{
    const auto plan = planOf({"rt", GetParam().text}, secondModel);
    ASSERT_TRUE(std::holds_alternative<CommandPlan>(plan));
    const CommandPlan &sent = std::get<CommandPlan>(plan);
    EXPECT_EQ(sent.commands.at(0).bytes, "RT" + GetParam().bytes + "\r");
    QStringList replaced;
    for (const RdsReplacement &replacement : sent.replacements)
        replaced << replacement.original;
    EXPECT_EQ(replaced, GetParam().replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RadiotextCharacters,
    ::testing::Values(
        CharsetCase {"accents in the table", "Beyoncé Motörhead Sigur Rós", "Beyonc\x82 Mot\x97rhead Sigur R\x86s", {}},
        CharsetCase {"capital accents", "ÉLAN Ñ", "\xc2LAN \x8a", {}},
        CharsetCase {"table letters and a base letter where Unicode decomposes", "Dvořák ǅ", "Dvo\xda\x80k Dz", {"ǅ"}},
        CharsetCase {"ligature to its letters", "\uFB01ne", "fine", {"\uFB01"}},
        CharsetCase {"letter without a code", "Ångström ą", "\xe1ngstr\x97m a", {"ą"}},
        CharsetCase {"typographic quotes", "\u201CHalo\u201D", "\"Halo\"", {"\u201C", "\u201D"}},
        CharsetCase {"dash between spaces", "Beyoncé — Halo", "Beyonc\x82 - Halo", {"\u2014"}},
        CharsetCase {"stroke letter, table letters kept", "Łódź", "L\x86" "d\xfd", {"Ł"}},
        CharsetCase {"Cyrillic to Latin", "Москва", "Moskva", {"Москва"}},
        CharsetCase {"decomposed accent composed", "Beyonce\u0301", "Beyonc\x82", {}},
        // What is left a space is one space, and none at the ends.
        CharsetCase {"emoji", "Hit \U0001F3B5", "Hit", {"\U0001F3B5"}},
        CharsetCase {"emoji between words", "Hit \U0001F3B5 \U0001F3B5 Now", "Hit Now", {"\U0001F3B5"}},
        CharsetCase {"dollar sign has its own code", "$5", "\xab""5", {}}));

TEST(RadiotextCharacters, PsPagesAreOneTextForTheReport)
{
    const auto plan = planOf({"ps", "--pages", "\u2605 HITS", "\u2605 NOW \u2605", "\u0141\u00f3d\u017a"}, secondModel);
    ASSERT_TRUE(std::holds_alternative<CommandPlan>(plan));
    EXPECT_EQ(std::get<CommandPlan>(plan).commands.at(0).bytes,
              "PS  HITS    NOW   L\x86" "d\xfd    \r") << "a PS keeps its spaces";
    QStringList replaced;
    for (const RdsReplacement &replacement : std::get<CommandPlan>(plan).replacements)
        replaced << replacement.original;
    EXPECT_EQ(replaced, (QStringList {"\u2605", "\u0141"}));
}

TEST(RadiotextCharacters, LimitsCountTheConvertedBytes)
{
    // 64 characters of two UTF-8 bytes each are 64 bytes in the RDS table.
    const QString accents(64, u'é');
    const auto converted = planOf({"rt", accents}, secondModel);
    ASSERT_TRUE(std::holds_alternative<CommandPlan>(converted));
    EXPECT_EQ(std::get<CommandPlan>(converted).commands.at(0).bytes, "RT" + QByteArray(64, '\x82') + "\r");

    const auto raw = planOf({"--raw", "rt", accents}, secondModel);
    ASSERT_TRUE(std::holds_alternative<Refusal>(raw));
    EXPECT_TRUE(std::get<Refusal>(raw).message.contains("128 bytes"));

    const auto rawShort = planOf({"--raw", "ps", "--pages", "Caf\u00e9"}, secondModel);
    ASSERT_TRUE(std::holds_alternative<CommandPlan>(rawShort));
    EXPECT_EQ(std::get<CommandPlan>(rawShort).commands.at(0).bytes, "PSCaf\xc3\xa9   \r");
}

// A now-playing text as RT, as the follower makes it of a file or a line.
EncodedText radiotextFor(const QString &text, const QString &prefix, const QString &suffix, const QString &idle,
                         TextBytes form)
{
    NowPlaying now;
    now.playing = true;
    now.text = text;
    return RadiotextTemplate::standard(false).surroundedBy(prefix, suffix).render(now, idle, form);
}

struct FollowTextCase {
    const char *name;
    QString content;
    QString prefix;
    QString suffix;
    QString idle;
    TextBytes form;
    QByteArray expected;
};

void PrintTo(const FollowTextCase &c, std::ostream *os) { *os << c.name; }

class NowPlayingText : public ::testing::TestWithParam<FollowTextCase> {};

TEST_P(NowPlayingText, BecomesOneLineOfAtMost64Bytes)
{
    const FollowTextCase &c = GetParam();
    EXPECT_EQ(radiotextFor(c.content, c.prefix, c.suffix, c.idle, c.form).bytes, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NowPlayingText,
    ::testing::Values(
        FollowTextCase {"white space runs and lines", "  Artist\n\n -\tTitle \r\n", "", "", "", TextBytes::RdsCharset, "Artist - Title"},
        FollowTextCase {"prefix and suffix kept as given", "Song", "Now: ", " *", "", TextBytes::RdsCharset, "Now: Song *"},
        FollowTextCase {"empty gives idle without prefix", " \n ", "Now: ", "", "Radio X", TextBytes::RdsCharset, "Radio X"},
        FollowTextCase {"empty without idle gives nothing", "", "Now: ", "", "", TextBytes::RdsCharset, ""},
        FollowTextCase {"a stopped player's separator is empty", " - ", "Now: ", "", "Radio X", TextBytes::RdsCharset, "Radio X"},
        FollowTextCase {"other separators alone are empty", "\u2013 | / : \u2022 ~", "", "", "Radio X", TextBytes::RdsCharset, "Radio X"},
        FollowTextCase {"a title among separators is kept", " - Intro - ", "", "", "Radio X", TextBytes::RdsCharset, "- Intro -"},
        FollowTextCase {"cut to 64 bytes", QString(70, 'a'), "", "", "", TextBytes::RdsCharset, QByteArray(64, 'a')},
        FollowTextCase {"cut at a character boundary in UTF-8", "a" + QString(40, u'é'), "", "", "", TextBytes::Utf8,
                        "a" + QString(31, u'é').toUtf8()},
        FollowTextCase {"converted before the cut", QString(70, u'é'), "", "", "", TextBytes::RdsCharset, QByteArray(64, '\x82')},
        FollowTextCase {"typographic punctuation and other scripts folded", "Mötley Crüe – Don’t Stop / Ελλάδα", "", "", "",
                        TextBytes::RdsCharset, "M\x97tley Cr\x99" "e - Don't Stop / Ellada"},
        FollowTextCase {"spaces left by a replacement made one", "\u2605 Song \u2605\u2605 A \u2605", "Now: ", "", "",
                        TextBytes::RdsCharset, "Now: Song A"},
        FollowTextCase {"nothing the table can show gives idle", "\U0001F3B5 \u2605", "Now: ", "", "Radio X",
                        TextBytes::RdsCharset, "Radio X"},
        FollowTextCase {"a byte-order mark alone gives idle", "\ufeff", "", "", "Radio X", TextBytes::RdsCharset, "Radio X"},
        FollowTextCase {"no space left at the cut", QString(63, 'a') + " b", "", "", "", TextBytes::RdsCharset, QByteArray(63, 'a')},
        FollowTextCase {"a huge text converts to its first 64 bytes", QString(1'000'000, u'Ж'), "", "", "", TextBytes::RdsCharset,
                        QByteArray("ZH").repeated(32)}));

// Bytes of a now-playing file or line: UTF-8, or else Windows-1252 with a note.
TEST(NowPlayingBytes, AreUtf8OrElseWindows1252)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QString text;
        bool noted;
    };
    const Case cases[] = {
        {"ASCII", "Radio X", "Radio X", false},
        {"UTF-8", "Beyonc\xc3\xa9 \xe2\x80\x94 Halo", "Beyonc\u00e9 \u2014 Halo", false},
        {"Windows-1252 letters and punctuation", "Beyonc\xe9 \x96 \x93Halo\x94 \x80 \x85",
         "Beyonc\u00e9 \u2013 \u201cHalo\u201d \u20ac \u2026", true},
        {"overlong UTF-8", "\xc0\xaf", "\u00c0\u00af", true},
        {"an encoded surrogate", "\xed\xa0\x80", "\u00ed\u00a0\u20ac", true},
        {"a character cut off at the end", "Caf\xc3", "Caf\u00c3", true},
        {"a position Windows-1252 leaves unassigned", "a\x81", "a\u0081", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const koltar::NowPlayingText decoded = decodeNowPlaying(c.bytes);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.note.has_value(), c.noted);
    }
    // A Windows playout system's title as receivers get it.
    const koltar::NowPlayingText title = decodeNowPlaying("Mot\xf6rhead \x96 Ace of Spades");
    EXPECT_EQ(radiotextFor(title.text, "", "", "", TextBytes::RdsCharset).bytes, "Mot\x97rhead - Ace of Spades");
}

TEST(Reports, FailuresAndBytesInOneLine)
{
    const QString permission = failureLine(
        {SendCycleFailure::Stage::Open, {PortFailureKind::PermissionDenied, "/dev/ttyUSB0", "Permission denied"}});
    EXPECT_EQ(permission, "cannot open \"/dev/ttyUSB0\": Permission denied (join the dialout group: "
                          "sudo usermod -aG dialout \"$USER\", then log in again)");
    EXPECT_EQ(failureLine({SendCycleFailure::Stage::Open, {PortFailureKind::NoSuchDevice, "x", "no such device"}}),
              "cannot open \"x\": no such device");
    EXPECT_EQ(failureLine({SendCycleFailure::Stage::Close,
                           {PortFailureKind::ConnectionClosed, "tcp://a:1", "the server closed the connection"}}),
              "the connection ended before every byte had left: \"tcp://a:1\": the server closed the connection");
    EXPECT_EQ(failureLine({SendCycleFailure::Stage::Close, {PortFailureKind::TimedOut, "tcp://a:1", "timed out"}}),
              "the bytes did not leave in time: \"tcp://a:1\": timed out");
    EXPECT_EQ(exitStatusOf(std::nullopt), 0);
    EXPECT_EQ(exitStatusOf(SendCycleFailure {SendCycleFailure::Stage::Open, {PortFailureKind::HeldByAnotherProgram, "x", ""}}), 2);
    EXPECT_EQ(exitStatusOf(SendCycleFailure {SendCycleFailure::Stage::Close, {PortFailureKind::GaveUpDraining, "x", ""}}), 3);
    EXPECT_EQ(printableBytes("RTa\\b\r\n\x82\x01"), "RTa\\\\b\\r\\n\\x82\\x01");
    EXPECT_EQ(replacementLine({"\U0001F3B5", " "}), "\"\U0001F3B5\" (U+1F3B5) has no RDS code: sent as \" \"");
    EXPECT_EQ(replacementLine({"\u041c\u043e\u0441\u043a\u0432\u0430", "Moskva"}),
              "\"\u041c\u043e\u0441\u043a\u0432\u0430\" has no RDS code: sent as \"Moskva\"");
}

// Names in error lines: nothing that ends the line, moves the cursor or hides itself gets
// through, and no two names look alike.
TEST(Reports, NamesAreShownOnOneLineWithTheirControlsEscaped)
{
    struct Case {
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"Motörhead \U0001F3B5", "Motörhead \U0001F3B5"},
        {"a\nb\rc\td", "a\\nb\\rc\\x09d"},
        {"\x1b[31mred\x1b]0;title\x07", "\\x1b[31mred\\x1b]0;title\\x07"},
        {QString("nul") + QChar(u'\0') + "cut", "nul\\x00cut"},
        {"next\u0085line \u2028 \u2029", "next\\x85line \\u2028 \\u2029"},
        {"\u202Eevil\u200B\u00AD", "\\u202eevil\\u200b\\xad"},
        {"\U000E0041tag", "\\U000e0041tag"},
        {"C:\\x1b is text", "C:\\\\x1b is text"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(withControlsShown(c.text).toStdString(), c.shown.toStdString());
}


// ti keeps the window's local time by default; --standard-time sends UTC with the offset,
// and says so when the zone's offset does not fit whole half-hours.
TEST(ClockTimeCommand, StandardTimeCarriesTheOffsetAndNotesWhatItCannotCarry)
{
    const QDateTime kolkata(QDate(2024, 3, 1), QTime(3, 10), QTimeZone("Asia/Kolkata"));
    const QDateTime kathmandu(QDate(2024, 1, 1), QTime(5, 30), QTimeZone("Asia/Kathmandu"));
    ASSERT_TRUE(kolkata.isValid() && kathmandu.isValid()) << "install the Debian package tzdata";

    const auto local = planOf({"ti"}, secondModel, kathmandu);
    ASSERT_TRUE(std::holds_alternative<CommandPlan>(local));
    EXPECT_EQ(std::get<CommandPlan>(local).commands.at(0).bytes, "TI1,215,44,87,128\r");
    EXPECT_TRUE(std::get<CommandPlan>(local).notes.isEmpty());

    const auto half = planOf({"ti", "--standard-time"}, secondModel, kolkata);
    ASSERT_TRUE(std::holds_alternative<CommandPlan>(half));
    EXPECT_EQ(std::get<CommandPlan>(half).commands.at(0).bytes, "TI1,215,163,90,11\r");
    EXPECT_TRUE(std::get<CommandPlan>(half).notes.isEmpty());

    const auto quarter = planOf({"--standard-time", "ti"}, secondModel, kathmandu);
    ASSERT_TRUE(std::holds_alternative<CommandPlan>(quarter));
    EXPECT_EQ(std::get<CommandPlan>(quarter).commands.at(0).bytes, "TI1,215,43,123,75\r");
    EXPECT_EQ(std::get<CommandPlan>(quarter).notes,
              QStringList {"the local offset +05:45 is no whole number of half-hours, which is all RDS "
                           "carries: sent as +05:30, so receivers that apply it show the time 15 minutes "
                           "off; without --standard-time they show the local time"});
}

// TA is sent whatever TP is; with TP off receivers take it for another station's.
TEST(TrafficAnnouncement, OnWhileTheStoredTpIsOffIsSentWithANote)
{
    struct Case {
        const char *name;
        QStringList arguments;
        std::optional<bool> trafficProgramme;
        bool noted;
    };
    const Case cases[] = {
        {"ta on, tp off", {"ta", "on"}, false, true},
        {"ta on, tp on", {"ta", "on"}, true, false},
        {"ta on, tp unknown", {"ta", "on"}, std::nullopt, false},
        {"ta off, tp off", {"ta", "off"}, false, false},
        {"tp on, tp off", {"tp", "on"}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = planOf(c.arguments, secondModel, fixedNow, c.trafficProgramme);
        ASSERT_TRUE(std::holds_alternative<CommandPlan>(plan));
        EXPECT_EQ(std::get<CommandPlan>(plan).commands.size(), 1u) << "sent all the same";
        const QStringList notes = std::get<CommandPlan>(plan).notes;
        EXPECT_EQ(notes.size(), c.noted ? 1 : 0);
        if (c.noted) {
            EXPECT_TRUE(notes[0].contains("another station's traffic announcement")) << qPrintable(notes[0]);
        }
    }
}

TEST(TrafficAnnouncement, TpIsTheSettingsFilesStoredTick)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *name;
        QByteArray content; // null: no file
        std::optional<bool> stored;
    };
    const Case cases[] = {
        {"no file", QByteArray(), std::nullopt},
        {"no tick stored", "[Serial]\r\nPort=/dev/ttyUSB0\r\n", std::nullopt},
        {"tick off", "[TP]\r\nEnable=False\r\n", false},
        {"tick on, any case", "[tp]\r\nenable=TRUE\r\n", true},
        {"tick no boolean", "[TP]\r\nEnable=maybe\r\n", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name) + ".ini");
        if (!c.content.isNull()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        EXPECT_EQ(storedTrafficProgramme(path), c.stored);
    }
}

} // namespace
