// Input bytes are at once a file of group lines, as a monitor reads a log, and a stream
// of data bits, as the demodulator hands them out. Checks that every line read as a group
// writes back to a line that reads as the same group, and that what the station receiver
// builds from either stays within the bounds of RDS.

#include "rds/block_sync.h"
#include "rds/hex_line.h"
#include "rds/station_receiver.h"

#include <cstdio>
#include <cstdlib>

using namespace koltar::rds;

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &line)
{
    std::fprintf(stderr, "%s: \"%s\"\n", what, line.toPercentEncoding(" ").constData());
    std::abort();
}

void checkBounds(const OnAirStation &station)
{
    if (station.psFrames.size() > psFramesKept)
        fail("too many PS frames", {});
    for (const QByteArray &frame : station.psFrames) {
        if (frame.size() != psBytes)
            fail("a PS frame not of eight bytes", frame);
    }
    if (station.radiotext && station.radiotext->size() > radiotextBytesA)
        fail("radiotext too long", *station.radiotext);
    if (station.alternativeFrequencies && station.alternativeFrequencies->size() > afMaxCount)
        fail("too many AFs", {});
    if (station.clockTime && (station.clockTime->hour > 23 || station.clockTime->minute > 59))
        fail("a clock time that cannot be", {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));

    StationReceiver fromLines;
    for (const QByteArray &line : input.split('\n')) {
        const std::optional<ReceivedGroup> group = parseGroupHexLine(line);
        if (!group)
            continue;
        const QByteArray written = groupHexLine(*group);
        if (parseGroupHexLine(written) != group)
            fail("a group that does not read back", line);
        fromLines.receive(*group);
    }
    checkBounds(fromLines.station());

    StationReceiver fromBits;
    BlockSync sync([&](const ReceivedGroup &group) { fromBits.receive(group); });
    for (char byte : input) {
        for (int bit = 7; bit >= 0; --bit)
            sync.push(((byte >> bit) & 1) != 0);
    }
    sync.flush();
    checkBounds(fromBits.station());

    // The same bytes as bits with a confidence each, from the byte that follows.
    StationReceiver fromSoftBits;
    BlockSync softSync([&](const ReceivedGroup &group) { fromSoftBits.receive(group); });
    for (qsizetype i = 0; i < input.size(); ++i) {
        const float confidence = float(std::uint8_t(input[(i + 1) % input.size()])) / 128.0f;
        for (int bit = 7; bit >= 0; --bit)
            softSync.push(((input[i] >> bit) & 1) != 0, confidence);
    }
    softSync.flush();
    checkBounds(fromSoftBits.station());
    return 0;
}
