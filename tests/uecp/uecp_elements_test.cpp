#include "uecp/uecp_elements.h"
#include "support/uecp_test_frames.h"

#include <gtest/gtest.h>

using namespace koltar;
using namespace koltar::uecp;

namespace koltar::uecp {
// Failures show an element as its code and the bytes the program would write for it.
void PrintTo(const UecpElement &element, std::ostream *os)
{
    *os << "element 0x" << std::hex << int(elementCode(element)) << " [" << elementBytes(element).toHex(' ').toStdString()
        << "]";
    if (const auto *unsupported = std::get_if<Unsupported>(&element))
        *os << " unsupported, length " << (unsupported->length ? std::to_string(*unsupported->length) : "unknown");
}
} // namespace koltar::uecp

namespace {

using uecptest::bytes;

struct ElementCase {
    const char *name;
    QByteArray bytes; // from the tests' writer, or laid out here
    UecpElement element;
};

void PrintTo(const ElementCase &c, std::ostream *os) { *os << c.name; }

class ElementBothWays : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ElementBothWays, IsReadAndWrittenAsCarried)
{
    const auto read = readElements(GetParam().bytes);
    ASSERT_TRUE(std::holds_alternative<std::vector<UecpElement>>(read))
        << std::get<UecpElementsRefused>(read).why.toStdString();
    EXPECT_EQ(std::get<std::vector<UecpElement>>(read), std::vector<UecpElement> {GetParam().element});
    EXPECT_EQ(elementBytes(GetParam().element).toHex(' '), GetParam().bytes.toHex(' '));
}

using uecptest::Clock;
using uecptest::RadiotextOptions;

INSTANTIATE_TEST_SUITE_P(
    Supported, ElementBothWays,
    ::testing::Values(
        ElementCase {"PI", uecptest::piElement(0xD3C2), Pi {{}, 0xD3C2}},
        ElementCase {"PI with numbers", uecptest::piElement(0x1234, 1, 0), Pi {{1, 0}, 0x1234}},
        ElementCase {"PS", uecptest::psElement("RADIO 5 ", 0xFF, 1), Ps {{0xFF, 1}, "RADIO 5 "}},
        ElementCase {"PS of RDS charset bytes", uecptest::psElement("\x91\xFE\xFF" "ABCDE"),
                     Ps {{}, "\x91\xFE\xFF" "ABCDE"}},
        ElementCase {"TA and TP", uecptest::trafficElement(true, true), TrafficFlags {{}, true, true}},
        ElementCase {"TP alone", uecptest::trafficElement(false, true), TrafficFlags {{}, false, true}},
        ElementCase {"TA alone", uecptest::trafficElement(true, false), TrafficFlags {{}, true, false}},
        ElementCase {"DI stereo and dynamic PTY", uecptest::decoderIdElement(0b1001), DecoderId {{}, 0b1001}},
        ElementCase {"music", uecptest::musicSpeechElement(true), MusicSpeech {{}, true}},
        ElementCase {"speech", uecptest::musicSpeechElement(false), MusicSpeech {{}, false}},
        ElementCase {"PTY alarm", uecptest::programmeTypeElement(31), ProgrammeType {{}, 31}},
        ElementCase {"RT replacing, B flag, three times",
                     uecptest::radiotextElement("Now on air\r", RadiotextOptions {true, 3, 0, 0, 0}),
                     Radiotext {{}, false, true, 3, RadiotextBuffer::Replace, "Now on air\r"}},
        ElementCase {"RT appended, sent without end",
                     uecptest::radiotextElement("Next: news\r", RadiotextOptions {false, 0, 2, 1, 0}),
                     Radiotext {{1, 0}, false, false, 0, RadiotextBuffer::Append, "Next: news\r"}},
        ElementCase {"RT of 64 bytes", uecptest::radiotextElement(QByteArray(64, 'x'), RadiotextOptions {false, 15, 0}),
                     Radiotext {{}, false, false, 15, RadiotextBuffer::Replace, QByteArray(64, 'x')}},
        // The configuration alone empties the buffer too, and keeps what it says.
        ElementCase {"RT configuration alone", uecptest::radiotextElement({}, RadiotextOptions {true, 0, 2}),
                     Radiotext {{}, true, true, 0, RadiotextBuffer::Append, {}}},
        ElementCase {"RT flush", uecptest::radiotextFlushElement(), Radiotext {{}, true, false, 0, RadiotextBuffer::Replace, {}}},
        ElementCase {"AF list", uecptest::afElement(bytes({227, 105, 116, 130, 205})),
                     AlternativeFrequencies {{}, 0, bytes({227, 105, 116, 130, 205})}},
        ElementCase {"AF at a location", bytes({0x13, 0, 0, 4, 0x01, 0x02, 225, 40}),
                     AlternativeFrequencies {{}, 0x0102, bytes({225, 40})}},
        ElementCase {"AF list emptied", uecptest::afElement({}), AlternativeFrequencies {{}, 0, {}}},
        ElementCase {"clock east of Greenwich",
                     uecptest::realTimeClockElement(Clock {2024, 2, 29, 23, 59, 58, 99, 2}),
                     RealTimeClock {2024, 2, 29, 23, 59, 58, 99, 2}},
        ElementCase {"clock west of Greenwich",
                     uecptest::realTimeClockElement(Clock {2031, 12, 31, 0, 0, 0, 0, -11}),
                     RealTimeClock {2031, 12, 31, 0, 0, 0, 0, -11}},
        ElementCase {"clock time on", uecptest::clockTimeOnOffElement(true), ClockTimeOnOff {true}},
        ElementCase {"clock time off", uecptest::clockTimeOnOffElement(false), ClockTimeOnOff {false}},
        ElementCase {"data set select", uecptest::dataSetSelectElement(2), DataSetSelect {2}},
        ElementCase {"spontaneous answers", uecptest::communicationModeElement(2),
                     CommunicationMode {CommunicationModeKind::Spontaneous}},
        ElementCase {"answers on request", uecptest::communicationModeElement(1),
                     CommunicationMode {CommunicationModeKind::Requested}},
        ElementCase {"request for PS", uecptest::requestElement(bytes({0x02, 0, 0})), Request {0x02, 0, 0, {}}},
        ElementCase {"request for PS without numbers", uecptest::requestElement(bytes({0x02})),
                     Request {0x02, std::nullopt, std::nullopt, {}}},
        ElementCase {"request for the slow labelling codes", uecptest::requestElement(bytes({0x1A, 0, 3})),
                     Request {0x1A, 0, std::nullopt, bytes({3})}},
        ElementCase {"request for RDS on/off", uecptest::requestElement(bytes({0x1E})),
                     Request {0x1E, std::nullopt, std::nullopt, {}}},
        ElementCase {"acknowledgement OK", uecptest::acknowledgementElement(0), Acknowledgement {UecpResponse::Ok, 0}},
        ElementCase {"acknowledgement of a CRC error", uecptest::acknowledgementElement(1, 0x2A),
                     Acknowledgement {UecpResponse::CrcError, 0x2A}}));

TEST(UecpElements, ReadsSeveralElementsOfOneFieldInOrder)
{
    const QByteArray field = uecptest::piElement(0xC201) + uecptest::radiotextElement("Hello\r")
                             + uecptest::acknowledgementElement(0) + uecptest::psElement("STATION ");
    const auto read = readElements(field);
    ASSERT_TRUE(std::holds_alternative<std::vector<UecpElement>>(read));
    const auto &elements = std::get<std::vector<UecpElement>>(read);
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0], (UecpElement {Pi {{}, 0xC201}}));
    EXPECT_EQ(elements[1], (UecpElement {Radiotext {{}, false, false, 0, RadiotextBuffer::Replace, "Hello\r"}}));
    EXPECT_EQ(elements[2], (UecpElement {Acknowledgement {}}));
    EXPECT_EQ(elements[3], (UecpElement {Ps {{}, "STATION "}}));
    const auto none = readElements(QByteArray());
    ASSERT_TRUE(std::holds_alternative<std::vector<UecpElement>>(none));
    EXPECT_TRUE(std::get<std::vector<UecpElement>>(none).empty());
}

struct UnsupportedCase {
    const char *name;
    QByteArray bytes;
    int code;
};

void PrintTo(const UnsupportedCase &c, std::ostream *os) { *os << c.name; }

class UnsupportedElement : public ::testing::TestWithParam<UnsupportedCase> {};

TEST_P(UnsupportedElement, IsSaidWithItsCodeAndSkippedByItsLength)
{
    const QByteArray after = uecptest::programmeTypeElement(10);
    const auto read = readElements(GetParam().bytes + after);
    ASSERT_TRUE(std::holds_alternative<std::vector<UecpElement>>(read))
        << std::get<UecpElementsRefused>(read).why.toStdString();
    EXPECT_EQ(std::get<std::vector<UecpElement>>(read),
              (std::vector<UecpElement> {Unsupported {quint8(GetParam().code), int(GetParam().bytes.size())},
                                         ProgrammeType {{}, 10}}));
}

INSTANTIATE_TEST_SUITE_P(
    Known, UnsupportedElement,
    ::testing::Values(UnsupportedCase {"PIN", bytes({0x06, 0, 0, 0x12, 0x34}), 0x06},
                      UnsupportedCase {"PTYN", bytes({0x3E, 0, 0}) + "ROCKMUSC", 0x3E},
                      UnsupportedCase {"EON-AF", bytes({0x14, 0, 2, 4, 0, 0, 225, 50}), 0x14},
                      UnsupportedCase {"EON elements enable", bytes({0x3F, 0, 2, 0x7F}), 0x3F},
                      UnsupportedCase {"slow labelling codes", bytes({0x1A, 0, 0x00, 0xE1}), 0x1A},
                      UnsupportedCase {"linkage", bytes({0x2E, 0, 0, 0x80, 0x01}), 0x2E},
                      UnsupportedCase {"RTC correction", bytes({0x09, 0x00, 0x10}), 0x09},
                      UnsupportedCase {"RDS on/off", bytes({0x1E, 0x00}), 0x1E},
                      UnsupportedCase {"RDS level", bytes({0x0E, 0x07, 0xD0}), 0x0E},
                      UnsupportedCase {"site address", bytes({0x23, 1, 0, 5}), 0x23},
                      UnsupportedCase {"encoder address", bytes({0x27, 1, 2}), 0x27},
                      UnsupportedCase {"group sequence", bytes({0x16, 0, 3, 0x00, 0x04, 0x14}), 0x16},
                      UnsupportedCase {"free format group", bytes({0x24, 0, 0x62, 0x01, 0x02, 0x03, 0x04}), 0x24},
                      UnsupportedCase {"ODA configuration", bytes({0x40, 0x16, 0x4B, 0xD7, 0, 0, 0, 0}), 0x40},
                      UnsupportedCase {"ODA data", bytes({0x46, 4, 0x4B, 0xD7, 0x00, 0x01}), 0x46},
                      UnsupportedCase {"manufacturer's command", bytes({0x2D, 3, 'K', 'O', 0}), 0x2D},
                      UnsupportedCase {"TMC", bytes({0x30, 2, 0x00, 0x00}), 0x30},
                      UnsupportedCase {"length zero", bytes({0x26, 0}), 0x26}));

TEST(UecpElements, EndsTheReadingAtAnElementOfUnknownLayout)
{
    // Long PS, and codes no description gives: what follows cannot be found.
    for (int code : {0x21, 0x00, 0x50, 0xFF}) {
        const auto read = readElements(bytes({code, 0x01, 0x00, 0x00, 0x12, 0x34}) + uecptest::piElement(0x1111));
        ASSERT_TRUE(std::holds_alternative<std::vector<UecpElement>>(read)) << code;
        EXPECT_EQ(std::get<std::vector<UecpElement>>(read),
                  (std::vector<UecpElement> {Unsupported {quint8(code), std::nullopt}}))
            << code;
    }
    // Elements before it are read.
    const auto read = readElements(uecptest::piElement(0x2222) + bytes({0x21, 0x05}));
    ASSERT_TRUE(std::holds_alternative<std::vector<UecpElement>>(read));
    EXPECT_EQ(std::get<std::vector<UecpElement>>(read),
              (std::vector<UecpElement> {Pi {{}, 0x2222}, Unsupported {0x21, std::nullopt}}));
}

struct ElementRefusedCase {
    const char *name;
    QByteArray bytes;
    UecpResponse code;
    int elementCode;
};

void PrintTo(const ElementRefusedCase &c, std::ostream *os) { *os << c.name; }

class RefusedElement : public ::testing::TestWithParam<ElementRefusedCase> {};

TEST_P(RefusedElement, RefusesTheWholeField)
{
    // A good element first: nothing of the field is taken.
    const auto read = readElements(uecptest::piElement(0x1234) + GetParam().bytes);
    ASSERT_TRUE(std::holds_alternative<UecpElementsRefused>(read));
    const auto &refused = std::get<UecpElementsRefused>(read);
    EXPECT_EQ(refused.code, GetParam().code) << refused.why.toStdString();
    EXPECT_EQ(refused.elementCode, GetParam().elementCode);
    EXPECT_FALSE(refused.why.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, RefusedElement,
    ::testing::Values(
        ElementRefusedCase {"PI cut short", bytes({0x01, 0, 0, 0x12}), UecpResponse::ElementLengthError, 0x01},
        ElementRefusedCase {"PS cut short", bytes({0x02, 0, 0}) + "RADIO", UecpResponse::ElementLengthError, 0x02},
        ElementRefusedCase {"code alone", bytes({0x07}), UecpResponse::ElementLengthError, 0x07},
        ElementRefusedCase {"RT without its length", bytes({0x0A, 0, 0}), UecpResponse::ElementLengthError, 0x0A},
        ElementRefusedCase {"RT longer than the field", bytes({0x0A, 0, 0, 10, 0}) + "abc", UecpResponse::ElementLengthError, 0x0A},
        ElementRefusedCase {"RT longer than a radiotext", uecptest::radiotextElement(QByteArray(65, 'x')),
                     UecpResponse::ElementLengthError, 0x0A},
        ElementRefusedCase {"AF without its location", bytes({0x13, 0, 0, 1, 0}), UecpResponse::ElementLengthError, 0x13},
        ElementRefusedCase {"request of nothing", bytes({0x17, 0}), UecpResponse::ElementLengthError, 0x17},
        ElementRefusedCase {"acknowledgement without its code", bytes({0x18}), UecpResponse::ElementLengthError, 0x18},
        ElementRefusedCase {"negative acknowledgement without its counter", bytes({0x18, 1}), UecpResponse::ElementLengthError, 0x18},
        ElementRefusedCase {"unsupported element cut short", bytes({0x3E, 0, 0}) + "ROCK", UecpResponse::ElementLengthError, 0x3E},
        ElementRefusedCase {"unsupported element's length beyond the field", bytes({0x2D, 9, 'K'}),
                     UecpResponse::ElementLengthError, 0x2D}));

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedElement,
    ::testing::Values(
        ElementRefusedCase {"PTY 32", uecptest::programmeTypeElement(32), UecpResponse::ParameterOutOfRange, 0x07},
        ElementRefusedCase {"TA/TP bits beyond both", uecptest::trafficElement(true, true) .chopped(1) + char(4),
                     UecpResponse::ParameterOutOfRange, 0x03},
        ElementRefusedCase {"DI beyond four bits", uecptest::decoderIdElement(16), UecpResponse::ParameterOutOfRange, 0x04},
        ElementRefusedCase {"MS 2", uecptest::musicSpeechElement(true).chopped(1) + char(2), UecpResponse::ParameterOutOfRange, 0x05},
        ElementRefusedCase {"RT buffer mode 1", uecptest::radiotextElement("x\r", RadiotextOptions {false, 0, 1}),
                     UecpResponse::ParameterOutOfRange, 0x0A},
        ElementRefusedCase {"RT buffer mode 3", uecptest::radiotextElement("x\r", RadiotextOptions {false, 0, 3}),
                     UecpResponse::ParameterOutOfRange, 0x0A},
        ElementRefusedCase {"RT configuration's top bit", bytes({0x0A, 0, 0, 2, 0x80, 'x'}), UecpResponse::ParameterOutOfRange, 0x0A},
        ElementRefusedCase {"clock on 30 February", uecptest::realTimeClockElement(Clock {2025, 2, 30}),
                     UecpResponse::ParameterOutOfRange, 0x0D},
        ElementRefusedCase {"clock in month 13", uecptest::realTimeClockElement(Clock {2025, 13, 1}),
                     UecpResponse::ParameterOutOfRange, 0x0D},
        ElementRefusedCase {"clock at hour 24", uecptest::realTimeClockElement(Clock {2025, 1, 1, 24}),
                     UecpResponse::ParameterOutOfRange, 0x0D},
        ElementRefusedCase {"clock at minute 60", uecptest::realTimeClockElement(Clock {2025, 1, 1, 0, 60}),
                     UecpResponse::ParameterOutOfRange, 0x0D},
        ElementRefusedCase {"clock at centisecond 100", uecptest::realTimeClockElement(Clock {2025, 1, 1, 0, 0, 0, 100}),
                     UecpResponse::ParameterOutOfRange, 0x0D},
        ElementRefusedCase {"clock in year 2100", bytes({0x0D, 100, 1, 1, 0, 0, 0, 0, 0}), UecpResponse::ParameterOutOfRange, 0x0D},
        ElementRefusedCase {"clock offset with reserved bits", bytes({0x0D, 24, 1, 1, 0, 0, 0, 0, 0x40}),
                     UecpResponse::ParameterOutOfRange, 0x0D},
        ElementRefusedCase {"clock time 2", bytes({0x19, 2}), UecpResponse::ParameterOutOfRange, 0x19},
        ElementRefusedCase {"communication mode 3", uecptest::communicationModeElement(3), UecpResponse::ParameterOutOfRange, 0x2C},
        ElementRefusedCase {"acknowledgement code 14", bytes({0x18, 14, 1}), UecpResponse::ParameterOutOfRange, 0x18}));

struct AfListCase {
    const char *name;
    QByteArray list;
    std::vector<int> codes;
    bool fault;
};

void PrintTo(const AfListCase &c, std::ostream *os) { *os << c.name; }

class MethodAList : public ::testing::TestWithParam<AfListCase> {};

TEST_P(MethodAList, KeepsTheFmFrequenciesOrSaysWhyNot)
{
    const AfList read = methodAList(GetParam().list);
    EXPECT_EQ(read.codes, GetParam().codes);
    EXPECT_EQ(read.fault.has_value(), GetParam().fault) << (read.fault ? read.fault->toStdString() : "");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MethodAList,
    ::testing::Values(AfListCase {"three with a filler", bytes({227, 105, 116, 130, 205}), {105, 116, 130}, false},
                      AfListCase {"two", bytes({226, 5, 25}), {5, 25}, false},
                      AfListCase {"without a count code", bytes({5, 25}), {5, 25}, false},
                      AfListCase {"empty", {}, {}, false},
                      AfListCase {"count code of none", bytes({224, 205}), {}, false},
                      AfListCase {"edges of the band", bytes({226, 1, 204}), {1, 204}, false},
                      AfListCase {"count short of the codes", bytes({226, 5, 25, 40}), {}, true},
                      AfListCase {"count beyond the codes", bytes({229, 5, 25}), {}, true},
                      AfListCase {"method B", bytes({229, 5, 5, 25, 40, 5, 5, 60}), {}, true},
                      AfListCase {"LF/MF frequency", bytes({227, 5, 250, 12}), {}, true},
                      AfListCase {"code 0", bytes({226, 0, 5}), {}, true},
                      AfListCase {"code between filler and count codes", bytes({226, 210, 5}), {}, true}));

} // namespace
