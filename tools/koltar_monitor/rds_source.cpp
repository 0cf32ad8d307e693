#include "tools/koltar_monitor/rds_source.h"

#include "tools/koltar_monitor/stream_source.h"

#include <unistd.h>

namespace koltar {

RdsSource::RdsSource(GroupTaken group, QObject *parent) : QObject(parent), m_group(std::move(group)), m_sync(m_group) {}

RdsSource::~RdsSource() = default;

std::optional<QString> RdsSource::start(const RdsInput &input)
{
    const auto bits = [this](bool bit, float confidence) { m_sync.push(bit, confidence); };
    const auto samples = [this](MpxInput::Samples stretch) { this->samples(stretch); };
    if (const auto *sdr = std::get_if<RtlSdrInput>(&input)) {
        m_receiver = std::make_unique<RtlFmReceiver>(sdr->setup, samples);
        m_demodulator = std::make_unique<rds::MpxDemodulator>(bits);
        connect(m_receiver.get(), &RtlFmReceiver::ended, this, &RdsSource::end);
        if (!m_receiver->start())
            return m_receiver->error();
        return std::nullopt;
    }
    if (const auto *served = std::get_if<RtlTcpInput>(&input)) {
        m_served = std::make_unique<RtlTcpReceiver>(served->setup, [this](std::span<const float> mpx) {
            m_demodulator->feed(mpx);
        });
        m_demodulator = std::make_unique<rds::MpxDemodulator>(bits, m_served->mpxRate());
        connect(m_served.get(), &RtlTcpReceiver::note, this, &RdsSource::note);
        connect(m_served.get(), &RtlTcpReceiver::refused, this, &RdsSource::refused);
        m_served->start();
        return std::nullopt;
    }
    if (const auto *mpx = std::get_if<MpxFileInput>(&input))
        return startMpx(*mpx);
    const QString &source = std::get<GroupsInput>(input).source;
    m_recording = source == QLatin1StringView("-")
                      ? isRegularFile(STDIN_FILENO)
                      : !source.startsWith(QLatin1StringView("tcp://"), Qt::CaseInsensitive) && !namesStream(source);
    m_lines = std::make_unique<GroupLineInput>(source, m_group);
    connect(m_lines.get(), &GroupLineInput::note, this, &RdsSource::note);
    connect(m_lines.get(), &GroupLineInput::ended, this, &RdsSource::end);
    return m_lines->start();
}

std::optional<QString> RdsSource::startMpx(const MpxFileInput &mpx)
{
    const auto samples = [this](MpxInput::Samples stretch) { this->samples(stretch); };
    if (mpx.path == QLatin1StringView("-")) {
        m_recording = isRegularFile(STDIN_FILENO);
        m_mpx = RawStreamInput::standardInput(mpx.rawRate, samples);
    } else if (namesStream(mpx.path)) {
        QString error;
        FileDescriptor stream = openStream(mpx.path, error);
        if (!stream)
            return error;
        m_mpx = std::make_unique<RawStreamInput>(std::move(stream), QStringLiteral("\"%1\"").arg(mpx.path), mpx.rawRate,
                                                 samples);
    } else {
        auto file = std::make_unique<SoundFileInput>(mpx.path, mpx.rawRate, samples);
        if (!file->error().isEmpty())
            return file->error();
        file->start();
        m_mpx = std::move(file);
        m_recording = true;
    }
    if (m_mpx->sampleRate() < rds::MinimumMpxRate)
        return QStringLiteral("a sample rate of %1 Hz is too low for the 57 kHz subcarrier: %2 Hz at least")
            .arg(m_mpx->sampleRate())
            .arg(rds::MinimumMpxRate);
    // A header may declare anything: no receiver gives more.
    if (!rds::isUsableMpxRate(m_mpx->sampleRate()))
        return QStringLiteral("a sample rate of %1 Hz is more than a receiver gives: %2 Hz at most")
            .arg(m_mpx->sampleRate(), 0, 'f', 0)
            .arg(qint64(rds::MaximumMpxRate));
    m_demodulator = std::make_unique<rds::MpxDemodulator>(
        [this](bool bit, float confidence) { m_sync.push(bit, confidence); }, m_mpx->sampleRate());
    connect(m_mpx.get(), &MpxInput::ended, this, &RdsSource::end);
    return std::nullopt;
}

std::optional<QString> RdsSource::neverReached() const
{
    if (m_served)
        return m_served->neverReached();
    return m_lines ? m_lines->neverReached() : std::nullopt;
}

std::optional<int> RdsSource::secondsOfSignal() const
{
    if (!m_recording || !m_mpx)
        return std::nullopt;
    return int(double(m_samplesRead) / m_mpx->sampleRate());
}

void RdsSource::samples(MpxInput::Samples stretch)
{
    std::visit([this](auto samples) {
        m_samplesRead += qint64(samples.size());
        m_demodulator->feed(samples);
    }, stretch);
}

void RdsSource::end(const QString &why, bool failed)
{
    if (m_demodulator)
        m_demodulator->finish();
    m_sync.flush();
    emit ended(why, failed);
}

} // namespace koltar
#include "moc_rds_source.cpp"
