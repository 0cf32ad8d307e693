#include "uecp_sites.h"

#include "support/beside_test_program.h"
#include "support/other_program.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

// The monitor's surroundings: its records, runtime folder and working directory in `folder`, no
// settings file (so no port: it decodes), and no service manager.
QProcessEnvironment monitorEnvironment(const QString &folder)
{
    QDir(folder).mkpath(QStringLiteral("state"));
    QDir(folder).mkpath(QStringLiteral("runtime"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/state"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    environment.remove(QStringLiteral("WATCHDOG_USEC"));
    return environment;
}

// The clock of a 4A group's hex line, "PPPP BBBB CCCC DDDD", laid out as receivers read it:
// the modified Julian day over blocks B and C, the hour over C and D, then the minute and the
// local offset in half hours with its sign.
std::optional<ClockOnAir> clockOfGroup(const QByteArray &line)
{
    const QList<QByteArray> blocks = line.trimmed().split(' ');
    if (blocks.size() != 4)
        return std::nullopt;
    bool ok[3] = {};
    const uint b = blocks[1].toUInt(&ok[0], 16);
    const uint c = blocks[2].toUInt(&ok[1], 16);
    const uint d = blocks[3].toUInt(&ok[2], 16);
    if (!ok[0] || !ok[1] || !ok[2] || (b >> 11) != 4 << 1)
        return std::nullopt;
    const qint64 modifiedJulianDay = qint64((b & 0x3) << 15 | c >> 1);
    ClockOnAir clock;
    clock.date = QDate::fromJulianDay(modifiedJulianDay + 2400001);
    clock.hour = int((c & 1) << 4 | d >> 12);
    clock.minute = int((d >> 6) & 0x3F);
    clock.offsetHalfHours = int(d & 0x1F) * ((d & 0x20) ? -1 : 1);
    return clock;
}

} // namespace

SiteEncoder::SiteEncoder(const QString &folder, const QString &name)
    : m_folder(folder + QLatin1Char('/') + name),
      m_link(m_folder + QStringLiteral("/port")),
      m_groups(m_folder + QStringLiteral("/changes.txt"))
{
    QDir(folder).mkpath(name);
    start();
}

bool SiteEncoder::start()
{
    m_encoder = std::make_unique<HeadlessEncoder>(QStringList {
        QStringLiteral("--link"), m_link, QStringLiteral("--eeprom"), m_folder + QStringLiteral("/eeprom.json"),
        QStringLiteral("--groups-changes"), m_groups});
    // Its standard input is the test's pipe: it ends with the test.
    if (m_encoder->port().isEmpty())
        return false;
    // The first line is the encoder's own: the station it starts with.
    return waitForState([](const QJsonObject &) { return true; });
}

void SiteEncoder::stop()
{
    if (!m_encoder)
        return;
    m_encoder->stop();
    m_errorsOfStopped += m_encoder->errorOutput();
    m_encoder.reset();
}

QByteArray SiteEncoder::errors() const
{
    return m_errorsOfStopped + (m_encoder ? m_encoder->errorOutput() : QByteArray());
}

bool SiteEncoder::waitForState(const std::function<bool(const QJsonObject &)> &done, std::chrono::milliseconds deadline)
{
    if (!m_encoder)
        return false;
    QProcess &process = m_encoder->process();
    bool seen = false;
    const auto take = [&] {
        while (process.canReadLine()) {
            const QJsonObject entry = QJsonDocument::fromJson(process.readLine()).object();
            if (entry.contains(QStringLiteral("state")))
                m_state = entry[QStringLiteral("state")].toObject();
            if (entry[QStringLiteral("event")].toString() == QLatin1StringView("received"))
                m_received << entry[QStringLiteral("text")].toString();
            seen = seen || !entry.isEmpty();
        }
        return seen && done(m_state);
    };
    return QTest::qWaitFor(take, int(deadline.count()));
}

OnAir SiteEncoder::onAir() const
{
    // A copy as it stands now: the encoder goes on writing to its own.
    const QString recording = m_folder + QStringLiteral("/recording.txt");
    const QString decoded = m_folder + QStringLiteral("/decoded.txt");
    QFile::remove(recording);
    QFile::remove(decoded);
    OnAir onAir;
    if (!QFile::copy(m_groups, recording)) {
        onAir.shown = QStringLiteral("no groups written");
        return onAir;
    }
    const QString monitorFolder = m_folder + QStringLiteral("/monitor");
    QDir(m_folder).mkpath(QStringLiteral("monitor"));
    QProcess monitor;
    monitor.setProcessEnvironment(monitorEnvironment(monitorFolder));
    monitor.setWorkingDirectory(monitorFolder);
    endsWithTheTest(monitor);
    monitor.start(besideTestProgram(KOLTAR_MONITOR_PATH),
                  {QStringLiteral("--groups"), recording, QStringLiteral("--check"), QStringLiteral("--json"),
                   QStringLiteral("--groups-out"), decoded});
    if (!monitor.waitForFinished(30000)) {
        monitor.kill();
        monitor.waitForFinished();
        onAir.shown = QStringLiteral("the monitor did not end");
        return onAir;
    }
    const QByteArray answer = monitor.readAllStandardOutput();
    onAir.shown = QString::fromUtf8(answer + monitor.readAllStandardError());
    for (const QJsonValue row : QJsonDocument::fromJson(answer).object()[QStringLiteral("fields")].toArray()) {
        const QJsonObject field = row.toObject();
        onAir.fields.insert(field[QStringLiteral("field")].toString(), field[QStringLiteral("on_air")]);
    }
    QFile groups(decoded);
    if (groups.open(QIODevice::ReadOnly)) {
        while (!groups.atEnd()) {
            if (const std::optional<ClockOnAir> clock = clockOfGroup(groups.readLine()))
                onAir.clock = clock;
        }
    }
    return onAir;
}

Gateway::Gateway(const QString &folder) : m_folder(folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/notify"));
    m_manager = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    if (::bind(m_manager, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(m_manager);
        m_manager = -1;
    }
}

Gateway::~Gateway()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    if (m_manager >= 0)
        ::close(m_manager);
}

bool Gateway::start(const QStringList &arguments, std::chrono::milliseconds deadline)
{
    if (m_manager < 0)
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QDir(m_folder).mkpath(QStringLiteral("state"));
    QDir(m_folder).mkpath(QStringLiteral("runtime"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), m_folder + QStringLiteral("/state"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), m_folder + QStringLiteral("/notify"));
    environment.remove(QStringLiteral("WATCHDOG_USEC"));
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(m_folder);
    endsWithTheTest(m_process);
    m_process.start(besideTestProgram(KOLTAR_SEND_PATH), arguments);
    m_process.closeWriteChannel();
    bool ready = false;
    QSocketNotifier told(m_manager, QSocketNotifier::Read);
    QObject::connect(&told, &QSocketNotifier::activated, [&] {
        char message[256] = {};
        while (::recv(m_manager, message, sizeof message - 1, 0) > 0) {
            ready = ready || QByteArray(message).split('\n').contains("READY=1");
            std::memset(message, 0, sizeof message);
        }
    });
    return QTest::qWaitFor([&] { return ready || m_process.state() == QProcess::NotRunning; }, int(deadline.count())) &&
           ready;
}

int Gateway::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QByteArray Gateway::log()
{
    m_log += m_process.readAllStandardError();
    return m_log;
}

bool Gateway::waitForLog(const QByteArray &text, std::chrono::milliseconds deadline)
{
    return QTest::qWaitFor([&] { return log().contains(text); }, int(deadline.count()));
}

quint16 freeTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}
