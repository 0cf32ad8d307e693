#include "encoder/core/encoder_program.h"

#include "encoder/core/program_end.h"
#include "encoder/core/rds_groups.h"
#include "encoder/core/state_json.h"

#include <QCoreApplication>
#include <cstdio>

namespace koltar::encoder {

namespace {

constexpr int cannotStart = 1;

void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

std::unique_ptr<PtyPort> openPort()
{
    try {
        return std::make_unique<PtyPort>();
    } catch (const std::runtime_error &error) {
        throw StartFailure(QStringLiteral("no pseudo-terminal: %1").arg(error.what()), cannotStart);
    }
}

} // namespace

StartFailure::StartFailure(const QString &message, int exitStatus)
    : std::runtime_error(message.toStdString()), m_exitStatus(exitStatus)
{
}

EncoderProgram::EncoderProgram(const ProgramOptions &options)
    : m_port(openPort()), m_groupsFile(options.groupsPath), m_encoder(options.eepromPath)
{
    if (!options.linkPath.isEmpty()) {
        try {
            m_link.emplace(options.linkPath, m_port->slavePath());
        } catch (const std::runtime_error &error) {
            throw StartFailure(QString::fromLocal8Bit(error.what()), cannotStart);
        }
    }
    if (!options.groupsPath.isEmpty()
        && !m_groupsFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StartFailure(QStringLiteral("cannot write %1: %2")
                               .arg(m_groupsFile.fileName(), m_groupsFile.errorString()),
                           cannotStart);

    printLine("port: " + m_port->slavePath().toLocal8Bit() + '\n');

    QObject::connect(m_port.get(), &PtyPort::received, &m_encoder, &VirtualEncoder::receive);
    QObject::connect(&m_encoder, &VirtualEncoder::logged, &m_transmitter, &Transmitter::follow);
    if (m_groupsFile.isOpen()) {
        QObject::connect(&m_transmitter, &Transmitter::groupsSent, &m_groupsFile,
                         [this](const QList<RdsGroup> &groups) {
                             for (const RdsGroup &group : groups)
                                 m_groupsFile.write(groupHexLine(group) + '\n');
                             m_groupsFile.flush();
                         });
    }
}

void EncoderProgram::logAsJsonLines(QCoreApplication &app)
{
    QObject::connect(&m_encoder, &VirtualEncoder::logged, &app,
                     [](const LogEntry &entry) { printLine(logEntryJsonLine(entry)); });
    quitWhenInputPipeCloses(app);
}

} // namespace koltar::encoder
