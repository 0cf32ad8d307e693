#pragma once

// An FM broadcast as an RTL-SDR dongle hands it over, to its MPX signal: unsigned 8-bit I and
// Q interleaved, the dongle tuned a quarter of its sample rate above the station so that its
// own DC offset stays out of the way. The station is shifted back to the middle, filtered to
// its 270 kHz and decimated, then FM-demodulated; full scale is 75 kHz deviation, as the MPX
// demodulator takes it. Bytes may come in chunks of any size.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace koltar::rds {

// What the dongle is asked for: inside its 900001 to 3200000 samples/s, and three times the
// MPX rate, which must hold the station's whole band (±135 kHz) after the decimation.
constexpr double RtlIqRate = 1026000.0;
constexpr unsigned RtlIqDecimation = 3;
constexpr double FmDeviation = 75000.0;

class FmDemodulator
{
public:
    explicit FmDemodulator(double iqRate = RtlIqRate, unsigned decimation = RtlIqDecimation);
    ~FmDemodulator();
    FmDemodulator(const FmDemodulator &) = delete;
    FmDemodulator &operator=(const FmDemodulator &) = delete;

    double mpxRate() const;
    // How far above the station the dongle is tuned.
    double tuningOffset() const;
    // Appends the MPX samples these bytes make; half a sample waits for the next call.
    void feed(std::span<const std::uint8_t> iq, std::vector<float> &mpx);
    // A new stream starts with an I: nothing of the last one is kept waiting.
    void restart();

private:
    struct Chain;
    std::unique_ptr<Chain> m_chain;
};

} // namespace koltar::rds
