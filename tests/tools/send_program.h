#pragma once

// koltar-send run as a real process, as scripts run it.

#include "support/beside_test_program.h"
#include "support/other_program.h"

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
    return besideTestProgram(KOLTAR_SEND_PATH);
}

// Waits for a started program's end, `within` at most (then it is killed: exit code -1).
inline ProgramRun runToItsEnd(QProcess &program, int within)
{
    ProgramRun run;
    if (!program.waitForFinished(within)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.standardOutput = program.readAllStandardOutput();
    run.standardError = program.readAllStandardError();
    return run;
}

// Runs koltar-send to its end in `workingDirectory` (the test's own when empty).
inline ProgramRun runSendProgram(const QStringList &arguments, const QString &workingDirectory = {})
{
    QProcess program;
    if (!workingDirectory.isEmpty())
        program.setWorkingDirectory(workingDirectory);
    program.start(sendProgramPath(), arguments);
    program.closeWriteChannel();
    return runToItsEnd(program, 30000);
}
