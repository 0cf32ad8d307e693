#pragma once

// A TCP server on loopback that talks as no honest peer does: it floods, drips, never
// answers, sends a line or a body without end, or closes in the middle. It runs on a thread
// of its own, so that it keeps on while the test waits for a program.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

class HostileServer
{
public:
    struct Script {
        QByteArray greeting;   // sent once, as the connection opens
        QByteArray repeated;   // then sent again and again; empty: nothing more
        std::chrono::milliseconds every {0}; // the pause between two: none floods, more drips
        bool reads = false;    // false: what the client sends fills the buffers
        bool closes = false;   // closes once the greeting is out (nothing is repeated)
    };

    explicit HostileServer(Script script);
    ~HostileServer();
    HostileServer(const HostileServer &) = delete;
    HostileServer &operator=(const HostileServer &) = delete;

    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    int connections() const { return m_connections; }
    // What the clients sent, while it reads.
    qint64 bytesRead() const { return m_bytesRead; }

private:
    void serve(int connection);

    Script m_script;
    int m_listener = -1;
    int m_stopping = -1;
    quint16 m_port = 0;
    std::atomic<int> m_connections = 0;
    std::atomic<qint64> m_bytesRead = 0;
    std::thread m_thread;
};
