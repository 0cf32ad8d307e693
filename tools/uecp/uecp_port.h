#pragma once

// One encoder the gateway drives: the latest value of each field the station set, sent in
// turn through the port's send runner one cycle at a time, so that a flood of frames builds no
// queue and the last value always arrives. A port that is down is tried again every little
// while and gets the latest values once it is back; the radiotext buffer's texts are turned on
// its clock; the clock time goes at each minute while the station has it on.

#include "link/send_runner.h"
#include "platform/outage_note.h"
#include "platform/steady_clock.h"
#include "tools/uecp/radiotext_rotation.h"
#include "uecp/uecp_address.h"
#include "uecp/uecp_commands.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace koltar {

class FollowerLock;

struct UecpPortSetup {
    QString device;
    std::optional<UecpAddress> address = {}; // none: every address
    std::chrono::milliseconds waitWhileHeld{2000};
    std::chrono::milliseconds retryEvery{10000};
    bool standardTime = false; // the clock in UTC with the station's offset
    bool dryRun = false;       // prints each command instead of sending it
    bool verbose = false;      // the log shows the bytes as well
    bool portInLog = false;    // each log line names the port, when there are several
    FollowerLock *lock = nullptr;
    std::function<void(const QByteArray &line)> log = {};
    std::function<void(const QString &line)> note = {};
    std::unique_ptr<SteadyClock> clock = {};
    TransportFactory transportFor = portTransportFor;
    QString recordFolder = sentRecordFolder();
};

class UecpPort : public QObject
{
    Q_OBJECT
public:
    // Counts the values set on a field: a value has left once its field's count that went
    // through reaches the one it was given.
    using Generation = quint64;

    explicit UecpPort(UecpPortSetup setup, QObject *parent = nullptr);
    ~UecpPort() override;

    const QString &device() const { return m_setup.device; }
    bool answersTo(UecpAddress frame) const { return !m_setup.address || reaches(frame, *m_setup.address); }
    std::optional<UecpAddress> address() const { return m_setup.address; }

    // The field's latest value: sent at the next cycle, in place of any value still waiting.
    Generation set(const FieldCommand &command);
    // A radiotext that replaces the buffer, or one added to its rotation.
    Generation setRadiotext(const FieldCommand &command, bool append, int transmissions, qsizetype bytes);
    bool hasLeft(EncoderField field, Generation generation) const;
    // The last cycle failed and none has gone through since.
    bool isDown() const { return m_down; }

    // The clock-time element: on or off; the clock element: the station's time, kept as an
    // offset from this machine's clock.
    void setClockTimeOn(bool on) { m_clockOn = on; }
    bool clockTimeOn() const { return m_clockOn; }
    const QString &recordFolder() const { return m_setup.recordFolder; }
    void setStationClock(const QDateTime &stationNow, const QDateTime &machineNow);
    // The station's clock when this machine's says `machineNow`: this machine's own time until
    // the station gave its clock.
    QDateTime stationClock(const QDateTime &machineNow) const;
    // A new minute has begun on this machine's clock.
    void minuteBegan(const QDateTime &machineNow);

    // Ends after the cycle in progress; nothing more is sent.
    void stop();
    bool isIdle() const { return m_runner.isIdle(); }

signals:
    // A cycle has ended (in a dry run: the commands were printed); `sent` when every byte
    // reached the line.
    void cycleEnded(bool sent);
    // Every cycle asked for has been reported.
    void idle();

private:
    struct Field {
        FieldCommand command;
        Generation set = 0;  // the latest value's
        Generation sent = 0; // the latest that went through
        quint64 setOrder = 0; // when it was last set, among all fields
        bool quiet = false;   // a text of the buffer's turns that was on air before: not logged again
    };

    void sendPending();
    void reportCycle(SendRunner::CycleId id, const SendCycleResult &result);
    void cycleFailed(const QString &why, const std::map<EncoderField, Generation> &carried);
    void wake();
    void askToBeWoken();
    void logCommand(const FieldCommand &command, const char *result) const;

    UecpPortSetup m_setup;
    SendRunner m_runner;
    std::map<EncoderField, Field> m_fields;
    quint64 m_setOrder = 0;
    // What the cycle on its way carries: each field's generation.
    std::optional<std::map<EncoderField, Generation>> m_onItsWay;
    std::optional<SendRunner::CycleId> m_cycle;
    bool m_down = false;
    bool m_stopped = false;
    OutageNote m_outage;
    RadiotextRotation m_rotation;
    std::optional<SteadyClock::Time> m_retryAt;
    std::optional<SteadyClock::Time> m_rotateAt;
    bool m_clockOn = false;
    qint64 m_clockOffset = 0; // ms, the station's clock ahead of this machine's
    std::optional<int> m_stationUtcOffset; // seconds; none until the station gave its clock
};

} // namespace koltar
