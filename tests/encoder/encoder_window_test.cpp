#include "encoder/core/transmitter.h"
#include "encoder/core/virtual_encoder.h"
#include "encoder/window/character_display.h"
#include "encoder/window/encoder_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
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
    encoder.receive("PSRADIO FM\rRTCaf\x82\rPI240,0\rPT10\rXY1\r");

    EXPECT_EQ(window.findChild<CharacterDisplay *>("psDisplay")->bytes(), "RADIO FM");
    EXPECT_EQ(window.findChild<CharacterDisplay *>("radiotextDisplay")->bytes(), "Caf\x82");
    EXPECT_EQ(shown("pi"), "F000");
    EXPECT_EQ(shown("programmeType"), "10 Pop Music");
    EXPECT_EQ(shown("radiotextText"), QStringLiteral("\"Caf\u00e9\", 4 bytes, A/B flag B"));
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

// A cell's background as the display paints it.
QColor cellColour(CharacterDisplay &display, int columns, int index)
{
    const QImage image = display.grab().toImage();
    const int gap = 3;
    const int cellWidth = (display.sizeHint().width() - gap) / columns - gap;
    return image.pixelColor(gap + index * (cellWidth + gap) + 1, gap + 1);
}

TEST_F(EncoderWindowTest, MarksOnlyBytesTheRdsCharacterSetLacks)
{
    encoder.receive("RTBeyonc\x82 - Halo\x7F\r");
    EXPECT_EQ(shown("radiotextText"),
              QStringLiteral("\"Beyonc\u00e9 - Halo\\x7f\", 15 bytes, 1 not in the RDS character set, A/B flag B"));
    auto &display = *window.findChild<CharacterDisplay *>("radiotextDisplay");
    const QColor plain = cellColour(display, 16, 0);
    EXPECT_EQ(cellColour(display, 16, 6), plain) << "é is in the set";
    EXPECT_NE(cellColour(display, 16, 14), plain) << "0x7F is not";
    const QTableWidget &table = log();
    EXPECT_EQ(table.item(table.rowCount() - 1, 2)->text(), QStringLiteral("RTBeyonc\u00e9 - Halo\\x7f"));
}

TEST_F(EncoderWindowTest, FitsBesideThePanelWithTheDecodedColumnInView)
{
    encoder.receive("RT" + QByteArray(64, 'W') + "\rPS" + QByteArray(80, 'W') + "\r");
    const int narrowest = window.minimumSizeHint().width();
    EXPECT_LE(narrowest, 700);
    EXPECT_LE(window.width(), 700);
    window.resize(narrowest, window.height());
    QApplication::processEvents();
    const QTableWidget &table = log();
    const int decodedStart = table.horizontalHeader()->sectionViewportPosition(4);
    EXPECT_LE(decodedStart + 150, table.viewport()->width())
        << "the decoded column starts at " << decodedStart << " of " << table.viewport()->width();
}

TEST_F(EncoderWindowTest, LogFollowsTheNewestLineUnlessScrolledUp)
{
    const auto feed = [this](int lines) {
        for (int i = 0; i < lines; ++i) {
            encoder.receive("PT1\r");
            QApplication::processEvents();
        }
    };
    QScrollBar &scrollBar = *log().verticalScrollBar();
    feed(100);
    ASSERT_GT(scrollBar.maximum(), 0);
    EXPECT_EQ(scrollBar.value(), scrollBar.maximum());

    scrollBar.setValue(10);
    feed(5);
    EXPECT_EQ(scrollBar.value(), 10) << "the operator reads further up";

    scrollBar.setValue(scrollBar.maximum());
    feed(5);
    EXPECT_EQ(scrollBar.value(), scrollBar.maximum());
}

} // namespace
