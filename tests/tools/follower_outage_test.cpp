// A site that stays down for an hour, on the follower's hand clock: said once, once an hour
// with the tries that failed, and when it is back, whatever kind of port leads to it.

#include "follower_fixture.h"
#include "support/hand_steady_clock.h"
#include "support/pseudo_terminal.h"
#include "support/ser2net.h"
#include "tools/follow/follower.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace koltar;
using namespace std::chrono_literals;

namespace {

enum class SiteKind { LocalSerial, Tcp, Rfc2217 };

// The encoder at the far end, its pseudo-terminal reached the way the follower is told.
class Site
{
public:
    Site(SiteKind kind, const QTemporaryDir &dir) : m_link(dir.filePath("site")), m_cut(dir.filePath("cut"))
    {
        if (kind == SiteKind::LocalSerial) {
            QFile::link(m_pty->slavePath(), m_link);
            return;
        }
        m_server = std::make_unique<Ser2net>(m_pty->slavePath(),
                                             kind == SiteKind::Tcp ? Ser2net::Mode::Raw : Ser2net::Mode::Rfc2217);
    }

    QString failure() const { return m_server ? m_server->failure() : QString(); }
    QString device() const { return m_server ? m_server->url() : m_link; }
    QByteArray received() const { return m_pty->received(); }

    void goDown()
    {
        if (m_server) {
            m_server->stop();
            return;
        }
        // A pseudo-terminal another test opens may take the number this one had: the link
        // leads nowhere meanwhile.
        m_pty.reset();
        QFile::remove(m_link);
        QFile::link(m_cut, m_link);
    }
    bool comeBack()
    {
        if (m_server)
            return m_server->startAgain();
        m_pty = std::make_unique<PseudoTerminal>();
        QFile::remove(m_link);
        return QFile::link(m_pty->slavePath(), m_link);
    }

private:
    QString m_link;
    QString m_cut;
    std::unique_ptr<PseudoTerminal> m_pty = std::make_unique<PseudoTerminal>();
    std::unique_ptr<Ser2net> m_server;
};

class FollowerOutage : public FollowerFixture, public ::testing::WithParamInterface<SiteKind>
{
};

TEST_P(FollowerOutage, IsSaidOnceThenHourlyWithItsTriesThenReachableAgain)
{
    Site site(GetParam(), dir);
    if (!site.failure().isEmpty())
        GTEST_SKIP() << site.failure().toStdString();
    const QString nowPlaying = dir.filePath("now-playing.txt");
    write(nowPlaying, "One");

    HandSteadyClock *clock = nullptr;
    FollowOptions follow = following(nowPlaying);
    follow.pacing.retryEvery = 10s;
    FollowSetup quick = setup(follow);
    quick.ports = {{site.device()}};
    quick.pacerClock = [&clock] {
        auto hand = std::make_unique<HandSteadyClock>();
        clock = hand.get();
        return hand;
    };
    Follower follower(std::move(quick));
    QSignalSpy reported(&follower, &Follower::cycleReported);
    ASSERT_TRUE(follower.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.received() == "RTOne\r"; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 1; }));
    ASSERT_EQ(notes, QStringList());

    site.goDown();
    write(nowPlaying, "Two");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }));
    ASSERT_EQ(reported.last(), (QVariantList {QByteArray("RTTwo\r"), false}));
    ASSERT_EQ(notes.size(), 1) << notes.join('\n').toStdString();
    EXPECT_TRUE(notes[0].contains("trying again in 10 s")) << notes[0].toStdString();
    const QList<QByteArray> logAtFirstFailure = logLines;
    EXPECT_TRUE(logLines.last().endsWith("RT \"Two\" failed")) << logLines.last().constData();

    // Tried every 10 s for an hour: nothing more until the hour is up.
    for (int tries = 1; tries <= 360; ++tries) {
        clock->advance(10s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2 + tries; })) << "try " << tries;
        ASSERT_EQ(reported.last().at(1), false) << "try " << tries;
        if (tries < 360) {
            ASSERT_EQ(notes.size(), 1) << "try " << tries << ": " << notes.last().toStdString();
            ASSERT_EQ(logLines, logAtFirstFailure) << "try " << tries;
        }
    }
    ASSERT_EQ(notes.size(), 2) << notes.join('\n').toStdString();
    EXPECT_TRUE(notes[1].startsWith(site.device() + " still down after 1 h 0 min: 360 more tries failed"))
        << notes[1].toStdString();
    EXPECT_EQ(logLines.size(), logAtFirstFailure.size() + 1);

    ASSERT_TRUE(site.comeBack());
    clock->advance(10s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.received().endsWith("RTTwo\r"); }, 5000))
        << site.received().constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes.size() == 3; })) << notes.join('\n').toStdString();
    EXPECT_EQ(notes[2], site.device() + " reachable again after 1 h 0 min down (361 tries failed)");
    EXPECT_TRUE(logLines.last().endsWith("RT \"Two\" sent")) << logLines.last().constData();

    // A second outage is said at once again.
    site.goDown();
    write(nowPlaying, "Three");
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes.size() == 4; })) << notes.join('\n').toStdString();
    EXPECT_TRUE(notes[3].contains("trying again in 10 s")) << notes[3].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ports, FollowerOutage,
                         ::testing::Values(SiteKind::LocalSerial, SiteKind::Tcp, SiteKind::Rfc2217),
                         [](const auto &info) {
                             switch (info.param) {
                             case SiteKind::LocalSerial: return "LocalSerial";
                             case SiteKind::Tcp: return "Tcp";
                             case SiteKind::Rfc2217: return "Rfc2217";
                             }
                             return "";
                         });

} // namespace
