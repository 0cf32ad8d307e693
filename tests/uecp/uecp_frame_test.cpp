#include "uecp/uecp_frame.h"
#include "support/uecp_test_frames.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// Worked values from outside the program. "123456789" is the check value that CRC catalogues
// give for this CRC (generator 0x1021, preset 0xFFFF, result inverted, not reflected:
// CRC-16/GENIBUS, 0xD64E). The frames are the example frames published with the tests of
// the Python "uecp" package, among them answers recorded from an encoder; each CRC was also
// recomputed with Python's binascii.crc_hqx(bytes, 0xFFFF) ^ 0xFFFF.
struct CrcCase {
    const char *name;
    QByteArray covered; // address to the end of the message
    quint16 crc;
};

void PrintTo(const CrcCase &c, std::ostream *os) { *os << c.name; }

class WorkedCrc : public ::testing::TestWithParam<CrcCase> {};

TEST_P(WorkedCrc, MatchesTheProgramAndTheTestsWriter)
{
    EXPECT_EQ(uecpCrc(GetParam().covered), GetParam().crc);
    EXPECT_EQ(uecptest::crcBitByBit(GetParam().covered), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(
    Published, WorkedCrc,
    ::testing::Values(CrcCase {"catalogue check value", "123456789", 0xD64E},
                      CrcCase {"empty frame", hex("00000000"), 0x7B3F},
                      CrcCase {"sequence counter 0xFE", hex("0000fe00"), 0x4BF1},
                      CrcCase {"PI 0x00FF", hex("0000fe0501000000ff"), 0x0D3D},
                      CrcCase {"acknowledgement OK", hex("00002a021800"), 0x4AB0},
                      CrcCase {"data set select answer", hex("00002b021c02"), 0xD082},
                      CrcCase {"another acknowledgement", hex("0000c5021800"), 0x1AB4},
                      CrcCase {"another data set answer", hex("0000c6021c02"), 0x6DEE}));

struct FrameCase {
    const char *name;
    UecpFrame frame;
    QByteArray bytes; // on the line
};

void PrintTo(const FrameCase &c, std::ostream *os) { *os << c.name; }

class WorkedFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(WorkedFrame, IsWrittenByteForByte)
{
    EXPECT_EQ(uecpFrameBytes(GetParam().frame).toHex(' '), GetParam().bytes.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Published, WorkedFrame,
    ::testing::Values(
        FrameCase {"empty", {{0, 0}, 0, {}}, hex("fe000000007b3fff")},
        // The counter 0xFE is stuffed, and so is the PI's low byte 0xFF.
        FrameCase {"stuffed counter", {{0, 0}, 0xFE, {}}, hex("fe0000fd01004bf1ff")},
        FrameCase {"stuffed PI", {{0, 0}, 0xFE, hex("01000000ff")}, hex("fe0000fd010501000000fd020d3dff")},
        FrameCase {"acknowledgement", {{0, 0}, 0x2A, hex("1800")}, hex("fe00002a0218004ab0ff")}));

struct StuffCase {
    const char *name;
    QByteArray plain;
    QByteArray stuffed;
};

void PrintTo(const StuffCase &c, std::ostream *os) { *os << c.name; }

class Stuffing : public ::testing::TestWithParam<StuffCase> {};

TEST_P(Stuffing, EscapesOnlyTheThreeReservedBytes)
{
    EXPECT_EQ(uecpStuffed(GetParam().plain).toHex(' '), GetParam().stuffed.toHex(' '));
    EXPECT_EQ(uecptest::stuffed(GetParam().plain).toHex(' '), GetParam().stuffed.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Stuffing,
    ::testing::Values(StuffCase {"escape byte", hex("fd"), hex("fd00")},
                      StuffCase {"start byte", hex("fe"), hex("fd01")},
                      StuffCase {"stop byte", hex("ff"), hex("fd02")},
                      StuffCase {"neighbours untouched", hex("00fc7f80"), hex("00fc7f80")},
                      StuffCase {"runs", hex("fffefdfd41"), hex("fd02fd01fd00fd0041")},
                      StuffCase {"nothing", {}, {}}));

TEST(UecpFrameBytes, AgreesWithTheTestsWriterOnEveryByteValue)
{
    // Addresses whose bytes are the reserved ones, and a message of every byte value.
    QByteArray message;
    for (int byte = 0; byte < 255; ++byte)
        message += char(255 - byte);
    const struct {
        UecpAddress address;
        quint8 sequence;
    } headers[] = {{{1023, 63}, 0xFF}, {{1020, 61}, 0xFD}, {{0, 0}, 1}, {{5, 7}, 0xFE}};
    for (const auto &header : headers) {
        const UecpFrame frame {header.address, header.sequence, message};
        EXPECT_EQ(uecpFrameBytes(frame),
                  uecptest::frame({header.address.site, header.address.encoder, header.sequence}, message))
            << header.address.site << "." << header.address.encoder;
    }
}

struct AddressCase {
    UecpAddress address;
    quint16 field;
};

TEST(UecpAddressField, SiteInTheTopTenBitsEncoderInTheLowSix)
{
    const AddressCase cases[] = {{{0, 0}, 0x0000}, {{1, 0}, 0x0040}, {{0, 1}, 0x0001},
                                 {{1023, 63}, 0xFFFF}, {{512, 32}, 0x8020}, {{3, 5}, 0x00C5}};
    for (const auto &c : cases) {
        EXPECT_EQ(uecpAddressField(c.address), c.field) << c.address.site << "." << c.address.encoder;
        EXPECT_EQ(uecpAddressFromField(c.field), c.address) << c.field;
    }
}

struct ReachCase {
    UecpAddress frame;
    UecpAddress port;
    bool reaches;
};

TEST(UecpAddressReach, ZeroInTheFrameMeansEvery)
{
    const ReachCase cases[] = {
        {{0, 0}, {7, 3}, true},   {{7, 0}, {7, 3}, true},   {{0, 3}, {7, 3}, true},
        {{7, 3}, {7, 3}, true},   {{8, 3}, {7, 3}, false},  {{7, 4}, {7, 3}, false},
        {{0, 4}, {7, 3}, false},  {{8, 0}, {7, 3}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(reaches(c.frame, c.port), c.reaches)
            << c.frame.site << "." << c.frame.encoder << " to " << c.port.site << "." << c.port.encoder;
    }
}

} // namespace
