// What the journal is told of each send cycle: the fields of every entry through a sink the
// test holds, a port that stays down bounded on a hand clock, and, where a journal runs, the
// entry read back with journalctl.

#include "link/cycle_journal.h"
#include "link/send_runner.h"
#include "support/pseudo_terminal.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>
#include <mutex>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

using Entry = QList<QByteArray>;

SendCycleRequest cycleTo(const QString &device, std::vector<TimedCommand> commands)
{
    return {.device = device, .commands = std::move(commands), .recordFolder = {}};
}

SendCycleResult failedToOpen(const QString &device)
{
    SendCycleResult result;
    result.failure = SendCycleFailure {SendCycleFailure::Stage::Open,
                                       {PortFailureKind::NoSuchDevice, device, "no such device"}};
    return result;
}

SendCycleResult stoppedShort()
{
    SendCycleResult result;
    result.stopped = true;
    return result;
}

// One field a line, for a failure to read.
std::string shown(const Entry &entry)
{
    return entry.join('\n').toStdString();
}

// The entry's fields, program name left out: it is the test's own.
Entry withoutProgram(Entry entry)
{
    entry.removeIf([](const QByteArray &field) { return field.startsWith("KOLTAR_PROGRAM="); });
    return entry;
}

// The fields of a cycle's entry as the writer gives them to the journal, each one line.
TEST(CycleJournal, WritesThePortTheCommandsPrintableAndWhetherTheyWent)
{
    const QString device = QStringLiteral("/dev/ttyUSB0");
    const std::vector<TimedCommand> commands {{0ms, "PSRADIO\\X\r"}, {100ms, QByteArray("RT\xc8\x01 A\r")}};
    const QByteArray command = "PSRADIO\\\\X\\rRT\\xc8\\x01 A\\r";
    struct Case {
        const char *name;
        QString device;
        SendCycleResult result;
        Entry expected;
    };
    const Case cases[] = {
        {"sent", device, {},
         {"MESSAGE=/dev/ttyUSB0: sent " + command, "PRIORITY=6", "SYSLOG_IDENTIFIER=koltar",
          "KOLTAR_PORT=/dev/ttyUSB0", "KOLTAR_COMMAND=" + command, "KOLTAR_RESULT=sent"}},
        {"failed", device, failedToOpen(device),
         {"MESSAGE=/dev/ttyUSB0: failed " + command + ": cannot open \"/dev/ttyUSB0\": no such device",
          "PRIORITY=4", "SYSLOG_IDENTIFIER=koltar", "KOLTAR_PORT=/dev/ttyUSB0", "KOLTAR_COMMAND=" + command,
          "KOLTAR_RESULT=failed", "KOLTAR_FAILURE=cannot open \"/dev/ttyUSB0\": no such device"}},
        {"stopped", device, stoppedShort(),
         {"MESSAGE=/dev/ttyUSB0: stopped before all of " + command + " was sent", "PRIORITY=4",
          "SYSLOG_IDENTIFIER=koltar", "KOLTAR_PORT=/dev/ttyUSB0", "KOLTAR_COMMAND=" + command,
          "KOLTAR_RESULT=stopped"}},
        // A name is the operator's: its line breaks cannot start a field of their own.
        {"a port's name with a line break", "/tmp/a\nMESSAGE=forged", {},
         {"MESSAGE=/tmp/a\\nMESSAGE=forged: sent " + command, "PRIORITY=6", "SYSLOG_IDENTIFIER=koltar",
          "KOLTAR_PORT=/tmp/a\\nMESSAGE=forged", "KOLTAR_COMMAND=" + command, "KOLTAR_RESULT=sent"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<Entry> entries;
        CycleJournal journal([&](const Entry &entry) { entries << entry; });
        journal.record(cycleTo(c.device, commands), c.result);
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(shown(withoutProgram(entries[0])), shown(c.expected));
        for (const QByteArray &field : entries[0])
            EXPECT_FALSE(field.contains('\n') || field.contains('\r')) << field.constData();
    }
}

// A follower tries a port that is down every 10 s: its first failure is written, then one
// entry an hour, each saying how many tries were left out, and the send that goes through.
TEST(CycleJournal, APortThatStaysDownIsWrittenOnceThenHourlyThenWhenItIsBack)
{
    SteadyClock::Time now {};
    QList<Entry> entries;
    CycleJournal journal([&](const Entry &entry) { entries << withoutProgram(entry); }, [&] { return now; });
    const auto field = [&](qsizetype entry, const QByteArray &name) -> QByteArray {
        for (const QByteArray &each : entries.at(entry))
            if (each.startsWith(name + '='))
                return each.mid(name.size() + 1);
        return "(none)";
    };
    const SendCycleRequest far = cycleTo("tcp://far:4001", {{0ms, "RTA\r"}});
    const SendCycleRequest near = cycleTo("/dev/ttyUSB0", {{0ms, "RTA\r"}});

    journal.record(far, failedToOpen(far.device));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(field(0, "KOLTAR_RESULT"), "failed");
    EXPECT_EQ(field(0, "KOLTAR_TRIES_LEFT_OUT"), "(none)");

    for (int tries = 1; tries < 360; ++tries) {
        now += 10s;
        journal.record(far, failedToOpen(far.device));
        journal.record(near, {}); // another port is no part of the outage
    }
    ASSERT_EQ(entries.size(), 1 + 359);
    EXPECT_EQ(field(entries.size() - 1, "KOLTAR_PORT"), "/dev/ttyUSB0");

    now += 10s;
    journal.record(far, failedToOpen(far.device));
    ASSERT_EQ(entries.size(), 361);
    EXPECT_EQ(field(360, "KOLTAR_RESULT"), "failed");
    EXPECT_EQ(field(360, "KOLTAR_TRIES_LEFT_OUT"), "359");
    EXPECT_TRUE(field(360, "MESSAGE").endsWith("(down for 1 h 0 min)")) << field(360, "MESSAGE").constData();

    now += 10s;
    journal.record(far, failedToOpen(far.device));
    now += 10s;
    journal.record(far, {});
    ASSERT_EQ(entries.size(), 362);
    EXPECT_EQ(field(361, "KOLTAR_RESULT"), "sent");
    EXPECT_EQ(field(361, "KOLTAR_TRIES_LEFT_OUT"), "1");
    EXPECT_EQ(field(361, "MESSAGE"), "tcp://far:4001: sent RTA\\r (reachable again after 1 h 0 min down)");

    now += 10s;
    journal.record(far, failedToOpen(far.device));
    ASSERT_EQ(entries.size(), 363) << "a second outage is written at once";
}

// The runner writes each cycle it ran, whichever program runs it; a real pseudo-terminal, and
// where a journal runs, the entry read back from it.
TEST(CycleJournal, TheRunnerWritesEachCycleItRan)
{
    PseudoTerminal pty;
    std::mutex mutex;
    QList<Entry> entries;
    const auto keep = [&](const Entry &entry) {
        const std::lock_guard lock(mutex);
        entries << entry;
    };
    const auto taken = [&] {
        const std::lock_guard lock(mutex);
        return entries;
    };
    {
        SendRunner runner(portTransportFor, nullptr, keep);
        runner.enqueue(cycleTo(pty.slavePath(), {{0ms, "RTOne\r"}}));
        runner.enqueue(cycleTo(pty.slavePath() + "-missing", {{0ms, "RTTwo\r"}}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return runner.isIdle(); }, 5000));
    }
    ASSERT_EQ(pty.received(), "RTOne\r");
    const QList<Entry> written = taken();
    ASSERT_EQ(written.size(), 2);
    EXPECT_TRUE(written[0].contains("KOLTAR_PORT=" + pty.slavePath().toUtf8()));
    EXPECT_TRUE(written[0].contains("KOLTAR_COMMAND=RTOne\\r"));
    EXPECT_TRUE(written[0].contains("KOLTAR_RESULT=sent"));
    EXPECT_TRUE(written[0].contains("KOLTAR_PROGRAM=" + QCoreApplication::applicationName().toUtf8()));
    EXPECT_TRUE(written[1].contains("KOLTAR_RESULT=failed"));
}

TEST(CycleJournal, AnEntryCanBeReadBackWithJournalctl)
{
    if (!QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket")))
        GTEST_SKIP() << "no journal runs here: /run/systemd/journal/socket is missing";
    // A port of this run's own: its entry is told from every other one.
    const QString device = QStringLiteral("/tmp/koltar-journal-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        SendRunner runner;
        runner.enqueue(cycleTo(device, {{0ms, "RTOne\r"}}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return runner.isIdle(); }, 5000));
    }
    QByteArray found;
    const bool read = QTest::qWaitFor(
        [&] {
            for (const QStringList &scope : {QStringList {"--user"}, QStringList {}}) {
                QProcess journalctl;
                journalctl.start("journalctl", scope + QStringList {"-t", "koltar", "KOLTAR_PORT=" + device,
                                                                      "-o", "export", "--no-pager"});
                if (!journalctl.waitForFinished(5000))
                    return false;
                found = journalctl.readAllStandardOutput();
                if (found.contains("KOLTAR_RESULT=failed"))
                    return true;
            }
            return false;
        },
        5000);
    if (!read && found.isEmpty())
        GTEST_SKIP() << "the journal takes entries but journalctl shows this user none of them";
    EXPECT_TRUE(read) << found.constData();
    EXPECT_TRUE(found.contains("KOLTAR_COMMAND=RTOne\\r")) << found.constData();
    EXPECT_TRUE(found.contains("SYSLOG_IDENTIFIER=koltar")) << found.constData();
}

} // namespace
