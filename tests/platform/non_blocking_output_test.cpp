#include "platform/non_blocking_output.h"

#include <QTemporaryDir>
#include <algorithm>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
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

TEST(NonBlockingOutput, AReaderBehindLosesWholeChunksAndIsToldOfOnceAnEpisode)
{
    Fifo fifo;
    fifo.openReader();
    NonBlockingOutput output(fifo.path, 1000);
    ASSERT_TRUE(output.hasReader());
    Notes notes(output);

    int next = 0;
    for (; next < 200; ++next)
        output.write(chunk(next));
    ASSERT_EQ(notes.lines, QStringList {QStringLiteral("the reader of %1 is not keeping up: 100 bytes dropped").arg(fifo.path)});
    EXPECT_LE(output.queuedBytes(), 1000);

    // The reader catches up: it gets whole chunks, from the first on, up to those that did
    // not fit.
    QByteArray received;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        received += fifo.readAvailable();
        return output.queuedBytes() == 0 && notes.lines.size() == 2;
    }, 5000)) << notes.lines.join('\n').toStdString();
    received += fifo.readAvailable();
    QByteArray first;
    for (int n = 0; first.size() < received.size(); ++n)
        first += chunk(n);
    EXPECT_EQ(received, first);
    const qsizetype dropped = 200 * 100 - received.size();
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(notes.lines[1], QStringLiteral("the reader of %1 keeps up again; %2 bytes were dropped").arg(fifo.path).arg(dropped));

    // Kept up: nothing is lost.
    output.write(chunk(next++));
    EXPECT_EQ(fifo.readAvailable(), chunk(next - 1));

    // Behind again: told again, once.
    for (; next < 400; ++next)
        output.write(chunk(next));
    EXPECT_EQ(notes.count("is not keeping up"), 2) << notes.lines.join('\n').toStdString();
}

TEST(NonBlockingOutput, AReaderThatGoesIsToldOfAndTheNextGetsTheStream)
{
    Fifo fifo;
    fifo.openReader();
    NonBlockingOutput output(fifo.path, 1000);
    Notes notes(output);
    output.write(chunk(0));
    fifo.closeReader();
    // Without a reader the writes go nowhere, and the program is not ended for them.
    for (int n = 1; n < 50; ++n)
        output.write(chunk(n));
    EXPECT_FALSE(output.hasReader());
    EXPECT_EQ(notes.lines, QStringList {QStringLiteral("the reader of %1 has gone; the stream goes on when a reader comes").arg(fifo.path)});

    fifo.openReader();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.hasReader(); }, 5000));
    output.write(chunk(50));
    EXPECT_EQ(fifo.readAvailable(), chunk(50));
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

TEST(NonBlockingOutput, APathThatCannotBeWrittenIsRefusedAtOnce)
{
    QTemporaryDir folder;
    for (const QString &path : {folder.filePath("no/such/folder"), folder.path()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(NonBlockingOutput(path, 1000), std::runtime_error);
    }
}

} // namespace
