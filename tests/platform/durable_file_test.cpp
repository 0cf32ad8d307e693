// A durable write leaves the old or the new file whole whenever it is cut short, cleans up
// after a cut one, and makes a new file with the mode its writer asks for.

#include "platform/durable_file.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace koltar;

namespace {

QByteArray readRaw(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// Hidden files included, so that a leftover temporary file shows.
QStringList entriesOf(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

mode_t modeOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 07777 + 1;
    return status.st_mode & 07777;
}

class DurableFile : public ::testing::TestWithParam<LinkAtPath> {
protected:
    QString path() const { return dir.filePath("state.json"); }
    QStringList entries() const { return entriesOf(dir.path()); }

    QTemporaryDir dir;
};

// Runs in a child process until killed: says it has started on `ready`, then writes the two
// contents in turn.
[[noreturn]] void writeForever(int ready, const QString &path, const QByteArray &first, const QByteArray &second,
                               LinkAtPath links)
{
    const char started = 1;
    if (::write(ready, &started, 1) != 1)
        std::_Exit(1);
    for (;;) {
        writeFileDurably(path, first, links);
        writeFileDurably(path, second, links);
    }
}

TEST_P(DurableFile, AWriteKilledAtAnyMomentLeavesTheOldOrTheNewFileAndTheNextWriteCleansUp)
{
    const QByteArray first = "{\"a\":\"" + QByteArray(48 * 1024, 'a') + "\"}";
    const QByteArray second = "{\"b\":\"" + QByteArray(160 * 1024, 'b') + "\"}";
    writeFileDurably(path(), first, GetParam());
    // A kill lands inside a write (it leaves the write's temporary file behind) or between
    // two; the runs go on until enough landed inside, however busy the machine is.
    constexpr int wantedInside = 25;
    constexpr int mostRuns = 5000;
    int inside = 0;
    int run = 0;
    for (; run < mostRuns && inside < wantedInside; ++run) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0)
            writeForever(ready[1], path(), second, first, GetParam());
        ASSERT_GT(child, 0);
        ::close(ready[1]);
        char started = 0;
        ASSERT_EQ(::read(ready[0], &started, 1), 1) << "the child never started";
        ::close(ready[0]);
        ::usleep(QRandomGenerator::global()->bounded(3000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;

        const QByteArray stored = readRaw(path());
        ASSERT_TRUE(stored == first || stored == second) << "run " << run << ": " << stored.size() << " bytes";
        if (entries().size() > 1)
            ++inside;
        writeFileDurably(path(), stored, GetParam());
        ASSERT_EQ(entries(), QStringList {"state.json"}) << "run " << run;
    }
    EXPECT_EQ(inside, wantedInside) << "only " << inside << " of " << run << " kills landed inside a write";
    RecordProperty("killsInsideAWrite", inside);
    RecordProperty("runs", run);
}

INSTANTIATE_TEST_SUITE_P(Platform, DurableFile, ::testing::Values(LinkAtPath::Follow, LinkAtPath::Replace),
                         [](const auto &info) {
                             return info.param == LinkAtPath::Follow ? std::string("Follow") : std::string("Replace");
                         });

TEST(DurableFileMode, ANewFileTakesTheAskedModeAndAKeptFileItsOwn)
{
    const struct {
        const char *name;
        LinkAtPath links;
        std::optional<mode_t> existing; // the mode of a file already at the path
        mode_t asked;
        mode_t umask;
        mode_t expected;
    } cases[] = {
        {"new, ordinary", LinkAtPath::Replace, std::nullopt, 0666, 022, 0644},
        {"new, private", LinkAtPath::Replace, std::nullopt, 0600, 022, 0600},
        {"new, private, the umask takes more", LinkAtPath::Replace, std::nullopt, 0600, 0277, 0400},
        {"new, followed", LinkAtPath::Follow, std::nullopt, 0600, 002, 0600},
        {"replaced: the path's old mode is no concern", LinkAtPath::Replace, 0644, 0600, 022, 0600},
        {"followed: the file keeps its mode", LinkAtPath::Follow, 0640, 0600, 022, 0640},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("state.json");
        if (c.existing) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *c.existing), 0);
        }
        const mode_t previous = ::umask(c.umask);
        writeFileDurably(path, "{}", c.links, c.asked);
        ::umask(previous);
        EXPECT_EQ(modeOf(path), c.expected) << std::oct << modeOf(path);
        EXPECT_EQ(readRaw(path), "{}");
        EXPECT_EQ(entriesOf(dir.path()), QStringList {"state.json"});
    }
}

} // namespace
