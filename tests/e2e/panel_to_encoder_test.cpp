// The real window sends through a real pseudo-terminal to the virtual encoder,
// which runs as its own program: what the encoder decodes must be the station
// the operator set, command by command, in the order sent.

#include "app/typing_limited_edit.h"
#include "headless_encoder.h"
#include "support/window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

using namespace koltar;

namespace {

// Picks an entry by its text, as the operator does.
void choose(QComboBox *list, const QString &entry)
{
    const int index = list->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    list->setCurrentIndex(index);
}

QJsonArray jsonStrings(const QStringList &texts)
{
    return QJsonArray::fromStringList(texts);
}

// The A/B flag flips whenever the radiotext changes: it marks a change on air
// and is not part of what the encoder stores.
QJsonObject withoutAbFlag(QJsonObject state)
{
    QJsonObject radiotext = state["rt"].toObject();
    radiotext.remove("ab");
    state["rt"] = radiotext;
    return state;
}

class PanelToEncoder : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(onLink.poweredOn()); }

    void TearDown() override
    {
        if (window) {
            for (const QString &text : window->boxes.texts)
                EXPECT_FALSE(text.startsWith("Can't")) << text.toStdString();
        }
        window.reset();
        EXPECT_EQ(encoder.stop(), 0);
        EXPECT_EQ(encoder.errorOutput(), QByteArray());
        // Nothing beyond what the test read arrived before the encoder ended.
        const std::optional<QJsonObject> extra = encoder.nextEntry(std::chrono::milliseconds(0));
        if (extra)
            ADD_FAILURE() << "unexpected: " << (*extra)["text"].toString().toStdString();
    }

    TForm1 &openPanel(WindowSetup setup)
    {
        window.emplace(std::move(setup));
        // The tests run the clock-time ticks themselves.
        window->form().Timer1->stop();
        return window->form();
    }

    // A first start, the operator having typed the encoder's stable port name into the port box.
    TForm1 &openPanelOnEncoderPort()
    {
        TForm1 &form = openPanel({});
        window->usePort(linkPath);
        return form;
    }

    // Reads one entry per command, each of which must have arrived whole, in this
    // order, and been accepted. Returns the last entry.
    QJsonObject decodedInOrder(const QList<QByteArray> &commands)
    {
        QJsonObject entry;
        for (const QByteArray &command : commands) {
            const std::optional<QJsonObject> next = encoder.nextEntry();
            if (!next) {
                ADD_FAILURE() << "nothing decoded for " << command.toStdString();
                return {};
            }
            entry = *next;
            EXPECT_EQ(entry["event"].toString(), "received");
            EXPECT_EQ(entry["hex"].toString().toLatin1(), (command + '\r').toHex(' ').toUpper())
                << "expected " << command.toStdString() << ", got "
                << entry["text"].toString().toStdString();
            EXPECT_TRUE(entry["ok"].toBool()) << entry["error"].toString().toStdString();
            EXPECT_FALSE(entry.contains("error"));
        }
        return entry;
    }

    QJsonObject stationAfter(const QList<QByteArray> &commands)
    {
        return decodedInOrder(commands)["state"].toObject();
    }

    EncoderOnLink onLink;
    const QString &linkPath = onLink.link;
    HeadlessEncoder &encoder = onLink.encoder;
    std::optional<WindowUnderTest> window;
};

struct PsCase {
    const char *form;
    std::function<void(TForm1 &)> fill;
    QList<QByteArray> commands;
    QString text;
    int speed;
    int step;
    int periodMs;
    QStringList frames;
};

TEST_F(PanelToEncoder, PsInEachFormMovesAtItsSpeed)
{
    const auto scrolling = [](bool rolling) {
        return [rolling](TForm1 &f) {
            f.PageControl_PS->setCurrentIndex(0);
            f.CheckBox_PS_Rolling->setChecked(rolling);
            f.Edit_Scrolling_PS->setText("HELLO WORLD");
            choose(f.ComboBox_PS_Speed, "2 sec");
        };
    };
    const PsCase cases[] = {
        {"scrolling", scrolling(false), {"PSHELLO WORLD", "DS4,1"}, "HELLO WORLD", 4, 1, 2000,
         {"HELLO WO", "ELLO WOR", "LLO WORL", "LO WORLD"}},
        {"rolling", scrolling(true), {"PSHELLO WORLD HELLO W", "DS4,1"}, "HELLO WORLD HELLO W",
         4, 1, 2000,
         {"HELLO WO", "ELLO WOR", "LLO WORL", "LO WORLD", "O WORLD ", " WORLD H", "WORLD HE",
          "ORLD HEL", "RLD HELL", "LD HELLO", "D HELLO ", " HELLO W"}},
        {"paged",
         [](TForm1 &f) {
             f.PageControl_PS->setCurrentIndex(1);
             for (TypingLimitedEdit *page : f.Edit_PS_Page)
                 page->setText("");
             f.Edit_PS_Page[0]->setText("RADIO");
             f.Edit_PS_Page[2]->setText("FM");
             choose(f.ComboBox_PS_Speed, "5 sec");
         },
         {"PSRADIO   FM      ", "DS10,8"}, "RADIO   FM      ", 10, 8, 5000,
         {"RADIO   ", "FM      "}},
    };
    TForm1 &f = openPanelOnEncoderPort();
    for (const PsCase &c : cases) {
        SCOPED_TRACE(c.form);
        c.fill(f);
        click(f.Button_Send_PS);
        const QJsonObject ps = stationAfter(c.commands)["ps"].toObject();
        EXPECT_EQ(ps["text"].toString(), c.text);
        EXPECT_EQ(ps["speed"].toInt(), c.speed);
        EXPECT_EQ(ps["step"].toInt(), c.step);
        EXPECT_EQ(ps["periodMs"].toInt(), c.periodMs);
        EXPECT_EQ(ps["frames"].toArray(), jsonStrings(c.frames));
    }
}

// Receivers read the RDS character table: the panel converts to it, unless the settings
// file says that the encoder converts UTF-8 by itself.
TEST_F(PanelToEncoder, RadiotextArrivesInTheRdsCharactersOrAsUtf8WhenTheSettingsSaySo)
{
    {
        TForm1 &f = openPanelOnEncoderPort();
        f.Edit_RT->setText(QStringLiteral("Caf\u00e9 \u2014 100 %"));
        click(f.Button_Send_RT);
        const QJsonObject entry = decodedInOrder({"RTCaf\x82 - 100 %"});
        const QJsonObject radiotext = entry["state"]["rt"].toObject();
        EXPECT_EQ(radiotext["hex"].toString(), "43 61 66 82 20 2D 20 31 30 30 20 25");
        EXPECT_EQ(radiotext["text"].toString(), QStringLiteral("Caf\u00e9 - 100 %"));
        EXPECT_EQ(radiotext["onAir"].toString(), QStringLiteral("Caf\u00e9 - 100 %"));
        EXPECT_TRUE(entry["notes"].toArray().isEmpty());
        window.reset();
    }
    WindowSetup utf8;
    utf8.settingsFile = "[Device]\r\nType=KOLTAR2 (16f88)\r\nCharset=UTF-8\r\n";
    TForm1 &f = openPanel(utf8);
    window->usePort(linkPath);
    f.Edit_RT->setText(QStringLiteral("Caf\u00e9 \u2014 100 %"));
    click(f.Button_Send_RT);
    const QJsonObject entry = decodedInOrder({"RTCaf\xC3\xA9 \xE2\x80\x94 100 %"});
    const QJsonObject radiotext = entry["state"]["rt"].toObject();
    EXPECT_EQ(radiotext["hex"].toString(), "43 61 66 C3 A9 20 E2 80 94 20 31 30 30 20 25");
    // On air as its bytes, one symbol each, as a receiver shows them.
    EXPECT_EQ(radiotext["text"].toString(), QStringLiteral("Caf\u00c8\u20ac \u00c6\u00e1\u00ee 100 %"));
    EXPECT_EQ(radiotext["notInRdsCharset"].toInt(), 0);
    ASSERT_EQ(entry["notes"].toArray().size(), 1);
    EXPECT_TRUE(entry["notes"][0].toString().contains(QStringLiteral("read as UTF-8 \"Caf\u00e9 \u2014 100 %\"")))
        << entry["notes"][0].toString().toStdString();
    EXPECT_TRUE(window->storedSettings().contains("Charset=UTF-8")) << "kept as it stood";
}

TEST_F(PanelToEncoder, ProgrammeIdentificationShowsAsFourHexDigits)
{
    const struct {
        const char *typed;
        QByteArray command;
        const char *pi;
    } cases[] = {
        {"F000", "PI240,0", "F000"},
        {"abcd", "PI171,205", "ABCD"},
        {"7", "PI0,7", "0007"},
    };
    TForm1 &f = openPanelOnEncoderPort();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        f.Edit_PI->setText(c.typed);
        click(f.Button_Send_PI);
        EXPECT_EQ(stationAfter({c.command})["pi"].toString(), c.pi);
    }
}

TEST_F(PanelToEncoder, ProgrammeTypeArrivesAsItsRdsCode)
{
    const struct {
        const char *entry;
        QByteArray command;
        int code;
        const char *rdsName;
    } cases[] = {
        {"none", "PT0", 0, "None"},
        {"Pop Music", "PT10", 10, "Pop Music"},
        {"Other Music", "PT15", 15, "Other Music"},
        {"Alarm", "PT31", 31, "Alarm"},
    };
    TForm1 &f = openPanelOnEncoderPort();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        choose(f.ComboBox_PI, c.entry);
        click(f.Button_Send_PT);
        const QJsonObject pty = stationAfter({c.command})["pty"].toObject();
        EXPECT_EQ(pty["code"].toInt(), c.code);
        EXPECT_EQ(pty["name"].toString(), c.rdsName);
    }
}

TEST_F(PanelToEncoder, DecoderIdentificationChoiceStandsForItsBits)
{
    const struct {
        const char *entry;
        int choice;
        int bits;
    } cases[] = {
        {"Mono", 0, 0b0000},
        {"Stereo", 1, 0b0001},
        {"Not Artificial Head", 2, 0b0000},
        {"Artificial Head", 3, 0b0010},
        {"Compressed", 4, 0b0100},
    };
    TForm1 &f = openPanelOnEncoderPort();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        choose(f.ComboBox_DI, c.entry);
        click(f.Button_Send_DI);
        const QJsonObject di = stationAfter({"DI" + QByteArray::number(c.choice)})["di"].toObject();
        EXPECT_EQ(di["choice"].toInt(), c.choice);
        EXPECT_EQ(di["name"].toString(), c.entry);
        EXPECT_EQ(di["bits"].toInt(), c.bits);
    }
}

TEST_F(PanelToEncoder, EachFlagBoxSetsOnlyItsFlag)
{
    TForm1 &f = openPanelOnEncoderPort();
    const struct {
        QCheckBox *box;
        QByteArray command;
        bool ta, tp, ms;
    } clicks[] = {
        {f.CheckBox_TA, "TA1", true, false, false}, {f.CheckBox_TP, "TP1", true, true, false},
        {f.CheckBox_MS, "MS1", true, true, true},   {f.CheckBox_TA, "TA0", false, true, true},
        {f.CheckBox_TP, "TP0", false, false, true}, {f.CheckBox_MS, "MS0", false, false, false},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.command.toStdString());
        click(c.box);
        const QJsonObject state = stationAfter({c.command});
        EXPECT_EQ(state["ta"].toBool(), c.ta);
        EXPECT_EQ(state["tp"].toBool(), c.tp);
        EXPECT_EQ(state["ms"].toBool(), c.ms);
    }
}

TEST_F(PanelToEncoder, FlagsStoredTickedAreSentAtStartUp)
{
    const QByteArray settings = "[Serial]\r\nPort=" + linkPath.toUtf8()
                                + "\r\n[TA]\r\nEnable=True\r\n[TP]\r\nEnable=False\r\n"
                                  "[MS]\r\nEnable=True\r\n";
    // A stored port is taken when the port list has it.
    openPanel({.ports = {linkPath}, .settingsFile = settings});
    const QJsonObject state = stationAfter({"TA1", "MS1"});
    EXPECT_TRUE(state["ta"].toBool());
    EXPECT_FALSE(state["tp"].toBool());
    EXPECT_TRUE(state["ms"].toBool());
}

TEST_F(PanelToEncoder, AlternativeFrequenciesDecodeToMegahertz)
{
    const struct {
        int number;
        std::array<int, 7> codes; // local frequency, then AF 1 to AF 6
        QByteArray command;
        int countCode;
        QStringList mhz;
    } cases[] = {
        {2, {105, 116, 130, 205, 205, 205, 205}, "AF227,105,116,130,205,205,205,205", 227,
         {"98.0", "99.1", "100.5"}},
        {6, {5, 25, 50, 75, 100, 150, 204}, "AF231,5,25,50,75,100,150,204", 231,
         {"88.0", "90.0", "92.5", "95.0", "97.5", "102.5", "107.9"}},
        {0, {105, 116, 130, 205, 205, 205, 205}, "AF0", 224, {}},
    };
    TForm1 &f = openPanelOnEncoderPort();
    // Only the second model has an AF list.
    choose(f.ComboBox_Device, "KOLTAR2 (16f88)");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        f.ComboBox_AF_Nb->setCurrentIndex(c.number);
        f.ComboBox_AF_Local->setCurrentIndex(c.codes[0]);
        for (std::size_t i = 0; i < f.ComboBox_AF.size(); ++i)
            f.ComboBox_AF[i]->setCurrentIndex(c.codes[i + 1]);
        click(f.Button_Send_AF);
        const QJsonObject af = stationAfter({c.command})["af"].toObject();
        EXPECT_EQ(af["countCode"].toInt(), c.countCode);
        EXPECT_EQ(af["mhz"].toArray(), jsonStrings(c.mhz));
    }
}

TEST_F(PanelToEncoder, ClockTimeDecodesToTheLocalDateAndTimeOfTheTick)
{
    const struct {
        QDateTime now;
        QByteArray command;
        const char *date;
        int hour, minute;
    } cases[] = {
        {QDateTime(QDate(2011, 1, 1), QTime(0, 0, 0)), "TI1,178,20,0,0", "2011-01-01", 0, 0},
        {QDateTime(QDate(2011, 6, 15), QTime(14, 37, 12)), "TI1,179,94,233,64", "2011-06-15", 14,
         37},
        {QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)), "TI1,215,163,126,192", "2024-02-29",
         23, 59},
    };
    TForm1 &f = openPanelOnEncoderPort();
    f.CheckBox_TI->setChecked(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.date);
        window->setClock(c.now);
        f.Timer1Timer();
        const QJsonObject clock = stationAfter({c.command})["ct"].toObject();
        EXPECT_EQ(clock["date"].toString(), c.date);
        EXPECT_EQ(clock["hour"].toInt(), c.hour);
        EXPECT_EQ(clock["minute"].toInt(), c.minute);
        EXPECT_EQ(clock["offsetHalfHours"].toInt(), 0);
    }
}

TEST_F(PanelToEncoder, RecallRestoresTheStationStoredBefore)
{
    TForm1 &f = openPanelOnEncoderPort();
    choose(f.ComboBox_Device, "KOLTAR2 (16f88)");

    f.PageControl_PS->setCurrentIndex(1);
    for (TypingLimitedEdit *page : f.Edit_PS_Page)
        page->setText("");
    f.Edit_PS_Page[0]->setText("RADIO");
    f.Edit_PS_Page[1]->setText("FM");
    choose(f.ComboBox_PS_Speed, "3 sec");
    click(f.Button_Send_PS);
    f.Edit_RT->setText("Stored radiotext");
    click(f.Button_Send_RT);
    f.Edit_PI->setText("C201");
    click(f.Button_Send_PI);
    choose(f.ComboBox_PI, "Jazz Music");
    click(f.Button_Send_PT);
    choose(f.ComboBox_DI, "Stereo");
    click(f.Button_Send_DI);
    click(f.CheckBox_TA);
    f.ComboBox_AF_Nb->setCurrentIndex(1);
    f.ComboBox_AF_Local->setCurrentIndex(5);
    for (QComboBox *list : f.ComboBox_AF)
        list->setCurrentIndex(205);
    f.ComboBox_AF[0]->setCurrentIndex(25);
    click(f.Button_Send_AF);
    stationAfter({"PSRADIO   FM      ", "DS6,8", "RTStored radiotext", "PI194,1", "PT24", "DI1",
                  "TA1", "AF226,5,25,205,205,205,205,205"});

    click(f.Button_Memory_Store); // the confirmation is answered with Enter
    const QJsonObject stored = stationAfter({"SM"});
    EXPECT_EQ(window->boxes.texts,
              QStringList {"Confirm to SdpoSerial1.WriteData into RDS EEPROM memory"});

    f.PageControl_PS->setCurrentIndex(0);
    f.CheckBox_PS_Rolling->setChecked(false);
    f.Edit_Scrolling_PS->setText("OTHER");
    choose(f.ComboBox_PS_Speed, "1 sec");
    click(f.Button_Send_PS);
    f.Edit_RT->setText("Changed");
    click(f.Button_Send_RT);
    f.Edit_PI->setText("1234");
    click(f.Button_Send_PI);
    choose(f.ComboBox_PI, "News");
    click(f.Button_Send_PT);
    choose(f.ComboBox_DI, "Mono");
    click(f.Button_Send_DI);
    click(f.CheckBox_TA);
    f.ComboBox_AF_Nb->setCurrentIndex(0);
    click(f.Button_Send_AF);
    const QJsonObject changed = stationAfter(
        {"PSOTHER", "DS2,1", "RTChanged", "PI18,52", "PT1", "DI0", "TA0", "AF0"});
    ASSERT_NE(withoutAbFlag(changed), withoutAbFlag(stored));

    click(f.Button_Memory_Recall);
    EXPECT_EQ(withoutAbFlag(stationAfter({"RM"})), withoutAbFlag(stored));
}

} // namespace
