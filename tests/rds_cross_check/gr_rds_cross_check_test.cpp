// The modulator checked against a demodulator written apart from ours, GNU Radio's
// gr-rds, and our demodulator against it on the same recordings.

#include "cross_check.h"
#include "round_trip.h"
#include "support/case_name.h"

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

struct Channel
{
    const char *name = "";
    MpxSettings settings {};
    std::optional<double> snrDb {};
    double gain = 1.0;
    double stereoLevel = 0.0;
    // Of the groups sent, ours reads at least this share.
    double minimumYield = 0.99;
    // Of the groups received, at most this share was never sent.
    double maximumNeverSent = 0.0;
    // gr-rds reads the channel whole: our modulator is checked against it there.
    bool grRdsReadsIt = false;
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

// The transmitter's sample clock this far off, which moves the subcarrier as much.
MpxSettings clockOff(double ppm)
{
    return withTone(0.5, DefaultMpxRate * (1 + ppm * 1e-6));
}

const Channel channels[] = {
    {.name = "Clean", .grRdsReadsIt = true},
    {.name = "ToneAndNoise3dB", .settings = withTone(0.5), .snrDb = 3.0, .grRdsReadsIt = true},
    // gr-rds resamples whatever the rate to 19 kHz; ours runs at the rate it is given.
    {.name = "Rate192kToneAndNoise3dB", .settings = withTone(0.5, 192000), .snrDb = 3.0, .grRdsReadsIt = true},
    {.name = "StereoProgrammeAndNoise0dB", .settings = withTone(0.3), .snrDb = 0.0, .stereoLevel = 0.3},
    // Driven three times too hard, noise and all.
    {.name = "ClippingNoise0dB", .settings = withTone(0.3), .snrDb = 0.0, .gain = 3.0},
    {.name = "Noise12dBBelow", .settings = withTone(0.5), .snrDb = -12.0, .minimumYield = 0.97, .maximumNeverSent = 0.005},
    {.name = "Noise15dBBelow", .settings = withTone(0.5), .snrDb = -15.0, .minimumYield = 0.55, .maximumNeverSent = 0.03},
    {.name = "ClockFast500ppmNoise12dBBelow", .settings = clockOff(500), .snrDb = -12.0, .minimumYield = 0.85,
     .maximumNeverSent = 0.01},
    {.name = "ClockSlow500ppmNoise12dBBelow", .settings = clockOff(-500), .snrDb = -12.0, .minimumYield = 0.85,
     .maximumNeverSent = 0.01},
};

class GrRdsCrossCheck : public ::testing::TestWithParam<Channel>
{
};

double neverSent(const Yield &yield, qsizetype received)
{
    return received == 0 ? 0.0 : double(yield.strays) / double(received);
}

// Beside gr-rds on the same signal: ours reads at least as many groups and no larger share
// of groups never sent, and where gr-rds reads the signal whole the two agree.
TEST_P(GrRdsCrossCheck, BothReceiversReadTheGroupsSent)
{
    const Channel &channel = GetParam();
    Transmission transmission = transmit(stationCycles(Cycles), channel.settings, channel.snrDb, 17);
    trial::addStereoTone(transmission.samples, channel.stereoLevel, channel.settings.sampleRate);
    trial::amplify(transmission.samples, channel.gain);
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
    std::printf("%s: of %lld groups gr-rds found %.1f%% (%.1f%% of its groups never sent), ours %.1f%% (%.1f%%)\n",
                channel.name, qlonglong(transmission.counted), 100 * theirs.fraction(),
                100 * neverSent(theirs, grRds->size()), 100 * mine.fraction(), 100 * neverSent(mine, ours.size()));

    EXPECT_GE(mine.fraction(), channel.minimumYield);
    EXPECT_GE(mine.fraction(), theirs.fraction());
    EXPECT_LE(neverSent(mine, ours.size()), std::max(channel.maximumNeverSent, neverSent(theirs, grRds->size())));
    if (channel.grRdsReadsIt) {
        EXPECT_GE(theirs.fraction(), 0.99);
        EXPECT_EQ(theirs.strays, 0);
        const std::vector<bool> shared = foundInOrder(*grRds, ours);
        const auto agreed = std::count(shared.begin(), shared.end(), true);
        EXPECT_GE(double(agreed), 0.99 * double(std::max(grRds->size(), ours.size())));
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, GrRdsCrossCheck, ::testing::ValuesIn(channels), caseName);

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

INSTANTIATE_TEST_SUITE_P(Matchings, InOrder, ::testing::ValuesIn(matchings), caseName);

TEST(StationCycles, NoTwoGroupsAlike)
{
    QList<Group> groups = stationCycles(32);
    ASSERT_GT(groups.size(), 32 * 6);
    std::sort(groups.begin(), groups.end(),
              [](const Group &left, const Group &right) { return left.blocks < right.blocks; });
    EXPECT_EQ(std::adjacent_find(groups.begin(), groups.end()), groups.end());
}

} // namespace
