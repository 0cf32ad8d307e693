// The now-playing file and standard input as sources: each reading is given, the same text
// again too, for the follower takes it as a moment to try once more; the input's last line
// comes before its end, and its end or failure is said once.

#include "platform/file_descriptor.h"
#include "platform/system_message.h"
#include "source_record.h"
#include "tools/now_playing/now_playing_file_source.h"
#include "tools/now_playing/standard_input_source.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

void write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
}

TEST(NowPlayingFile, GivesEachReadingTheSameTextAgainToo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("now-playing.txt");
    write(path, "Song A\n");
    NowPlayingFileSource source(path, {.quiet = 10ms});
    SourceRecord record(source);
    ASSERT_TRUE(source.start()) << source.errorString().toStdString();
    ASSERT_EQ(record.values, std::vector {playingText("Song A\n")}) << "read at once";

    const struct {
        QByteArray written;
        NowPlaying expected;
    } steps[] = {
        {"Song A\n", playingText("Song A\n")}, // rewritten as it was
        {"Song B", playingText("Song B")},
        {"", playingText("")},                 // nothing plays: the idle text's turn
    };
    std::vector<NowPlaying> expected = record.values;
    for (const auto &step : steps) {
        write(path, step.written);
        expected.push_back(step.expected);
        ASSERT_TRUE(record.waitForValues(expected.size())) << step.written.constData();
        EXPECT_EQ(record.values, expected);
    }
    ASSERT_TRUE(QFile::remove(path));
    expected.push_back(playingText(""));
    ASSERT_TRUE(record.waitForValues(expected.size()));
    EXPECT_EQ(record.values, expected) << "a missing file reads as empty";
    EXPECT_EQ(record.notes, QStringList());
}

// What a pipe brings before it closes, and what the source gives and says of it.
struct InputCase {
    const char *name;
    QByteArray written;
    std::vector<NowPlaying> values;
};

void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

class StandardInputEnd : public ::testing::TestWithParam<InputCase> {};

TEST_P(StandardInputEnd, GivesEveryLineBeforeSayingItEnded)
{
    const InputCase &c = GetParam();
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const FileDescriptor reading(ends[0]);
    FileDescriptor writing(ends[1]);
    StandardInputSource source(reading.get());
    SourceRecord record(source);
    std::vector<std::size_t> valuesAtEnd;
    QObject::connect(&source, &NowPlayingSource::ended, [&](const QString &why) {
        valuesAtEnd.push_back(record.values.size());
        record.notes << why;
    });
    ASSERT_TRUE(source.start());
    ASSERT_EQ(::write(writing.get(), c.written.constData(), c.written.size()), c.written.size());
    writing.reset();
    ASSERT_TRUE(record.waitForNotes(1));
    EXPECT_EQ(record.values, c.values);
    EXPECT_EQ(valuesAtEnd, std::vector {c.values.size()}) << "every line before the end";
    EXPECT_EQ(record.notes, QStringList {"standard input ended"});
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StandardInputEnd,
    ::testing::Values(InputCase {"nothing", "", {}},
                      InputCase {"the_same_line_twice", "Song\nSong\n", {playingText("Song"), playingText("Song")}},
                      InputCase {"an_empty_line", "Song\n\n", {playingText("Song"), playingText("")}},
                      InputCase {"a_last_line_without_its_end", "Song\r\nLast", {playingText("Song"), playingText("Last")}},
                      InputCase {"a_carriage_return_last", "Song\r", {playingText("Song")}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StandardInput, ThatCannotBeReadEndsWithWhy)
{
    QTemporaryDir dir;
    const FileDescriptor folder(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    StandardInputSource source(folder.get());
    QSignalSpy ended(&source, &NowPlayingSource::ended);
    SourceRecord record(source);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(ended.at(0).at(0).toString(), "standard input failed (" + systemMessage(EISDIR) + ")");
    EXPECT_TRUE(record.values.empty());
}

} // namespace
