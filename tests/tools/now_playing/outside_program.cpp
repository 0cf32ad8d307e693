#include "outside_program.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

OutsideProgram::OutsideProgram(QString program, QString package)
    : m_program(std::move(program)), m_package(std::move(package))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes takes its programs along.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

OutsideProgram::~OutsideProgram()
{
    stop();
}

bool OutsideProgram::start(const QStringList &arguments, const QProcessEnvironment &environment)
{
    const QString path = installedProgram(m_program, m_package, m_error);
    if (path.isEmpty())
        return false;
    m_output.clear();
    m_process.setProcessEnvironment(environment);
    m_process.start(path, arguments);
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("%1 did not start: %2").arg(m_program, m_process.errorString());
        return false;
    }
    return true;
}

bool OutsideProgram::waitForOutput(const QByteArray &part, std::chrono::milliseconds timeout)
{
    const bool seen = QTest::qWaitFor([&] { return output().contains(part) || !isRunning(); },
                                      static_cast<int>(timeout.count()));
    if (!output().contains(part)) {
        m_error = QStringLiteral("%1 %2 without \"%3\": %4")
                      .arg(m_program, seen ? QStringLiteral("ended") : QStringLiteral("went on"),
                           QString::fromUtf8(part), QString::fromUtf8(m_output.right(2000)));
        return false;
    }
    return true;
}

void OutsideProgram::stop()
{
    if (!isRunning())
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void OutsideProgram::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished();
}

QByteArray OutsideProgram::output()
{
    m_output += m_process.readAll();
    return m_output;
}

quint16 freeLoopbackPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QString installedProgram(const QString &program, const QString &package, QString &error)
{
    const QString path = QStandardPaths::findExecutable(
        program, {QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin"), QStringLiteral("/bin")});
    if (path.isEmpty())
        error = QStringLiteral("%1 is not installed: apt-get install %2 (scripts/install-deps.sh does)").arg(program, package);
    return path;
}

QString runToEnd(const QString &program, const QString &package, const QStringList &arguments)
{
    QString error;
    const QString path = installedProgram(program, package, error);
    if (path.isEmpty())
        return error;
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(path, arguments);
    if (!run.waitForFinished(30000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromUtf8(run.readAll().right(2000)));
    return {};
}
