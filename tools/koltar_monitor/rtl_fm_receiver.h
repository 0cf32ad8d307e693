#pragma once

// An RTL-SDR dongle through Debian's rtl_fm: the station's FM signal demodulated to its MPX at
// 171 kHz, raw, read as it comes. Nothing of the dongle is touched here: rtl_fm does it all.

#include "tools/koltar_monitor/mpx_input.h"

#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace koltar {

struct RtlFmSetup {
    QString frequency;  // as rtl_fm reads it: "98.5M", "98500000"
    QString device;     // -d: an index or a serial number; empty: the first
    QString gain;       // -g: tenths of dB as rtl_fm reads them; empty: automatic
    QString ppm;        // -p: the dongle's crystal error
    QString program = QStringLiteral("rtl_fm"); // looked up on PATH
};

// rtl_fm's arguments: FM, no squelch, 171 kHz out (the MPX up to past 57 kHz), the
// standard resampler and the longer low-pass of its downsampler; its output is standard output.
QStringList rtlFmArguments(const RtlFmSetup &setup);

class RtlFmReceiver : public QObject
{
    Q_OBJECT
public:
    RtlFmReceiver(RtlFmSetup setup, MpxInput::Sink sink, QObject *parent = nullptr);
    ~RtlFmReceiver() override;

    // False, with error() set, when rtl_fm cannot be started (not installed: its package named).
    bool start();
    QString error() const { return m_error; }

signals:
    // rtl_fm's output ended: how rtl_fm ended and what it said last, as one line.
    void ended(const QString &why, bool failed);

private:
    void keepWhatItSaid();
    void outputEnded();
    void reportEnd();

    RtlFmSetup m_setup;
    MpxInput::Sink m_sink;
    QProcess m_process;
    QTimer m_endWait;
    std::unique_ptr<RawStreamInput> m_input;
    QByteArray m_said; // the end of what rtl_fm said, for when it ends
    QString m_error;
};

} // namespace koltar
