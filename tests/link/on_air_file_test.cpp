// The monitor's on-air file is written where the panel looks, and only there: whatever was
// planted at its path is replaced, never written through.

#include "link/on_air_file.h"
#include "support/planted_link.h"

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

TEST(OnAirFile, ReplacesWhatWasPlantedAtItsPathAndNothingElse)
{
    for (const PlantedLink &link : plantedLinks) {
        SCOPED_TRACE(link.planted);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("state");
        const QString path = onAirPath(dir.filePath("state/ttyUSB0.json"));
        const PlantedAt planted(link, dir.path(), path);
        ASSERT_TRUE(planted.planted());

        ASSERT_EQ(writeOnAirState(path, state), std::nullopt);

        planted.expectReplacedNotFollowed();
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
