#pragma once

// liquid-dsp's objects, each owned by a unique_ptr that destroys it.

#include <complex>
#include <memory>
#include <type_traits>

// <complex> first: liquid then uses std::complex<float> for its complex type.
#include <liquid/liquid.h>

namespace koltar::rds {

template <typename Handle, auto destroy>
struct LiquidDeleter
{
    void operator()(Handle handle) const { destroy(handle); }
};

template <typename Handle, auto destroy>
using LiquidObject = std::unique_ptr<std::remove_pointer_t<Handle>, LiquidDeleter<Handle, destroy>>;

using Agc = LiquidObject<agc_crcf, agc_crcf_destroy>;
using ComplexResampler = LiquidObject<resamp_crcf, resamp_crcf_destroy>;
using Decimator = LiquidObject<firdecim_crcf, firdecim_crcf_destroy>;
using FrequencyDemodulator = LiquidObject<freqdem, freqdem_destroy>;
using Interpolator = LiquidObject<firinterp_rrrf, firinterp_rrrf_destroy>;
using Oscillator = LiquidObject<nco_crcf, nco_crcf_destroy>;
using Resampler = LiquidObject<resamp_rrrf, resamp_rrrf_destroy>;
using SymbolSync = LiquidObject<symsync_crcf, symsync_crcf_destroy>;

} // namespace koltar::rds
