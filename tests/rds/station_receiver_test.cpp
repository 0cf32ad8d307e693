#include "rds/station_receiver.h"

#include "rds/group_builder.h"
#include "rds/hex_line.h"
#include "transmission.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

using namespace koltar::rds;
using namespace koltar::rds::testing;

StationReceiver receiving(const QList<ReceivedGroup> &groups)
{
    StationReceiver receiver;
    for (const ReceivedGroup &group : groups)
        receiver.receive(group);
    return receiver;
}

// Groups read back from lines a receiver logged.
OnAirStation stationOf(const QList<QByteArray> &lines)
{
    StationReceiver receiver;
    for (const QByteArray &line : lines) {
        const std::optional<ReceivedGroup> group = parseGroupHexLine(line);
        EXPECT_TRUE(group) << line.toStdString();
        if (group)
            receiver.receive(*group);
    }
    return receiver.station();
}

ReceivedGroup withLost(const Group &group, std::initializer_list<int> lost)
{
    ReceivedGroup received = receivedIntact(group);
    for (int block : lost)
        received.blocks[block].reset();
    if (std::find(lost.begin(), lost.end(), 2) != lost.end())
        received.offsetCPrime = false;
    return received;
}

// A station through the whole chain: built into groups, sent as bits, harmed
// on the way, synchronised and received.
TEST(StationReceiver, BuildsTheStationThatWasSent)
{
    const GroupHeader header {0xC201, 10, true};
    const PsGroupFields fields {true, true, 0b1001, {105, 116, 130, 4, 7}};
    const QByteArray frames[] = {"RADIO 1 ", "NEWS AT ", "NINE    "};
    const QList<Group> radiotext = radiotextGroups(header, "Hello world", false);
    const ClockBytes clock {1, 0xC3, 0xEF, 0x5A, 0xC4};

    QList<Group> groups;
    qsizetype nextText = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (const QByteArray &frame : frames) {
            for (const Group &group : psGroups(header, fields, frame)) {
                groups.append(group);
                groups.append(radiotext[nextText++ % radiotext.size()]);
            }
        }
    }
    groups.append(clockTimeGroup(header, clock));

    QRandomGenerator random(61);
    Bits bits = bitsOf(groups);
    // A short burst in every third group, and a bit dropped inside block 3 of a 2A group.
    for (qsizetype i = 1; i < groups.size(); i += 3)
        flipBurst(bits, i * groupBitCount + random.bounded(groupBitCount - 2), 0b11, 2);
    bits.remove(9 * groupBitCount + 2 * blockBits + 7);
    const Reception reception = synchronise(randomBits(random, 77) + bits);
    ASSERT_EQ(reception.groups.size(), groups.size());

    OnAirStation expected;
    expected.pi = 0xC201;
    expected.programmeType = 10;
    expected.trafficProgramme = true;
    expected.trafficAnnouncement = true;
    expected.music = true;
    expected.decoderIdBits = 0b1001;
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (const QByteArray &frame : frames)
            expected.psFrames.append(frame);
    }
    expected.radiotext = "Hello world";
    expected.radiotextAb = false;
    expected.alternativeFrequencies = QList<int> {105, 116, 130, 4, 7};
    expected.clockTime = ClockTime {57847, 21, 43, false, 4};
    const StationReceiver receiver = receiving(reception.groups);
    EXPECT_EQ(receiver.station(), expected);
    EXPECT_EQ(receiver.counts(),
              (ReceptionCounts {groups.size(), 4 * groups.size() - 1, 1}));
}

// Groups that stations sent, as receivers logged them.
TEST(StationReceiver, ReadsStationsAsLogged)
{
    // YLE Yksi: AF method A from segment 3 on, ECC; the PS completes from segment 0 on.
    const QList<QByteArray> yleYksi = {
        "6201 00F7 E704 5349", "6201 00F0 2217 594C", "6201 00F1 1139 4520",
        "6201 00F2 0A14 594B", "6201 10E0 00E1 7C54"};
    OnAirStation station = stationOf(yleYksi);
    EXPECT_EQ(station.pi, 0x6201);
    EXPECT_EQ(station.programmeType, 7);
    EXPECT_EQ(station.trafficProgramme, false);
    EXPECT_EQ(station.alternativeFrequencies, (QList<int> {4, 34, 23, 17, 57, 10, 20}));
    EXPECT_EQ(station.extendedCountryCode, 0xE1);
    EXPECT_TRUE(station.psFrames.isEmpty());
    station = stationOf(yleYksi + QList<QByteArray> {"6201 00F7 E704 5349"});
    EXPECT_EQ(station.psFrames, QList<QByteArray> {"YLE YKSI"});
    EXPECT_EQ(station.decoderIdBits, 0b0001);
    EXPECT_EQ(station.trafficAnnouncement, true);
    EXPECT_EQ(station.music, false);

    // JACK 96.9: 2A ended by 0x0D, flag B.
    station = stationOf({"C954 24F0 4A41 434B", "C954 24F1 2039 362E", "C954 24F2 390D 0000"});
    EXPECT_EQ(station.radiotext, "JACK 96.9");
    EXPECT_EQ(station.radiotextAb, true);

    // Radio Krka: PS by 0B, and 32 bytes of 2B without an end mark.
    station = stationOf({"9423 0800 0000 2020", "9423 0801 0000 4B52", "9423 0802 0000 4B41",
                         "9423 0807 0000 2020"});
    EXPECT_EQ(station.psFrames, QList<QByteArray> {"  KRKA  "});
    QList<QByteArray> krkaText;
    const char *pairs[] = {"5052", "494A", "4554", "4E4F", "2050", "4F53", "4C55", "5341",
                           "4E4A", "4520", "5241", "4449", "4120", "4B52", "4B41", "2020"};
    for (int segment = 0; segment < 16; ++segment)
        krkaText.append("9423 280" + QByteArray::number(segment, 16).toUpper() + " 0000 " + pairs[segment]);
    station = stationOf(krkaText);
    EXPECT_EQ(station.radiotext, "PRIJETNO POSLUSANJE RADIA KRKA  ");

    // Clock times: BR-KLASSIK, KUFX (a negative offset), Vikerraadio (zero offset).
    const std::pair<QByteArray, QString> clocks[] = {
        {"D314 41C1 C3EF 5AC4", QStringLiteral("2017-04-04 23:43 +02:00")},
        {"4569 40DD CD92 3BAE", QStringLiteral("2020-08-19 20:46 -07:00")},
        {"22E1 4581 C1E7 4280", QStringLiteral("2016-07-18 20:10 +00:00")},
    };
    for (const auto &[line, text] : clocks) {
        station = stationOf({line});
        ASSERT_TRUE(station.clockTime) << line.toStdString();
        EXPECT_EQ(station.clockTime->text(), text);
    }

    // A PTYN, and the PS of another network by EON.
    station = stationOf({"3ABC A750 4352 492E", "3ABC A751 434E 0D0D"});
    EXPECT_EQ(station.programmeTypeName, "CRI.CN\r\r");
    station = stationOf({"6202 E150 594C 6203", "6202 E151 4553 6203", "6202 E152 554F 6203",
                         "6202 E153 4D49 6203", "6202 E155 2C41 6203", "6202 E15C 0000 6203"});
    EXPECT_EQ(station.otherNetworkNames, (QMap<std::uint16_t, QByteArray> {{0x6203, "YLESUOMI"}}));
}

TEST(StationReceiver, LostBlocksLoseOnlyWhatTheyCarried)
{
    const GroupHeader header {0x5000, 4, false};
    const QList<Group> ps = psGroups(header, {false, true, 0b0010, {10, 20}}, "ABCDEFGH");
    const QList<Group> text = radiotextGroups(header, "Lost and found", true);

    // Block 2 lost: nothing, not even the PI.
    StationReceiver receiver = receiving({withLost(ps[0], {1}), withLost(text[0], {1})});
    EXPECT_EQ(receiver.station(), OnAirStation {});
    EXPECT_EQ(receiver.counts(), (ReceptionCounts {2, 6, 2}));

    // Block 4 of a 0A group lost: its PS segment, so no frame this round; TA,
    // MS, DI and its AF pair still count.
    receiver = receiving({receivedIntact(ps[0]), receivedIntact(ps[1]), withLost(ps[2], {3}),
                          receivedIntact(ps[3])});
    EXPECT_TRUE(receiver.station().psFrames.isEmpty());
    EXPECT_EQ(receiver.station().decoderIdBits, 0b0010);
    EXPECT_EQ(receiver.station().music, true);
    EXPECT_EQ(receiver.station().alternativeFrequencies, (QList<int> {10, 20}));

    // Block 3 of a 2A group lost: half its segment, which the next round brings.
    QList<ReceivedGroup> groups = intact(text);
    groups[1] = withLost(text[1], {2});
    receiver = receiving(groups);
    EXPECT_FALSE(receiver.station().radiotext);
    receiver.receive(receivedIntact(text[1]));
    EXPECT_EQ(receiver.station().radiotext, "Lost and found");

    // Block 1 lost: a version A group has no PI and counts for nothing; a
    // version B group has it in block 3.
    receiver = receiving({receivedIntact(ps[0])});
    receiver.receive(withLost(Group {{0x5000, 0x2413, 0x4142, 0x4344}}, {0}));
    EXPECT_FALSE(receiver.station().radiotextAb);
    receiver.receive(withLost(Group {{0x5000, 0x2C10, 0x5000, 0x4142}}, {0}));
    EXPECT_EQ(receiver.station().radiotextAb, true);
    EXPECT_EQ(receiver.station().programmeType, 0);
}

TEST(StationReceiver, APiTwiceInARowIsANewStation)
{
    const QList<Group> first = psGroups({0x1111, 1, false}, {}, "FIRST   ");
    const QList<Group> second = psGroups({0x2222, 2, true}, {}, "SECOND  ");
    StationReceiver receiver = receiving(intact(first));
    const OnAirStation firstStation = receiver.station();
    ASSERT_EQ(firstStation.psFrames, QList<QByteArray> {"FIRST   "});

    // Once only: a block 1 gone wrong.
    receiver.receive(receivedIntact(second[0]));
    EXPECT_EQ(receiver.station(), firstStation);
    receiver.receive(receivedIntact(first[0]));
    receiver.receive(receivedIntact(second[1]));
    EXPECT_EQ(receiver.station(), firstStation);

    receiver.receive(receivedIntact(second[2]));
    EXPECT_EQ(receiver.station().pi, 0x2222);
    EXPECT_EQ(receiver.station().programmeType, 2);
    EXPECT_TRUE(receiver.station().psFrames.isEmpty());
    for (const Group &group : second)
        receiver.receive(receivedIntact(group));
    EXPECT_EQ(receiver.station().psFrames, QList<QByteArray> {"SECOND  "});
}

TEST(StationReceiver, RadiotextIsCompleteUpToItsEndAndClearedByAFlip)
{
    const GroupHeader header {0x3000, 0, false};
    const QList<Group> hello = radiotextGroups(header, "Hello world", false);
    StationReceiver receiver = receiving({receivedIntact(hello[1]), receivedIntact(hello[2])});
    EXPECT_FALSE(receiver.station().radiotext);
    receiver.receive(receivedIntact(hello[0]));
    EXPECT_EQ(receiver.station().radiotext, "Hello world");

    // Flag flipped: the old text goes at once, the new one comes whole.
    const QList<Group> bye = radiotextGroups(header, "Bye", true);
    receiver.receive(receivedIntact(radiotextGroups(header, "Good day to you all", true)[2]));
    EXPECT_FALSE(receiver.station().radiotext);
    EXPECT_EQ(receiver.station().radiotextAb, true);
    receiver.receive(receivedIntact(bye[0]));
    EXPECT_EQ(receiver.station().radiotext, "Bye");

    // 2B after 2A is another text too: 32 bytes, two a group.
    for (int segment = 0; segment < 16; ++segment)
        receiver.receive(receivedIntact(Group {{0x3000, std::uint16_t(0x2810 | segment), 0x3000, 0x4142}}));
    EXPECT_EQ(receiver.station().radiotext, QByteArray(16 * 2, 'A').replace("AA", "AB"));

    // A full 64 bytes without an end mark.
    receiver = receiving(intact(radiotextGroups(header, QByteArray(70, 'z'), false)));
    EXPECT_EQ(receiver.station().radiotext, QByteArray(64, 'z'));
}

TEST(StationReceiver, PsFramesCompleteOnlyFromSegmentsInOrder)
{
    const GroupHeader header {0x4000, 0, false};
    const QList<Group> one = psGroups(header, {}, "ONE     ");
    // Segments out of order, or with one missing, make no frame.
    StationReceiver receiver = receiving({receivedIntact(one[0]), receivedIntact(one[2]), receivedIntact(one[1]),
                                          receivedIntact(one[3]), receivedIntact(one[0]), receivedIntact(one[1]),
                                          receivedIntact(one[3]), withLost(one[0], {1}), receivedIntact(one[1]),
                                          receivedIntact(one[2]), receivedIntact(one[3])});
    EXPECT_TRUE(receiver.station().psFrames.isEmpty());

    // A scrolled text: each frame once, a frame sent twice in a row once.
    QList<ReceivedGroup> groups;
    const QByteArray text = "SCROLLING TEXT  ";
    for (int round = 0; round < 2; ++round) {
        for (qsizetype at = 0; at + 8 <= text.size(); ++at) {
            for (int repeat = 0; repeat < 2; ++repeat)
                groups += intact(psGroups(header, {}, text.mid(at, 8)));
        }
    }
    QList<QByteArray> expected;
    for (int round = 0; round < 2; ++round) {
        for (qsizetype at = 0; at + 8 <= text.size(); ++at)
            expected.append(text.mid(at, 8));
    }
    EXPECT_EQ(receiving(groups).station().psFrames, expected);

    // The latest frames only, for as long as it runs.
    groups.clear();
    for (int i = 0; i < psFramesKept + 10; ++i)
        groups += intact(psGroups(header, {}, QByteArray::number(i)));
    const QList<QByteArray> kept = receiving(groups).station().psFrames;
    ASSERT_EQ(kept.size(), psFramesKept);
    EXPECT_EQ(kept.first(), QByteArray::number(10).leftJustified(8));
    EXPECT_EQ(kept.last(), QByteArray::number(psFramesKept + 9).leftJustified(8));
}

TEST(StationReceiver, AlternativeFrequenciesByMethodA)
{
    const GroupHeader header {0x6000, 0, false};
    struct Case {
        QList<int> sent;
        std::optional<QList<int>> received;
    };
    const Case cases[] = {
        {{}, QList<int> {}},
        {{1}, QList<int> {1}},
        {{1, 2}, QList<int> {1, 2}},
        {{0, 204, 100, 3, 9, 77, 150}, QList<int> {0, 204, 100, 3, 9, 77, 150}},
        // The filler is no frequency: the count is never reached.
        {{205, 5}, std::nullopt},
    };
    for (const Case &c : cases) {
        const StationReceiver receiver =
            receiving(intact(psGroups(header, {false, false, 0, c.sent}, "ABCDEFGH")));
        EXPECT_EQ(receiver.station().alternativeFrequencies, c.received);
    }
    // A pair lost: the list falls short of its count until a whole round comes.
    const QList<Group> groups = psGroups(header, {false, false, 0, {1, 2, 3, 4, 5}}, "ABCDEFGH");
    StationReceiver receiver = receiving({receivedIntact(groups[0]), withLost(groups[1], {2}),
                                          receivedIntact(groups[2]), receivedIntact(groups[3])});
    EXPECT_FALSE(receiver.station().alternativeFrequencies);
    for (const Group &group : groups)
        receiver.receive(receivedIntact(group));
    EXPECT_EQ(receiver.station().alternativeFrequencies, (QList<int> {1, 2, 3, 4, 5}));
}

// Groups of a hostile stream under one PI: whatever they say, what is built stays in bounds.
TEST(StationReceiver, HostileGroupsStayInBounds)
{
    QRandomGenerator random(67);
    StationReceiver receiver;
    for (int i = 0; i < 200000; ++i) {
        ReceivedGroup group;
        group.blocks[0] = 0x7000;
        for (int block = 1; block < blocksPerGroup; ++block) {
            if (random.bounded(8) != 0)
                group.blocks[block] = std::uint16_t(random.bounded(0x10000));
        }
        group.offsetCPrime = random.bounded(2) == 1;
        receiver.receive(group);
    }
    const OnAirStation &station = receiver.station();
    EXPECT_EQ(station.pi, 0x7000);
    EXPECT_LE(station.psFrames.size(), psFramesKept);
    EXPECT_LE(station.radiotext.value_or(QByteArray()).size(), radiotextBytesA);
    EXPECT_LE(station.alternativeFrequencies.value_or(QList<int>()).size(), afMaxCount);
    EXPECT_LE(station.otherNetworkNames.size(), 32);
    ASSERT_TRUE(station.clockTime);
    EXPECT_LE(station.clockTime->hour, 23);
    EXPECT_LE(station.clockTime->minute, 59);
    EXPECT_EQ(receiver.counts().groups, 200000);
}

// A field counts as read again only once every block it needs came again: a text completed
// by one new segment over an old reading is not read twice.
TEST(StationReceiver, CountsAReadingOnlyFromBlocksReceivedSinceTheLast)
{
    const GroupHeader header {0x3000, 0, false};
    const QList<Group> text = radiotextGroups(header, "Hello world", false);
    const QList<Group> name = psGroups(header, {false, false, 0, {}}, "RADIO X");
    StationReceiver receiver = receiving(intact(text));
    EXPECT_EQ(receiver.readings().radiotext, 1);

    // The last segment again: complete, but only a part of it fresh.
    receiver.receive(receivedIntact(text.last()));
    EXPECT_EQ(receiver.readings().radiotext, 1);
    for (const Group &group : text.mid(0, text.size() - 1))
        receiver.receive(receivedIntact(group));
    EXPECT_EQ(receiver.readings().radiotext, 2);

    const qint64 groupsTaken = receiver.readings().pi;
    for (const Group &group : name + name)
        receiver.receive(receivedIntact(group));
    EXPECT_EQ(receiver.readings().ps, 2) << "once a frame, though the same frame is kept once";
    EXPECT_EQ(receiver.station().psFrames.size(), 1);
    EXPECT_EQ(receiver.readings().decoderId, 2);
    EXPECT_EQ(receiver.readings().basicTuning, 8);
    EXPECT_EQ(receiver.readings().pi, groupsTaken + 8);

    // A group without its block 2 reads nothing.
    receiver.receive(withLost(name[0], {1}));
    EXPECT_EQ(receiver.readings().pi, groupsTaken + 8);
}

} // namespace
