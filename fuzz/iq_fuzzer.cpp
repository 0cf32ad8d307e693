// Input bytes as the IQ a server says is rtl_tcp's: unsigned 8-bit I and Q, FM-demodulated and
// then read as koltar-monitor --rtl-tcp reads them. Checks that no more bits come than the
// signal's time allows, and that what the station receiver builds stays within RDS's bounds.

#include "receiver_bounds.h"

#include "rds/block_sync.h"
#include "rds/signal/fm_demodulator.h"
#include "rds/signal/mpx_demodulator.h"
#include "rds/signal/mpx_format.h"

#include <vector>

using namespace koltar::rds;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    StationReceiver receiver;
    BlockSync sync([&](const ReceivedGroup &group) { receiver.receive(group); });
    std::size_t bits = 0;
    FmDemodulator fm;
    MpxDemodulator demodulator(
        [&](bool bit, float confidence) {
            ++bits;
            sync.push(bit, confidence);
        },
        fm.mpxRate());
    // In stretches of odd sizes, as a socket hands them over: a sample cut between two.
    std::vector<float> mpx;
    std::size_t at = 0;
    for (std::size_t stretch = 1; at < size; stretch = stretch * 5 % 2039 + 1) {
        const std::size_t taken = std::min(stretch, size - at);
        mpx.clear();
        fm.feed(std::span<const std::uint8_t>(data + at, taken), mpx);
        demodulator.feed(mpx);
        at += taken;
    }
    sync.flush();
    checkReceiverBounds(bits, double(size / 2) / RtlIqRate, receiver);
    return 0;
}
