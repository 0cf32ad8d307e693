#pragma once

// A compact "On air" line under the window's design: what receivers get for PI, PS and RT,
// as a monitor (koltar-monitor) last saw it, in green when it matches what was sent and in
// red with the difference first when not. The panel runs no decoder: it reads the monitor's
// file; a file no monitor keeps fresh is told in grey, and no file at all shows nothing.

#include "link/on_air_file.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QTimer>
#include <functional>

namespace koltar {

// One field as the line shows it; values as receivers show them, "(empty)" for blanks.
struct OnAirPart {
    QString field;
    QString onAir;
    QString sent; // shown only when the field differs
    bool differs = false;
    bool operator==(const OnAirPart &) const = default;
};

// The line's whole text, whether it is all as sent, and the fields it names, those that
// differ first; nothing while there is no state. A stale state is a monitor that stopped.
struct OnAirSummary {
    QString text;
    bool asSent = false;
    bool monitorStopped = false;
    QList<OnAirPart> parts;
};
std::optional<OnAirSummary> summariseOnAir(const std::optional<OnAirState> &state, const QDateTime &now);

// The line's text within `width`: whole when it fits, else the differing fields alone (all
// fields when none differs) with each value cut in its middle, so that both ends of what is
// on air and of what was sent stay in sight.
QString fitOnAirText(const OnAirSummary &summary, const QFontMetrics &metrics, int width);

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

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void show(const std::optional<OnAirState> &state);
    void fitText();

    Clock m_clock;
    QString m_port;
    QString m_path;
    QTimer m_poll;
    OnAirSummary m_summary;
};

} // namespace koltar
