// One port of the UECP gateway on a hand clock and the transport seam: the latest value of each
// field, one cycle at a time, a port that is down tried again, the radiotext buffer turned.

#include "support/hand_steady_clock.h"
#include "support/recording_transport.h"
#include "tools/uecp/uecp_port.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

FieldCommand fieldCommand(EncoderField field, const QByteArray &bytes, const QString &shown = {})
{
    return {field, {{0ms, bytes}}, shown.isEmpty() ? QString::fromLatin1(bytes.trimmed()) : shown};
}

class UecpPortTest : public ::testing::Test
{
protected:
    std::unique_ptr<UecpPort> makePort()
    {
        auto clock = std::make_unique<HandSteadyClock>();
        m_clock = clock.get();
        return std::make_unique<UecpPort>(UecpPortSetup {.device = QStringLiteral("/dev/ttyUSB0"),
                                                         .retryEvery = 10s,
                                                         .log = [this](const QByteArray &line) { log << line; },
                                                         .note = [this](const QString &line) { notes << line; },
                                                         .clock = std::move(clock),
                                                         .transportFor = transport.factory(),
                                                         .recordFolder = dir.path()});
    }
    // Runs the event loop until `port` has reported every cycle asked for.
    static bool settle(UecpPort &port)
    {
        return QTest::qWaitFor([&] { return port.isIdle(); }, 5000);
    }
    std::vector<QByteArray> writes() const { return transport.writes(); }

    QTemporaryDir dir;
    RecordingTransport transport;
    HandSteadyClock *m_clock = nullptr;
    QList<QByteArray> log;
    QStringList notes;
};

TEST_F(UecpPortTest, AFloodSendsAHandfulOfCyclesAndEndsWithTheLastValue)
{
    auto port = makePort();
    QSignalSpy ended(port.get(), &UecpPort::cycleEnded);
    UecpPort::Generation last = 0;
    for (int i = 0; i < 1000; ++i)
        last = port->set(fieldCommand(EncoderField::Ps, QByteArray("PS=") + QByteArray::number(i) + '\r'));
    EXPECT_FALSE(port->hasLeft(EncoderField::Ps, last));
    ASSERT_TRUE(settle(*port));
    // The first value went at once; the 999 after it while that cycle ran are one value.
    const std::vector<QByteArray> sent = writes();
    ASSERT_EQ(transport.cycles().size(), 2u);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.front(), "PS=0\r");
    EXPECT_EQ(sent.back(), "PS=999\r");
    EXPECT_TRUE(port->hasLeft(EncoderField::Ps, last));
    EXPECT_EQ(ended.size(), 2);
    EXPECT_EQ(log.back(), "PS=999 sent");
}

TEST_F(UecpPortTest, FieldsSetMeanwhileGoTogetherInTheOrderTheyWereLastSet)
{
    auto port = makePort();
    port->set(fieldCommand(EncoderField::Radiotext, "RT=first\r"));
    port->set(fieldCommand(EncoderField::Radiotext, "RT=second\r"));
    port->set(fieldCommand(EncoderField::TrafficProgramme, "TP=1\r"));
    port->set(fieldCommand(EncoderField::TrafficAnnouncement, "TA=1\r"));
    port->set(fieldCommand(EncoderField::ProgrammeType, "PT=10\r"));
    const auto pi = port->set(fieldCommand(EncoderField::Pi, "PI=C201\r"));
    port->set(fieldCommand(EncoderField::Radiotext, "RT=third\r"));
    ASSERT_TRUE(settle(*port));
    const std::vector<RecordedCycle> cycles = transport.cycles();
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_EQ(cycles[1].steps, (std::vector<TransportStep> {TransportStep::open(),
                                                            TransportStep::write("TP=1\r"),
                                                            TransportStep::write("TA=1\r"),
                                                            TransportStep::write("PT=10\r"),
                                                            TransportStep::write("PI=C201\r"),
                                                            TransportStep::write("RT=third\r"),
                                                            TransportStep::close()}));
    EXPECT_TRUE(port->hasLeft(EncoderField::Pi, pi));
}

TEST_F(UecpPortTest, APortThatIsDownIsTriedAgainAndGetsTheLatestValues)
{
    auto port = makePort();
    transport.answerNextOpen(PortFailure {PortFailureKind::NoSuchDevice, "/dev/ttyUSB0", "No such file or directory"});
    port->set(fieldCommand(EncoderField::Ps, "PS=ONE\r"));
    ASSERT_TRUE(settle(*port));
    EXPECT_TRUE(port->isDown());
    ASSERT_EQ(notes.size(), 1) << notes.join(" | ").toStdString();
    EXPECT_TRUE(notes.front().contains("the latest values go when /dev/ttyUSB0 is back")) << notes.front().toStdString();

    // While down, a new value waits for the next try instead of opening the port at every frame.
    const auto two = port->set(fieldCommand(EncoderField::Ps, "PS=TWO\r"));
    const auto pi = port->set(fieldCommand(EncoderField::Pi, "PI=1234\r"));
    ASSERT_TRUE(settle(*port));
    EXPECT_EQ(transport.cycles().size(), 1u);
    m_clock->advance(9999ms);
    ASSERT_TRUE(settle(*port));
    EXPECT_EQ(transport.cycles().size(), 1u);

    m_clock->advance(1ms);
    ASSERT_TRUE(settle(*port));
    EXPECT_FALSE(port->isDown());
    EXPECT_EQ(writes(), (std::vector<QByteArray> {"PS=TWO\r", "PI=1234\r"}));
    EXPECT_TRUE(port->hasLeft(EncoderField::Ps, two));
    EXPECT_TRUE(port->hasLeft(EncoderField::Pi, pi));
    EXPECT_TRUE(notes.back().contains("reachable again")) << notes.back().toStdString();
}

TEST_F(UecpPortTest, TheBuffersTextsTakeTurnsEachLongEnoughToBeShownWhole)
{
    auto port = makePort();
    const QByteArray longText(64, 'L');
    port->setRadiotext(fieldCommand(EncoderField::Radiotext, "RT=" + longText + '\r'), true, 0, 64);
    port->setRadiotext(fieldCommand(EncoderField::Radiotext, "RT=short\r"), true, 3, 5);
    ASSERT_TRUE(settle(*port));
    EXPECT_EQ(writes(), std::vector<QByteArray> {"RT=" + longText + '\r'});

    m_clock->advance(radiotextDwell(64, 0) - 1ms);
    ASSERT_TRUE(settle(*port));
    EXPECT_EQ(writes().size(), 1u);
    m_clock->advance(1ms);
    ASSERT_TRUE(settle(*port));
    EXPECT_EQ(writes().back(), "RT=short\r");
    m_clock->advance(radiotextDwell(5, 3));
    ASSERT_TRUE(settle(*port));
    EXPECT_EQ(writes().back(), "RT=" + longText + '\r');
    EXPECT_EQ(writes().size(), 3u);
    // Each text is logged at its first turn; the turns after it are no news.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const QByteArray &line) { return line.endsWith(" sent"); }), 2)
        << log.join('\n').toStdString();

    // A text that replaces the buffer ends the turns.
    port->setRadiotext(fieldCommand(EncoderField::Radiotext, "RT=alone\r"), false, 0, 5);
    ASSERT_TRUE(settle(*port));
    m_clock->advance(1min);
    ASSERT_TRUE(settle(*port));
    EXPECT_EQ(writes().back(), "RT=alone\r");
    EXPECT_EQ(writes().size(), 4u);
}

struct DwellCase {
    qsizetype bytes;
    int transmissions;
    std::chrono::milliseconds dwell;
};

// 2A groups are every other of 1187.5 / 104 a second: 175.2 ms for four bytes; at least two
// transmissions whole.
TEST(RadiotextDwell, IsTwoWholeTransmissionsAtLeastAtTheEncodersGroupRate)
{
    for (const DwellCase &c : {DwellCase {64, 0, 5606ms}, DwellCase {64, 1, 5606ms}, DwellCase {64, 5, 14013ms},
                               DwellCase {4, 0, 351ms}, DwellCase {5, 0, 701ms}, DwellCase {0, 0, 351ms}}) {
        EXPECT_EQ(radiotextDwell(c.bytes, c.transmissions), c.dwell) << c.bytes << " bytes, " << c.transmissions;
    }
}

TEST_F(UecpPortTest, ClockTimeGoesAtTheMinuteOnTheStationsClockWhileOn)
{
    auto port = makePort();
    const QDateTime machine(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
    port->minuteBegan(machine);
    ASSERT_TRUE(settle(*port));
    EXPECT_TRUE(writes().empty());

    port->setClockTimeOn(true);
    // The station's clock is 3 min 10 s ahead, at UTC+1.
    const QDateTime station = QDateTime(QDate(2026, 3, 1), QTime(13, 3, 10), Qt::OffsetFromUTC, 3600);
    port->setStationClock(station, machine.addSecs(-60));
    port->minuteBegan(machine);
    ASSERT_TRUE(settle(*port));
    const QDateTime expected(QDate(2026, 3, 1), QTime(13, 4, 0), Qt::OffsetFromUTC, 3600);
    ASSERT_EQ(writes().size(), 1u);
    EXPECT_EQ(writes().back(), clockTimeCommand(expected, false));
    EXPECT_EQ(log.back(), "TI \"2026-03-01 13:04\" sent");

    // A minute that could not leave is not sent later: it would be a wrong time by then.
    transport.answerNextOpen(PortFailure {PortFailureKind::NoSuchDevice, "/dev/ttyUSB0", "No such file or directory"});
    port->minuteBegan(machine.addSecs(60));
    ASSERT_TRUE(settle(*port));
    m_clock->advance(10s);
    ASSERT_TRUE(settle(*port));
    EXPECT_EQ(transport.cycles().size(), 2u);
    port->setClockTimeOn(false);
    port->minuteBegan(machine.addSecs(120));
    ASSERT_TRUE(settle(*port));
    EXPECT_EQ(transport.cycles().size(), 2u);
}

} // namespace
