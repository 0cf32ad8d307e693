/*
 * Turns a station state into PS, radiotext and clock time groups, feeds them to a StationReceiver
 * and compares the station it finds with the state. The loop runs once for each decoder ID choice,
 * and the choice also varies most other fields, so a value that is fixed or lands in the wrong
 * place shows.
 */
#include "encoder/core/station_groups.h"

#include "rds/station_receiver.h"

#include <gtest/gtest.h>

namespace {

using koltar::encoder::StationState;

// The encoder's state reaches a receiver whole: each field in its place of the groups.
TEST(StationGroups, AReceiverGetsTheStateBack)
{
    // The receiver reports the bits, not the choice. Choices 0 and 2 share the same bits, so the
    // choice cannot be worked out from them.
    const int decoderIdBits[] = {0b0000, 0b0001, 0b0000, 0b0010, 0b0100};
    for (int choice = 0; choice <= koltar::maxDecoderIdChoice; ++choice) {
        SCOPED_TRACE(choice);
        StationState state;
        state.pi = 0xD3A1 + choice;
        state.programmeType = 3 + choice;
        state.trafficProgramme = choice % 2 == 0;
        // The opposite of TP in each round, so mixing up the two flags is noticed.
        state.trafficAnnouncement = choice % 2 == 1;
        state.music = choice > 2;
        state.decoderId = choice;
        // Choice 0 leaves the list empty; choice 3 gives 7, 17 and 27.
        for (int i = 0; i < choice; ++i)
            state.alternativeFrequencies.append(7 + 10 * i);
        state.radiotext = "Now playing " + QByteArray::number(choice);
        state.radiotextAb = choice % 2 == 1;
        state.clock = koltar::rds::ClockBytes {1, 215, 163, 126, 192};

        // A new receiver for each choice, so nothing from an earlier round can fill a gap.
        koltar::rds::StationReceiver receiver;
        QList<koltar::rds::Group> groups = koltar::encoder::psGroups(state, "FRAME " + QByteArray::number(choice));
        groups += koltar::encoder::radiotextGroups(state);
        groups.append(koltar::encoder::clockTimeGroup(state, *state.clock));
        for (const koltar::rds::Group &group : groups)
            receiver.receive(koltar::rds::receivedIntact(group));

        const koltar::rds::OnAirStation &station = receiver.station();
        EXPECT_EQ(station.pi, state.pi);
        EXPECT_EQ(station.programmeType, state.programmeType);
        EXPECT_EQ(station.trafficProgramme, state.trafficProgramme);
        EXPECT_EQ(station.trafficAnnouncement, state.trafficAnnouncement);
        EXPECT_EQ(station.music, state.music);
        EXPECT_EQ(station.decoderIdBits, decoderIdBits[choice]);
        // "FRAME 0" has seven characters; the receiver sees the space that fills the eighth.
        EXPECT_EQ(station.psFrames, QList<QByteArray> {"FRAME " + QByteArray::number(choice) + ' '});
        EXPECT_EQ(station.radiotext, state.radiotext);
        EXPECT_EQ(station.radiotextAb, state.radiotextAb);
        EXPECT_EQ(station.clockTime, koltar::rds::decodeClockBytes(*state.clock));
        EXPECT_EQ(station.alternativeFrequencies, state.alternativeFrequencies);
    }
}

} // namespace
