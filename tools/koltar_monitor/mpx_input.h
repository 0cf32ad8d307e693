#pragma once

// Where an MPX signal comes from: a recording (WAV, FLAC or whatever else libsndfile reads,
// raw signed 16-bit little-endian otherwise), or a stream of raw samples: standard input, a
// named pipe or a receiver program's output.
// Samples come by the event loop, a bounded stretch a turn, so that neither a fast source
// nor a slow one holds up the timers, the watchdog or a stop.

#include "platform/file_descriptor.h"
#include "platform/non_blocking_input.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <variant>
#include <vector>

namespace koltar {

class MpxInput : public QObject
{
    Q_OBJECT
public:
    // Raw streams come as the receiver's 16-bit samples, recordings as floats (full scale ±1)
    // whatever their own format, so that a float or 24-bit capture loses nothing.
    using Samples = std::variant<std::span<const std::int16_t>, std::span<const float>>;
    using Sink = std::function<void(Samples samples)>;

    explicit MpxInput(Sink sink, QObject *parent = nullptr) : QObject(parent), m_sink(std::move(sink)) {}
    double sampleRate() const { return m_sampleRate; }

signals:
    // No more samples: the end of a recording, or what went wrong.
    void ended(const QString &why, bool failed);

protected:
    // Raw bytes to samples: a sample cut between two reads is kept for the next.
    void takeBytes(const char *bytes, std::size_t size);
    void takeSamples(std::span<const float> samples) { m_sink(samples); }

    double m_sampleRate = 0;

private:
    Sink m_sink;
    std::vector<std::int16_t> m_samples;
    bool m_hasHalf = false;
    unsigned char m_half = 0;
};

// A recording, read a stretch each turn of the event loop.
class SoundFileInput : public MpxInput
{
    Q_OBJECT
public:
    // `rawRate`: the rate of a file libsndfile does not know, read as raw samples.
    SoundFileInput(const QString &path, double rawRate, Sink sink, QObject *parent = nullptr);
    ~SoundFileInput() override;
    // Why the file cannot be read, or empty.
    QString error() const { return m_error; }
    // The file's own format when it has one: "WAV (Microsoft) Signed 16 bit PCM, 2 channels".
    QString description() const { return m_description; }
    void start();

private:
    void readSome();

    struct File;
    std::unique_ptr<File> m_file;
    QString m_error;
    QString m_description;
};

// A stream of raw samples on a descriptor that may be a pipe: read only when something came.
class RawStreamInput : public MpxInput
{
    Q_OBJECT
public:
    // `name`: what the stream is called when it ends ("the receiver's output").
    RawStreamInput(FileDescriptor descriptor, const QString &name, double rate, Sink sink, QObject *parent = nullptr);
    // Standard input, which stays open for whoever shares it.
    static std::unique_ptr<RawStreamInput> standardInput(double rate, Sink sink, QObject *parent = nullptr);
    ~RawStreamInput() override;

private:
    RawStreamInput(std::unique_ptr<NonBlockingInput> reader, const QString &name, double rate, Sink sink,
                   QObject *parent);
    void inputEnded(int error, const QString &words);

    std::unique_ptr<NonBlockingInput> m_reader;
    QString m_name;
};

} // namespace koltar
