#include "platform/non_blocking_input.h"

#include "platform/system_message.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using koltar::FileDescriptor;
using koltar::InputBounds;
using koltar::NonBlockingInput;

constexpr InputBounds smallTurns {.chunk = 1024, .turn = 4096};

QByteArray numbered(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype at = 0; at < size; ++at)
        bytes[at] = char('a' + at % 23);
    return bytes;
}

struct Pipe {
    Pipe()
    {
        int ends[2] {-1, -1};
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        reading.reset(ends[0]);
        writing.reset(ends[1]);
        // Room for a whole flood: the test never waits on its own pipe.
        ::fcntl(writing.get(), F_SETPIPE_SZ, 1024 * 1024);
    }
    void send(const QByteArray &bytes)
    {
        ASSERT_EQ(::write(writing.get(), bytes.constData(), std::size_t(bytes.size())), bytes.size());
    }
    FileDescriptor reading;
    FileDescriptor writing;
};

// What a reader gave, and how much of it came in one turn of the event loop at most: a timer
// that fires on every turn marks them.
struct Outcome {
    QByteArray bytes;
    std::optional<int> error;
    QString words;
    int ends = 0;
    qsizetype mostInOneTurn = 0;
};

struct Case {
    const char *name;
    // The reader, and what the other end does once the reader has waited a few turns.
    std::function<std::unique_ptr<NonBlockingInput>(QTemporaryDir &folder, std::function<void()> &later)> make;
    QByteArray expected;
    int error;
    qsizetype turn = smallTurns.turn;
};

Outcome readToTheEnd(const Case &c, QTemporaryDir &folder)
{
    std::function<void()> later;
    std::unique_ptr<NonBlockingInput> input = c.make(folder, later);
    Outcome outcome;
    int turns = 0;
    int lastTurn = -1;
    qsizetype thisTurn = 0;
    QObject::connect(input.get(), &NonBlockingInput::received, [&](QByteArrayView bytes) {
        if (turns != lastTurn) {
            lastTurn = turns;
            thisTurn = 0;
        }
        thisTurn += bytes.size();
        outcome.mostInOneTurn = std::max(outcome.mostInOneTurn, thisTurn);
        outcome.bytes += bytes;
    });
    QObject::connect(input.get(), &NonBlockingInput::ended, [&](int error, const QString &words) {
        ++outcome.ends;
        outcome.error = error;
        outcome.words = words;
    });
    QTimer everyTurn;
    everyTurn.setInterval(0);
    QObject::connect(&everyTurn, &QTimer::timeout, [&] { ++turns; });
    everyTurn.start();
    if (later) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return turns >= 5; }));
        later();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.ends > 0; }));
    // Nothing more after the end.
    const int seen = turns;
    EXPECT_TRUE(QTest::qWaitFor([&] { return turns >= seen + 5; }));
    return outcome;
}

TEST(NonBlockingInput, ReadsWhatComesInBoundedTurnsUntilTheEndOrAFailure)
{
    const QByteArray flood = numbered(256 * 1024);
    const Case cases[] = {
        {"a pipe with data, then its end",
         [](QTemporaryDir &, std::function<void()> &) {
             Pipe pipe;
             pipe.send("two lines\nof text\n");
             pipe.writing.reset();
             return std::make_unique<NonBlockingInput>(std::move(pipe.reading), smallTurns);
         },
         "two lines\nof text\n", 0},
        {"a FIFO whose writer comes late: no end before it",
         [](QTemporaryDir &folder, std::function<void()> &later) {
             const QByteArray path = QFile::encodeName(folder.filePath("fifo"));
             EXPECT_EQ(::mkfifo(path.constData(), 0600), 0);
             FileDescriptor reading(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
             later = [path] {
                 const FileDescriptor writing(::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
                 ASSERT_TRUE(writing);
                 ASSERT_EQ(::write(writing.get(), "late\n", 5), 5);
             };
             return std::make_unique<NonBlockingInput>(std::move(reading), smallTurns);
         },
         "late\n", 0},
        {"a flood larger than a turn",
         [&flood](QTemporaryDir &, std::function<void()> &) {
             Pipe pipe;
             pipe.send(flood);
             pipe.writing.reset();
             return std::make_unique<NonBlockingInput>(std::move(pipe.reading), smallTurns);
         },
         flood, 0},
        {"a flood with a rest after each full turn",
         [&flood](QTemporaryDir &, std::function<void()> &) {
             Pipe pipe;
             pipe.send(flood.first(64 * 1024));
             pipe.writing.reset();
             InputBounds resting = smallTurns;
             resting.rest = std::chrono::milliseconds(1);
             return std::make_unique<NonBlockingInput>(std::move(pipe.reading), resting);
         },
         flood.first(64 * 1024), 0},
        {"a regular file, always readable",
         [&flood](QTemporaryDir &folder, std::function<void()> &) {
             QFile file(folder.filePath("recording"));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             EXPECT_EQ(file.write(flood.first(40000)), 40000);
             file.close();
             FileDescriptor reading(::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC));
             return std::make_unique<NonBlockingInput>(std::move(reading), smallTurns);
         },
         flood.first(40000), 0},
        {"an empty regular file",
         [](QTemporaryDir &folder, std::function<void()> &) {
             QFile file(folder.filePath("empty"));
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             file.close();
             FileDescriptor reading(::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC));
             return std::make_unique<NonBlockingInput>(std::move(reading), smallTurns);
         },
         "", 0},
        {"a folder",
         [](QTemporaryDir &folder, std::function<void()> &) {
             FileDescriptor reading(
                 ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             return std::make_unique<NonBlockingInput>(std::move(reading), smallTurns);
         },
         "", EISDIR},
        {"no descriptor",
         [](QTemporaryDir &, std::function<void()> &) {
             return std::make_unique<NonBlockingInput>(FileDescriptor(), smallTurns);
         },
         "", EBADF},
        {"a closed descriptor borrowed",
         [](QTemporaryDir &, std::function<void()> &) {
             Pipe pipe;
             const int closed = pipe.reading.get();
             pipe.reading.reset();
             return NonBlockingInput::borrowing(closed, smallTurns);
         },
         "", EBADF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const Outcome outcome = readToTheEnd(c, folder);
        EXPECT_EQ(outcome.bytes.size(), c.expected.size());
        EXPECT_TRUE(outcome.bytes == c.expected);
        EXPECT_EQ(outcome.ends, 1);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.words, c.error != 0 ? koltar::systemMessage(c.error) : QString());
        EXPECT_LE(outcome.mostInOneTurn, c.turn);
    }
}

// Standard input's description is shared with whoever started the program: reading it leaves
// its flags as they were and the descriptor open, whether it is a pipe (opened again) or a
// socket (read without waiting).
TEST(NonBlockingInput, ABorrowedDescriptorKeepsItsFlagsAndStaysOpen)
{
    const struct {
        const char *name;
        int (*open)(int ends[2]);
    } cases[] = {
        {"a pipe", [](int ends[2]) { return ::pipe2(ends, O_CLOEXEC); }},
        {"a socket", [](int ends[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2] {-1, -1};
        ASSERT_EQ(c.open(ends), 0);
        const FileDescriptor reading(ends[0]);
        FileDescriptor writing(ends[1]);
        const auto send = [&](const QByteArray &bytes) {
            ASSERT_EQ(::write(writing.get(), bytes.constData(), std::size_t(bytes.size())), bytes.size());
        };
        const int before = ::fcntl(reading.get(), F_GETFL);
        ASSERT_EQ(before & O_NONBLOCK, 0);
        QByteArray bytes;
        std::optional<int> error;
        {
            const auto input = NonBlockingInput::borrowing(reading.get(), smallTurns);
            QObject::connect(input.get(), &NonBlockingInput::received, [&](QByteArrayView chunk) { bytes += chunk; });
            QObject::connect(input.get(), &NonBlockingInput::ended, [&](int why, const QString &) { error = why; });
            send("first\n");
            ASSERT_TRUE(QTest::qWaitFor([&] { return bytes == "first\n"; }));
            // Silent: the reader waits without ending.
            EXPECT_FALSE(error);
            send("second\n");
            writing.reset();
            ASSERT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }));
        }
        EXPECT_EQ(bytes, "first\nsecond\n");
        EXPECT_EQ(error, 0);
        EXPECT_EQ(::fcntl(reading.get(), F_GETFL), before);
    }
}

} // namespace
