#pragma once

// A peer far away, a decoder or a dongle's server, comes and goes: the monitor tries again
// after a second, twice as long after each try that brought nothing, a minute at most, and
// after a second again once a connection delivered. Its loss and its return are said once
// each, however many tries fail between, and its return only once it delivers again;
// meanwhile no group comes, which is RDS lost.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace koltar {

// The pause before the next try, from the last one (zero before any) and whether the
// connection lost since delivered anything.
std::chrono::seconds pauseBeforeTrying(std::chrono::seconds last, bool delivered);

class Reconnection : public QObject
{
    Q_OBJECT
public:
    // `peer` as the user named it; `tryAgain` opens a new connection.
    Reconnection(QString peer, std::function<void()> tryAgain, QObject *parent = nullptr);

    // The connection is gone, or the try failed: said unless a loss is said already.
    void lost(const QString &why);
    // What it sent was taken: its return said when its loss was, and the pause after this
    // connection starts over. A peer that only connects has not come back.
    void delivered();
    // Why the peer was never reached, as its last try failed; nothing once it delivered.
    std::optional<QString> neverReached() const;

signals:
    void note(const QString &line);

private:
    QString m_peer;
    QTimer m_next;
    std::chrono::seconds m_pause {0};
    bool m_delivered = false;
    bool m_everDelivered = false;
    QString m_lastLoss;
    bool m_lossSaid = false;
    QElapsedTimer m_lostFor;
};

} // namespace koltar
