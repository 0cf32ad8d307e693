// Requests answered from the record of what was sent: each element's bytes as the tests' own
// writer lays them out, and a value never sent, or unknown since a recall, said to be none.

#include "support/uecp_test_frames.h"
#include "tools/uecp/uecp_request_answer.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

template <typename T>
std::optional<SentValue<T>> sent(T value, bool known = true)
{
    return SentValue<T> {value, QDateTime::currentDateTimeUtc(), known};
}

struct RequestCase {
    const char *name;
    QByteArray asked; // the request's bytes after its length
    std::function<void(UecpPortState &)> state;
    std::variant<QByteArray, UecpResponse> answer;
};

TEST(UecpRequestAnswer, AnswersFromTheRecordAndFromWhatTheseEncodersAlwaysAre)
{
    using uecptest::bytes;
    const auto nothing = [](UecpPortState &) {};
    const std::vector<RequestCase> cases {
        {"PI sent", bytes({0x01, 0, 0}), [](UecpPortState &s) { s.record.pi = sent(0xC201); },
         uecptest::piElement(0xC201)},
        {"PI never sent", bytes({0x01, 0, 0}), nothing, UecpResponse::MessageNotAcceptable},
        {"PI unknown since a recall", bytes({0x01, 0, 0}), [](UecpPortState &s) { s.record.pi = sent(0xC201, false); },
         UecpResponse::MessageNotAcceptable},
        {"PS of a scrolling name: its first eight", bytes({0x02, 0, 0}),
         [](UecpPortState &s) { s.record.ps = sent(SentPs {"RADIO X THE BEST", 2, 1}); },
         uecptest::psElement("RADIO X ")},
        {"PS shorter than eight", bytes({0x02, 0, 0}), [](UecpPortState &s) { s.record.ps = sent(SentPs {"RTL", 0, 8}); },
         uecptest::psElement("RTL     ")},
        {"TA and TP", bytes({0x03, 0, 0}),
         [](UecpPortState &s) {
             s.record.trafficAnnouncement = sent(true);
             s.record.trafficProgramme = sent(true);
         },
         uecptest::trafficElement(true, true)},
        {"TP alone known", bytes({0x03, 0, 0}), [](UecpPortState &s) { s.record.trafficProgramme = sent(true); },
         UecpResponse::MessageNotAcceptable},
        {"DI", bytes({0x04, 0, 0}), [](UecpPortState &s) { s.record.decoderId = sent(1); },
         uecptest::decoderIdElement(1)},
        {"MS speech", bytes({0x05, 0, 0}), [](UecpPortState &s) { s.record.music = sent(false); },
         uecptest::musicSpeechElement(false)},
        {"PTY", bytes({0x07, 0, 0}), [](UecpPortState &s) { s.record.programmeType = sent(10); },
         uecptest::programmeTypeElement(10)},
        {"RT", bytes({0x0A, 0, 0}), [](UecpPortState &s) { s.record.radiotext = sent(QByteArray("Now: the news")); },
         uecptest::radiotextElement("Now: the news")},
        // Count code, frequencies, and a filler to an even length.
        {"AF of three", bytes({0x13, 0, 0}),
         [](UecpPortState &s) { s.record.alternativeFrequencies = sent(QList<int> {1, 2, 3}); },
         uecptest::afElement(bytes({227, 1, 2, 3}))},
        {"AF of two", bytes({0x13, 0, 0}),
         [](UecpPortState &s) { s.record.alternativeFrequencies = sent(QList<int> {10, 20}); },
         uecptest::afElement(bytes({226, 10, 20, 205}))},
        {"clock time on", bytes({0x19}), [](UecpPortState &s) { s.clockTimeOn = true; },
         uecptest::clockTimeOnOffElement(true)},
        {"clock time off", bytes({0x19}), nothing, uecptest::clockTimeOnOffElement(false)},
        {"the station's clock, west of Greenwich", bytes({0x0D}),
         [](UecpPortState &s) {
             s.stationNow = QDateTime(QDate(2026, 7, 4), QTime(8, 30, 15, 250), Qt::OffsetFromUTC, -5 * 3600);
         },
         uecptest::realTimeClockElement({2026, 7, 4, 13, 30, 15, 25, -10})},
        {"data set", bytes({0x1C}), nothing, uecptest::dataSetSelectElement(1)},
        {"communication mode", bytes({0x2C}),
         [](UecpPortState &s) { s.communicationMode = uecp::CommunicationModeKind::Spontaneous; },
         uecptest::communicationModeElement(2)},
        {"RDS on", bytes({0x1E}), nothing, bytes({0x1E, 1})},
        {"an element no encoder of these has", bytes({0x3E, 0, 0}), nothing, UecpResponse::UnknownMessage},
    };
    for (const RequestCase &c : cases) {
        const UecpElementsRead read = readElements(uecptest::requestElement(c.asked));
        ASSERT_TRUE(std::holds_alternative<std::vector<UecpElement>>(read)) << c.name;
        const auto &elements = std::get<std::vector<UecpElement>>(read);
        ASSERT_EQ(elements.size(), 1u) << c.name;
        const auto *request = std::get_if<uecp::Request>(&elements.front());
        ASSERT_TRUE(request) << c.name;
        UecpPortState state;
        state.stationNow = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        c.state(state);
        EXPECT_EQ(answerRequest(*request, state), c.answer) << c.name;
    }
}

} // namespace
