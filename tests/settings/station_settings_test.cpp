// The settings value against the file: one key table for load and save.

#include "settings/station_settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

class StationSettingsFile : public ::testing::Test
{
protected:
    void write(const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray stored() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("koltar.ini"));
};

TEST_F(StationSettingsFile, EveryFieldSurvivesASaveAndALoad)
{
    StationSettings settings;
    settings.port = "/dev/ttyUSB0";
    settings.model = "KOLTAR2 (16f88)";
    settings.psMode = "Page PS";
    settings.psText = "Radio";
    for (std::size_t page = 0; page < settings.psPages.size(); ++page)
        settings.psPages[page] = QString::number(page + 1);
    settings.psRolling = true;
    settings.rtText = "Now: Beyonc\u00e9";
    settings.ta = true;
    settings.ms = true;
    settings.di = "Stereo";
    settings.pt = "Rock Music";
    settings.pi = "F201";
    settings.ti = true;
    settings.afNumber = "2";
    settings.afLocal = "99.1";
    settings.af = {"98", "100.5", "N/A", "N/A", "N/A", "N/A"};
    saveStationSettings(settings, path);

    const SettingsLoad load = loadStationSettings(path);
    EXPECT_EQ(load.failure, std::nullopt);
    EXPECT_EQ(load.keysRead, settingKeys(settings).size());
    EXPECT_TRUE(load.settings == settings);
    EXPECT_TRUE(stored().contains("[RT]\r\nText=Now: Beyonc\xC3\xA9\r\n"));
}

TEST_F(StationSettingsFile, MissingFileLoadsEmptyTextsAndNoTicks)
{
    const SettingsLoad load = loadStationSettings(path);
    EXPECT_EQ(load.failure, std::nullopt);
    EXPECT_TRUE(load.settings == StationSettings {});
}

TEST_F(StationSettingsFile, ABadTickStopsTheLoadThereAndSaysWhy)
{
    write("[RT]\nText=above\n[TP]\nEnable=yes\n[PI]\nText=below\n");
    const SettingsLoad load = loadStationSettings(path);
    ASSERT_TRUE(load.failure.has_value());
    EXPECT_EQ(*load.failure, "\"yes\" is not a valid boolean.");
    EXPECT_EQ(load.settings.rtText, "above");
    EXPECT_EQ(load.settings.pi, "") << "keys after the bad one are not read";
    StationSettings keys;
    const std::vector<SettingKey> table = settingKeys(keys);
    ASSERT_LT(load.keysRead, table.size());
    EXPECT_STREQ(table[load.keysRead].section, "TP");
}

TEST_F(StationSettingsFile, UnreadableFileLoadsNothing)
{
    ASSERT_TRUE(QDir().mkdir(path));
    const SettingsLoad load = loadStationSettings(path);
    ASSERT_TRUE(load.failure.has_value());
    EXPECT_TRUE(load.failure->contains("koltar.ini"));
    EXPECT_EQ(load.keysRead, 0u);
}

TEST_F(StationSettingsFile, OldSpellingOfOtherMusicLoadsAsTheListShowsItAndIsWrittenBackAsStored)
{
    struct Case {
        QByteArray stored;
        QString chosen; // the list's text at the save
        QByteArray written;
    };
    const Case cases[] = {
        {"ther music", "Other Music", "Value=ther music\r\n"},
        {"ther Music", "Other Music", "Value=ther Music\r\n"},
        {"Rock Music", "Other Music", "Value=Other Music\r\n"},
        {"ther Music", "Rock Music", "Value=Rock Music\r\n"},
    };
    for (const Case &c : cases) {
        write("[PT]\r\nValue=" + c.stored + "\r\n");
        SettingsLoad load = loadStationSettings(path);
        if (c.stored.startsWith("ther")) {
            EXPECT_EQ(load.settings.pt, "Other Music");
        }
        load.settings.pt = c.chosen;
        saveStationSettings(load.settings, path);
        const QByteArray expected = "[PT]\r\n" + c.written;
        EXPECT_TRUE(stored().startsWith(expected)) << stored().constData();
    }
}

TEST_F(StationSettingsFile, AKeyStoredEmptyIsRemovedLikeAnEmptiedField)
{
    write("[RT]\r\nText=\r\nOther=1\r\n[PS]\r\nText=\"\"\r\nPage1=''\r\nPage2=kept\r\n");
    const SettingsLoad load = loadStationSettings(path);
    saveStationSettings(load.settings, path);
    const QByteArray after = stored();
    EXPECT_TRUE(after.startsWith("[RT]\r\nOther=1\r\n\r\n[PS]\r\nPage2=kept\r\nRollingMode=False\r\n")) << after.constData();
    EXPECT_FALSE(after.contains("Text=")) << after.constData();
    EXPECT_FALSE(after.contains("Page1")) << after.constData();
}

TEST_F(StationSettingsFile, FileWithAByteOrderMarkLoadsItsFirstSectionAndKeepsTheMark)
{
    write("\xEF\xBB\xBF[Device]\r\nType=KOLTAR1 (16f628a)\r\n");
    SettingsLoad load = loadStationSettings(path);
    EXPECT_EQ(load.settings.model, "KOLTAR1 (16f628a)");
    load.settings.rtText = "new";
    saveStationSettings(load.settings, path);
    EXPECT_TRUE(stored().startsWith("\xEF\xBB\xBF[Device]\r\nType=KOLTAR1 (16f628a)\r\n\r\n"))
        << stored().constData();
    EXPECT_EQ(stored().count("\xEF\xBB\xBF"), 1);
}

TEST_F(StationSettingsFile, BackUpCopiesTheStoredBytesAndNothingWhenThereIsNone)
{
    backUpStationSettings(path);
    EXPECT_FALSE(QFile::exists(path + ".bak"));
    const QByteArray content = "; mine\r\n[TA]\nEnable=maybe\n\xff";
    write(content);
    backUpStationSettings(path);
    QFile backup(path + ".bak");
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), content);
    EXPECT_EQ(stored(), content);
}

TEST_F(StationSettingsFile, SaveKeepsUnknownKeysAndTheBytesOfTextsLeftAsLoaded)
{
    write("; station\r\n[RT]\r\nText=caf\xE9\r\n[Extra]\r\nKey=1\r\n");
    SettingsLoad load = loadStationSettings(path);
    load.settings.pi = "C201";
    saveStationSettings(load.settings, path);
    const QByteArray after = stored();
    EXPECT_TRUE(after.startsWith("; station\r\n[RT]\r\nText=caf\xE9\r\n")) << after.constData();
    EXPECT_TRUE(after.contains("[Extra]\r\nKey=1\r\n"));
    EXPECT_TRUE(after.contains("[PI]\r\nText=C201\r\n"));
}

} // namespace
