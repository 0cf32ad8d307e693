#include "headless_encoder.h"
#include "support/beside_test_program.h"

#include <QDeadlineTimer>
#include <QJsonDocument>


HeadlessEncoder::HeadlessEncoder(const QStringList &arguments)
{
    m_process.setProgram(besideTestProgram(KOLTAR_ENCODER_PROGRAM));
    m_process.setArguments(QStringList {QStringLiteral("--headless")} + arguments);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return;
    const std::optional<QByteArray> first = readLine(std::chrono::seconds(10));
    if (first && first->startsWith("port: "))
        m_port = QString::fromLocal8Bit(first->mid(6).trimmed());
}

HeadlessEncoder::~HeadlessEncoder()
{
    stop();
}

std::optional<QJsonObject> HeadlessEncoder::nextEntry(std::chrono::milliseconds deadline)
{
    const std::optional<QByteArray> line = readLine(deadline);
    if (!line)
        return std::nullopt;
    const QJsonDocument json = QJsonDocument::fromJson(*line);
    if (!json.isObject())
        return std::nullopt;
    return json.object();
}

std::optional<QByteArray> HeadlessEncoder::readLine(std::chrono::milliseconds deadline)
{
    const QDeadlineTimer timer(deadline);
    while (!m_process.canReadLine()) {
        if (timer.hasExpired() || !m_process.waitForReadyRead(int(timer.remainingTime())))
            return std::nullopt;
    }
    return m_process.readLine();
}

int HeadlessEncoder::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return -1;
        }
    }
    if (m_process.error() == QProcess::FailedToStart
        || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

QByteArray HeadlessEncoder::errorOutput()
{
    m_errors += m_process.readAllStandardError();
    return m_errors;
}

namespace {

QStringList encoderArguments(const QTemporaryDir &folder, const QString &link, EncoderOnLink::Signal signal)
{
    QStringList arguments {QStringLiteral("--link"), link, QStringLiteral("--eeprom"),
                           folder.filePath(QStringLiteral("eeprom.json"))};
    if (signal == EncoderOnLink::Signal::ToFile)
        arguments << QStringLiteral("--mpx") << folder.filePath(QStringLiteral("mpx.raw"));
    return arguments;
}

} // namespace

EncoderOnLink::EncoderOnLink(Signal signal) : encoder(encoderArguments(folder, link, signal)) {}

::testing::AssertionResult EncoderOnLink::poweredOn()
{
    if (encoder.port().isEmpty())
        return ::testing::AssertionFailure() << "it did not come up: " << encoder.errorOutput().toStdString();
    const std::optional<QJsonObject> first = encoder.nextEntry();
    if (!first)
        return ::testing::AssertionFailure() << "no first entry: " << encoder.errorOutput().toStdString();
    if (first->value(QLatin1StringView("event")).toString() != QLatin1StringView("power-on"))
        return ::testing::AssertionFailure() << "first entry " << QJsonDocument(*first).toJson().toStdString();
    return ::testing::AssertionSuccess();
}
