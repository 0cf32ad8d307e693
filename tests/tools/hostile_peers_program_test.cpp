// The follower as stations run it, against peers that attack it: each attack stays within
// a memory bound, a SIGTERM ends the program at once whatever the peer is doing, and the
// encoder gets nothing but whole commands.

#include "send_program.h"
#include "support/datagram_flood.h"
#include "support/hostile_server.h"
#include "support/own_time.h"
#include "support/peak_memory.h"
#include "support/pseudo_terminal.h"
#include "session_bus.h"
#include "support/hostile_mpris_player.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// koltar-send itself, idle, takes some 55 MiB in the sanitized test build (the UECP gateway's
// code included); a flood may add no more than the rest.
constexpr qint64 memoryBoundKiB = 76 * 1024;

quint16 freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct Attack {
    enum class Peer {
        Player,       // the server plays the now-playing source
        DeviceServer, // the server plays the encoder's device server
        RawDeviceServer, // the same, over raw TCP: it takes the bytes and talks without end
        Datagrams,    // no server: datagrams flood the follower's --listen port
        MprisPlayer,  // no server: a player on a private bus floods it with values of any type
    };
    const char *name;
    Peer peer;
    HostileServer::Script script;
    // The follower's arguments after "--port PORT follow", for the peer's address.
    std::function<QStringList(const QString &peer)> follow;
    QByteArray dealtWith; // what the follower says once it has seen through the peer; empty: nothing
};

void PrintTo(const Attack &attack, std::ostream *os) { *os << attack.name; }

class HostilePeer : public ::testing::TestWithParam<Attack> {};

TEST_P(HostilePeer, StaysBoundedEndsAtOnceAndSendsOnlyWholeCommands)
{
    const Attack &attack = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile nowPlaying(folder.filePath("now.txt"));
    ASSERT_TRUE(nowPlaying.open(QIODevice::WriteOnly));
    nowPlaying.write("Motörhead - Ace of Spades\n");
    nowPlaying.close();

    HostileServer server(attack.script);
    std::unique_ptr<DatagramFlood> flood;
    QString address = server.address();
    if (attack.peer == Attack::Peer::Datagrams)
        address = QStringLiteral("127.0.0.1:%1").arg(freeUdpPort());
    PseudoTerminal encoder;
    const QString port = attack.peer == Attack::Peer::DeviceServer      ? QStringLiteral("rfc2217://%1").arg(address)
                         : attack.peer == Attack::Peer::RawDeviceServer ? QStringLiteral("tcp://%1").arg(address)
                                                                        : encoder.slavePath();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", folder.path());
    environment.remove("NOTIFY_SOCKET");
    // The sanitizer keeps what is freed for a while to catch late uses: a keep of 1 MiB, so
    // that the peak is the program's own (8 MiB put a loaded run's datagram flood at the bound).
    environment.insert("ASAN_OPTIONS", "quarantine_size_mb=1");
    SessionBus bus;
    std::unique_ptr<HostileMprisPlayer> player;
    QTimer playerFlood;
    int announced = 0;
    if (attack.peer == Attack::Peer::MprisPlayer) {
        ASSERT_TRUE(bus.start()) << bus.error().toStdString();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        player = std::make_unique<HostileMprisPlayer>(bus.address(), "hostile");
        ASSERT_TRUE(player->isReady());
        player->setProperties({{"PlaybackStatus", "Playing"},
                               {"Metadata", HostileMprisPlayer::stringMap({{"xesam:title", "Wrong"}})}});
        // Titles of the right type between values of every wrong one, as fast as the bus takes them.
        QObject::connect(&playerFlood, &QTimer::timeout, [&] {
            const QVariant metadata[] = {
                QVariantMap {{"xesam:title", QStringLiteral("Song %1").arg(announced)}},
                HostileMprisPlayer::integerMap({{1, QDBusVariant("Wrong")}}), QStringLiteral("Wrong"),
                QVariantMap {{"xesam:title", 7}}};
            player->announce({{"Metadata", metadata[announced++ % 4]}, {"PlaybackStatus", announced % 8 == 0 ? QVariant(1) : QVariant("Playing")}});
        });
        playerFlood.start(0);
    }
    QProcess follower;
    follower.setProcessEnvironment(environment);
    follower.setWorkingDirectory(folder.path());
    endsWithTheTest(follower);
    follower.start(sendProgramPath(), QStringList {"--port", port, "follow"} + attack.follow(address) +
                                          QStringList {"--min-interval", "0"});
    ASSERT_TRUE(follower.waitForStarted());
    if (attack.peer == Attack::Peer::Datagrams) {
        // Once it listens: a text sent now and then reaches the line.
        QUdpSocket sender;
        const auto ready = [](const QByteArray &bytes) { return bytes.contains("RTReady\r"); };
        for (int tries = 0; tries < 100 && !ready(encoder.received()); ++tries) {
            sender.writeDatagram("Ready", QHostAddress::LocalHost, address.section(':', 1).toUShort());
            encoder.waitUntil(ready, 100ms);
        }
        ASSERT_TRUE(ready(encoder.received()));
        flood = std::make_unique<DatagramFlood>(address.section(':', 1).toUShort());
    }

    QByteArray errors;
    if (!attack.dealtWith.isEmpty()) {
        // The event loop runs meanwhile: the player in this process answers.
        const bool dealtWith = QTest::qWaitFor([&] {
            errors += follower.readAllStandardError();
            return errors.contains(attack.dealtWith);
        }, 10000);
        EXPECT_TRUE(dealtWith) << errors.toStdString();
    }
    // The attack goes on a while: what the follower holds must not grow with it.
    QTest::qWait(1000);
    const qint64 peak = peakKiB(follower.processId());
    const std::optional<StopTime> took = signalAndTimeTheEnd(follower, SIGTERM);
    ASSERT_TRUE(took) << "still running 10 s after SIGTERM";
    flood.reset();
    playerFlood.stop();
    errors += follower.readAllStandardError();

    std::cout << "[ figures  ] " << attack.name << ": peak " << peak / 1024 << " MiB, ended "
              << took->wall.count() << " ms after SIGTERM (" << took->own.count() << " ms its own), "
              << errors.count('\n') << " log lines\n";
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, memoryBoundKiB);
    // On its own account: a loaded machine slows every program's end.
    EXPECT_LT(took->own, 500ms);
    EXPECT_EQ(follower.exitStatus(), QProcess::NormalExit);
    EXPECT_LT(errors.count('\n'), 20) << errors.toStdString();
    if (attack.peer == Attack::Peer::MprisPlayer) {
        EXPECT_TRUE(encoder.received().contains("RTSong ")) << "titles of the right type go through";
    }
    if (attack.peer == Attack::Peer::RawDeviceServer) {
        // What it says is no answer: the text went through it, as a whole command or more.
        const qint64 command = QByteArray("RTMot\x97rhead - Ace of Spades\r").size();
        EXPECT_GT(server.bytesRead(), 0);
        EXPECT_EQ(server.bytesRead() % command, 0) << server.bytesRead();
        EXPECT_TRUE(follower.readAllStandardOutput().contains(" sent"));
    }
    static const QRegularExpression wholeCommands("\\A(RT[^\\r]*\\r)*\\z");
    EXPECT_TRUE(wholeCommands.match(QString::fromLatin1(encoder.received())).hasMatch())
        << encoder.received().toStdString();
}

QStringList mpd(const QString &server)
{
    return {"--mpd", server};
}

QStringList icecast(const QString &server)
{
    return {"--icecast", QStringLiteral("http://%1/live").arg(server)};
}

QStringList file(const QString &)
{
    return {"--rt", "now.txt"};
}

QStringList mpris(const QString &)
{
    return {"--mpris"};
}

QStringList listen(const QString &address)
{
    return {"--listen", QStringLiteral("udp://%1").arg(address)};
}

const QByteArray mpdGreeting = "OK MPD 0.23.5\n";
const QByteArray httpHead = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
const QByteArray telnetWill = "\xff\xfb\x01";

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostilePeer,
    ::testing::Values(
        Attack {"mpd that floods OK and reads nothing", Attack::Peer::Player, {mpdGreeting, "OK\n", 0ms, false, false},
                mpd, "mpd does not read what is sent"},
        Attack {"mpd that never greets", Attack::Peer::Player, {}, mpd, {}},
        Attack {"mpd that sends a line without end", Attack::Peer::Player,
                {mpdGreeting, QByteArray(4096, 'x'), 0ms, true, false}, mpd, "a line of more than"},
        Attack {"Icecast that sends a body without end", Attack::Peer::Player, {httpHead, "[", 0ms, true, false},
                icecast, "an answer of more than"},
        Attack {"Icecast that sends headers without end", Attack::Peer::Player,
                {"HTTP/1.0 200 OK\r\n", "X-A: b\r\n", 0ms, true, false}, icecast, "headers of more than"},
        Attack {"Icecast that drips its body", Attack::Peer::Player, {httpHead, "[", 50ms, true, false}, icecast, {}},
        Attack {"device server that floods an option", Attack::Peer::DeviceServer, {{}, telnetWill, 0ms, false, false},
                file, "floods the connection"},
        Attack {"device server that floods data", Attack::Peer::DeviceServer,
                {{}, "Port already in use\r\n", 0ms, false, false}, file, "floods the connection"},
        Attack {"device server that never answers", Attack::Peer::DeviceServer, {}, file, {}},
        Attack {"raw device server that floods data during the send", Attack::Peer::RawDeviceServer,
                {{}, QByteArray(1024, 'x'), 0ms, true, false}, file, {}},
        Attack {"sender that floods datagrams", Attack::Peer::Datagrams, {}, listen, "read as Windows-1252"},
        Attack {"player that floods values of every type", Attack::Peer::MprisPlayer, {}, mpris,
                "Metadata of type a{ss} ignored"}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

} // namespace
