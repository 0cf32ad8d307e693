#pragma once

// The encoder's brain: takes the bytes of the serial line, cuts them into
// command lines, carries out each command on the station state and logs
// every line with its outcome. A line that is not a valid command changes
// nothing, and is logged once a kind a second (see LogThrottle).

#include "encoder/core/line_framer.h"
#include "encoder/core/log_entry.h"
#include "encoder/core/log_throttle.h"
#include "encoder/core/station_state.h"
#include "platform/timer_steady_clock.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

namespace koltar::encoder {

class VirtualEncoder : public QObject
{
    Q_OBJECT

public:
    // Bytes read with the wrong line settings are logged as one burst until
    // the line has been quiet this long, or good bytes come.
    static constexpr int burstQuietMs = 500;

    // `clock` times the log's summaries: the steady clock but for tests.
    explicit VirtualEncoder(const QString &eepromPath,
                            std::unique_ptr<SteadyClock> clock = std::make_unique<TimerSteadyClock>(),
                            QObject *parent = nullptr);

    // Recalls the EEPROM as the hardware does when switched on.
    void powerOn();

    const StationState &state() const { return m_state; }

public slots:
    // `lineError` is set when the bytes came with line settings that the
    // encoder cannot read (not 9600 8N1): they are dropped, and logged as one
    // entry per burst showing its first maxLineBytes bytes and counting all.
    void receive(const QByteArray &bytes, const QString &lineError = QString());

signals:
    void logged(const koltar::encoder::LogEntry &entry);

private:
    void handle(const FramedLine &line);
    void logRefused(const QString &kind, const QByteArray &bytes, const QString &reason);
    void logHeldBack(const QString &kind, qint64 count);
    void collectBurst(const QByteArray &bytes, const QString &lineError);
    void endBurst();
    LogEntry newEntry(LogEntry::Kind kind, const QByteArray &bytes) const;
    void store(LogEntry &entry);
    void recall(LogEntry &entry);

    QString m_eepromPath;
    StationState m_state;
    LineFramer m_framer;
    std::optional<LogEntry> m_burst; // bytes shown and the reason
    qint64 m_burstBytes = 0;
    QTimer m_burstEnd;
    LogThrottle m_throttle;
};

} // namespace koltar::encoder
