#pragma once

// koltar-encoder in headless mode as a child process. Its standard input is a
// pipe that this object holds, so the program ends when the pipe closes, even
// when the test dies. Every wait has a deadline.

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

class HeadlessEncoder
{
public:
    // Starts the program with --headless and `arguments`, and reads its port line.
    explicit HeadlessEncoder(const QStringList &arguments);
    ~HeadlessEncoder();
    HeadlessEncoder(const HeadlessEncoder &) = delete;
    HeadlessEncoder &operator=(const HeadlessEncoder &) = delete;

    // The pseudo-terminal it reads; empty when it did not come up.
    QString port() const { return m_port; }

    // The next JSON line; nullopt when none came before the deadline or it is no object.
    std::optional<QJsonObject> nextEntry(
        std::chrono::milliseconds deadline = std::chrono::seconds(10));

    // Closes its input and waits for it to end, killing it after a deadline.
    // Returns its exit status, or -1 when it crashed or had to be killed.
    int stop();

    // What it wrote to standard error: sanitizer reports land here.
    QByteArray errorOutput();

    // For what a test does to the process itself, such as a signal.
    QProcess &process() { return m_process; }

private:
    std::optional<QByteArray> readLine(std::chrono::milliseconds deadline);

    QProcess m_process;
    QString m_port;
    QByteArray m_errors;
};

// The encoder in a folder of its own, reached through a link of a stable name, as a station
// names its port, with its EEPROM file there too.
class EncoderOnLink
{
public:
    enum class Signal { None, ToFile }; // ToFile: the MPX signal written to signalPath()
    explicit EncoderOnLink(Signal signal = Signal::None);

    // Whether it came up and its first entry is its power-on; what it said when not.
    ::testing::AssertionResult poweredOn();
    QString signalPath() const { return folder.filePath(QStringLiteral("mpx.raw")); }

    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("encoder-port"));
    HeadlessEncoder encoder;
};
