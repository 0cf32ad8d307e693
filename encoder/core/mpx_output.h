#pragma once

// The groups on air as an MPX signal, as a software RDS encoder feeds a sound card or a
// modulator: signed 16-bit mono samples, written as the groups go out, so that the signal
// keeps time with them.

#include "platform/non_blocking_output.h"
#include "rds/group.h"
#include "rds/signal/mpx_modulator.h"

#include <QList>
#include <deque>
#include <memory>

namespace koltar::encoder {

class MpxOutput
{
public:
    // `settings` the rate and the levels, a test tone among them.
    MpxOutput(NonBlockingOutput &output, const rds::MpxSettings &settings);
    ~MpxOutput();

    // Writes the samples of `groups`' bits, all but the few the modulator's filter still needs.
    void send(const QList<rds::Group> &groups);

private:
    bool nextBit();

    NonBlockingOutput &m_output;
    double m_samplesPerBit;
    std::deque<bool> m_bits;
    qint64 m_bitsQueued = 0;
    qint64 m_samplesWritten = 0;
    std::unique_ptr<rds::MpxModulator> m_modulator;
    std::vector<std::int16_t> m_samples;
};

} // namespace koltar::encoder
