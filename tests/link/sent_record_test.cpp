// The record of what was sent to a port: every field survives its file, a file of any other
// shape is read for what is right in it, and programs changing one record at once lose
// nothing of each other's.

#include "link/sent_record_file.h"
#include "support/planted_link.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

const QDateTime sentAt = QDateTime::fromString("2026-12-14T10:00:00.250Z", Qt::ISODateWithMs);

SentRecord everyField()
{
    SentRecord record;
    record.pi = {0xD3C3, sentAt};
    record.programmeType = {10, sentAt};
    record.decoderId = {0b1001, sentAt};
    record.trafficAnnouncement = {false, sentAt};
    record.trafficProgramme = {true, sentAt};
    record.music = {true, sentAt, false};
    // Every byte value, the control ones and those past ASCII among them.
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    record.ps = {{"RADIO X - THE BEST", 4, 1}, sentAt, true, true}; // heard on air
    record.radiotext = {bytes, sentAt};
    record.alternativeFrequencies = {{5, 0, 204}, sentAt};
    record.clock = {{true}, sentAt};
    return record;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(SentRecord, EveryFieldAndEveryByteSurvivesItsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state/koltar/dev-ttyUSB0.json");
    const SentRecord record = everyField();
    ASSERT_EQ(changeSentRecord(path, [&](SentRecord &r) { r = record; }), std::nullopt);
    const LoadedSentRecord loaded = loadSentRecord(path);
    EXPECT_TRUE(loaded.exists);
    EXPECT_EQ(loaded.problem, QString());
    EXPECT_EQ(loaded.record, record);
    EXPECT_EQ(QDir(dir.filePath("state/koltar")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList {"dev-ttyUSB0.json", "dev-ttyUSB0.json.lock"}))
        << "no half file is left";

    const LoadedSentRecord none = loadSentRecord(dir.filePath("none.json"));
    EXPECT_FALSE(none.exists);
    EXPECT_EQ(none.problem, QString());
    EXPECT_EQ(none.record, SentRecord());
}

// The record lives in the program's own folder: whatever is planted at its path is replaced
// by the record, kept to its user, and nothing else is written.
TEST(SentRecord, ReplacesWhatWasPlantedAtItsPathAndNothingElse)
{
    for (const PlantedLink &link : plantedLinks) {
        SCOPED_TRACE(link.planted);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("state"));
        const QString path = dir.filePath("state/dev-ttyUSB0.json");
        const PlantedAt planted(link, dir.path(), path);
        ASSERT_TRUE(planted.planted());

        ASSERT_EQ(changeSentRecord(path, [](SentRecord &r) { r.pi = {0xD3C3, sentAt}; }), std::nullopt);

        planted.expectReplacedNotFollowed();
        EXPECT_EQ(planted.mode(), 0600u);
        const LoadedSentRecord loaded = loadSentRecord(path);
        ASSERT_TRUE(loaded.record.pi);
        EXPECT_EQ(loaded.record.pi->value, 0xD3C3);
        EXPECT_EQ(QDir(dir.filePath("state")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList {"dev-ttyUSB0.json", "dev-ttyUSB0.json.lock"}));
    }
}

TEST(SentRecord, SaysWhyItCannotBeWrittenAndKeepsTheFolderAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("dev-ttyUSB0.json");
    ASSERT_TRUE(QDir(dir.path()).mkdir("dev-ttyUSB0.json")); // a folder where the record goes

    const std::optional<QString> problem = changeSentRecord(path, [](SentRecord &r) { r.pi = {1, sentAt}; });

    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, "cannot write \"" + path + "\": Is a directory");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList {"dev-ttyUSB0.json", "dev-ttyUSB0.json.lock"}));
}

// A record is a file anybody may have written: what has the right type is taken, the rest
// is named, and nothing in it is waited on.
TEST(SentRecord, AFileOfAnyOtherShapeGivesWhatIsRightInItAndSaysWhatIsNot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.json");
    const struct {
        const char *what;
        QByteArray bytes;
        const char *problem;
        bool piKept;
    } cases[] = {
        {"not JSON", "PI=D3C3", "is no record", false},
        {"an array", "[1, 2]", "is no record", false},
        {"a PI of text", R"({"PI": {"value": "D3C3", "sent": "2026-12-14T10:00:00Z"}})", "PI of another type ignored", false},
        {"a PI out of range", R"({"PI": {"value": 65536, "sent": "2026-12-14T10:00:00Z"}})", "PI of another type ignored", false},
        {"no time", R"({"PI": {"value": 54211}, "PTY": {"value": 10, "sent": "2026-12-14T10:00:00Z"}})",
         "PI of another type ignored", false},
        {"RT past Latin-1", R"({"PI": {"value": 54211, "sent": "2026-12-14T10:00:00Z"},
                               "RT": {"value": "\u0416", "sent": "2026-12-14T10:00:00Z"}})",
         "RT of another type ignored", true},
        {"AF of text", R"({"PI": {"value": 54211, "sent": "2026-12-14T10:00:00Z"},
                           "AF": {"value": ["98.0"], "sent": "2026-12-14T10:00:00Z"}})",
         "AF of another type ignored", true},
        {"heard of text", R"({"PI": {"value": 54211, "sent": "2026-12-14T10:00:00Z"},
                              "RT": {"value": "x", "sent": "2026-12-14T10:00:00Z", "heard": "yes"}})",
         "RT of another type ignored", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.bytes);
        const LoadedSentRecord loaded = loadSentRecord(path);
        EXPECT_TRUE(loaded.problem.contains(c.problem)) << loaded.problem.toStdString();
        EXPECT_EQ(loaded.record.pi.has_value(), c.piKept);
        if (c.piKept) {
            EXPECT_EQ(loaded.record.pi->value, 54211);
        }
    }

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_TRUE(loadSentRecord(path).problem.contains("is a FIFO, not a regular file"));
    ASSERT_TRUE(QFile::remove(path));
    writeFile(path, QByteArray(70 * 1024, ' '));
    EXPECT_TRUE(loadSentRecord(path).problem.contains("is larger than"));
}

TEST(SentRecord, ProgramsChangingOneRecordAtOnceLoseNothingOfEachOther)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.json");
    constexpr int changes = 50;
    // Each thread adds to a field of its own; a lost change shows as a count short.
    const auto changeTimes = [&](const std::function<void(SentRecord &)> &change) {
        for (int i = 0; i < changes; ++i) {
            const auto failed = changeSentRecord(path, change, 5s);
            ASSERT_EQ(failed, std::nullopt) << failed->toStdString();
        }
    };
    std::thread pi([&] {
        changeTimes([](SentRecord &record) { record.pi = SentValue<int> {record.pi ? record.pi->value + 1 : 1, sentAt}; });
    });
    std::thread radiotext([&] {
        changeTimes([](SentRecord &record) {
            record.radiotext = SentValue<QByteArray> {(record.radiotext ? record.radiotext->value : QByteArray()) + 'x', sentAt};
        });
    });
    pi.join();
    radiotext.join();
    const SentRecord record = loadSentRecord(path).record;
    ASSERT_TRUE(record.pi && record.radiotext);
    EXPECT_EQ(record.pi->value, changes);
    EXPECT_EQ(record.radiotext->value, QByteArray(changes, 'x'));
}

TEST(SentRecord, ALockKeptByAnotherProgramHoldsAChangeUpNoLongerThanItsWait)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.json");
    const int held = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto failed = changeSentRecord(path, [](SentRecord &record) { record.pi = {1, sentAt}; }, 100ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->contains("stays locked by another program")) << failed->toStdString();
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 1s);
    EXPECT_FALSE(QFile::exists(path));
    ::close(held);
}

TEST(SentRecord, EveryNameOfAPortHasOneRecordInTheStateFolder)
{
    QTemporaryDir dir;
    const QByteArray home = qgetenv("HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path()));
    const QString link = dir.filePath("encoder");
    ASSERT_TRUE(QFile::link("/dev/null", link));
    EXPECT_EQ(sentRecordFolder(), dir.path() + "/koltar");
    EXPECT_EQ(sentRecordPath(sentRecordFolder(), link), dir.path() + "/koltar/dev-null.json");
    EXPECT_EQ(sentRecordPath(sentRecordFolder(), "/dev/null"), sentRecordPath(sentRecordFolder(), link));
    qputenv("XDG_STATE_HOME", "relative/is/ignored");
    qputenv("HOME", QFile::encodeName(dir.path()));
    EXPECT_EQ(sentRecordFolder(), dir.path() + "/.local/state/koltar");
    qunsetenv("XDG_STATE_HOME");
    qputenv("HOME", home);
}

} // namespace
