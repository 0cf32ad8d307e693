#include "tools/koltar_monitor/rtl_fm_receiver.h"

#include "rds/signal/mpx_format.h"

#include <QStandardPaths>

namespace koltar {

namespace {

// rtl_fm says a few lines on starting and one on failing: the last of them is enough.
constexpr qsizetype keptOfWhatItSays = 2048;

} // namespace

QStringList rtlFmArguments(const RtlFmSetup &setup)
{
    QStringList arguments {QStringLiteral("-M"), QStringLiteral("fm"), QStringLiteral("-l"), QStringLiteral("0"),
                           QStringLiteral("-A"), QStringLiteral("std"), QStringLiteral("-s"), QStringLiteral("171k"),
                           QStringLiteral("-F"), QStringLiteral("9"), QStringLiteral("-f"), setup.frequency};
    if (!setup.device.isEmpty())
        arguments << QStringLiteral("-d") << setup.device;
    if (!setup.gain.isEmpty())
        arguments << QStringLiteral("-g") << setup.gain;
    if (!setup.ppm.isEmpty())
        arguments << QStringLiteral("-p") << setup.ppm;
    return arguments;
}

RtlFmReceiver::RtlFmReceiver(RtlFmSetup setup, MpxInput::Sink sink, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)),
      m_input(std::make_unique<RawDeviceInput>(m_process, rds::DefaultMpxRate, std::move(sink)))
{
    m_process.setReadChannel(QProcess::StandardOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] {
        m_said += m_process.readAllStandardError();
        if (m_said.size() > keptOfWhatItSays)
            m_said = m_said.right(keptOfWhatItSays);
    });
    connect(&m_process, &QProcess::finished, this, &RtlFmReceiver::ended);
}

RtlFmReceiver::~RtlFmReceiver()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(500);
    }
}

bool RtlFmReceiver::start()
{
    const QString program = m_setup.program.contains(QLatin1Char('/'))
                                ? m_setup.program
                                : QStandardPaths::findExecutable(m_setup.program);
    if (program.isEmpty()) {
        m_error = QStringLiteral("%1 is not installed: it comes with Debian's package rtl-sdr").arg(m_setup.program);
        return false;
    }
    m_process.start(program, rtlFmArguments(m_setup));
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    return true;
}

void RtlFmReceiver::ended()
{
    const QList<QByteArray> lines = m_said.trimmed().split('\n');
    const QString last = QString::fromLocal8Bit(lines.constLast()).trimmed();
    const QString how = m_process.exitStatus() == QProcess::CrashExit
                            ? QStringLiteral("rtl_fm ended by a signal")
                            : QStringLiteral("rtl_fm ended with status %1").arg(m_process.exitCode());
    m_input->finish(last.isEmpty() ? how : how + QStringLiteral(": ") + last, true);
}

} // namespace koltar
