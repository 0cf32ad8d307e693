// The On air line: what a monitor's fresh file says in one line, green when all is as sent and
// red with the difference when not; nothing when no monitor keeps the file fresh. And the line
// in the window follows the file of the port's encoder, whichever of its names the port is.

#include "app/on_air_line.h"
#include "link/on_air_file.h"
#include "link/sent_record_file.h"
#include "support/pseudo_terminal.h"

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
        {"a file no monitor keeps fresh", stateWith({pi, ps, rtSame}, 11), std::nullopt},
        {"all as sent", stateWith({rtSame, ps, pi}), OnAirSummary {"On air: PI D3C3 · PS \"RADIO X \" · RT \"Morning show\"", true}},
        {"RT differs", stateWith({pi, rtOther}),
         OnAirSummary {"On air: PI D3C3 · RT \"Morning show\" (sent \"Afternoon show\")", false}},
        {"another field differs", stateWith({pi, ptOther}), OnAirSummary {"On air: PI D3C3 · PTY 0 (sent 10)", false}},
        {"RT not complete yet", stateWith({pi, rtWaiting}), OnAirSummary {"On air: PI D3C3", true}},
        {"no RDS", noRds, OnAirSummary {"On air: no RDS received", false}},
        {"another station", otherStation, OnAirSummary {"On air: PI 1234 (sent D3C3)", false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<OnAirSummary> summary = summariseOnAir(c.state, now);
        ASSERT_EQ(summary.has_value(), c.summary.has_value());
        if (summary) {
            EXPECT_EQ(summary->text, c.summary->text);
            EXPECT_EQ(summary->asSent, c.summary->asSent);
        }
    }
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
    EXPECT_TRUE(line.isHidden()) << "a monitor that stopped shows nothing";
    qunsetenv("XDG_STATE_HOME");
}

} // namespace
