// Input bytes as an MPX recording: raw signed 16-bit samples, as koltar-monitor reads a file,
// standard input or a receiver program. Checks that the demodulator never hands out more bits
// than the signal's time allows, and that what the station receiver builds from them stays
// within the bounds of RDS.

#include "receiver_bounds.h"

#include "rds/block_sync.h"
#include "rds/signal/mpx_demodulator.h"
#include "rds/signal/mpx_format.h"

#include <cstring>
#include <vector>

using namespace koltar::rds;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::int16_t> samples(size / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), data, samples.size() * sizeof(std::int16_t));

    StationReceiver receiver;
    BlockSync sync([&](const ReceivedGroup &group) { receiver.receive(group); });
    std::size_t bits = 0;
    MpxDemodulator demodulator([&](bool bit, float confidence) {
        ++bits;
        sync.push(bit, confidence);
    });
    // In stretches of odd sizes, as reads hand them over.
    std::size_t at = 0;
    for (std::size_t stretch = 1; at < samples.size(); stretch = stretch * 3 % 1021 + 1) {
        const std::size_t taken = std::min(stretch, samples.size() - at);
        demodulator.feed(std::span<const std::int16_t>(samples.data() + at, taken));
        at += taken;
    }
    sync.flush();
    checkReceiverBounds(bits, double(samples.size()) / DefaultMpxRate, receiver);
    return 0;
}
