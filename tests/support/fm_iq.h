#pragma once

// An MPX signal on an FM carrier, 75 kHz deviation, as an RTL-SDR dongle tuned a quarter of
// the rate above the station hands it on: unsigned 8-bit I and Q, interleaved.

#include <QByteArray>
#include <cstdint>
#include <span>

// `mpx` at `sampleRate`, full scale being full deviation.
QByteArray fmIq(std::span<const std::int16_t> mpx, double sampleRate);
