#pragma once

// Where the monitor's groups come from, whichever the command line named: rtl_fm's output, a
// dongle served by rtl_tcp or an MPX signal, demodulated and synchronised to blocks, or hex
// lines of groups.

#include "rds/block_sync.h"
#include "rds/signal/mpx_demodulator.h"
#include "tools/koltar_monitor/group_line_input.h"
#include "tools/koltar_monitor/monitor_command_line.h"
#include "tools/koltar_monitor/mpx_input.h"
#include "tools/koltar_monitor/rtl_fm_receiver.h"
#include "tools/koltar_monitor/rtl_tcp_receiver.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace koltar {

class RdsSource : public QObject
{
    Q_OBJECT
public:
    using GroupTaken = std::function<void(const rds::ReceivedGroup &)>;

    explicit RdsSource(GroupTaken group, QObject *parent = nullptr);
    ~RdsSource() override;

    // Starts reading; the reason when the source cannot be read at all.
    std::optional<QString> start(const RdsInput &input);

    // A recording is read to its end: what was on air before the last send may come first.
    bool isRecording() const { return m_recording; }
    // How much signal a recording of MPX held so far, in seconds; none for other sources.
    std::optional<int> secondsOfSignal() const;
    // Whether an MPX source gave any samples at all: a receiver that gave none was none.
    bool gaveSamples() const { return m_samplesRead > 0; }
    // A receiver far away that was never reached, why: nothing was heard to judge.
    std::optional<QString> neverReached() const;

signals:
    void note(const QString &line);
    // The groups of a block cut short by the end have been handed on first.
    void ended(const QString &why, bool failed);
    // The source answered as no receiver does: nothing it sends can be judged.
    void refused(const QString &why);

private:
    std::optional<QString> startMpx(const MpxFileInput &mpx);
    void samples(MpxInput::Samples stretch);
    void end(const QString &why, bool failed);

    GroupTaken m_group;
    rds::BlockSync m_sync;
    std::unique_ptr<rds::MpxDemodulator> m_demodulator;
    std::unique_ptr<MpxInput> m_mpx;
    std::unique_ptr<RtlFmReceiver> m_receiver;
    std::unique_ptr<RtlTcpReceiver> m_served;
    std::unique_ptr<GroupLineInput> m_lines;
    qint64 m_samplesRead = 0;
    bool m_recording = false;
};

} // namespace koltar
