#include "uecp/uecp_commands.h"
#include "commands/command_framing.h"
#include "commands/command_parser.h"
#include "support/uecp_test_frames.h"

#include <gtest/gtest.h>

using namespace koltar;
using namespace koltar::uecp;
using namespace std::chrono_literals;

namespace {

constexpr int koltar1 = 0;
constexpr int koltar2 = 1;

// A field and its commands as the line gets them, each after its pause.
struct Sent {
    EncoderField field;
    std::vector<TimedCommand> commands;
};

TimedCommand now(const QByteArray &bytes)
{
    return TimedCommand {0ms, bytes};
}

struct CommandCase {
    const char *name;
    UecpElement element;
    std::vector<Sent> sent;
    int model = koltar2;
    bool standardTime = false;
};

void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

class ElementOntoCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ElementOntoCommands, SendsTheEncodersCommands)
{
    const auto result = commandsFor(GetParam().element, GetParam().model, GetParam().standardTime);
    ASSERT_TRUE(std::holds_alternative<std::vector<FieldCommand>>(result))
        << std::get<ElementRefused>(result).why.toStdString();
    const auto &commands = std::get<std::vector<FieldCommand>>(result);
    ASSERT_EQ(commands.size(), GetParam().sent.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].field, GetParam().sent[i].field) << i;
        ASSERT_EQ(commands[i].commands.size(), GetParam().sent[i].commands.size()) << i;
        for (std::size_t j = 0; j < commands[i].commands.size(); ++j) {
            EXPECT_EQ(commands[i].commands[j].bytes, GetParam().sent[i].commands[j].bytes) << i << "." << j;
            EXPECT_EQ(commands[i].commands[j].pauseBefore, GetParam().sent[i].commands[j].pauseBefore) << i << "." << j;
            // Each is one whole command that the encoder reads as one.
            EXPECT_EQ(framingFault(commands[i].commands[j].bytes), std::nullopt);
            const ParseResult parsed = parseCommandLine(commands[i].commands[j].bytes.chopped(1));
            EXPECT_TRUE(parsed.command.has_value()) << parsed.error.toStdString();
        }
        EXPECT_FALSE(commands[i].shown.isEmpty());
    }
}

using uecptest::bytes;

const QByteArray highBytes = bytes({0x91, 0xA5, 0xE0, 0x7E, 0x20, 0x41, 0x42, 0x43}); // RDS charset letters

RealTimeClock clock(int year, int month, int day, int hour, int minute, int offsetHalfHours)
{
    return RealTimeClock {year, month, day, hour, minute, 0, 0, offsetHalfHours};
}

INSTANTIATE_TEST_SUITE_P(
    StationData, ElementOntoCommands,
    ::testing::Values(
        CommandCase {"PI", Pi {{}, 0xC201}, {{EncoderField::Pi, {now("PI194,1\r")}}}},
        CommandCase {"PI with a zero high byte", Pi {{}, 0x00FF}, {{EncoderField::Pi, {now("PI0,255\r")}}}},
        CommandCase {"PI for data set 1", Pi {{1, 0}, 0xFFFF}, {{EncoderField::Pi, {now("PI255,255\r")}}}},
        CommandCase {"PI for all data sets", Pi {{0xFF, 0}, 0x1234}, {{EncoderField::Pi, {now("PI18,52\r")}}}},
        // The name stands still: one page, and the paged form's DS after the pause.
        CommandCase {"PS", Ps {{}, "RADIO 5 "},
                     {{EncoderField::Ps, {now("PSRADIO 5 \r"), TimedCommand {250ms, "DS2,8\r"}}}}},
        CommandCase {"PS of RDS charset bytes, unchanged", Ps {{}, highBytes},
                     {{EncoderField::Ps, {now("PS" + highBytes + "\r"), TimedCommand {250ms, "DS2,8\r"}}}}},
        CommandCase {"PS with control bytes", Ps {{}, bytes({'A', 0x0D, 'B', 0x0A, 'C', 0x00, 'D', 0x1F})},
                     {{EncoderField::Ps, {now("PSA B C D \r"), TimedCommand {250ms, "DS2,8\r"}}}}},
        CommandCase {"TA coming on", TrafficFlags {{}, true, true},
                     {{EncoderField::TrafficProgramme, {now("TP1\r")}}, {EncoderField::TrafficAnnouncement, {now("TA1\r")}}}},
        CommandCase {"TA going off", TrafficFlags {{}, false, true},
                     {{EncoderField::TrafficAnnouncement, {now("TA0\r")}}, {EncoderField::TrafficProgramme, {now("TP1\r")}}}},
        CommandCase {"no traffic", TrafficFlags {{}, false, false},
                     {{EncoderField::TrafficAnnouncement, {now("TA0\r")}}, {EncoderField::TrafficProgramme, {now("TP0\r")}}}},
        CommandCase {"DI mono", DecoderId {{}, 0b0000}, {{EncoderField::DecoderId, {now("DI0\r")}}}},
        CommandCase {"DI stereo", DecoderId {{}, 0b0001}, {{EncoderField::DecoderId, {now("DI1\r")}}}},
        CommandCase {"DI artificial head", DecoderId {{}, 0b0010}, {{EncoderField::DecoderId, {now("DI3\r")}}}},
        CommandCase {"DI compressed", DecoderId {{}, 0b0100}, {{EncoderField::DecoderId, {now("DI4\r")}}}},
        CommandCase {"music", MusicSpeech {{}, true}, {{EncoderField::MusicSpeech, {now("MS1\r")}}}},
        CommandCase {"speech", MusicSpeech {{}, false}, {{EncoderField::MusicSpeech, {now("MS0\r")}}}},
        CommandCase {"PTY", ProgrammeType {{}, 10}, {{EncoderField::ProgrammeType, {now("PT10\r")}}}},
        CommandCase {"PTY alarm", ProgrammeType {{}, 31}, {{EncoderField::ProgrammeType, {now("PT31\r")}}}}));

Radiotext rt(const QByteArray &text)
{
    return Radiotext {{}, false, false, 0, RadiotextBuffer::Replace, text};
}

INSTANTIATE_TEST_SUITE_P(
    Radiotext, ElementOntoCommands,
    ::testing::Values(
        // The end mark ends the text, and never reaches the line as the command's end.
        CommandCase {"ended by its end mark", rt("Now on air\r"), {{EncoderField::Radiotext, {now("RTNow on air\r")}}}},
        CommandCase {"bytes after the end mark", rt("Hello\rold text"), {{EncoderField::Radiotext, {now("RTHello\r")}}}},
        CommandCase {"64 bytes without an end mark", rt(QByteArray(64, 'x')),
                     {{EncoderField::Radiotext, {now("RT" + QByteArray(64, 'x') + "\r")}}}},
        CommandCase {"control bytes inside", rt(bytes({'A', 0x0A, 'B', 0x09, 'C', 0x0D})),
                     {{EncoderField::Radiotext, {now("RTA B C\r")}}}},
        CommandCase {"RDS charset bytes unchanged", rt(highBytes + "\r"), {{EncoderField::Radiotext, {now("RT" + highBytes + "\r")}}}},
        CommandCase {"empty", rt("\r"), {{EncoderField::Radiotext, {now("RT\r")}}}},
        CommandCase {"appended to the buffer", Radiotext {{}, false, true, 2, RadiotextBuffer::Append, "Next\r"},
                     {{EncoderField::Radiotext, {now("RTNext\r")}}}},
        CommandCase {"buffer emptied", Radiotext {{}, true, false, 0, RadiotextBuffer::Replace, {}},
                     {{EncoderField::Radiotext, {now("RT\r")}}}}));

AlternativeFrequencies af(const QByteArray &list, quint16 location = 0)
{
    return AlternativeFrequencies {{}, location, list};
}

INSTANTIATE_TEST_SUITE_P(
    AlternativeFrequencies, ElementOntoCommands,
    ::testing::Values(
        // 98.0, 99.1 and 100.5 MHz, the places beyond them filled.
        CommandCase {"three frequencies", af(bytes({227, 105, 116, 130, 205})),
                     {{EncoderField::AlternativeFrequencies, {now("AF227,105,116,130,205,205,205,205\r")}}}},
        CommandCase {"seven frequencies", af(bytes({231, 1, 2, 3, 4, 5, 6, 204})),
                     {{EncoderField::AlternativeFrequencies, {now("AF231,1,2,3,4,5,6,204\r")}}}},
        CommandCase {"no count code", af(bytes({5, 25})),
                     {{EncoderField::AlternativeFrequencies, {now("AF226,5,25,205,205,205,205,205\r")}}}},
        CommandCase {"emptied", af({}), {{EncoderField::AlternativeFrequencies, {now("AF0\r")}}}},
        CommandCase {"no model chosen takes the second model's", af(bytes({225, 40})),
                     {{EncoderField::AlternativeFrequencies, {now("AF225,40,205,205,205,205,205,205\r")}}}, -1}));

INSTANTIATE_TEST_SUITE_P(
    Clock, ElementOntoCommands,
    ::testing::Values(
        // Local date and time with a zero offset, as the panel sends them.
        CommandCase {"local time in UTC", clock(2011, 6, 15, 14, 37, 0), {{EncoderField::ClockTime, {now("TI1,179,94,233,64\r")}}}},
        CommandCase {"local time two hours east", clock(2011, 6, 15, 12, 37, 4),
                     {{EncoderField::ClockTime, {now("TI1,179,94,233,64\r")}}}},
        CommandCase {"local time five hours west, the day before in UTC's", clock(2024, 2, 29, 23, 59, -10),
                     {{EncoderField::ClockTime, {now("TI1,215,163,46,192\r")}}}},
        // UTC with the offset, for receivers that apply it.
        CommandCase {"standard time one hour east", clock(2011, 6, 15, 12, 37, 2),
                     {{EncoderField::ClockTime, {now("TI1,179,94,201,66\r")}}}, koltar2, true},
        CommandCase {"standard time two hours east", clock(2011, 6, 15, 12, 37, 4),
                     {{EncoderField::ClockTime, {now("TI1,179,94,201,68\r")}}}, koltar2, true},
        CommandCase {"standard time five hours west", clock(2024, 2, 29, 23, 59, -10),
                     {{EncoderField::ClockTime, {now("TI1,215,163,126,234\r")}}}, koltar2, true}));

INSTANTIATE_TEST_SUITE_P(
    NothingToSend, ElementOntoCommands,
    ::testing::Values(CommandCase {"clock time on", ClockTimeOnOff {true}, {}},
                      CommandCase {"data set 1 selected", DataSetSelect {1}, {}},
                      CommandCase {"the current data set selected", DataSetSelect {0}, {}},
                      CommandCase {"communication mode", CommunicationMode {CommunicationModeKind::Spontaneous}, {}},
                      CommandCase {"request for PS", Request {0x02, 0, 0, {}}, {}},
                      CommandCase {"request without numbers", Request {0x1E, std::nullopt, std::nullopt, {}}, {}},
                      CommandCase {"acknowledgement", Acknowledgement {}, {}}));

struct CommandRefusalCase {
    const char *name;
    UecpElement element;
    UecpResponse code;
    int model = koltar2;
};

void PrintTo(const CommandRefusalCase &c, std::ostream *os) { *os << c.name; }

class ElementRefusal : public ::testing::TestWithParam<CommandRefusalCase> {};

TEST_P(ElementRefusal, AnswersWithTheNearestCode)
{
    const auto result = commandsFor(GetParam().element, GetParam().model);
    ASSERT_TRUE(std::holds_alternative<ElementRefused>(result));
    EXPECT_EQ(std::get<ElementRefused>(result).code, GetParam().code);
    EXPECT_FALSE(std::get<ElementRefused>(result).why.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Elements, ElementRefusal,
    ::testing::Values(
        CommandRefusalCase {"data set 2", Pi {{2, 0}, 0x1234}, UecpResponse::DataSetError},
        CommandRefusalCase {"all other data sets", Ps {{0xFE, 0}, "RADIO 5 "}, UecpResponse::DataSetError},
        CommandRefusalCase {"programme service of another network", ProgrammeType {{0, 1}, 10}, UecpResponse::ProgrammeServiceError},
        CommandRefusalCase {"the last programme service number", MusicSpeech {{1, 255}, true}, UecpResponse::ProgrammeServiceError},
        CommandRefusalCase {"radiotext for another network", Radiotext {{0, 7}, false, false, 0, RadiotextBuffer::Replace, "x\r"},
                     UecpResponse::ProgrammeServiceError},
        CommandRefusalCase {"data set 2 selected", DataSetSelect {2}, UecpResponse::DataSetError},
        CommandRefusalCase {"request for data set 3", Request {0x01, 3, 0, {}}, UecpResponse::DataSetError},
        CommandRefusalCase {"request for programme service 4", Request {0x01, 0, 4, {}}, UecpResponse::ProgrammeServiceError},
        CommandRefusalCase {"DI stereo and artificial head", DecoderId {{}, 0b0011}, UecpResponse::ParameterOutOfRange},
        CommandRefusalCase {"DI dynamic PTY", DecoderId {{}, 0b1000}, UecpResponse::ParameterOutOfRange},
        CommandRefusalCase {"AF on the first model", af(bytes({225, 40})), UecpResponse::MessageNotAcceptable, koltar1},
        CommandRefusalCase {"AF of eight frequencies", af(bytes({232, 1, 2, 3, 4, 5, 6, 7, 8, 205})),
                     UecpResponse::ParameterOutOfRange},
        CommandRefusalCase {"AF of method B", af(bytes({229, 5, 5, 25, 40, 5, 5, 60})), UecpResponse::ParameterOutOfRange},
        CommandRefusalCase {"AF with an LF/MF frequency", af(bytes({227, 5, 250, 12})), UecpResponse::ParameterOutOfRange},
        CommandRefusalCase {"AF at a second location", af(bytes({225, 40}), 1), UecpResponse::ParameterOutOfRange},
        CommandRefusalCase {"PTYN", Unsupported {0x3E, 11}, UecpResponse::UnknownMessage},
        CommandRefusalCase {"ODA data", Unsupported {0x46, 6}, UecpResponse::UnknownMessage},
        CommandRefusalCase {"RDS on/off", Unsupported {0x1E, 2}, UecpResponse::UnknownMessage},
        CommandRefusalCase {"element of unknown layout", Unsupported {0x21, std::nullopt}, UecpResponse::UnknownMessage}));

TEST(UecpCommands, ShowWhatTheyDoForTheLog)
{
    const auto shown = [](const UecpElement &element) {
        return std::get<std::vector<FieldCommand>>(commandsFor(element, koltar2)).front().shown;
    };
    EXPECT_EQ(shown(Pi {{}, 0xC201}), QStringLiteral("PI C201"));
    EXPECT_EQ(shown(ProgrammeType {{}, 10}), QStringLiteral("PTY 10 Pop Music"));
    EXPECT_EQ(shown(af(bytes({227, 105, 116, 130, 205}))), QStringLiteral("AF 98.0, 99.1, 100.5"));
    // A replaced byte is said.
    EXPECT_TRUE(shown(rt(bytes({'A', 0x0A, 'B', 0x0D}))).contains(QStringLiteral("1 control byte")));
    EXPECT_FALSE(shown(rt("AB\r")).contains(QStringLiteral("control")));
}

TEST(UecpCommands, ClockInstantIsUtcWithTheCarriedOffset)
{
    const QDateTime instant = clockInstant(RealTimeClock {2024, 2, 29, 23, 59, 58, 50, -10});
    EXPECT_EQ(instant.toUTC(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 500), Qt::UTC));
    EXPECT_EQ(instant.offsetFromUtc(), -5 * 3600);
    EXPECT_EQ(instant.time(), QTime(18, 59, 58, 500));
}

} // namespace
