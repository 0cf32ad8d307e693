// Where each now-playing source finds its player, read from the command line
// and the environment, and what an Icecast status says of a mount.

#include "tools/now_playing/icecast_status.h"
#include "tools/now_playing/listen_address.h"
#include "tools/now_playing/mpd_address.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

struct MpdCase {
    QString argument;
    QString mpdHost;
    QString mpdPort;
    MpdAddress expected;
};

TEST(MpdAddress, ReadAsMpcReadsIt)
{
    const MpdCase cases[] = {
        {"", "", "", {"localhost", 6600, ""}},
        {"", "music.local", "6601", {"music.local", 6601, ""}},
        {"", "s3cr@t@music.local", "", {"music.local", 6600, "s3cr@t"}},
        {"10.0.0.2:6700", "ignored", "6601", {"10.0.0.2", 6700, ""}},
        {"10.0.0.2", "ignored", "6601", {"10.0.0.2", 6601, ""}},
        {"pw@[::1]:6602", "", "", {"::1", 6602, "pw"}},
        {"::1", "", "", {"::1", 6600, ""}},
    };
    for (const MpdCase &c : cases) {
        const auto address = mpdAddress(c.argument, c.mpdHost, c.mpdPort);
        ASSERT_TRUE(std::holds_alternative<MpdAddress>(address)) << c.argument.toStdString();
        EXPECT_EQ(std::get<MpdAddress>(address), c.expected) << c.argument.toStdString();
    }
}

TEST(MpdAddress, RefusedWithTheReason)
{
    const std::pair<QString, const char *> cases[] = {
        {"host:0", "give 1 to 65535"},       {"host:65536", "give 1 to 65535"}, {"host:x", "give 1 to 65535"},
        {"/run/mpd/socket", "local socket"}, {"pw@", "no host"},              {"[::1", "no \"]\""},
        // A line break would end the password command and start another.
        {"pw\nkill@host", "a control character"}, {"host\r", "a control character"},
    };
    for (const auto &[argument, reason] : cases) {
        const auto address = mpdAddress(argument, "", "");
        ASSERT_TRUE(std::holds_alternative<QString>(address)) << argument.toStdString();
        EXPECT_TRUE(std::get<QString>(address).contains(reason)) << std::get<QString>(address).toStdString();
        EXPECT_FALSE(std::get<QString>(address).contains("kill")) << "a password is never shown";
    }
    EXPECT_TRUE(std::holds_alternative<QString>(mpdAddress("", "pw\nkill@host", ""))) << "MPD_HOST is checked too";
    EXPECT_TRUE(std::holds_alternative<QString>(mpdAddress("", "", "99999"))) << "MPD_PORT is checked too";
}

TEST(ListenAddress, LoopbackUnlessSendersAreNamed)
{
    const auto local = listenSetup("udp://:5000", {});
    ASSERT_TRUE(std::holds_alternative<ListenSetup>(local));
    EXPECT_EQ(std::get<ListenSetup>(local).address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(std::get<ListenSetup>(local).port, 5000);
    EXPECT_EQ(std::get<ListenSetup>(local).protocol, ListenSetup::Protocol::Udp);

    const auto v6 = listenSetup("tcp://[::1]:5001", {});
    ASSERT_TRUE(std::holds_alternative<ListenSetup>(v6));
    EXPECT_EQ(std::get<ListenSetup>(v6).address, QHostAddress(QHostAddress::LocalHostIPv6));
    EXPECT_EQ(std::get<ListenSetup>(v6).protocol, ListenSetup::Protocol::Tcp);

    const auto everywhere = listenSetup("udp://0.0.0.0:5000", {});
    ASSERT_TRUE(std::holds_alternative<QString>(everywhere));
    EXPECT_TRUE(std::get<QString>(everywhere).contains("--allow-from")) << std::get<QString>(everywhere).toStdString();

    for (const QString wrong : {"http://:5000", "udp://:0", "udp://:65536", "udp://5000", "tcp://studio:5000"})
        EXPECT_TRUE(std::holds_alternative<QString>(listenSetup(wrong, {}))) << wrong.toStdString();
    // Shorthand that the resolver takes for other addresses than meant.
    for (const QString wrong : {"10.0.0.0/33", "127", "2130706433", "10.1/16", "0x7f000001"})
        EXPECT_TRUE(std::holds_alternative<QString>(listenSetup("udp://0.0.0.0:5000", {wrong}))) << wrong.toStdString();
}

TEST(ListenAddress, SendersAllowedByNetworkOrAddress)
{
    const auto named = listenSetup("udp://0.0.0.0:5000", {"192.168.1.0/24", "10.0.0.7", "2001:db8::/32"});
    ASSERT_TRUE(std::holds_alternative<ListenSetup>(named));
    const ListenSetup &setup = std::get<ListenSetup>(named);
    const std::pair<const char *, bool> senders[] = {
        {"192.168.1.20", true}, {"::ffff:192.168.1.20", true}, {"192.168.2.20", false}, {"10.0.0.7", true},
        {"10.0.0.8", false},    {"2001:db8::1", true},         {"127.0.0.1", false},    {"::1", false},
    };
    for (const auto &[sender, allowed] : senders)
        EXPECT_EQ(isAllowedSender(setup, QHostAddress(QString::fromLatin1(sender))), allowed) << sender;

    const ListenSetup loopback = std::get<ListenSetup>(listenSetup("tcp://:5000", {}));
    EXPECT_TRUE(isAllowedSender(loopback, QHostAddress("127.0.0.1")));
    EXPECT_TRUE(isAllowedSender(loopback, QHostAddress("::ffff:127.0.0.1")));
    EXPECT_FALSE(isAllowedSender(loopback, QHostAddress("192.168.1.20")));
}

TEST(IcecastMount, FromTheStreamOrTheStatusPage)
{
    const auto stream = icecastMount("http://radio.example:8000/live");
    ASSERT_TRUE(std::holds_alternative<IcecastMount>(stream));
    EXPECT_EQ(std::get<IcecastMount>(stream),
              (IcecastMount {QUrl("http://radio.example:8000/status-json.xsl?mount=/live"), "/live"}));
    const auto status = icecastMount("https://radio.example/status-json.xsl?mount=/live.mp3");
    ASSERT_TRUE(std::holds_alternative<IcecastMount>(status));
    EXPECT_EQ(std::get<IcecastMount>(status),
              (IcecastMount {QUrl("https://radio.example/status-json.xsl?mount=/live.mp3"), "/live.mp3"}));
    for (const QString wrong : {"radio.example:8000/live", "ftp://radio.example/live", "http://radio.example:8000/",
                                "http://radio.example/status-json.xsl"})
        EXPECT_TRUE(std::holds_alternative<QString>(icecastMount(wrong))) << wrong.toStdString();
}

TEST(IcecastStatus, TheMountNamedOneAmongOthersOrNone)
{
    const QByteArray oneMount = R"({"icestats":{"source":{"listenurl":"http://localhost:8000/live",
        "artist":"Motörhead","title":"Ace of Spades","server_name":"Radio X"}}})";
    const QByteArray twoMounts = R"({"icestats":{"source":[
        {"listenurl":"http://localhost:8000/other","title":"Other"},
        {"listenurl":"http://localhost:8000/live","title":1999,"server_name":"Radio X"}]}})";
    const QByteArray noMount = R"({"icestats":{"admin":"icemaster@localhost","dummy":null}})";

    const auto one = nowPlayingInStatus(oneMount, "/live");
    ASSERT_TRUE(std::holds_alternative<NowPlaying>(one));
    NowPlaying expected;
    expected.playing = true;
    expected.artist = "Motörhead";
    expected.title = "Ace of Spades";
    expected.name = "Radio X";
    EXPECT_EQ(std::get<NowPlaying>(one), expected);

    const auto two = nowPlayingInStatus(twoMounts, "/live");
    ASSERT_TRUE(std::holds_alternative<NowPlaying>(two));
    EXPECT_EQ(std::get<NowPlaying>(two).title, "1999") << "a title of digits comes as a number";
    EXPECT_EQ(std::get<NowPlaying>(two).artist, "");

    for (const QByteArray &json : {oneMount, noMount}) {
        const auto absent = nowPlayingInStatus(json, "/elsewhere");
        ASSERT_TRUE(std::holds_alternative<NowPlaying>(absent));
        EXPECT_FALSE(std::get<NowPlaying>(absent).playing);
    }
    for (const QByteArray json : {"<html>Not Found</html>", "{\"icestats\":3}", "[]"})
        EXPECT_TRUE(std::holds_alternative<QString>(nowPlayingInStatus(json, "/live"))) << json.constData();
}

TEST(IcecastStatus, TagsAsAnMp3SourceSendsThemAreRead)
{
    const struct {
        const char *title; // as it stands in the JSON
        QString expected;
        bool repaired;
    } cases[] = {
        {"&#1050;&#1080;&#1085;&#1086;", QStringLiteral("\u041a\u0438\u043d\u043e"), false},
        {"&#x41A;ino &amp; Co &lt;live&gt; &quot;x&quot; &apos;y&apos;", QStringLiteral("\u041aino & Co <live> \"x\" 'y'"), false},
        {"Sigur R\u00c3\u00b3s", QStringLiteral("Sigur R\u00f3s"), true},
        {"Beyonc\u00c3\u00a9 &#8211; Halo", QStringLiteral("Beyonc\u00e9 \u2013 Halo"), true},
        // Latin-1 that is no UTF-8 read wrongly, and what only looks like a reference, stay.
        {"Caf\u00e9 del Mar", QStringLiteral("Caf\u00e9 del Mar"), false},
        {"AT&T &#0; &#xD800; &#99999999; &nbsp;", QStringLiteral("AT&T &#0; &#xD800; &#99999999; &nbsp;"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        const QByteArray json = R"({"icestats":{"source":{"listenurl":"http://localhost:8000/live","title":")" +
                                QByteArray(c.title) + R"("}}})";
        bool repaired = false;
        const auto now = nowPlayingInStatus(json, "/live", &repaired);
        ASSERT_TRUE(std::holds_alternative<NowPlaying>(now));
        EXPECT_EQ(std::get<NowPlaying>(now).title, c.expected);
        EXPECT_EQ(repaired, c.repaired);
    }
}

} // namespace
