// The modulator checked against a demodulator written apart from ours, GNU Radio's
// gr-rds, and our demodulator against it on the same recordings.

#include "cross_check.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace {

using namespace koltar::rds;
using namespace koltar::rds::crosscheck;

// Some 330 groups, 29 s on the air.
constexpr int Cycles = 20;
constexpr double MinimumYield = 0.99;

struct Channel
{
    const char *name = "";
    MpxSettings settings {};
    std::optional<double> snrDb {};
};

void PrintTo(const Channel &channel, std::ostream *out)
{
    *out << channel.name;
}

MpxSettings withTone(double level, double rate = DefaultMpxRate)
{
    MpxSettings settings;
    settings.toneLevel = level;
    settings.sampleRate = rate;
    return settings;
}

const Channel channels[] = {
    {.name = "Clean"},
    {.name = "ToneAndNoise3dB", .settings = withTone(0.5), .snrDb = 3.0},
    // gr-rds resamples whatever the rate to 19 kHz; ours runs at the rate it is given.
    {.name = "Rate192kToneAndNoise3dB", .settings = withTone(0.5, 192000), .snrDb = 3.0},
};

class GrRdsCrossCheck : public ::testing::TestWithParam<Channel>
{
};

TEST_P(GrRdsCrossCheck, BothReceiversReadTheGroupsSent)
{
    const Channel &channel = GetParam();
    const Transmission transmission = transmit(stationCycles(Cycles), channel.settings, channel.snrDb, 17);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString recording = folder.filePath(QStringLiteral("mpx.s16"));
    ASSERT_TRUE(writeRecording(recording, transmission.samples));

    QString failure;
    const std::optional<QList<Group>> grRds = decodeWithGrRds(recording, channel.settings.sampleRate, &failure);
    ASSERT_TRUE(grRds) << failure.toStdString();
    const QList<Group> ours = decodeWithLibrary(transmission.samples, channel.settings.sampleRate);

    const Yield theirs = yieldOf(transmission, *grRds);
    const Yield mine = yieldOf(transmission, ours);
    const std::vector<bool> shared = foundInOrder(*grRds, ours);
    const auto agreed = std::count(shared.begin(), shared.end(), true);
    std::printf("%s: of %lld groups gr-rds found %lld, ours %lld; %lld alike of %lld and %lld received\n",
                channel.name, qlonglong(transmission.counted), qlonglong(theirs.found), qlonglong(mine.found),
                qlonglong(agreed), qlonglong(grRds->size()), qlonglong(ours.size()));

    EXPECT_GE(theirs.fraction(), MinimumYield);
    EXPECT_EQ(theirs.strays, 0);
    EXPECT_GE(mine.fraction(), MinimumYield);
    EXPECT_EQ(mine.strays, 0);
    EXPECT_GE(double(agreed), MinimumYield * double(std::max(grRds->size(), ours.size())));
}

INSTANTIATE_TEST_SUITE_P(Channels, GrRdsCrossCheck, ::testing::ValuesIn(channels),
                         [](const auto &info) { return std::string(info.param.name); });

// The yield above stands on this matching.
struct Matching
{
    const char *name = "";
    QList<int> received; // indices into the groups sent, -1 for one never sent
    std::vector<bool> found;
};

void PrintTo(const Matching &matching, std::ostream *out)
{
    *out << matching.name;
}

const Matching matchings[] = {
    {.name = "AllInOrder", .received = {0, 1, 2, 3, 4}, .found = {true, true, true, true, true}},
    {.name = "SomeMissing", .received = {0, 2, 4}, .found = {true, false, true, false, true}},
    {.name = "StrayBetween", .received = {0, -1, 1, -1, 4}, .found = {true, true, false, false, true}},
    {.name = "OutOfOrder", .received = {3, 4, 0, 1}, .found = {false, false, false, true, true}},
    {.name = "Repeated", .received = {1, 1, 1, 2}, .found = {false, true, true, false, false}},
    {.name = "Nothing", .received = {}, .found = {false, false, false, false, false}},
};

class InOrder : public ::testing::TestWithParam<Matching>
{
};

TEST_P(InOrder, FindsTheLongestSharedRun)
{
    const QList<Group> sent = stationCycles(1).first(5);
    const Group stray {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}};
    QList<Group> received;
    for (const int index : GetParam().received)
        received.append(index < 0 ? stray : sent[index]);
    EXPECT_EQ(foundInOrder(sent, received), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Matchings, InOrder, ::testing::ValuesIn(matchings),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StationCycles, NoTwoGroupsAlike)
{
    QList<Group> groups = stationCycles(32);
    ASSERT_GT(groups.size(), 32 * 6);
    std::sort(groups.begin(), groups.end(),
              [](const Group &left, const Group &right) { return left.blocks < right.blocks; });
    EXPECT_EQ(std::adjacent_find(groups.begin(), groups.end()), groups.end());
}

} // namespace
