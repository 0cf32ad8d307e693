#include "e2e/headless_encoder.h"
#include "support/beside_test_program.h"
#include "support/other_program.h"
#include "support/own_time.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The test's end of a FIFO: opened without waiting for the program, read only when asked.
class FifoReader
{
public:
    explicit FifoReader(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~FifoReader() { close(); }
    FifoReader(const FifoReader &) = delete;
    FifoReader &operator=(const FifoReader &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Whether the pipe is full, as far as a writer that blocks waits: less than a page free.
    bool isFull() const
    {
        int queued = 0;
        return ::ioctl(m_fd, FIONREAD, &queued) == 0 && queued > ::fcntl(m_fd, F_GETPIPE_SZ) - PIPE_BUF;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

    // What came until `done` holds of it, or the deadline passed.
    QByteArray readUntil(const std::function<bool(const QByteArray &)> &done, std::chrono::milliseconds deadline = 10s)
    {
        QByteArray bytes;
        const QDeadlineTimer timer(deadline);
        while (!done(bytes) && !timer.hasExpired()) {
            pollfd readable {m_fd, POLLIN, 0};
            if (::poll(&readable, 1, int(timer.remainingTime())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
            if (count > 0)
                bytes.append(buffer, count);
            else if (count == 0 || (errno != EAGAIN && errno != EINTR))
                break;
        }
        return bytes;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        pollfd writable {fd, POLLOUT, 0};
        if (::poll(&writable, 1, 10000) <= 0)
            return false;
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        written += std::max<ssize_t>(count, 0);
    }
    return true;
}

enum class Reader { NeverOpens, StopsReading, Closes };

struct ReaderCase {
    const char *option;
    Reader reader;
    const char *what;
};

// A reader that stops reading is only felt once the pipe is full: the signal fills it in a
// fraction of a second, the groups in minutes, so only the signal shows it.
const ReaderCase readerCases[] = {
    {"--groups", Reader::NeverOpens, "groups, a reader that never opens"},
    {"--mpx", Reader::NeverOpens, "signal, a reader that never opens"},
    {"--mpx", Reader::StopsReading, "signal, a reader that opens and stops reading"},
    {"--groups", Reader::Closes, "groups, a reader that reads and closes"},
    {"--mpx", Reader::Closes, "signal, a reader that reads and closes"},
};

bool hasWholeGroupLine(const QByteArray &bytes)
{
    return bytes.contains('\n');
}

// One case; a failure ends it, and the next case still runs.
void runReaderCase(const ReaderCase &c)
{
    QTemporaryDir folder;
    const QString fifo = folder.filePath("out");
    const QString link = folder.filePath("port");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    HeadlessEncoder encoder({"--eeprom", folder.filePath("eeprom.json"), "--link", link, c.option, fifo});
    ASSERT_FALSE(encoder.port().isEmpty()) << "no port while the FIFO has no reader";
    ASSERT_TRUE(encoder.nextEntry().has_value()) << "power-on";

    const bool groups = QByteArray(c.option) == "--groups";
    const auto someOfTheStream = [groups](const QByteArray &bytes) {
        return groups ? hasWholeGroupLine(bytes) : bytes.size() >= 8192;
    };
    std::optional<FifoReader> reader;
    if (c.reader == Reader::StopsReading) {
        reader.emplace(fifo);
        ASSERT_TRUE(reader->isOpen());
        ASSERT_TRUE(QTest::qWaitFor([&] { return reader->isFull(); }, 10000));
    } else if (c.reader == Reader::Closes) {
        reader.emplace(fifo);
        ASSERT_TRUE(someOfTheStream(reader->readUntil(someOfTheStream)));
        reader->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return encoder.errorOutput().contains("has gone"); }, 10000))
            << encoder.errorOutput().toStdString();
    }

    // Three sends, each taken while the reader does what it does.
    const OtherProgram sender(QFileInfo(link).symLinkTarget());
    ASSERT_TRUE(writeAll(sender.fd(), "PSSTALLED\rPT5\rRTstill taken\r"));
    const std::optional<QJsonObject> ps = encoder.nextEntry();
    const std::optional<QJsonObject> pt = encoder.nextEntry();
    const std::optional<QJsonObject> rt = encoder.nextEntry();
    ASSERT_TRUE(ps && pt && rt) << "commands not taken";
    EXPECT_EQ((*rt)["state"]["ps"]["text"].toString(), "STALLED");
    EXPECT_EQ((*rt)["state"]["pty"]["code"].toInt(), 5);
    EXPECT_EQ((*rt)["state"]["rt"]["text"].toString(), "still taken");

    if (c.reader == Reader::StopsReading) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return encoder.errorOutput().contains("is not keeping up"); }, 20000))
            << encoder.errorOutput().toStdString();
    }
    if (c.reader == Reader::Closes) {
        // A new reader gets the stream again, from a whole line on.
        reader.emplace(fifo);
        const QByteArray again = reader->readUntil(someOfTheStream);
        ASSERT_TRUE(someOfTheStream(again));
        if (groups) {
            const QRegularExpression groupLine(QStringLiteral("^[0-9A-F]{4}( [0-9A-F]{4}){3}$"));
            EXPECT_TRUE(groupLine.match(QString::fromLatin1(again.split('\n').first())).hasMatch()) << again.toStdString();
        }
    }

    const std::optional<StopTime> took = signalAndTimeTheEnd(encoder.process(), SIGTERM);
    ASSERT_TRUE(took.has_value()) << "still running 10 s after SIGTERM";
    EXPECT_LT(took->own, 500ms) << took->own.count() << " ms on its own account, " << took->wall.count() << " ms in all";
    EXPECT_EQ(encoder.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(encoder.process().exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "link left behind";
    const QByteArray notes = encoder.errorOutput();
    EXPECT_EQ(notes.count("is not keeping up"), c.reader == Reader::StopsReading ? 1 : 0) << notes.toStdString();
    EXPECT_EQ(notes.count("has gone"), c.reader == Reader::Closes ? 1 : 0) << notes.toStdString();
}

TEST(ProgramOutputs, AFifoReaderNeverHoldsUpTheSerialSideNorTheEnd)
{
    for (const ReaderCase &c : readerCases) {
        SCOPED_TRACE(c.what);
        runReaderCase(c);
    }
}

// The window's program takes the same stop: a signal stream stuck in its FIFO keeps it no longer.
TEST(ProgramOutputs, TheWindowEndsOnSigtermWhileItsReaderStalls)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir folder;
    const QString fifo = folder.filePath("out");
    const QString link = folder.filePath("port");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FifoReader reader(fifo);
    ASSERT_TRUE(reader.isOpen());
    QProcess program;
    endsWithTheTest(program);
    program.start(besideTestProgram(KOLTAR_ENCODER_PROGRAM), {"--eeprom", folder.filePath("eeprom.json"), "--link", link, "--mpx", fifo});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.isFull(); }, 20000));
    ASSERT_TRUE(QFileInfo(link).isSymLink());

    const std::optional<StopTime> took = signalAndTimeTheEnd(program, SIGTERM);
    ASSERT_TRUE(took.has_value()) << "still running 10 s after SIGTERM";
    EXPECT_LT(took->own, 500ms) << took->own.count() << " ms on its own account, " << took->wall.count() << " ms in all";
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "link left behind";
}

// 872 KB of bare carriage returns, as a terminal left with its key held down sends: a few
// entries a second, the count of the rest in them, and the command after them its own.
TEST(ProgramOutputs, AFloodOfEmptyLinesWritesAFewJsonLinesASecond)
{
    QTemporaryDir folder;
    HeadlessEncoder encoder({"--eeprom", folder.filePath("eeprom.json")});
    ASSERT_FALSE(encoder.port().isEmpty());
    ASSERT_TRUE(encoder.nextEntry().has_value()) << "power-on";

    constexpr qint64 flood = 872450;
    const QByteArray bytes = QByteArray(flood, '\r') + "PT5\r";
    const auto start = std::chrono::steady_clock::now();
    const auto secondsSinceStart = [&] {
        return std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    };
    const OtherProgram sender(encoder.port());
    qint64 emptyLinesSaid = 0;
    int entries = 0;
    bool commandLogged = false;
    const auto take = [&](const QJsonObject &entry) {
        ++entries;
        if (entry["event"] == "summary") {
            EXPECT_EQ(entry["kind"], "empty lines");
            EXPECT_FALSE(entry["ok"].toBool());
            EXPECT_EQ(entry["error"].toString(),
                      QStringLiteral("and %1 more empty lines in the last second").arg(entry["count"].toInteger()));
            emptyLinesSaid += entry["count"].toInteger();
        } else if (entry["text"] == "") {
            EXPECT_EQ(entry["error"], "empty line");
            ++emptyLinesSaid;
        } else {
            EXPECT_EQ(entry["text"], "PT5");
            EXPECT_TRUE(entry["ok"].toBool());
            commandLogged = true;
        }
    };
    // The log is read while the flood goes, as a driver reads it.
    for (qsizetype sent = 0; sent < bytes.size();) {
        ASSERT_LT(secondsSinceStart(), 60) << sent << " bytes taken";
        pollfd writable {sender.fd(), POLLOUT, 0};
        ::poll(&writable, 1, 20);
        const ssize_t count = ::write(sender.fd(), bytes.constData() + sent, size_t(std::min<qsizetype>(4096, bytes.size() - sent)));
        sent += std::max<ssize_t>(count, 0);
        encoder.process().waitForReadyRead(0);
        while (encoder.process().canReadLine())
            take(encoder.nextEntry().value_or(QJsonObject {}));
        ASSERT_LE(entries, 2 * (secondsSinceStart() + 1) + 1) << entries << " entries for " << sent << " bytes";
    }
    while (emptyLinesSaid < flood || !commandLogged) {
        const std::optional<QJsonObject> entry = encoder.nextEntry(5s);
        ASSERT_TRUE(entry.has_value()) << emptyLinesSaid << " empty lines said, the command "
                                       << (commandLogged ? "" : "not ") << "logged";
        take(*entry);
    }
    EXPECT_EQ(emptyLinesSaid, flood);
    EXPECT_LE(entries, 2 * (secondsSinceStart() + 1) + 1) << entries << " entries in " << secondsSinceStart() << " s";
}

} // namespace
