#pragma once

// An MPX signal to the RDS data bits it carries, as a receiver reads them: the
// 57 kHz subcarrier down to baseband, matched filtering and symbol timing that
// follow a sample clock some 100 ppm off, a carrier loop that needs no pilot,
// biphase pairing and differential decoding. Samples may come in chunks of any
// size; the bits do not depend on how the signal was cut.

#include "rds/signal/mpx_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace koltar::rds {

class MpxDemodulator
{
public:
    // Each data bit in transmission order, after differential decoding. The first
    // few, while the loops lock, are noise.
    using BitSink = std::function<void(bool bit)>;
    // The same with each bit's confidence: about 1 for a clean bit, near 0 for a
    // bit noise may have turned (either of the two levels it is the change of).
    using SoftBitSink = std::function<void(bool bit, float confidence)>;

    // Throws std::invalid_argument for a rate below MinimumMpxRate.
    explicit MpxDemodulator(BitSink sink, double sampleRate = DefaultMpxRate);
    explicit MpxDemodulator(SoftBitSink sink, double sampleRate = DefaultMpxRate);
    ~MpxDemodulator();
    MpxDemodulator(const MpxDemodulator &) = delete;
    MpxDemodulator &operator=(const MpxDemodulator &) = delete;

    void feed(std::span<const std::int16_t> samples);
    // Full scale is ±1.
    void feed(std::span<const float> samples);
    // The end of the signal: the bits its last samples carry, still in the
    // filters, come out, and a few of the silence after them.
    void finish();

private:
    struct Chain;
    std::unique_ptr<Chain> m_chain;
};

} // namespace koltar::rds
