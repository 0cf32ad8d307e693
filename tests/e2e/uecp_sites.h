#pragma once

// The chain a station's UECP link drives, each part its real program: virtual encoders, each
// on its pseudo-terminal behind a link of a fixed name, writing a cycle of its groups at every
// change; the gateway (koltar-send uecp) that drives them; and koltar-monitor, which reads back
// what an encoder has on air as a receiver would. Every wait has a deadline.

#include "headless_encoder.h"

#include <QDate>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The clock time of a 4A group.
struct ClockOnAir {
    QDate date;
    int hour = 0;
    int minute = 0;
    int offsetHalfHours = 0; // signed
};

// What the monitor found on air: each field as its check shows it ("D3C3", "10", "on",
// "\"RADIO X \"", "98.5 101.1"), and the clock time of the last 4A group it passed on.
struct OnAir {
    QJsonObject fields;
    std::optional<ClockOnAir> clock;
    QString field(const char *name) const { return fields.value(QLatin1StringView(name)).toString(); }
    QString shown; // the monitor's whole answer, for a failure's message
};

// One virtual encoder; stopped and started again on the same link, as an encoder switched off
// and on.
class SiteEncoder
{
public:
    SiteEncoder(const QString &folder, const QString &name);

    QString link() const { return m_link; }
    bool running() const { return m_encoder != nullptr && !m_encoder->port().isEmpty(); }
    QByteArray errors() const;

    void stop();
    bool start();

    // Waits until the station the encoder holds satisfies `done` (its JSON "state"), taking
    // every line it received meanwhile; false when it did not by the deadline.
    bool waitForState(const std::function<bool(const QJsonObject &)> &done,
                      std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // The command lines it received ("PIC0DE", ...), in order, since it started the first time.
    QStringList received() const { return m_received; }
    QJsonObject state() const { return m_state; }

    // What koltar-monitor reads of the groups the encoder sent so far.
    OnAir onAir() const;

private:
    QString m_folder;
    QString m_link;
    QString m_groups;
    std::unique_ptr<HeadlessEncoder> m_encoder;
    QStringList m_received;
    QJsonObject m_state;
    QByteArray m_errorsOfStopped;
};

// koltar-send with its arguments, its log in a file, the service manager's socket its own.
class Gateway
{
public:
    explicit Gateway(const QString &folder);
    ~Gateway();

    // Starts it and waits for it to say it is ready; false when it did not, or it ended.
    bool start(const QStringList &arguments, std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // SIGTERM, and its exit status; -1 when it crashed or did not end in time.
    int stop();
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    // What it wrote to standard error so far.
    QByteArray log();
    // Waits until its log holds `text`.
    bool waitForLog(const QByteArray &text, std::chrono::milliseconds deadline = std::chrono::seconds(20));

private:
    QString m_folder;
    QProcess m_process;
    QByteArray m_log;
    int m_manager = -1;
};

// A loopback port nobody listens on now.
quint16 freeTcpPort();
quint16 freeUdpPort();
