#include "support/fm_iq.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include <liquid/liquid.h>

QByteArray fmIq(std::span<const std::int16_t> mpx, double sampleRate)
{
    freqmod modulator = freqmod_create(static_cast<float>(75000.0 / sampleRate));
    QByteArray iq;
    iq.reserve(qsizetype(mpx.size() * 2));
    const auto quantised = [](float level) {
        return char(std::clamp<long>(std::lround(127.5f + 100.0f * level), 0, 255));
    };
    unsigned turn = 0;
    for (const std::int16_t sample : mpx) {
        std::complex<float> carrier;
        freqmod_modulate(modulator, sample / 32768.0f, &carrier);
        // Down by a quarter of the rate: the station sits below the dongle's tuning.
        const float i = carrier.real(), q = carrier.imag();
        const unsigned quarter = turn++ & 3;
        const std::complex<float> shifted = quarter == 0 ? std::complex<float>(i, q)
                                          : quarter == 1 ? std::complex<float>(q, -i)
                                          : quarter == 2 ? std::complex<float>(-i, -q)
                                                         : std::complex<float>(-q, i);
        iq.append(quantised(shifted.real()));
        iq.append(quantised(shifted.imag()));
    }
    freqmod_destroy(modulator);
    return iq;
}
