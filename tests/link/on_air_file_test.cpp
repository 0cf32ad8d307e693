// The monitor's on-air file is written where the panel looks, and only there: whatever was
// planted at its path is replaced, never written through.

#include "link/on_air_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace koltar;

namespace {

const OnAirState state {QDateTime::fromString("2026-12-14T10:00:00.250Z", Qt::ISODateWithMs), true, false,
                        {{"PI", "D3C3", "D3C3", "matches"}, {"PS", "\"RADIO X\"", "\"RADIO X \"", "matches"}}};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

TEST(OnAirFile, ReplacesWhatWasPlantedAtItsPathAndNothingElse)
{
    const struct {
        const char *planted;
        bool targetExists;
        int (*plant)(const char *target, const char *path);
    } cases[] = {
        {"a symbolic link to a file", true, ::symlink},
        {"a symbolic link to no file yet", false, ::symlink},
        {"a hard link to a file", true, ::link},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.planted);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("state");
        const QString target = dir.filePath("precious");
        const QByteArray precious = "the test's own file\n";
        if (c.targetExists) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(precious);
        }
        const QString path = onAirPath(dir.filePath("state/ttyUSB0.json"));
        ASSERT_EQ(c.plant(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);

        ASSERT_EQ(writeOnAirState(path, state), std::nullopt);

        EXPECT_EQ(contentOf(target), c.targetExists ? precious : QByteArray("(none)"));
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_nlink, 1u);
        EXPECT_EQ(loadOnAirState(path), state);
        EXPECT_EQ(QDir(dir.filePath("state")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList {"ttyUSB0.on-air.json"});
    }
}

// The records' folder is made by the first send; a monitor may come first.
TEST(OnAirFile, MakesTheFolderNoSenderMadeYet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("state/koltar/ttyUSB0.on-air.json");

    ASSERT_EQ(writeOnAirState(path, state), std::nullopt);
    EXPECT_EQ(loadOnAirState(path), state);
}

TEST(OnAirFile, SaysWhyItCannotBeWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("state/ttyUSB0.on-air.json");
    ASSERT_TRUE(QDir(dir.path()).mkpath(path)); // a folder where the file goes

    const std::optional<QString> problem = writeOnAirState(path, state);

    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, "cannot write \"" + path + "\": Is a directory");
}

} // namespace
