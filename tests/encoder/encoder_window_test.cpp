#include "encoder/core/transmitter.h"
#include "encoder/core/virtual_encoder.h"
#include "encoder/window/character_display.h"
#include "encoder/window/encoder_window.h"

#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace koltar::encoder;

// The window wired to an encoder as the program wires it, fed lines by the test.
class EncoderWindowTest : public ::testing::Test
{
protected:
    EncoderWindowTest()
    {
        QObject::connect(&encoder, &VirtualEncoder::logged, &transmitter, &Transmitter::follow);
        QObject::connect(&encoder, &VirtualEncoder::logged, &window, &EncoderWindow::addLogEntry);
        window.show();
    }

    QString shown(const char *name) const
    {
        const auto *label = window.findChild<QLabel *>(QLatin1String(name));
        EXPECT_NE(label, nullptr) << name;
        return label ? label->text() : QString();
    }

    QTableWidget &log() const { return *window.findChild<QTableWidget *>(QStringLiteral("log")); }

    QTemporaryDir folder;
    VirtualEncoder encoder {folder.filePath("eeprom.json")};
    Transmitter transmitter;
    EncoderWindow window {{"/dev/pts/99", QString(), folder.filePath("eeprom.json")}, transmitter};
};

TEST_F(EncoderWindowTest, ShowsTheStationAndLogsEveryLine)
{
    encoder.powerOn();
    encoder.receive("PSRADIO FM\rRTCaf\xC3\xA9\rPI240,0\rPT10\rXY1\r");

    EXPECT_EQ(window.findChild<CharacterDisplay *>("psDisplay")->bytes(), "RADIO FM");
    EXPECT_EQ(window.findChild<CharacterDisplay *>("radiotextDisplay")->bytes(), "Caf\xC3\xA9");
    EXPECT_EQ(shown("pi"), "F000");
    EXPECT_EQ(shown("programmeType"), "10 Pop Music");
    EXPECT_TRUE(shown("radiotextText").contains("2 not plain ASCII")) << shown("radiotextText").toStdString();
    EXPECT_EQ(shown("clockTime"), "none received");

    const QTableWidget &table = log();
    ASSERT_EQ(table.rowCount(), 6); // power-on and five lines
    const int last = table.rowCount() - 1;
    EXPECT_EQ(table.item(last, 1)->text(), "error");
    EXPECT_EQ(table.item(last, 2)->text(), "XY1");
    EXPECT_EQ(table.item(last, 3)->text(), "58 59 31 0D");
    EXPECT_TRUE(table.item(last, 4)->text().contains("unknown command XY"));
    EXPECT_EQ(table.item(last - 1, 1)->text(), "ok");
}

} // namespace
