// A dongle far away: its IQ through the FM demodulator to groups, however the network cuts it;
// the commands that set it up; the pauses between tries at a peer that went.

#include "rds/signal/fm_demodulator.h"
#include "rds/signal/mpx_demodulator.h"
#include "support/case_name.h"
#include "support/fm_iq.h"
#include "tools/koltar_monitor/reconnection.h"
#include "tools/koltar_monitor/rtl_tcp_receiver.h"
#include "tools/monitor/monitor_program_helpers.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace koltar;
using namespace monitor_test;

namespace {

using namespace std::chrono_literals;

// The groups found in `iq`, fed to the demodulators in pieces of the sizes given, in turn.
QList<rds::ReceivedGroup> groupsIn(const QByteArray &iq, std::initializer_list<qsizetype> pieces)
{
    QList<rds::ReceivedGroup> groups;
    rds::BlockSync sync([&](const rds::ReceivedGroup &group) { groups.append(group); });
    rds::FmDemodulator fm;
    rds::MpxDemodulator mpx([&](bool bit) { sync.push(bit); }, fm.mpxRate());
    std::vector<float> samples;
    qsizetype at = 0;
    for (auto piece = pieces.begin(); at < iq.size(); piece = std::next(piece) == pieces.end() ? pieces.begin() : std::next(piece)) {
        const qsizetype size = std::min(*piece, iq.size() - at);
        samples.clear();
        fm.feed(std::span(reinterpret_cast<const std::uint8_t *>(iq.constData() + at), std::size_t(size)), samples);
        mpx.feed(samples);
        at += size;
    }
    sync.flush();
    return groups;
}

TEST(FmDemodulator, GivesTheGroupsOfTheStationWhateverTheNetworkCutsItInto)
{
    const QList<rds::Group> sent = stationGroups(0xD3C3, "RADIO X", "Morning show", 3);
    const QByteArray iq = fmIq(mpxSamples(sent, rds::RtlIqRate), rds::RtlIqRate);
    EXPECT_EQ(rds::FmDemodulator().mpxRate(), 342000);

    for (const auto &pieces : {std::initializer_list<qsizetype> {65536}, {1, 3, 4097, 2}}) {
        const QList<rds::ReceivedGroup> received = groupsIn(iq, pieces);
        // A group or two go while the loops lock, one at the end in the filters; the rest is the
        // station's, intact and in order.
        ASSERT_GE(received.size(), sent.size() - 3);
        qsizetype first = 0;
        while (first < sent.size() && rds::receivedIntact(sent[first]).blocks != received[0].blocks)
            ++first;
        ASSERT_LE(first, 2);
        for (qsizetype i = 0; i < received.size(); ++i)
            EXPECT_EQ(received[i].blocks, rds::receivedIntact(sent[first + i]).blocks) << i;
    }
}

// A station half the dongle's rate away from the one it was tuned to, or silence: nothing
// that passes for a group, however strong the neighbour.
TEST(FmDemodulator, FindsNoGroupsOfANeighbourOrOfSilence)
{
    QByteArray neighbour = fmIq(mpxSamples(stationGroups(0xD3C3, "RADIO X", "Morning show", 2), rds::RtlIqRate),
                                rds::RtlIqRate);
    // Every other sample turned upside down: the station moved by half the rate.
    for (qsizetype at = 2; at + 1 < neighbour.size(); at += 4) {
        neighbour[at] = char(255 - static_cast<unsigned char>(neighbour[at]));
        neighbour[at + 1] = char(255 - static_cast<unsigned char>(neighbour[at + 1]));
    }
    EXPECT_EQ(groupsIn(neighbour, {65536}).size(), 0);
    EXPECT_EQ(groupsIn(QByteArray(neighbour.size(), char(128)), {65536}).size(), 0);
}

struct Commanded {
    const char *name;
    RtlTcpSetup setup;
    QList<std::pair<int, std::uint32_t>> commands;
};

class RtlTcpCommands : public ::testing::TestWithParam<Commanded> {};

TEST_P(RtlTcpCommands, SetTheRateTheTuningAQuarterAboveAndTheGain)
{
    const QByteArray bytes = rtlTcpCommands(GetParam().setup);
    ASSERT_EQ(bytes.size() % 5, 0);
    QList<std::pair<int, std::uint32_t>> commands;
    for (qsizetype at = 0; at < bytes.size(); at += 5)
        commands.append({static_cast<unsigned char>(bytes[at]), qFromBigEndian<std::uint32_t>(bytes.constData() + at + 1)});
    EXPECT_EQ(commands, GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, RtlTcpCommands,
    ::testing::Values(Commanded {"automatic_gain", {"h", 1, 98500000, {}, {}}, {{2, 1026000}, {1, 98756500}, {3, 0}}},
                      Commanded {"gain_and_a_negative_correction",
                                 {"h", 1, 87600000, 496, -12},
                                 {{2, 1026000}, {1, 87856500}, {5, 0xFFFFFFF4}, {3, 1}, {4, 496}}}),
    caseName);

TEST(Reconnection, WaitsTwiceAsLongAfterEachFruitlessTryAndAMinuteAtMost)
{
    struct Step {
        bool delivered;
        std::chrono::seconds pause;
    };
    const Step steps[] = {{false, 1s}, {false, 2s},  {false, 4s},  {false, 8s}, {false, 16s}, {false, 32s},
                          {false, 60s}, {false, 60s}, {true, 1s},   {false, 2s}, {true, 1s},   {true, 1s}};
    std::chrono::seconds pause {0};
    for (const Step &step : steps) {
        pause = pauseBeforeTrying(pause, step.delivered);
        EXPECT_EQ(pause, step.pause);
    }
}

} // namespace
