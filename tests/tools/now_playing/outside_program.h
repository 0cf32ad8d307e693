#pragma once

// A real program from a Debian package (mpd, icecast2, mpv, ...) that a test
// starts on loopback and temporary folders and stops again. A program that is
// not installed is an error naming its package, never a test skipped.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <chrono>

class OutsideProgram
{
public:
    OutsideProgram(QString program, QString package);
    ~OutsideProgram();
    OutsideProgram(const OutsideProgram &) = delete;
    OutsideProgram &operator=(const OutsideProgram &) = delete;

    bool start(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // Runs the event loop until the program has written `part` (output and
    // errors alike), ended, or the time is up.
    bool waitForOutput(const QByteArray &part, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // SIGTERM, and SIGKILL after a while.
    void stop();
    // SIGKILL at once, for a program slow to end that need not end well.
    void kill();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    QString error() const { return m_error; }
    QByteArray output();

private:
    QString m_program;
    QString m_package;
    QProcess m_process;
    QByteArray m_output;
    QString m_error;
};

// A port free on 127.0.0.1 a moment ago, for a program to listen on.
quint16 freeLoopbackPort();

// The program's path, or empty with `error` naming the package to install.
QString installedProgram(const QString &program, const QString &package, QString &error);

// Runs a program to its end, as for ffmpeg making a file; an error or empty.
QString runToEnd(const QString &program, const QString &package, const QStringList &arguments);
