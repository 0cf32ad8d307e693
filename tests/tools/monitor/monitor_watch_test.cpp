// The watching monitor on its hand clocks, steady and wall: differences trusted only on
// intact blocks or read twice, one alarm and one recovery an incident after the grace, RDS
// lost and back, repairs at most once a field every five minutes and an encoder that lost its
// memory put right, a recall's unknown fields learned only from the station's own signal, the
// minute's share of blocks, the file for the panel, a decoder's log without a record; and when
// a check of a live source may answer.

#include "commands/command_texts.h"
#include "commands/command_values.h"
#include "link/on_air_file.h"
#include "link/sent_record_file.h"
#include "link/sent_record_update.h"
#include "rds/group_builder.h"
#include "support/case_name.h"
#include "tools/koltar_monitor/monitor.h"
#include "monitor_station_fixture.h"
#include "support/hand_steady_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/file.h>

using namespace monitor_test;

namespace {

struct Alarm {
    AlarmEvent::Kind kind;
    QString field; // the fields, separated by spaces
    QString words;
};

struct Repair {
    QString field;
    SentRecord record;
};

class Watch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeRecord([](SentRecord &record) { record = recordAsSent(); });
    }

    QString recordPath() const { return dir.filePath("port.json"); }
    QString onAirPath() const { return dir.filePath("port.on-air.json"); }

    void writeRecord(const std::function<void(SentRecord &)> &change)
    {
        ASSERT_EQ(changeSentRecord(recordPath(), change), std::nullopt);
    }

    SentRecord record() const { return loadSentRecord(recordPath()).record; }

    std::unique_ptr<Monitor> start(std::optional<std::chrono::seconds> grace = std::nullopt, bool repairs = false)
    {
        MonitorSetup setup {.port = "/dev/ttyUSB0",
                            .record = recordPath(),
                            .onAirPath = onAirPath(),
                            .grace = grace,
                            .rdsLostAfter = rdsLostAfter,
                            .steadyClock = &steady,
                            .wallClock = [this] { return now; },
                            .log = [this](const QString &line) { log << line; },
                            .alarm = [this](const AlarmEvent &event) {
                                QStringList names;
                                for (const FieldCheck &field : event.fields)
                                    names << field.field;
                                alarms.append({event.kind, names.join(' '), event.words});
                            }};
        if (repairs)
            setup.repair = [this](const QString &field, const SentRecord &sent) { repairs_.append({field, sent}); };
        return std::make_unique<Monitor>(setup);
    }

    // One round of the station's groups: its PS frame, its radiotext, AF 1 2.
    void air(Monitor &monitor, const QByteArray &psFrame, const QByteArray &radiotext)
    {
        const rds::GroupHeader header {pi, 10, true};
        const rds::PsGroupFields fields {false, true, 1, {1, 2}};
        QList<rds::Group> groups = rds::psGroups(header, fields, psFrame);
        groups += rds::radiotextGroups(header, radiotext, radiotext != QByteArray("Morning show"));
        for (const rds::Group &group : groups)
            monitor.receive(rds::receivedIntact(group));
    }

    void airAsSent(Monitor &monitor) { air(monitor, "RADIO X", "Morning show"); }

    // Seconds on the hand clock, a tick each, with the station's groups before each tick.
    void watchFor(Monitor &monitor, int seconds, const QByteArray &psFrame, const QByteArray &radiotext)
    {
        for (int second = 0; second < seconds; ++second) {
            passASecond();
            air(monitor, psFrame, radiotext);
            monitor.tick();
        }
    }

    QTemporaryDir dir;
    std::chrono::seconds rdsLostAfter = defaultRdsLostAfter; // as the command line gives it
    // A second goes by on both clocks.
    void passASecond()
    {
        now = now.addSecs(1);
        steady.advance(std::chrono::seconds(1));
    }

    QDateTime now {QDate(2026, 12, 15), QTime(10, 0), Qt::UTC};
    HandSteadyClock steady;
    std::uint16_t pi = 0xD3C3;
    QStringList log;
    QList<Alarm> alarms;
    QList<Repair> repairs_;
};

TEST_F(Watch, AlarmsAfterTheGraceOnceAndSaysWhenItAgreesAgain)
{
    const auto monitor = start();
    watchFor(*monitor, 1, "RADIO X", "Old text");
    watchFor(*monitor, 29, "RADIO X", "Old text");
    EXPECT_TRUE(alarms.isEmpty()) << log.join('\n').toStdString();

    watchFor(*monitor, 1, "RADIO X", "Old text");
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_EQ(alarms[0].field, "RT");
    EXPECT_EQ(alarms[0].words, "RT differs for 30 s: on air \"Old text\", sent \"Morning show\"");
    EXPECT_TRUE(log.contains(alarms[0].words));

    watchFor(*monitor, 60, "RADIO X", "Old text");
    EXPECT_EQ(alarms.size(), 1);

    watchFor(*monitor, 1, "RADIO X", "Morning show");
    EXPECT_EQ(log.last(), "all agree again: RT \"Morning show\"");
    EXPECT_EQ(log.filter("agree again").size(), 1);
    ASSERT_EQ(alarms.size(), 2);
    EXPECT_EQ(alarms[1].kind, AlarmEvent::Kind::Recovery);
    EXPECT_EQ(alarms[1].field, "RT");
}

TEST_F(Watch, FieldThatComesRightWithinItsGraceIsNoAlarm)
{
    const auto monitor = start(std::chrono::seconds(5));
    watchFor(*monitor, 4, "RADIO Y", "Morning show");
    watchFor(*monitor, 10, "RADIO X", "Morning show");
    watchFor(*monitor, 4, "RADIO Y", "Morning show");

    EXPECT_TRUE(alarms.isEmpty()) << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter("agree again").isEmpty());
}

// RDS lost after the time the command line gives: ten seconds unless it says another.
TEST_F(Watch, RdsLostAfterItsTimeWithoutGoodGroupsAndBack)
{
    for (const int lostAfter : {10, 3}) {
        SCOPED_TRACE(lostAfter);
        log.clear();
        alarms.clear();
        rdsLostAfter = std::chrono::seconds(lostAfter);
        const QString lost = QString("RDS lost: no good group for %1 s").arg(lostAfter);
        const auto monitor = start();
        watchFor(*monitor, 3, "RADIO X", "Morning show");
        rds::ReceivedGroup noise;
        for (int second = 0; second < lostAfter - 1; ++second) {
            passASecond();
            monitor->receive(noise);
            monitor->tick();
        }
        EXPECT_TRUE(log.filter("RDS").isEmpty()) << log.join('\n').toStdString();

        passASecond();
        monitor->tick();
        EXPECT_EQ(log.filter("RDS"), QStringList {lost});
        ASSERT_EQ(alarms.size(), 1);
        EXPECT_EQ(alarms[0].field, "RDS");
        EXPECT_EQ(alarms[0].kind, AlarmEvent::Kind::Alarm);
        EXPECT_EQ(alarms[0].words, lost);

        for (int second = 0; second < 20; ++second) {
            passASecond();
            monitor->tick();
        }
        EXPECT_EQ(log.filter("RDS").size(), 1);

        watchFor(*monitor, 1, "RADIO X", "Morning show");
        EXPECT_EQ(log.filter("RDS"), QStringList({lost, "RDS back"}));
        ASSERT_EQ(alarms.size(), 2);
        EXPECT_EQ(alarms[1].kind, AlarmEvent::Kind::Recovery);
        EXPECT_EQ(alarms[1].field, "RDS");
    }
}

TEST_F(Watch, GraceCountsOnlyWhileRdsComes)
{
    const auto monitor = start();
    watchFor(*monitor, 20, "RADIO X", "Old text");
    for (int second = 0; second < 60; ++second) {
        passASecond();
        monitor->tick();
    }
    const auto rtAlarms = [this] {
        return std::count_if(alarms.begin(), alarms.end(), [](const Alarm &alarm) { return alarm.field == "RT"; });
    };
    watchFor(*monitor, 30, "RADIO X", "Old text");
    EXPECT_EQ(rtAlarms(), 0) << log.join('\n').toStdString();

    watchFor(*monitor, 1, "RADIO X", "Old text");
    EXPECT_EQ(rtAlarms(), 1);
}

TEST_F(Watch, RepairsAFieldAtMostOnceInFiveMinutes)
{
    const auto monitor = start(std::chrono::seconds(1), true);
    watchFor(*monitor, 2, "RADIO X", "Old text");
    ASSERT_EQ(repairs_.size(), 1);
    EXPECT_EQ(repairs_[0].field, "RT");
    EXPECT_EQ(repairs_[0].record.radiotext->value, "Morning show");
    EXPECT_TRUE(log.contains("RT sent again: \"Morning show\""));

    watchFor(*monitor, 299, "RADIO X", "Old text");
    EXPECT_EQ(repairs_.size(), 1);
    EXPECT_EQ(log.filter("RT still differs"), QStringList {"RT still differs after it was sent again: next try at 10:05:02"})
        << log.join('\n').toStdString();

    watchFor(*monitor, 1, "RADIO X", "Old text");
    EXPECT_EQ(repairs_.size(), 2);
}

// Another station is one alarm on PI, nothing repaired; the panel's file shows all it sends.
// Once the station is back, ours agree again, none of them judged on the other's values.
TEST_F(Watch, NeverRepairsAnotherStation)
{
    const auto monitor = start(std::chrono::seconds(1), true);
    pi = 0x1234;
    watchFor(*monitor, 10, "OTHER FM", "Something else");

    EXPECT_TRUE(repairs_.isEmpty());
    ASSERT_EQ(alarms.size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(alarms[0].field, "PI");
    EXPECT_EQ(alarms[0].words, "PI differs for 1 s: on air 1234, sent D3C3 (another station?)");
    EXPECT_TRUE(log.filter("too").isEmpty()) << log.join('\n').toStdString();
    const std::optional<OnAirState> shown = loadOnAirState(onAirPath());
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->otherStation);
    const auto ps = std::find_if(shown->fields.begin(), shown->fields.end(),
                                 [](const OnAirField &field) { return field.field == "PS"; });
    ASSERT_NE(ps, shown->fields.end());
    EXPECT_EQ(ps->onAir, "\"OTHER FM\"");
    EXPECT_EQ(ps->verdict, "differs");

    pi = 0xD3C3;
    watchFor(*monitor, 3, "RADIO X", "Old text");
    EXPECT_EQ(alarms.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains("RT differs for 1 s: on air \"Old text\", sent \"Morning show\", too"))
        << log.join('\n').toStdString();
    ASSERT_FALSE(repairs_.isEmpty());
    EXPECT_EQ(repairs_[0].field, "RT");

    watchFor(*monitor, 2, "RADIO X", "Morning show");
    ASSERT_EQ(alarms.size(), 2) << log.join('\n').toStdString();
    EXPECT_EQ(alarms[1].kind, AlarmEvent::Kind::Recovery);
    EXPECT_EQ(alarms[1].words, "all agree again: PI D3C3, RT \"Morning show\"");
}

// An encoder that lost its memory sends PI 0000, or its PI with nothing else: it is the
// station's own, and everything recorded goes back to it, its PI first, after one alarm.
class BlankEncoder : public Watch, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(BlankEncoder, IsRepairedWithEveryRecordedField)
{
    const auto monitor = start(std::chrono::seconds(1), true);
    const rds::GroupHeader header {GetParam(), 0, false};
    for (int second = 0; second < 3; ++second) {
        passASecond();
        for (const rds::Group &group : rds::psGroups(header, {}, "        "))
            monitor->receive(rds::receivedIntact(group));
        monitor->tick();
    }

    ASSERT_EQ(alarms.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(alarms[0].words.startsWith(QStringLiteral("the encoder lost its memory: PI differs for 1 s: on air %1, "
                                                          "sent D3C3; ").arg(piText(GetParam()))))
        << alarms[0].words.toStdString();
    EXPECT_TRUE(alarms[0].words.contains("RT differs for 1 s: on air nothing, sent \"Morning show\""));
    QStringList repaired;
    for (const Repair &repair : repairs_)
        repaired << repair.field;
    ASSERT_FALSE(repaired.isEmpty());
    EXPECT_EQ(repaired.first(), "PI");
    for (const char *field : {"PTY", "PS", "RT"})
        EXPECT_EQ(repaired.count(field), 1) << field << ": " << repaired.join(' ').toStdString();
    EXPECT_TRUE(log.filter("another station").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Pis, BlankEncoder, ::testing::Values(std::uint16_t(0x0000), std::uint16_t(0x1234)));

// One alarm for an incident, however many fields differ in it, and one recovery once all agree.
TEST_F(Watch, AlarmsOncePerIncidentAndRecoversOnce)
{
    const auto monitor = start(std::chrono::seconds(5));
    watchFor(*monitor, 6, "RADIO Y", "Old text");
    ASSERT_EQ(alarms.size(), 1) << log.join('\n').toStdString();
    EXPECT_EQ(alarms[0].kind, AlarmEvent::Kind::Alarm);
    EXPECT_EQ(alarms[0].field, "PS RT");
    EXPECT_EQ(alarms[0].words, "PS differs for 5 s: on air \"RADIO Y \", sent \"RADIO X\"; "
                               "RT differs for 5 s: on air \"Old text\", sent \"Morning show\"");

    // PS comes right, then goes wrong again: still the same incident.
    watchFor(*monitor, 3, "RADIO X", "Old text");
    watchFor(*monitor, 6, "RADIO Z", "Old text");
    EXPECT_EQ(alarms.size(), 1);
    watchFor(*monitor, 2, "RADIO X", "Old text");
    EXPECT_EQ(alarms.size(), 1) << "RT still differs";

    watchFor(*monitor, 1, "RADIO X", "Morning show");
    ASSERT_EQ(alarms.size(), 2);
    EXPECT_EQ(alarms[1].kind, AlarmEvent::Kind::Recovery);
    EXPECT_EQ(alarms[1].field, "PS RT");
    EXPECT_EQ(alarms[1].words, "all agree again: PS \"RADIO X\", RT \"Morning show\"");
    watchFor(*monitor, 10, "RADIO X", "Morning show");
    EXPECT_EQ(alarms.size(), 2);
}

// A field that differs once the incident is open joins it in the log, with no second alarm.
TEST_F(Watch, AFieldThatDiffersLaterJoinsTheIncident)
{
    const auto monitor = start(std::chrono::seconds(5));
    watchFor(*monitor, 6, "RADIO X", "Old text");
    watchFor(*monitor, 6, "RADIO Y", "Old text");
    EXPECT_EQ(alarms.size(), 1);
    EXPECT_EQ(log.filter("PS differs for 5 s: on air \"RADIO Y \", sent \"RADIO X\", too").size(), 1)
        << log.join('\n').toStdString();
}

TEST_F(Watch, TakesWhatTheMemoryHeldOnceItStaysOnAir)
{
    writeRecord([](SentRecord &record) { applySentCommand(record, recallMemoryCommand(), sentAt.addSecs(60)); });
    const auto monitor = start();
    // What was on air before the recall is still coming in for a moment.
    watchFor(*monitor, 3, "RADIO X", "Morning show");
    watchFor(*monitor, 30, "OLD NAME", "Old text");
    EXPECT_FALSE(record().ps->known);
    EXPECT_FALSE(record().radiotext->known);

    watchFor(*monitor, 1, "OLD NAME", "Old text");
    const SentRecord taken = record();
    EXPECT_TRUE(taken.ps->known);
    EXPECT_EQ(taken.ps->value.text, "OLD NAME");
    EXPECT_EQ(taken.radiotext->value, "Old text");
    EXPECT_EQ(taken.pi->value, 0xD3C3);
    EXPECT_TRUE(taken.pi->known);
    EXPECT_EQ(log.filter("PS, RT taken into the record").size(), 1) << log.join('\n').toStdString();

    watchFor(*monitor, 40, "OLD NAME", "Old text");
    EXPECT_TRUE(alarms.isEmpty()) << log.join('\n').toStdString();
}

// What is heard is learned only from the station's own signal: its PI (the recorded one, or
// for a record without one the PI that stood) for longer than a pirate's burst, and from
// intact blocks.
struct Learning {
    const char *name;
    bool recordHasPi;
    std::uint16_t pi;
    int seconds;
    bool corrected; // every block corrected by a bit
    bool learned;
};

void PrintTo(const Learning &c, std::ostream *out)
{
    *out << c.name;
}

class LearnsFromTheStation : public Watch, public ::testing::WithParamInterface<Learning> {};

TEST_P(LearnsFromTheStation, OnlyFromItsOwnSignal)
{
    const Learning &c = GetParam();
    writeRecord([&](SentRecord &record) {
        if (!c.recordHasPi)
            record.pi.reset();
        applySentCommand(record, recallMemoryCommand(), sentAt.addSecs(60));
    });
    const auto monitor = start();
    pi = c.pi;
    const rds::GroupHeader header {pi, 10, true};
    for (int second = 0; second < c.seconds; ++second) {
        passASecond();
        QList<rds::Group> groups = rds::psGroups(header, {false, true, 1, {1, 2}}, "OTHER FM");
        groups += rds::radiotextGroups(header, "Something else", true);
        for (const rds::Group &group : groups) {
            rds::ReceivedGroup received = rds::receivedIntact(group);
            if (c.corrected)
                received.correctedBits.fill(1);
            monitor->receive(received);
        }
        monitor->tick();
    }

    const SentRecord after = record();
    EXPECT_EQ(after.ps->known, c.learned) << log.join('\n').toStdString();
    EXPECT_EQ(after.radiotext->known, c.learned);
    if (c.learned) {
        EXPECT_EQ(after.ps->value.text, "OTHER FM");
        EXPECT_TRUE(after.ps->heard);
    }
    // Nothing that was sent to compare: never all right.
    EXPECT_NE(monitor->report(c.seconds).status, CheckStatus::Ok) << monitor->report(c.seconds).text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LearnsFromTheStation,
    ::testing::Values(Learning {"its_own_PI_for_the_stretch", true, 0xD3C3, 31, false, true},
                      Learning {"its_own_PI_not_yet_for_the_stretch", true, 0xD3C3, 30, false, false},
                      Learning {"another_PI_after_the_recall", true, 0xD3C4, 90, false, false},
                      Learning {"a_PI_that_stood_without_one_recorded", false, 0xD3C4, 31, false, true},
                      Learning {"a_burst_shorter_than_the_stretch", false, 0xD3C4, 25, false, false},
                      Learning {"only_corrected_blocks", true, 0xD3C3, 90, true, false}),
    caseName);

// After a recall, another station's groups: what it hears says nothing about what was sent.
TEST_F(Watch, AnswersNothingToCompareWhenAllIsUnknown)
{
    writeRecord([](SentRecord &record) { applySentCommand(record, recallMemoryCommand(), sentAt.addSecs(60)); });
    const auto monitor = start();
    pi = 0xD3C4;
    watchFor(*monitor, 60, "OTHER FM", "Something else");

    const CheckReport report = monitor->report(60);
    EXPECT_EQ(report.status, CheckStatus::Unknown);
    EXPECT_EQ(report.summary, "nothing recorded as sent to compare: on air PI D3C4, PS \"OTHER FM\", RT \"Something else\"");
    EXPECT_EQ(log.filter("PI D3C4 on air is not the station's D3C3: nothing is taken from it into the record").size(), 1)
        << log.join('\n').toStdString();
}

// What is heard is no command: a value taken from the air is marked so, kept so through the
// record's file, and never sent back as a repair, even when the air changes later.
TEST_F(Watch, NeverRepairsWithWhatItHeard)
{
    writeRecord([](SentRecord &record) { applySentCommand(record, recallMemoryCommand(), sentAt.addSecs(60)); });
    const auto monitor = start(std::chrono::seconds(1), true);
    watchFor(*monitor, 31, "OLD\rTA1", "Old text");
    const SentRecord taken = record();
    ASSERT_TRUE(taken.radiotext->known);
    EXPECT_TRUE(taken.radiotext->heard);
    EXPECT_TRUE(taken.ps->heard);

    watchFor(*monitor, 30, "OTHER", "Other text");
    EXPECT_FALSE(alarms.isEmpty()) << "the difference is still told";
    EXPECT_TRUE(repairs_.isEmpty()) << repairs_[0].field.toStdString();
    EXPECT_EQ(log.filter("RT is not sent again: the record holds no value a sender sent for it").size(), 1)
        << log.join('\n').toStdString();

    // A DS sent meanwhile leaves the name heard; a text sent makes it the sender's again.
    writeRecord([](SentRecord &record) {
        applySentCommand(record, "DS4,1\r", sentAt.addSecs(120));
        applySentCommand(record, "RTMorning show\r", sentAt.addSecs(120));
    });
    EXPECT_TRUE(record().ps->heard);
    EXPECT_FALSE(record().radiotext->heard);
}

// A record that cannot be written is tried again each second and said once, then the success.
TEST_F(Watch, SaysOnceThatTheRecordCannotTakeWhatTheMemoryHeld)
{
    writeRecord([](SentRecord &record) { applySentCommand(record, recallMemoryCommand(), sentAt.addSecs(60)); });
    // The record's lock is never followed through a link: each change of the record fails.
    const QString lock = recordPath() + ".lock";
    QFile::remove(lock);
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), lock));
    const auto monitor = start();
    watchFor(*monitor, 40, "OLD NAME", "Old text");
    EXPECT_FALSE(record().ps->known);
    EXPECT_EQ(log.filter("cannot open").size(), 1) << log.join('\n').toStdString();

    ASSERT_TRUE(QFile::remove(lock));
    watchFor(*monitor, 1, "OLD NAME", "Old text");
    EXPECT_TRUE(record().ps->known);
    EXPECT_EQ(log.filter("taken into the record").size(), 1) << log.join('\n').toStdString();
}

TEST_F(Watch, LeavesAMovingNameUnknown)
{
    writeRecord([](SentRecord &record) { applySentCommand(record, recallMemoryCommand(), sentAt.addSecs(60)); });
    const auto monitor = start();
    for (int round = 0; round < 40; ++round)
        watchFor(*monitor, 1, round % 2 ? "ROLLING " : "NAME IS ", "Old text");

    EXPECT_FALSE(record().ps->known);
    EXPECT_TRUE(record().radiotext->known);
}

// On each change, and every four seconds besides, so that the panel can tell a monitor that
// runs from one that stopped (ten seconds without a write).
TEST_F(Watch, WritesTheFileForThePanelWhenItChangesAndNowAndThen)
{
    {
        const auto monitor = start();
        watchFor(*monitor, 1, "RADIO X", "Morning show");
        ASSERT_TRUE(QFile::exists(onAirPath()));
        QFile::remove(onAirPath());

        watchFor(*monitor, 3, "RADIO X", "Morning show");
        EXPECT_FALSE(QFile::exists(onAirPath())) << "nothing changed";
        watchFor(*monitor, 1, "RADIO X", "Morning show");
        ASSERT_TRUE(QFile::exists(onAirPath())) << "written again after four seconds";
        QFile::remove(onAirPath());

        watchFor(*monitor, 1, "RADIO X", "Old text");
        QFile file(onAirPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains("Old text"));
    }
    EXPECT_FALSE(QFile::exists(onAirPath()));
}

// The minute's share counts the blocks that never came, from the time: 1187.5 bits a second,
// 26 a block. Groups come here at that rate, for part of the minute or all of it.
struct MinuteCase {
    const char *name;
    int secondsWithGroups;
    const char *line;
};

void PrintTo(const MinuteCase &c, std::ostream *out)
{
    *out << c.name;
}

class MinuteShare : public Watch, public ::testing::WithParamInterface<MinuteCase> {};

TEST_P(MinuteShare, CountsTheBlocksThatNeverCame)
{
    const auto monitor = start();
    const rds::GroupHeader header {pi, 10, true};
    QList<rds::Group> cycle = rds::psGroups(header, {false, true, 1, {1, 2}}, "RADIO X");
    cycle += rds::radiotextGroups(header, "Morning show", false);
    qint64 sent = 0;
    for (int second = 1; second <= 60; ++second) {
        passASecond();
        const auto due = qint64(second * 1187.5 / 104);
        for (; second <= GetParam().secondsWithGroups && sent < due; ++sent)
            monitor->receive(rds::receivedIntact(cycle[sent % cycle.size()]));
        monitor->tick();
        if (second == 59) {
            EXPECT_TRUE(log.filter("the last minute").isEmpty());
        }
    }
    EXPECT_EQ(log.filter("the last minute"), QStringList {GetParam().line}) << log.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Minutes, MinuteShare,
    ::testing::Values(MinuteCase {"groups_all_minute", 60, "the last minute: 2740 blocks of 2740 expected, 0.0% lost"},
                      MinuteCase {"sixteen_seconds_without_RDS", 44,
                                  "the last minute: 2008 blocks of 2740 expected, 26.7% lost"},
                      MinuteCase {"nothing", 0, "the last minute: 0 blocks of 2740 expected, 100.0% lost"}),
    caseName);

// Without a record it only shows the station: a line when a field changes, a field at most
// every 30 s, what it became meanwhile in the next line.
TEST_F(Watch, WithoutARecordLogsTheStationItHears)
{
    ASSERT_TRUE(QFile::remove(recordPath()));
    const auto monitor = start();
    watchFor(*monitor, 3, "RADIO X", "Morning show");
    const QStringList first = log.filter("on air: ");
    ASSERT_EQ(first.size(), 1) << log.join('\n').toStdString();
    EXPECT_TRUE(first[0].startsWith("on air: PI D3C3, PTY Pop Music, TP on, TA off, MS music, DI 0001, PS \"RADIO X \", "
                                    "RT \"Morning show\""))
        << first[0].toStdString();

    // A name that moves each second: one line for it in thirty.
    for (int second = 0; second < 60; ++second)
        watchFor(*monitor, 1, second % 2 ? "ROLLING " : "NAME IS ", "Morning show");
    EXPECT_LE(log.filter("on air: PS").size(), 2) << log.join('\n').toStdString();
    watchFor(*monitor, 31, "LAST ONE", "Morning show");
    EXPECT_EQ(log.filter("on air: ").last(), "on air: PS \"LAST ONE\"");
    EXPECT_TRUE(alarms.isEmpty());
    EXPECT_EQ(monitor->report(10).status, CheckStatus::Unknown);
}

// Every duration is on the steady clock: the machine's clock stepped forward or back (NTP, a
// wrong date put right) shortens or lengthens no grace, and loses no RDS.
class ClockStep : public Watch, public ::testing::WithParamInterface<int> {};

TEST_P(ClockStep, ChangesNoGrace)
{
    const auto monitor = start();
    watchFor(*monitor, 10, "RADIO X", "Old text");
    now = now.addSecs(GetParam());
    watchFor(*monitor, 20, "RADIO X", "Old text");
    EXPECT_TRUE(alarms.isEmpty()) << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter("RDS lost").isEmpty());
    EXPECT_TRUE(log.filter("the last minute").isEmpty());

    watchFor(*monitor, 1, "RADIO X", "Old text");
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_TRUE(alarms[0].words.startsWith("RT differs for 30 s: ")) << alarms[0].words.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Steps, ClockStep, ::testing::Values(3600, -3600, 86400, -86400));

// Another program holds the record's lock: the monitor does not wait for it on its event loop,
// says so once, and takes what it learned on a later tick.
TEST_F(Watch, TriesTheRecordAgainOnALaterTickWhileAnotherProgramHoldsIt)
{
    writeRecord([](SentRecord &record) { applySentCommand(record, recallMemoryCommand(), sentAt.addSecs(60)); });
    QFile lock(recordPath() + ".lock");
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
    const auto monitor = start();
    watchFor(*monitor, 40, "OLD NAME", "Old text");
    EXPECT_FALSE(record().ps->known);
    EXPECT_EQ(log.filter("stays locked by another program").size(), 1) << log.join('\n').toStdString();

    lock.close();
    watchFor(*monitor, 1, "OLD NAME", "Old text");
    EXPECT_TRUE(record().ps->known);
}

// A file that cannot be written is said once while it lasts, and again at its next outage.
TEST_F(Watch, SaysEachOutageOfThePanelsFile)
{
    const auto monitor = start();
    const auto outages = [this] { return log.filter(onAirPath()).size(); };
    ASSERT_TRUE(QDir().mkdir(onAirPath()));
    watchFor(*monitor, 10, "RADIO X", "Morning show");
    EXPECT_EQ(outages(), 1) << log.join('\n').toStdString();

    ASSERT_TRUE(QDir().rmdir(onAirPath()));
    watchFor(*monitor, 1, "RADIO X", "Morning show");
    ASSERT_TRUE(QFile::exists(onAirPath()));

    ASSERT_TRUE(QFile::remove(onAirPath()));
    ASSERT_TRUE(QDir().mkdir(onAirPath()));
    watchFor(*monitor, 10, "RADIO X", "Old text");
    EXPECT_EQ(outages(), 2) << log.join('\n').toStdString();
    ASSERT_TRUE(QDir().rmdir(onAirPath()));
}

// Checking a live source: all right is answered at once, anything else once it stood still.
class LiveCheck : public Watch {};

TEST_F(LiveCheck, AnswersAtOnceWhenAllIsAsSent)
{
    const auto monitor = start();
    EXPECT_FALSE(monitor->answerReady());
    airAsSent(*monitor);
    EXPECT_TRUE(monitor->answerReady());
    EXPECT_EQ(monitor->report(1).status, CheckStatus::Ok);
}

TEST_F(LiveCheck, WaitsForADifferenceToStand)
{
    const auto monitor = start();
    const auto groups = [&] { return monitor->receiver().counts().groups; };
    while (!monitor->answerReady() && groups() < 1000)
        air(*monitor, "RADIO X", "Old text");
    // Seven groups a round: the verdicts stand from the first round's end on.
    EXPECT_GE(groups(), 7 + 114);
    EXPECT_LE(groups(), 7 + 114 + 7);
    EXPECT_EQ(monitor->report(10).status, CheckStatus::Critical);
}

TEST_F(LiveCheck, TheNewValueArrivingInTimeIsNoDifference)
{
    const auto monitor = start();
    for (int round = 0; round < 10; ++round) {
        air(*monitor, "RADIO X", "Old text");
        ASSERT_FALSE(monitor->answerReady());
    }
    airAsSent(*monitor);
    EXPECT_TRUE(monitor->answerReady());
    EXPECT_EQ(monitor->report(10).status, CheckStatus::Ok);
}

// Another station need not send what ours does: no radiotext of its own keeps no answer back.
TEST_F(LiveCheck, AnswersAnotherStationThatSendsLessThanOurs)
{
    const auto monitor = start();
    const rds::GroupHeader header {0x1234, 3, false};
    const auto groups = [&] { return monitor->receiver().counts().groups; };
    while (!monitor->answerReady() && groups() < 1000) {
        for (const rds::Group &group : rds::psGroups(header, {}, "OTHER FM"))
            monitor->receive(rds::receivedIntact(group));
    }
    EXPECT_LE(groups(), 4 + 114 + 4);
    const CheckReport report = monitor->report(10);
    EXPECT_EQ(report.status, CheckStatus::Critical);
    EXPECT_EQ(report.summary, "PI differs: on air 1234, sent D3C3 (another station?)");
}

TEST_F(LiveCheck, WaitsForAnotherStationToStandToo)
{
    const auto monitor = start();
    pi = 0x1234;
    for (int round = 0; round < 5; ++round) {
        air(*monitor, "OTHER FM", "Something else");
        ASSERT_FALSE(monitor->answerReady());
    }
    pi = 0xD3C3;
    airAsSent(*monitor);
    airAsSent(*monitor);
    EXPECT_TRUE(monitor->answerReady());
}

} // namespace
