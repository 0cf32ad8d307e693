#include "encoder/core/state_json.h"
#include "encoder/core/virtual_encoder.h"
#include "support/hand_steady_clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

using koltar::encoder::LogEntry;
using koltar::encoder::VirtualEncoder;
using namespace std::chrono_literals;

// An encoder whose log's seconds go by when the test says so.
struct FloodedEncoder {
    FloodedEncoder()
    {
        QObject::connect(&device, &VirtualEncoder::logged, [this](const LogEntry &entry) { entries.append(entry); });
    }

    QList<LogEntry> receive(const QByteArray &bytes)
    {
        const qsizetype before = entries.size();
        device.receive(bytes);
        return entries.mid(before);
    }

    QTemporaryDir folder;
    HandSteadyClock *clock = new HandSteadyClock; // the device's
    VirtualEncoder device {folder.filePath("eeprom.json"), std::unique_ptr<koltar::SteadyClock>(clock)};
    QList<LogEntry> entries;
};

struct Flood {
    QByteArray line;
    const char *kind;
};

const Flood floods[] = {
    {"\r", "empty lines"},
    {"hello\r", "lines that are not commands"},
    {"XY1\r", "lines that are not commands"},
    {"PT-1\r", "refused PT commands"},
    {"AF0,1\r", "refused AF commands"},
    {QByteArray(600, 'A') + '\r', "lines over 512 bytes or without a carriage return"},
};

TEST(LogFlood, EachKindIsLoggedOnceASecondAndTheRestCounted)
{
    for (const Flood &flood : floods) {
        SCOPED_TRACE(flood.kind);
        FloodedEncoder run;

        const QList<LogEntry> first = run.receive(flood.line.repeated(8724));
        ASSERT_EQ(first.size(), 1);
        EXPECT_FALSE(first[0].ok);
        EXPECT_EQ(first[0].kind, LogEntry::Kind::Received);
        EXPECT_EQ(first[0].bytes, flood.line.first(std::min<qsizetype>(flood.line.size(), 512)));

        // The next second's first line says what was held back, before itself, even
        // when the wake-up at the end of the second has not come yet.
        run.clock->skip(1s);
        const QList<LogEntry> next = run.receive("PT5\r");
        ASSERT_EQ(next.size(), 2);
        EXPECT_EQ(next[0].kind, LogEntry::Kind::Summary);
        EXPECT_EQ(next[0].summaryKind, flood.kind);
        EXPECT_EQ(next[0].heldBack, 8723);
        EXPECT_EQ(next[0].message, QStringLiteral("and 8723 more %1 in the last second").arg(flood.kind));
        EXPECT_EQ(next[0].state, first[0].state) << "a refusal changes nothing";
        EXPECT_TRUE(next[1].ok);
        EXPECT_EQ(next[1].state.programmeType, 5);
    }
}

// Kinds are counted apart: a flood of one hides no refusal of another.
TEST(LogFlood, AFloodOfOneKindHidesNoOther)
{
    FloodedEncoder encoder;
    const QList<LogEntry> logged = encoder.receive(QByteArray("\r").repeated(1000) + "PT-1\rDI-1\r" + QByteArray("\r").repeated(1000));
    ASSERT_EQ(logged.size(), 3);
    EXPECT_EQ(logged[0].bytes, "\r");
    EXPECT_EQ(logged[1].bytes, "PT-1\r");
    EXPECT_EQ(logged[2].bytes, "DI-1\r");
}

// A flood going on past its second: its summary, then the new second's first line in full.
TEST(LogFlood, AFloodThatGoesOnIsSummedUpEachSecond)
{
    FloodedEncoder encoder;
    encoder.receive(QByteArray("\r").repeated(50));
    encoder.clock->skip(1s);
    const QList<LogEntry> next = encoder.receive(QByteArray("\r").repeated(7));
    ASSERT_EQ(next.size(), 2);
    EXPECT_EQ(next[0].kind, LogEntry::Kind::Summary);
    EXPECT_EQ(next[0].heldBack, 49);
    EXPECT_EQ(next[1].kind, LogEntry::Kind::Received);
    EXPECT_EQ(next[1].bytes, "\r");
    encoder.clock->advance(1s);
    ASSERT_EQ(encoder.entries.size(), 4);
    EXPECT_EQ(encoder.entries[3].heldBack, 6) << "the new second counts on its own";
}

TEST(LogFlood, ASummaryComesWhenTheFloodStops)
{
    FloodedEncoder encoder;
    const QList<LogEntry> &entries = encoder.entries;
    encoder.receive(QByteArray("\r").repeated(100));
    encoder.clock->advance(999ms);
    EXPECT_EQ(entries.size(), 1) << "not before its second is over";
    // The wake-up of the summary's second, with no more lines to bring it.
    encoder.clock->advance(1ms);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].kind, LogEntry::Kind::Summary);
    EXPECT_EQ(entries[1].heldBack, 99);
    encoder.clock->advance(5s);
    EXPECT_EQ(entries.size(), 2) << "said once";
}

// Noise at megabytes a second, as a sender at the wrong speed or a cable on the wrong port
// makes, with commands between: the log stays a few dozen entries a second, and each command
// is still logged.
TEST(LogFlood, NoiseWritesAFewEntriesASecondAndEveryCommandStillOne)
{
    FloodedEncoder encoder;
    std::mt19937 random(20250105);
    std::uniform_int_distribution<int> byte(0, 255);
    constexpr int seconds = 8;
    constexpr int chunksASecond = 200;
    qint64 floodBytes = 0;
    int commandsSent = 0;
    std::map<int, int> refusalsBySecond;
    qint64 refusalLogBytes = 0;
    QList<int> codesLogged;
    QObject::connect(&encoder.device, &VirtualEncoder::logged, [&](const LogEntry &entry) {
        // Noise may make a valid PS or RT line of its own.
        if (entry.ok && entry.bytes.startsWith("PT"))
            codesLogged.append(entry.state.programmeType);
        if (entry.ok)
            return;
        refusalLogBytes += koltar::encoder::logEntryJsonLine(entry).size();
        ++refusalsBySecond[int(std::chrono::duration_cast<std::chrono::seconds>(encoder.clock->sinceStart()).count())];
    });
    QList<int> codesSent;
    for (int second = 0; second < seconds; ++second) {
        for (int chunk = 0; chunk < chunksASecond; ++chunk) {
            QByteArray noise(10000, Qt::Uninitialized);
            for (char &b : noise)
                b = char(byte(random));
            // The carriage return ends whatever the noise left unfinished.
            const int code = commandsSent++ % 32;
            codesSent.append(code);
            const QByteArray bytes = noise + "\rPT" + QByteArray::number(code) + '\r';
            floodBytes += bytes.size();
            encoder.device.receive(bytes);
            encoder.clock->advance(std::chrono::milliseconds(1s) / chunksASecond);
        }
    }
    EXPECT_EQ(codesLogged, codesSent);
    for (const auto &[second, refusals] : refusalsBySecond)
        EXPECT_LE(refusals, 40) << "second " << second;
    EXPECT_LT(refusalLogBytes, floodBytes / 50) << refusalLogBytes << " bytes of log for " << floodBytes << " received";
}

} // namespace
