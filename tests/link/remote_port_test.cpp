// Send cycles to remote ports: through ser2net to a pseudo-terminal, raw and with RFC 2217,
// and every way a remote port fails, against servers of the test's own on loopback.

#include "link/send_cycle.h"
#include "support/case_name.h"
#include "support/hostile_server.h"
#include "support/own_time.h"
#include "support/pseudo_terminal.h"
#include "support/ser2net.h"
#include "support/silent_port.h"

#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace koltar;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool sleepingWait(std::chrono::milliseconds pause)
{
    std::this_thread::sleep_for(pause);
    return true;
}

int loopbackListener(int backlog, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, backlog), 0);
    return fd;
}

quint16 portOf(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// Waits until `fd` can be read or `stopping` is set; false for the latter.
bool readable(int fd, int stopping)
{
    pollfd fds[2] = {{stopping, POLLIN, 0}, {fd, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    return fds[0].revents == 0;
}

// A server of the test's own on loopback: it takes connections on a thread of its own and
// hands each to `serve`, which returns when it is done with it (the connection then closes)
// or when `stopping` becomes readable, as it does when the test ends.
class LoopbackServer
{
public:
    using Serve = std::function<void(int connection, int stopping)>;

    explicit LoopbackServer(Serve serve, int receiveBuffer = 0)
        : m_listener(loopbackListener(4, receiveBuffer)), m_stopping(::eventfd(0, EFD_CLOEXEC)),
          m_thread([this, serve] {
              while (readable(m_listener, m_stopping)) {
                  const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                  serve(connection, m_stopping);
                  ::close(connection);
              }
          })
    {
    }
    ~LoopbackServer()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_stopping, &one, sizeof one);
        m_thread.join();
        ::close(m_listener);
        ::close(m_stopping);
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    QString url(const char *scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1StringView(scheme)).arg(portOf(m_listener));
    }

private:
    int m_listener;
    int m_stopping;
    std::thread m_thread;
};

void neverReads(int, int stopping)
{
    readable(stopping, stopping);
}

void closesAtOnce(int, int) {}

void closesAfterTheFirstBytes(int connection, int stopping)
{
    char buffer[256];
    if (readable(connection, stopping))
        [[maybe_unused]] const auto n = ::read(connection, buffer, sizeof buffer);
}

// Takes the port option and answers each setting with what was asked, but `baud` for the speed.
LoopbackServer::Serve telnetServerAnsweringBaud(quint32 baud)
{
    return [baud](int connection, int stopping) {
        const char greeting[] = {'\xff', '\xfd', 44, '\xff', '\xfd', 0};
        [[maybe_unused]] auto sent = ::write(connection, greeting, sizeof greeting);
        QByteArray input;
        char buffer[256];
        while (readable(connection, stopping)) {
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0)
                return;
            input.append(buffer, n);
            // Each request is IAC SB 44 code value IAC SE; the answer carries code + 100.
            qsizetype start;
            while ((start = input.indexOf("\xff\xfa\x2c")) >= 0) {
                const qsizetype end = input.indexOf("\xff\xf0", start);
                if (end < 0)
                    break;
                QByteArray request = input.mid(start + 3, end - start - 3);
                input.remove(0, end + 2);
                if (request[0] == 1)
                    request = QByteArray("\x01", 1) + QByteArray::fromHex(QByteArray::number(baud, 16).rightJustified(8, '0'));
                request[0] = static_cast<char>(request[0] + 100);
                const QByteArray answer = "\xff\xfa\x2c" + request + "\xff\xf0";
                sent = ::write(connection, answer.constData(), answer.size());
            }
        }
    };
}

// ser2net in both of its modes.
class ThroughSer2net : public ::testing::TestWithParam<Ser2net::Mode> {};

TEST_P(ThroughSer2net, TheExactBytesAndTheirPauseReachTheLine)
{
    const Ser2net::Mode mode = GetParam();
    PseudoTerminal pty;
    // For RFC 2217 ser2net starts the line otherwise, so that only the tool's settings set it right.
    Ser2net server(pty.slavePath(), mode,
                   mode == Ser2net::Mode::Rfc2217 ? QStringLiteral("115200e72,rtscts") : QStringLiteral("9600n81"));
    ASSERT_EQ(server.failure(), QString());

    // 255 is Telnet's escape: it must reach the line once, as one byte.
    const QByteArray ps = "PSRADIO \xff X\r";
    SendCycleResult result;
    // On a thread of its own, so that the line is looked at while the cycle holds it: ser2net
    // puts the line back as it found it when the connection ends.
    const std::unique_ptr<QThread> cycle(QThread::create(
        [&] { result = runSendCycle({server.url(), {{0ms, ps}, {250ms, "DS4,1\r"}}}, sleepingWait); }));
    cycle->start();
    ASSERT_TRUE(pty.waitUntil([&](const QByteArray &received) { return received.startsWith(ps); }))
        << pty.received().toHex().constData();
    termios line {};
    ASSERT_EQ(::tcgetattr(pty.masterFd(), &line), 0);
    cycle->wait();

    EXPECT_FALSE(result.failure) << qPrintable(describePortFailure(result.failure->failure));
    EXPECT_TRUE(pty.waitUntil([&](const QByteArray &received) { return received == ps + "DS4,1\r"; }))
        << pty.received().toHex().constData();
    ASSERT_TRUE(pty.waitForClosedOpenings(1));
    EXPECT_EQ(pty.openings().size(), 1u) << "one connection, one opening of the line";
    const auto chunks = pty.chunks();
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_TRUE(chunks.front().bytes.startsWith("PS"));
    EXPECT_TRUE(chunks.back().bytes.startsWith("DS")) << "the DS went along with the PS";
    EXPECT_GE(chunks.back().arrival - chunks.front().arrival, 230ms);

    if (mode == Ser2net::Mode::Rfc2217) {
        EXPECT_EQ(::cfgetospeed(&line), speed_t(B9600));
        EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    }
}

// ser2net drops what it has not written to its line yet when the connection ends: a cycle
// that closed as soon as its bytes were acknowledged lost some of them, one time in a few.
TEST_P(ThroughSer2net, EveryOneOfManyShortCyclesReachesTheLine)
{
    PseudoTerminal pty;
    Ser2net server(pty.slavePath(), GetParam());
    ASSERT_EQ(server.failure(), QString());
    QByteArray all;
    for (int cycle = 0; cycle < 20; ++cycle) {
        const QByteArray command = "RTMorning show " + QByteArray::number(cycle) + '\r';
        const SendCycleResult result = runSendCycle({server.url(), {{0ms, command}}}, sleepingWait);
        ASSERT_FALSE(result.failure) << qPrintable(describePortFailure(result.failure->failure));
        all += command;
        // Cycles apart, as the tools' are: ser2net has released the line before the next.
        ASSERT_TRUE(pty.waitForClosedOpenings(cycle + 1));
    }
    EXPECT_TRUE(pty.waitUntil([&](const QByteArray &received) { return received == all; }))
        << pty.received().constData();
}

INSTANTIATE_TEST_SUITE_P(Modes, ThroughSer2net, ::testing::Values(Ser2net::Mode::Raw, Ser2net::Mode::Rfc2217),
                         Ser2net::ModeName());

// ser2net serves one connection at a time and closes another at once: as with a local port
// that another program holds, the cycle tries again for as long as it may wait.
TEST(RemotePortHeld, ABusyTelnetPortIsTriedAgainForTheWait)
{
    PseudoTerminal pty;
    Ser2net server(pty.slavePath(), Ser2net::Mode::Rfc2217);
    ASSERT_EQ(server.failure(), QString());
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    ASSERT_EQ(::connect(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pty.openings().empty(); })) << "ser2net took the first connection";

    const SendCycleResult refused = runSendCycle({server.url(), {{0ms, "RTA\r"}}}, sleepingWait);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->failure.reason, "the server closed the connection (Port already in use)");

    SendCycleResult result;
    std::atomic<int> triesAgain = 0;
    const std::unique_ptr<QThread> cycle(QThread::create([&] {
        result = runSendCycle({server.url(), {{0ms, "RTB\r"}}, 10s}, [&](std::chrono::milliseconds pause) {
            ++triesAgain;
            return sleepingWait(pause);
        });
    }));
    cycle->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return triesAgain >= 3 || cycle->isFinished(); }));
    EXPECT_FALSE(cycle->isFinished()) << "gave up while the port was busy";
    ::close(holder);
    ASSERT_TRUE(cycle->wait(10000));
    EXPECT_FALSE(result.failure) << qPrintable(describePortFailure(result.failure->failure));
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &received) { return received == "RTB\r"; }))
        << pty.received().constData();
}

TEST(RemotePortLookup, TriesEachAddressOfTheNameInTurn)
{
    PseudoTerminal pty;
    Ser2net server(pty.slavePath(), Ser2net::Mode::Raw);
    ASSERT_EQ(server.failure(), QString());
    SendCycleRequest request {QStringLiteral("tcp://encoder.test:%1").arg(server.port()), {{0ms, "RTA\r"}}};
    // Nothing listens on the first address: the second is the server's.
    request.lookUpHost = [](const QString &host) {
        return host == "encoder.test" ? HostLookupAnswer {{QHostAddress("127.0.0.2"), QHostAddress("127.0.0.1")}, {}}
                                      : HostLookupAnswer {{}, "unknown"};
    };
    const SendCycleResult result = runSendCycle(request, sleepingWait);
    EXPECT_FALSE(result.failure) << qPrintable(describePortFailure(result.failure->failure));
    EXPECT_TRUE(pty.waitUntil([](const QByteArray &received) { return received == "RTA\r"; }));
}

TEST(RemotePortLookup, TheSystemResolverTakesAnAddress)
{
    const HostLookupAnswer answer = lookUpWithSystemResolver("127.0.0.1");
    EXPECT_EQ(answer.addresses, QList<QHostAddress> {QHostAddress("127.0.0.1")}) << qPrintable(answer.failure);
}

// Each failure kind, as a scene the test sets up and the failure the cycle must come to.
struct Scene {
    std::vector<std::unique_ptr<LoopbackServer>> servers;
    std::unique_ptr<HostileServer> flood; // talks and reads nothing
    std::unique_ptr<SilentPort> silent;
    std::promise<void> lookupReleased; // a resolver that never answers ends when the test does
    SendCycleRequest request;

    ~Scene() { lookupReleased.set_value(); }
};

struct FailureCase {
    const char *name;
    std::function<void(Scene &)> setUp;
    SendCycleFailure::Stage stage;
    PortFailureKind kind;
    const char *reason;
    std::chrono::milliseconds atMost; // the deadline, with room for a slow machine
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class RemotePortFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RemotePortFailures, ComeToTheirKindWithinTheirDeadline)
{
    const FailureCase &c = GetParam();
    Scene scene;
    scene.request.commands = {{0ms, "PSRADIO X\r"}, {100ms, "DS4,1\r"}};
    scene.request.connectDeadline = 300ms;
    c.setUp(scene);

    OwnTime start;
    const SendCycleResult result = runSendCycle(scene.request, sleepingWait);
    const auto took = start.own();

    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->stage, c.stage);
    EXPECT_EQ(result.failure->failure.kind, c.kind);
    EXPECT_EQ(result.failure->failure.device, scene.request.device);
    EXPECT_EQ(result.failure->failure.reason.left(qstrlen(c.reason)), c.reason)
        << qPrintable(result.failure->failure.reason);
    EXPECT_LT(took, c.atMost);
}

const auto open = SendCycleFailure::Stage::Open;
const auto close = SendCycleFailure::Stage::Close;

INSTANTIATE_TEST_SUITE_P(
    Table, RemotePortFailures,
    ::testing::Values(
        FailureCase {"closed port",
                     [](Scene &s) {
                         const int fd = loopbackListener(1);
                         s.request.device = QStringLiteral("tcp://127.0.0.1:%1").arg(portOf(fd));
                         ::close(fd);
                     },
                     open, PortFailureKind::ConnectionRefused, "connection refused", 1s},
        FailureCase {"connection never accepted",
                     [](Scene &s) {
                         s.silent = std::make_unique<SilentPort>();
                         s.request.device = s.silent->url();
                     },
                     open, PortFailureKind::TimedOut, "timed out (no connection within 0.3 s)", 1500ms},
        FailureCase {"telnet server that never answers",
                     [](Scene &s) {
                         s.servers.push_back(std::make_unique<LoopbackServer>(neverReads));
                         s.request.device = s.servers.back()->url("rfc2217");
                     },
                     open, PortFailureKind::TimedOut, "timed out (no answer to the port settings within 0.3 s)",
                     1500ms},
        FailureCase {"raw server that accepts and never reads",
                     [](Scene &s) {
                         // The smallest receive buffer the system allows fills after about a kilobyte.
                         s.servers.push_back(std::make_unique<LoopbackServer>(neverReads, 1));
                         s.request.device = s.servers.back()->url("tcp");
                         s.request.commands = {{0ms, "RT" + QByteArray(800, 'x') + '\r'},
                                               {0ms, "RT" + QByteArray(800, 'y') + '\r'}};
                         s.request.driverAllowance = 0ms;
                     },
                     close, PortFailureKind::TimedOut, "timed out (the bytes did not leave in time)", 5s},
        FailureCase {"server that closes in the middle of the cycle",
                     [](Scene &s) {
                         s.servers.push_back(std::make_unique<LoopbackServer>(closesAfterTheFirstBytes));
                         s.request.device = s.servers.back()->url("tcp");
                     },
                     close, PortFailureKind::ConnectionClosed, "the server closed the connection", 1500ms},
        FailureCase {"telnet server that closes at once",
                     [](Scene &s) {
                         s.servers.push_back(std::make_unique<LoopbackServer>(closesAtOnce));
                         s.request.device = s.servers.back()->url("rfc2217");
                     },
                     open, PortFailureKind::ConnectionClosed, "the server closed the connection", 1500ms},
        FailureCase {"name the resolver does not know",
                     [](Scene &s) {
                         s.request.device = "rfc2217://encoder.invalid:2217";
                         s.request.lookUpHost = [](const QString &) {
                             return HostLookupAnswer {{}, "Name or service not known"};
                         };
                     },
                     open, PortFailureKind::NameNotFound, "name not found (Name or service not known)", 1s},
        FailureCase {"resolver that never answers",
                     [](Scene &s) {
                         s.request.device = "tcp://encoder.test:2000";
                         s.request.lookUpHost = [released = s.lookupReleased.get_future().share()](const QString &) {
                             released.wait();
                             return HostLookupAnswer {{QHostAddress("127.0.0.1")}, {}};
                         };
                     },
                     open, PortFailureKind::TimedOut, "timed out (no answer from the name lookup within 0.3 s)",
                     1500ms},
        FailureCase {"server that refuses the baud rate",
                     [](Scene &s) {
                         s.servers.push_back(std::make_unique<LoopbackServer>(telnetServerAnsweringBaud(115200)));
                         s.request.device = s.servers.back()->url("rfc2217");
                     },
                     open, PortFailureKind::PortSettingsRefused,
                     "the server refused the port settings (baud rate: asked 9600, answered 115200)", 1500ms},
        FailureCase {"telnet server that floods one option",
                     [](Scene &s) {
                         s.flood = std::make_unique<HostileServer>(HostileServer::Script {{}, "\xff\xfb\x01", 0ms, false, false});
                         s.request.device = "rfc2217://" + s.flood->address();
                     },
                     open, PortFailureKind::PortSettingsRefused,
                     "the server refused the port settings (it floods the connection", 1500ms},
        FailureCase {"telnet server that floods data",
                     [](Scene &s) {
                         s.flood = std::make_unique<HostileServer>(HostileServer::Script {{}, "Port already in use", 0ms, false, false});
                         s.request.device = "rfc2217://" + s.flood->address();
                     },
                     open, PortFailureKind::PortSettingsRefused,
                     "the server refused the port settings (it floods the connection", 1500ms},
        FailureCase {"telnet server that asks and takes back without reading the answers",
                     [](Scene &s) {
                         s.flood = std::make_unique<HostileServer>(HostileServer::Script {{}, "\xff\xfb\x03\xff\xfc\x03", 0ms, false, false});
                         s.request.device = "rfc2217://" + s.flood->address();
                     },
                     open, PortFailureKind::PortSettingsRefused,
                     "the server refused the port settings (it floods the connection", 1500ms},
        FailureCase {"unknown kind of port", [](Scene &s) { s.request.device = "telnet://127.0.0.1:23"; }, open,
                     PortFailureKind::NoSuchDevice, "unknown kind of port", 1s}),
    caseName);

// A program asked to end must not wait for a server's deadline, whatever the server does.
TEST(RemotePortStop, EndsEveryWaitOfTheOpenAtOnce)
{
    const struct {
        const char *name;
        std::function<void(Scene &)> setUp;
    } cases[] = {
        {"connection never accepted",
         [](Scene &s) {
             s.silent = std::make_unique<SilentPort>();
             s.request.device = s.silent->url();
         }},
        {"telnet server that never answers",
         [](Scene &s) {
             s.servers.push_back(std::make_unique<LoopbackServer>(neverReads));
             s.request.device = s.servers.back()->url("rfc2217");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.request.commands = {{0ms, "PSRADIO X\r"}};
        scene.request.connectDeadline = 20s;
        c.setUp(scene);
        // The stop is asked for at the port's third look, well into its waiting.
        int looks = 0;
        Clock::time_point asked;
        const SendCycleResult result = runSendCycle(scene.request, [&](std::chrono::milliseconds) {
            if (++looks == 3)
                asked = Clock::now();
            return looks < 3;
        });
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(result.failure->failure.reason, "stopped");
        EXPECT_LT(Clock::now() - asked, 300ms) << "the stop waited for the deadline";
    }
}

TEST(RemotePortFailures, ATelnetServerThatSetsThePortAsAskedIsNoFailure)
{
    // The same server as the refusing one, answering the speed asked: the refusal above is the answer's.
    LoopbackServer server(telnetServerAnsweringBaud(9600));
    const SendCycleResult result = runSendCycle({server.url("rfc2217"), {{0ms, "RTA\r"}}}, sleepingWait);
    EXPECT_FALSE(result.failure) << qPrintable(describePortFailure(result.failure->failure));
}

} // namespace
