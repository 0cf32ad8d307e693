#pragma once

// An RTL-SDR dongle served over the network by Debian's rtl_tcp, at the transmitter site or a
// listener's place: its greeting checked, the dongle set to the station, its IQ read a bounded
// chunk a turn and FM-demodulated to MPX. A server that closes, stalls or drips is connected to
// again with a growing pause; one that floods faster than the demodulator goes has stretches
// dropped, counted and said, never buffered; one that greets as no rtl_tcp does is refused.

#include "rds/signal/fm_demodulator.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QTcpSocket;

namespace koltar {

class Reconnection;

struct RtlTcpSetup {
    QString host;
    quint16 port = 0;
    std::uint32_t frequency = 0;   // the station's, in Hz
    std::optional<int> gainTenths; // of a dB; none: the tuner's own automatic gain
    std::optional<int> ppm;        // the dongle's crystal error
};

// What sets the dongle up, as rtl_tcp reads it: five bytes a command, the id and a big-endian
// parameter; the rate, the tuning a quarter of the rate above the station, the correction, the gain.
QByteArray rtlTcpCommands(const RtlTcpSetup &setup);

class RtlTcpReceiver : public QObject
{
    Q_OBJECT
public:
    using Sink = std::function<void(std::span<const float> mpx)>;

    RtlTcpReceiver(RtlTcpSetup setup, Sink sink, QObject *parent = nullptr);
    ~RtlTcpReceiver() override;

    void start();
    double mpxRate() const { return m_fm.mpxRate(); }
    // IQ samples dropped because the demodulator fell behind the stream.
    qint64 samplesDropped() const { return m_dropped; }
    // Of a server that never sent a second of signal: why.
    std::optional<QString> neverReached() const;

signals:
    void note(const QString &line);
    // The server greeted as no rtl_tcp does: it is not tried again.
    void refused(const QString &why);

private:
    void connectSocket();
    void readGreeting();
    void scheduleRead();
    void readSome();
    void dropWhenBehind();
    void checkProgress();
    void lost(const QString &why);
    QString peer() const;

    RtlTcpSetup m_setup;
    Sink m_sink;
    rds::FmDemodulator m_fm;
    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<Reconnection> m_reconnection;
    bool m_greeted = false;    // on this connection
    bool m_tunerSaid = false;  // once, on the first greeting
    bool m_readScheduled = false;
    QTimer m_deadline;         // to connect and be greeted
    QTimer m_progress;         // what came in the last window
    qint64 m_taken = 0;        // bytes of IQ read or dropped on this connection
    qint64 m_takenAtLastLook = 0;
    QElapsedTimer m_fullSince; // the read buffer full at each turn since
    qint64 m_dropped = 0;
    QElapsedTimer m_dropSaidAt;
    std::vector<std::uint8_t> m_chunk;
    std::vector<float> m_mpx;
};

} // namespace koltar
