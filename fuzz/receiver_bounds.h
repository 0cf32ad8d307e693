#pragma once

// What every fuzzer of the receiver checks at its end: no more bits than the signal's time
// allows, and a station within the bounds of RDS.

#include "rds/signal/mpx_format.h"
#include "rds/station_receiver.h"

#include <cstdio>
#include <cstdlib>

inline void checkReceiverBounds(std::size_t bits, double seconds, const koltar::rds::StationReceiver &receiver)
{
    using namespace koltar::rds;
    if (double(bits) > seconds * FastestBitRate + 1) {
        std::fprintf(stderr, "%zu bits from %.3f s of signal\n", bits, seconds);
        std::abort();
    }
    const OnAirStation &station = receiver.station();
    if (station.psFrames.size() > psFramesKept || (station.radiotext && station.radiotext->size() > radiotextBytesA))
        std::abort();
}
