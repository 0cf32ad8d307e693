// The On air line: what a monitor's fresh file says in one line, green when all is as sent and
// red with the difference first when not, cut so that both ends of each differing value stay in
// sight; grey words when no monitor keeps the file fresh. And the line in the window follows
// the file of the port's encoder, whichever of its names the port is.

#include "app/on_air_line.h"
#include "link/on_air_file.h"
#include "link/sent_record_file.h"
#include "support/pseudo_terminal.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace koltar;

namespace {

const QDateTime now = QDateTime::fromString("2026-12-14T10:00:00Z", Qt::ISODate);

OnAirState stateWith(QList<OnAirField> fields, qint64 secondsOld = 1)
{
    return {now.addSecs(-secondsOld), true, false, std::move(fields)};
}

TEST(OnAirLine, SaysWhatReceiversGetAndWhetherItIsAsSent)
{
    const OnAirField pi {"PI", "D3C3", "D3C3", "matches"};
    const OnAirField ps {"PS", "\"RADIO X\"", "\"RADIO X \"", "matches"};
    const OnAirField rtSame {"RT", "\"Morning show\"", "\"Morning show\"", "matches"};
    const OnAirField rtOther {"RT", "\"Afternoon show\"", "\"Morning show\"", "differs"};
    const OnAirField ptOther {"PTY", "10", "0", "differs"};
    const OnAirField rtWaiting {"RT", "\"Morning show\"", "", "not complete"};
    const OnAirField psBlank {"PS", "\"RADIO X \"", "\"        \"", "differs"};
    OnAirState noRds = stateWith({pi});
    noRds.rds = false;
    OnAirState otherStation = stateWith({{"PI", "D3C3", "1234", "differs"}});
    otherStation.otherStation = true;
    const struct {
        const char *what;
        std::optional<OnAirState> state;
        std::optional<OnAirSummary> summary;
    } cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"a file no monitor keeps fresh", stateWith({pi, ps, rtSame}, 11),
         OnAirSummary {"On air: monitor not running (its file is 11 s old)", false, true, {}}},
        {"a file dated ahead of the clock", stateWith({pi, ps, rtSame}, -30),
         OnAirSummary {"On air: monitor not running (its file is dated 30 s ahead)", false, true, {}}},
        {"a file just fresh", stateWith({pi}, 10), OnAirSummary {"On air: PI D3C3", true, false, {}}},
        {"all as sent", stateWith({rtSame, ps, pi}),
         OnAirSummary {"On air: PI D3C3 · PS \"RADIO X \" · RT \"Morning show\"", true, false, {}}},
        {"RT differs, before what matches", stateWith({pi, ps, rtOther}),
         OnAirSummary {"On air: RT \"Morning show\" (sent \"Afternoon show\") · PI D3C3 · PS \"RADIO X \"", false,
                       false, {}}},
        {"another field differs", stateWith({pi, ptOther}),
         OnAirSummary {"On air: PTY 0 (sent 10) · PI D3C3", false, false, {}}},
        {"an empty PS on air", stateWith({pi, psBlank}),
         OnAirSummary {"On air: PS (empty) (sent \"RADIO X \") · PI D3C3", false, false, {}}},
        {"RT not complete yet", stateWith({pi, rtWaiting}), OnAirSummary {"On air: PI D3C3", true, false, {}}},
        {"no RDS", noRds, OnAirSummary {"On air: no RDS received", false, false, {}}},
        {"another station", otherStation, OnAirSummary {"On air: PI 1234 (sent D3C3)", false, false, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<OnAirSummary> summary = summariseOnAir(c.state, now);
        ASSERT_EQ(summary.has_value(), c.summary.has_value());
        if (summary) {
            EXPECT_EQ(summary->text, c.summary->text);
            EXPECT_EQ(summary->asSent, c.summary->asSent);
            EXPECT_EQ(summary->monitorStopped, c.summary->monitorStopped);
        }
    }
}

// Two radiotexts that differ only at their start and at their end, both far wider than the line.
const QString longOnAir = "\"Now: Artist One - A rather long title that goes on and on (live at the hall)\"";
const QString longSent = "\"Next: Artist One - A rather long title that goes on and on (studio version)\"";

TEST(OnAirLine, ACutLineKeepsBothEndsOfWhatDiffers)
{
    const QFontMetrics metrics(QApplication::font());
    const OnAirSummary rtDiffers =
        *summariseOnAir(stateWith({{"PI", "D3C3", "D3C3", "matches"}, {"RT", longSent, longOnAir, "differs"}}), now);
    const OnAirSummary allLong = *summariseOnAir(stateWith({{"RT", longSent, longSent, "matches"}}), now);
    const int whole = metrics.horizontalAdvance(rtDiffers.text);
    const struct {
        const char *what;
        const OnAirSummary &summary;
        int width;
        QStringList kept; // in this order, the first at the start
    } cases[] = {
        {"room for all", rtDiffers, whole + 10, {rtDiffers.text}},
        {"room for the difference alone", rtDiffers, whole - metrics.horizontalAdvance(" · PI D3C3") + 2,
         {"On air: RT " + longOnAir + " (sent " + longSent + ")"}},
        {"half the room", rtDiffers, whole / 2, {"On air: RT \"Now: ", "…", "hall)\" (sent \"Next: ", "…", "version)\")"}},
        {"a third of the room", rtDiffers, whole / 3, {"On air: RT \"No", "…", "l)\" (sent \"Ne", "…", "n)\")"}},
        {"a long text that matches", allLong, metrics.horizontalAdvance(allLong.text) / 2,
         {"On air: RT \"Next", "…", "version)\""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString fitted = fitOnAirText(c.summary, metrics, c.width);
        EXPECT_LE(metrics.horizontalAdvance(fitted), c.width) << fitted.toStdString();
        qsizetype from = 0;
        for (const QString &piece : c.kept) {
            const qsizetype at = fitted.indexOf(piece, from);
            ASSERT_EQ(at == 0, from == 0) << "\"" << piece.toStdString() << "\" in " << fitted.toStdString();
            ASSERT_GE(at, 0) << "\"" << piece.toStdString() << "\" in " << fitted.toStdString();
            from = at + piece.size();
        }
        EXPECT_EQ(from, fitted.size()) << "the line ends with the last piece: " << fitted.toStdString();
    }
}

TEST(OnAirLine, FitsItsTextAgainWhenResized)
{
    OnAirLine line(nullptr, [] { return now; });
    line.resize(320, 25);
    QTemporaryDir dir;
    const QString path = dir.filePath("port.on-air.json");
    ASSERT_EQ(writeOnAirState(path, stateWith({{"RT", longSent, longOnAir, "differs"}})), std::nullopt);
    line.showFile(path);
    const QString narrow = line.text();
    EXPECT_TRUE(narrow.contains("(sent \"Ne")) << narrow.toStdString();
    EXPECT_LE(line.fontMetrics().horizontalAdvance(narrow), line.contentsRect().width());

    line.resize(2000, 25);
    EXPECT_EQ(line.text(), "On air: RT " + longOnAir + " (sent " + longSent + ")");
    EXPECT_EQ(line.toolTip(), line.text());
    line.resize(320, 25);
    EXPECT_EQ(line.text(), narrow);
}

TEST(OnAirLine, FollowsThePortsFileAndHidesWhenItGoesStale)
{
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    QDateTime clock = QDateTime::currentDateTime();
    OnAirLine line(nullptr, [&clock] { return clock; });
    line.resize(600, 25);
    // The monitor told of the virtual encoder by its link, the panel by a link to that link.
    PseudoTerminal encoder;
    const QString encoderLink = state.filePath("encoder-port");
    const QString port = state.filePath("my-encoder");
    ASSERT_TRUE(QFile::link(encoder.slavePath(), encoderLink));
    ASSERT_TRUE(QFile::link(encoderLink, port));
    const QString path = onAirPath(sentRecordPath(sentRecordFolder(), encoderLink));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_EQ(writeOnAirState(path, {clock, true, false, {{"RT", "\"A\"", "\"B\"", "differs"}}}), std::nullopt);

    line.followPort(port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line.isHidden(); }, 5000)) << "the file is found and read";
    EXPECT_EQ(line.accessibleDescription(), "On air: RT \"B\" (sent \"A\")");
    EXPECT_EQ(line.palette().color(QPalette::WindowText), QColor(0xc0, 0x00, 0x00));

    clock = clock.addSecs(60);
    line.showFile(path);
    EXPECT_FALSE(line.isHidden()) << "a monitor that stopped is told";
    EXPECT_EQ(line.accessibleDescription(), "On air: monitor not running (its file is 60 s old)");
    EXPECT_EQ(line.palette().color(QPalette::WindowText), QColor(0x70, 0x70, 0x70));
    line.showFile(QString());
    EXPECT_TRUE(line.isHidden()) << "no file: no monitor to tell of";
    qunsetenv("XDG_STATE_HOME");
}

} // namespace
