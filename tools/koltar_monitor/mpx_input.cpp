#include "tools/koltar_monitor/mpx_input.h"

#include "platform/system_message.h"

#include <QFile>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

namespace koltar {

namespace {

// A turn's stretch: about a tenth of a second at 171 kHz.
constexpr std::size_t framesATurn = 16384;
constexpr InputBounds streamBounds {.chunk = framesATurn * sizeof(std::int16_t), .turn = framesATurn * sizeof(std::int16_t)};

// libsndfile words a file it cannot open as its own "System error": the system's words are
// what a user looks up.
QString whyNotOpened(const QByteArray &name)
{
    const FileDescriptor probe(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!probe)
        return systemMessage(errno);
    return QString::fromUtf8(sf_strerror(nullptr));
}

} // namespace

void MpxInput::takeBytes(const char *bytes, std::size_t size)
{
    m_samples.clear();
    std::size_t at = 0;
    const auto sample = [](unsigned char low, unsigned char high) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    };
    if (m_hasHalf && size > 0) {
        m_samples.push_back(sample(m_half, static_cast<unsigned char>(bytes[0])));
        m_hasHalf = false;
        at = 1;
    }
    for (; at + 1 < size; at += 2)
        m_samples.push_back(sample(static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1])));
    if (at < size) {
        m_half = static_cast<unsigned char>(bytes[at]);
        m_hasHalf = true;
    }
    if (!m_samples.empty())
        m_sink(std::span<const std::int16_t>(m_samples));
}

struct SoundFileInput::File {
    SNDFILE *handle = nullptr;
    SF_INFO info {};
    std::vector<float> frames;
    std::vector<float> firstChannel;
    ~File()
    {
        if (handle)
            sf_close(handle);
    }
};

SoundFileInput::SoundFileInput(const QString &path, double rawRate, Sink sink, QObject *parent)
    : MpxInput(std::move(sink), parent), m_file(std::make_unique<File>())
{
    const QByteArray name = QFile::encodeName(path);
    m_file->handle = sf_open(name.constData(), SFM_READ, &m_file->info);
    // MPEG audio has no header, only frames that raw samples may look like by chance (one
    // stretch of MPX in a few hundred does), and no MPEG audio holds the 57 kHz subcarrier.
    if (m_file->handle && (m_file->info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        sf_close(m_file->handle);
        m_file->handle = nullptr;
    }
    if (m_file->handle) {
        SF_FORMAT_INFO format {};
        format.format = m_file->info.format & SF_FORMAT_TYPEMASK;
        sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format);
        m_description = QStringLiteral("%1, %2 channels, %3 Hz")
                            .arg(QString::fromUtf8(format.name ? format.name : "sound file"))
                            .arg(m_file->info.channels)
                            .arg(m_file->info.samplerate);
    } else {
        // Not a format with a header: raw signed 16-bit samples, as a receiver program writes them.
        m_file->info = {};
        m_file->info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
        m_file->info.channels = 1;
        m_file->info.samplerate = static_cast<int>(rawRate);
        m_file->handle = sf_open(name.constData(), SFM_READ, &m_file->info);
    }
    if (!m_file->handle) {
        m_error = QStringLiteral("cannot read \"%1\": %2").arg(path, whyNotOpened(name));
        return;
    }
    if (m_file->info.channels < 1 || m_file->info.channels > 8) {
        m_error = QStringLiteral("\"%1\" has %2 channels").arg(path).arg(m_file->info.channels);
        return;
    }
    m_sampleRate = m_file->info.samplerate;
}

SoundFileInput::~SoundFileInput() = default;

void SoundFileInput::start()
{
    QTimer::singleShot(0, this, &SoundFileInput::readSome);
}

void SoundFileInput::readSome()
{
    const auto channels = static_cast<std::size_t>(m_file->info.channels);
    m_file->frames.resize(framesATurn * channels);
    // Read as floats: libsndfile scales integer samples to ±1, and gives a float recording as
    // it is (read as 16-bit integers, one in ±1 would be silence).
    const sf_count_t read = sf_readf_float(m_file->handle, m_file->frames.data(), framesATurn);
    if (read <= 0) {
        const int error = sf_error(m_file->handle);
        emit ended(error == SF_ERR_NO_ERROR ? QStringLiteral("the end of the recording")
                                            : QString::fromUtf8(sf_strerror(m_file->handle)),
                   error != SF_ERR_NO_ERROR);
        return;
    }
    // The MPX is the first channel of a capture with more.
    m_file->firstChannel.resize(static_cast<std::size_t>(read));
    for (std::size_t frame = 0; frame < m_file->firstChannel.size(); ++frame)
        m_file->firstChannel[frame] = m_file->frames[frame * channels];
    takeSamples(std::span<const float>(m_file->firstChannel));
    QTimer::singleShot(0, this, &SoundFileInput::readSome);
}

RawStreamInput::RawStreamInput(FileDescriptor descriptor, const QString &name, double rate, Sink sink, QObject *parent)
    : RawStreamInput(std::make_unique<NonBlockingInput>(std::move(descriptor), streamBounds), name, rate,
                     std::move(sink), parent)
{
}

std::unique_ptr<RawStreamInput> RawStreamInput::standardInput(double rate, Sink sink, QObject *parent)
{
    return std::unique_ptr<RawStreamInput>(new RawStreamInput(NonBlockingInput::borrowing(STDIN_FILENO, streamBounds),
                                                              QStringLiteral("standard input"), rate, std::move(sink),
                                                              parent));
}

RawStreamInput::RawStreamInput(std::unique_ptr<NonBlockingInput> reader, const QString &name, double rate, Sink sink,
                               QObject *parent)
    : MpxInput(std::move(sink), parent), m_reader(std::move(reader)), m_name(name)
{
    m_sampleRate = rate;
    connect(m_reader.get(), &NonBlockingInput::received, this,
            [this](QByteArrayView bytes) { takeBytes(bytes.data(), std::size_t(bytes.size())); });
    connect(m_reader.get(), &NonBlockingInput::ended, this, &RawStreamInput::inputEnded);
}

RawStreamInput::~RawStreamInput() = default;

void RawStreamInput::inputEnded(int error, const QString &words)
{
    emit ended(error == 0 ? QStringLiteral("%1 ended").arg(m_name) : QStringLiteral("cannot read %1: %2").arg(m_name, words),
               error != 0);
}

} // namespace koltar
#include "moc_mpx_input.cpp"
