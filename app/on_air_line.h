#pragma once

// A compact "On air" line under the window's design: what receivers get for PI, PS and RT,
// as a monitor (koltar-monitor) last saw it, in green when it matches what was sent and in
// red with the difference when not. The panel runs no decoder: it reads the monitor's file,
// and shows nothing while no monitor keeps that file fresh.

#include "link/on_air_file.h"

#include <QDateTime>
#include <QLabel>
#include <QTimer>
#include <functional>

namespace koltar {

class OnAirLine : public QLabel
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit OnAirLine(QWidget *parent = nullptr, Clock clock = [] { return QDateTime::currentDateTime(); });

    // The port whose monitor to show. Its file's name is found on a thread of its own, as
    // a remote port's host is looked up; it is read every two seconds from then on.
    void followPort(const QString &port);
    // Shows what the file at `path` holds now.
    void showFile(const QString &path);

signals:
    void fileFound(const QString &path);

private:
    void show(const std::optional<OnAirState> &state);

    Clock m_clock;
    QString m_port;
    QString m_path;
    QTimer m_poll;
};

// The line's text and whether it is all as sent: nothing while the state is missing or stale.
struct OnAirSummary {
    QString text;
    bool asSent = false;
};
std::optional<OnAirSummary> summariseOnAir(const std::optional<OnAirState> &state, const QDateTime &now);

} // namespace koltar
