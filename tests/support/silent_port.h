#pragma once

// A loopback port that takes no connection and refuses none: its listener's one place in the
// queue is taken and nobody accepts, so each new connection waits until its deadline, as one
// to a site whose link is down.

#include <QString>

class SilentPort
{
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port); }

private:
    int m_listener;
    int m_queued;
    quint16 m_port = 0;
};
