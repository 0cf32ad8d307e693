#include "encoder/core/encoder_program.h"

#include "encoder/core/eeprom_file.h"
#include "encoder/core/program_end.h"
#include "encoder/core/state_json.h"
#include "platform/timed_note.h"
#include "rds/hex_line.h"

#include <QCoreApplication>
#include <cstdio>

namespace koltar::encoder {

namespace {

constexpr int cannotStart = 1;
constexpr int eepromRefused = 2;

const QString standardOutput = QStringLiteral("-");

void printLine(std::FILE *stream, const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fflush(stream);
}

// What needs no port is checked first, so that a refusal leaves nothing behind.
void checkOptions(const ProgramOptions &options)
{
    const QString refusal = eepromFileRefusal(options.eepromPath);
    if (!refusal.isEmpty())
        throw StartFailure(
            QStringLiteral("EEPROM file %1 refused: %2").arg(options.eepromPath, refusal),
            eepromRefused);
    if (options.headless && (options.groupsPath == standardOutput || options.mpxPath == standardOutput))
        throw StartFailure(QStringLiteral("--groups - and --mpx - need the window: headless, standard "
                                          "output carries the JSON log"),
                           cannotStart);
    if (options.groupsPath == standardOutput && options.mpxPath == standardOutput)
        throw StartFailure(QStringLiteral("--groups and --mpx cannot both go to standard output"), cannotStart);
}

std::unique_ptr<PtyPort> openPort(const ProgramOptions &options)
{
    checkOptions(options);
    try {
        return std::make_unique<PtyPort>();
    } catch (const std::runtime_error &error) {
        throw StartFailure(QStringLiteral("no pseudo-terminal: %1").arg(QString::fromLocal8Bit(error.what())), cannotStart);
    }
}

// What a reader that stops reading may leave waiting: minutes of groups, seconds of signal.
constexpr qsizetype groupsQueueBytes = 64 * 1024;
constexpr qsizetype mpxQueueBytes = 1024 * 1024;
// Far more than a second of the log bounded as it is (see LogThrottle).
constexpr qsizetype jsonLogQueueBytes = 4 * 1024 * 1024;

void sayNote(const QString &line)
{
    printTimedNote("koltar-encoder", QDateTime::currentDateTime(), line);
}

std::unique_ptr<NonBlockingOutput> openOutput(const QString &path, qsizetype queueBytes)
{
    if (path.isEmpty())
        return nullptr;
    std::unique_ptr<NonBlockingOutput> output;
    try {
        output = std::make_unique<NonBlockingOutput>(path, queueBytes);
    } catch (const std::runtime_error &error) {
        throw StartFailure(QString::fromStdString(error.what()), cannotStart);
    }
    QObject::connect(output.get(), &NonBlockingOutput::noted, output.get(), &sayNote);
    return output;
}

// One chunk, so that a reader that does not keep up loses whole lines.
QByteArray groupLines(const QList<rds::Group> &groups)
{
    QByteArray lines;
    for (const rds::Group &group : groups)
        lines += rds::groupHexLine(group) + '\n';
    return lines;
}

} // namespace

StartFailure::StartFailure(const QString &message, int exitStatus)
    : std::runtime_error(message.toStdString()), m_exitStatus(exitStatus)
{
}

EncoderProgram::EncoderProgram(const ProgramOptions &options)
    : m_port(openPort(options)), m_encoder(options.eepromPath)
{
    if (!options.linkPath.isEmpty()) {
        try {
            m_link.emplace(options.linkPath, m_port->slavePath());
        } catch (const std::runtime_error &error) {
            throw StartFailure(QString::fromLocal8Bit(error.what()), cannotStart);
        }
    }
    m_groups = openOutput(options.groupsPath, groupsQueueBytes);
    m_groupChanges = openOutput(options.groupChangesPath, groupsQueueBytes);
    m_mpxOutput = openOutput(options.mpxPath, mpxQueueBytes);

    // Standard output streaming groups or samples carries nothing else.
    printLine(options.groupsPath == standardOutput || options.mpxPath == standardOutput ? stderr : stdout,
              "port: " + m_port->slavePath().toLocal8Bit() + '\n');

    QObject::connect(m_port.get(), &PtyPort::received, &m_encoder, &VirtualEncoder::receive);
    QObject::connect(&m_encoder, &VirtualEncoder::logged, &m_transmitter, &Transmitter::follow);
    if (m_groups) {
        QObject::connect(&m_stream, &GroupStream::groupsSent, m_groups.get(),
                         [this](const QList<rds::Group> &groups) { m_groups->write(groupLines(groups)); });
    }
    if (m_mpxOutput) {
        rds::MpxSettings settings;
        settings.sampleRate = options.mpxRate;
        settings.toneFrequency = options.mpxTone > 0 ? options.mpxTone : settings.toneFrequency;
        settings.toneLevel = options.mpxTone > 0 ? 0.4 : 0.0;
        m_mpx = std::make_unique<MpxOutput>(*m_mpxOutput, settings);
        QObject::connect(&m_stream, &GroupStream::groupsSent, m_mpxOutput.get(),
                         [this](const QList<rds::Group> &groups) { m_mpx->send(groups); });
    }
    if (m_groupChanges) {
        QObject::connect(&m_transmitter, &Transmitter::groupsSent, m_groupChanges.get(),
                         [this](const QList<rds::Group> &groups) { m_groupChanges->write(groupLines(groups)); });
    }
}

void EncoderProgram::logAsJsonLines(QCoreApplication &app)
{
    // After the "port:" line: from here on standard output may not block.
    m_jsonLog = openOutput(standardOutput, jsonLogQueueBytes);
    QObject::connect(&m_encoder, &VirtualEncoder::logged, m_jsonLog.get(),
                     [this](const LogEntry &entry) { m_jsonLog->write(logEntryJsonLine(entry)); });
    quitWhenInputPipeCloses(app);
}

void EncoderProgram::powerOn()
{
    m_encoder.powerOn();
    m_stream.start();
}

} // namespace koltar::encoder
