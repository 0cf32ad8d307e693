#include "encoder/core/encoder_program.h"

#include "encoder/core/eeprom_file.h"
#include "encoder/core/program_end.h"
#include "encoder/core/state_json.h"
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

void openForGroups(QFile &file, const QString &path)
{
    if (path.isEmpty())
        return;
    file.setFileName(path);
    const bool opened = path == standardOutput
                            ? file.open(stdout, QIODevice::WriteOnly)
                            : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened)
        throw StartFailure(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()),
                           cannotStart);
}

void writeGroups(QFile &file, const QList<rds::Group> &groups)
{
    for (const rds::Group &group : groups)
        file.write(rds::groupHexLine(group) + '\n');
    file.flush();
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
    openForGroups(m_groupsFile, options.groupsPath);
    openForGroups(m_groupChangesFile, options.groupChangesPath);
    openForGroups(m_mpxFile, options.mpxPath);

    // Standard output streaming groups or samples carries nothing else.
    printLine(options.groupsPath == standardOutput || options.mpxPath == standardOutput ? stderr : stdout,
              "port: " + m_port->slavePath().toLocal8Bit() + '\n');

    QObject::connect(m_port.get(), &PtyPort::received, &m_encoder, &VirtualEncoder::receive);
    QObject::connect(&m_encoder, &VirtualEncoder::logged, &m_transmitter, &Transmitter::follow);
    if (m_groupsFile.isOpen()) {
        QObject::connect(&m_stream, &GroupStream::groupsSent, &m_groupsFile,
                         [this](const QList<rds::Group> &groups) { writeGroups(m_groupsFile, groups); });
    }
    if (m_mpxFile.isOpen()) {
        rds::MpxSettings settings;
        settings.sampleRate = options.mpxRate;
        settings.toneFrequency = options.mpxTone > 0 ? options.mpxTone : settings.toneFrequency;
        settings.toneLevel = options.mpxTone > 0 ? 0.4 : 0.0;
        m_mpx = std::make_unique<MpxOutput>(m_mpxFile, settings);
        QObject::connect(&m_stream, &GroupStream::groupsSent, &m_mpxFile,
                         [this](const QList<rds::Group> &groups) { m_mpx->send(groups); });
    }
    if (m_groupChangesFile.isOpen()) {
        QObject::connect(&m_transmitter, &Transmitter::groupsSent, &m_groupChangesFile,
                         [this](const QList<rds::Group> &groups) {
                             writeGroups(m_groupChangesFile, groups);
                         });
    }
}

void EncoderProgram::logAsJsonLines(QCoreApplication &app)
{
    QObject::connect(&m_encoder, &VirtualEncoder::logged, &app,
                     [](const LogEntry &entry) { printLine(stdout, logEntryJsonLine(entry)); });
    quitWhenInputPipeCloses(app);
}

void EncoderProgram::powerOn()
{
    m_encoder.powerOn();
    m_stream.start();
}

} // namespace koltar::encoder
