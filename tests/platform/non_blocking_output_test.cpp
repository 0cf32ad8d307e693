#include "platform/non_blocking_output.h"

#include <QTemporaryDir>
#include <algorithm>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using koltar::NonBlockingOutput;

// The reading end of a FIFO, held by the test, read only when the test says so.
class Fifo
{
public:
    Fifo() { EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }
    ~Fifo() { closeReader(); }

    void openReader()
    {
        m_reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_reader, 0);
        // The smallest pipe there is, so that a reader falls behind within a few chunks.
        ::fcntl(m_reader, F_SETPIPE_SZ, 4096);
    }
    void closeReader()
    {
        if (m_reader >= 0)
            ::close(std::exchange(m_reader, -1));
    }
    QByteArray readAvailable()
    {
        QByteArray bytes;
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(m_reader, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, count);
        return bytes;
    }

    QTemporaryDir folder;
    QString path = folder.filePath("fifo");

private:
    int m_reader = -1;
};

// Chunk n: 100 bytes, numbered, ending with a line feed.
QByteArray chunk(int n)
{
    QByteArray bytes = QByteArray::number(n).rightJustified(6, '0') + ' ';
    return bytes.leftJustified(99, '.') + '\n';
}

struct Notes {
    explicit Notes(NonBlockingOutput &output)
    {
        QObject::connect(&output, &NonBlockingOutput::noted, [this](const QString &line) { lines.append(line); });
    }
    int count(const QString &words) const
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(words); }));
    }
    QStringList lines;
};

// What the notes count: chunks under the owner's name for one, or bytes.
struct Counting {
    QString chunkName;
    QString many; // as the notes say more than one
    qint64 perChunk; // of the chunks written here
};
const Counting countings[] = {
    {QStringLiteral("line"), QStringLiteral("lines"), 1},
    {QString(), QStringLiteral("bytes"), 100},
};

// How many of chunk(0), chunk(1), ... `received` holds, whole and in order; -1 when it holds
// anything else.
qsizetype wholeChunksFromTheFirst(const QByteArray &received)
{
    QByteArray first;
    qsizetype n = 0;
    for (; first.size() < received.size(); ++n)
        first += chunk(int(n));
    return first == received ? n : -1;
}

TEST(NonBlockingOutput, AReaderBehindLosesWholeChunksAndIsToldOfOnceAnEpisode)
{
    for (const Counting &counting : countings) {
        SCOPED_TRACE(counting.many.toStdString());
        Fifo fifo;
        fifo.openReader();
        NonBlockingOutput output(fifo.path, 1000, counting.chunkName);
        ASSERT_TRUE(output.hasReader());
        Notes notes(output);
        const QString name = '"' + fifo.path + '"';

        int next = 0;
        for (; next < 200; ++next)
            output.write(chunk(next));
        EXPECT_LE(output.queuedBytes(), 1000);
        EXPECT_EQ(notes.lines, QStringList {}) << "drops are counted for a moment before they are said";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notes.lines.isEmpty(); }, 5000));

        // More dropped after the note: said once the reader has taken all that waited.
        for (int more = 0; more < 10; ++more)
            output.write(chunk(1000 + more));
        QByteArray received;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            received += fifo.readAvailable();
            return output.queuedBytes() == 0 && notes.lines.size() == 2;
        }, 5000)) << notes.lines.join('\n').toStdString();
        received += fifo.readAvailable();
        const qsizetype taken = wholeChunksFromTheFirst(received);
        ASSERT_GT(taken, 0) << "not whole chunks from the first on";
        ASSERT_LT(taken, 200);
        EXPECT_EQ(notes.lines[0].toStdString(), QStringLiteral("the reader of %1 is not keeping up: %2 %3 dropped")
                                                    .arg(name).arg((200 - taken) * counting.perChunk).arg(counting.many)
                                                    .toStdString());
        EXPECT_EQ(notes.lines[1].toStdString(), QStringLiteral("the reader of %1 keeps up again: %2 more %3 dropped")
                                                    .arg(name).arg(10 * counting.perChunk).arg(counting.many)
                                                    .toStdString());

        // Kept up: nothing is lost, nothing said.
        output.write(chunk(next++));
        EXPECT_EQ(fifo.readAvailable(), chunk(next - 1));

        // Behind again: told again, once.
        for (; next < 400; ++next)
            output.write(chunk(next));
        ASSERT_TRUE(QTest::qWaitFor([&] { return notes.lines.size() == 3; }, 5000));
        EXPECT_TRUE(notes.lines[2].startsWith(QStringLiteral("the reader of %1 is not keeping up: ").arg(name)))
            << notes.lines[2].toStdString();
    }
}

// A reader that takes all that waited before the drops were said has them said then, and
// nothing more: no event loop runs here, so no timer can say them first.
TEST(NonBlockingOutput, DropsAreSaidOnceWhenTheReaderCatchesUpBeforeTheirNote)
{
    Fifo fifo;
    fifo.openReader();
    NonBlockingOutput output(fifo.path, 1000, QStringLiteral("line"));
    Notes notes(output);
    for (int n = 0; n < 200; ++n)
        output.write(chunk(n));
    QByteArray received = fifo.readAvailable();
    // This write first hands over what waited, then goes as the reader keeps up.
    output.write(chunk(200));
    received += fifo.readAvailable();
    ASSERT_EQ(output.queuedBytes(), 0);
    ASSERT_TRUE(received.endsWith(chunk(200)));
    const qsizetype taken = wholeChunksFromTheFirst(received.chopped(100));
    ASSERT_GT(taken, 0);
    EXPECT_EQ(notes.lines, QStringList {QStringLiteral("the reader of \"%1\" is not keeping up: %2 lines dropped")
                                            .arg(fifo.path).arg(200 - taken)});
}

TEST(NonBlockingOutput, AReaderThatGoesIsToldOfAndTheNextGetsTheStream)
{
    Fifo fifo;
    fifo.openReader();
    NonBlockingOutput output(fifo.path, 10000);
    Notes notes(output);
    // More than the pipe holds: the reader goes in the middle of it.
    output.write(QByteArray(6000, 'x'));
    ASSERT_GT(output.queuedBytes(), 0);
    fifo.closeReader();
    // Without a reader the writes go nowhere, and the program is not ended for them.
    for (int n = 1; n < 50; ++n)
        output.write(chunk(n));
    EXPECT_FALSE(output.hasReader());
    EXPECT_EQ(notes.lines, QStringList {QStringLiteral("the reader of \"%1\" has gone; the stream goes on when a reader comes").arg(fifo.path)});

    fifo.openReader();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.hasReader(); }, 5000));
    output.write(chunk(50));
    EXPECT_EQ(fifo.readAvailable(), chunk(50)) << "the next reader starts on a whole chunk";
    EXPECT_EQ(notes.lines.size(), 1);
}

TEST(NonBlockingOutput, AFifoWithoutAReaderYetIsOpenedWhenOneComes)
{
    Fifo fifo;
    NonBlockingOutput output(fifo.path, 1000);
    Notes notes(output);
    EXPECT_FALSE(output.hasReader());
    output.write(chunk(0));
    fifo.openReader();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.hasReader(); }, 5000));
    output.write(chunk(1));
    EXPECT_EQ(fifo.readAvailable(), chunk(1)) << "nothing kept from before the reader came";
    EXPECT_EQ(notes.lines, QStringList {});
}

// A socket's name refuses an open as a FIFO without a reader does, but no reader ever comes.
TEST(NonBlockingOutput, APathThatCannotBeWrittenIsRefusedAtOnce)
{
    QTemporaryDir folder;
    const QString socketPath = folder.filePath("socket");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    for (const QString &path : {folder.filePath("no/such/folder"), folder.path(), socketPath}) {
        SCOPED_TRACE(path.toStdString());
        try {
            NonBlockingOutput output(path, 1000);
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error &error) {
            EXPECT_TRUE(QString::fromStdString(error.what()).startsWith("cannot write \"" + path + "\": ")) << error.what();
        }
    }
    ::close(listening);
}

} // namespace
