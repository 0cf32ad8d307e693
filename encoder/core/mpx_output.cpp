#include "encoder/core/mpx_output.h"

#include "rds/block_sync.h"
#include "rds/signal/mpx_format.h"

#include <QtEndian>

namespace koltar::encoder {

namespace {

// Bits kept back from the samples: what the modulator's shaping filter draws ahead.
constexpr qint64 bitsHeldBack = 8;

} // namespace

MpxOutput::MpxOutput(NonBlockingOutput &output, const rds::MpxSettings &settings)
    : m_output(output), m_samplesPerBit(settings.sampleRate / rds::BitRate),
      m_modulator(std::make_unique<rds::MpxModulator>([this] { return nextBit(); }, settings))
{
}

MpxOutput::~MpxOutput() = default;

// Were the filter to draw further ahead than held back, it gets zeros rather than waiting.
bool MpxOutput::nextBit()
{
    if (m_bits.empty())
        return false;
    const bool bit = m_bits.front();
    m_bits.pop_front();
    return bit;
}

void MpxOutput::send(const QList<rds::Group> &groups)
{
    for (const rds::Group &group : groups) {
        const auto bits = rds::groupBits(group);
        m_bits.insert(m_bits.end(), bits.begin(), bits.end());
        m_bitsQueued += qint64(bits.size());
    }
    const qint64 due = qint64(double(std::max<qint64>(0, m_bitsQueued - bitsHeldBack)) * m_samplesPerBit);
    if (due <= m_samplesWritten)
        return;
    m_samples.resize(std::size_t(due - m_samplesWritten));
    m_modulator->render(m_samples);
    for (std::int16_t &sample : m_samples)
        sample = qToLittleEndian(sample);
    m_output.write(QByteArray(reinterpret_cast<const char *>(m_samples.data()),
                              qsizetype(m_samples.size() * sizeof(std::int16_t))));
    m_samplesWritten = due;
}

} // namespace koltar::encoder
