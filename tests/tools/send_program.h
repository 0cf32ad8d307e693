#pragma once

// koltar-send run as a real process, as scripts run it.

#include <QProcess>
#include <QString>
#include <QStringList>

struct ProgramRun {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

inline QString sendProgramPath()
{
    return QStringLiteral(KOLTAR_SEND_PATH);
}

// Runs koltar-send to its end in `workingDirectory` (the test's own when empty).
inline ProgramRun runSendProgram(const QStringList &arguments, const QString &workingDirectory = {})
{
    QProcess program;
    if (!workingDirectory.isEmpty())
        program.setWorkingDirectory(workingDirectory);
    program.start(sendProgramPath(), arguments);
    program.closeWriteChannel();
    ProgramRun run;
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.standardOutput = program.readAllStandardOutput();
    run.standardError = program.readAllStandardError();
    return run;
}
