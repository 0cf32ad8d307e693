#include "tools/koltar_monitor/rtl_fm_receiver.h"

#include "platform/system_message.h"
#include "rds/signal/mpx_format.h"

#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace koltar {

namespace {

// rtl_fm says a few lines on starting and one on failing: the last of them are enough.
constexpr qsizetype keptOfWhatItSays = 2048;
constexpr qsizetype longestWords = 300;
// rtl_fm closes its output as it ends: it has ended in a moment.
constexpr int endWaitMs = 2000;

// What rtl_fm said, as one line: its lines joined, the end kept when it said much.
QString wordsOf(const QByteArray &said)
{
    QStringList lines;
    for (const QByteArray &line : said.split('\n')) {
        const QString text = QString::fromLocal8Bit(line).simplified();
        if (!text.isEmpty())
            lines << text;
    }
    const QString words = lines.join(QStringLiteral("; "));
    return words.size() > longestWords ? QStringLiteral("...") + words.right(longestWords) : words;
}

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
    : QObject(parent), m_setup(std::move(setup)), m_sink(std::move(sink))
{
    connect(&m_process, &QProcess::readyReadStandardError, this, &RtlFmReceiver::keepWhatItSaid);
    // Its output may end a moment before rtl_fm does: its end is waited for in the event loop.
    m_endWait.setSingleShot(true);
    connect(&m_endWait, &QTimer::timeout, this, [this] { emit ended(QStringLiteral("rtl_fm closed its output"), true); });
    connect(&m_process, &QProcess::finished, this, [this] {
        if (m_endWait.isActive()) {
            m_endWait.stop();
            reportEnd();
        }
    });
}

void RtlFmReceiver::keepWhatItSaid()
{
    m_said += m_process.readAllStandardError();
    if (m_said.size() > keptOfWhatItSays)
        m_said = m_said.right(keptOfWhatItSays);
}

RtlFmReceiver::~RtlFmReceiver()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(500);
    }
}

// Its output goes through a pipe of our own rather than QProcess's, which would buffer all
// of it while the demodulator falls behind: a full pipe holds rtl_fm back instead.
bool RtlFmReceiver::start()
{
    const QString program = m_setup.program.contains(QLatin1Char('/'))
                                ? m_setup.program
                                : QStandardPaths::findExecutable(m_setup.program);
    if (program.isEmpty()) {
        m_error = QStringLiteral("%1 is not installed: it comes with Debian's package rtl-sdr").arg(m_setup.program);
        return false;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, systemMessage(errno));
        return false;
    }
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    const int output = writeEnd.get();
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setChildProcessModifier([output] { ::dup2(output, STDOUT_FILENO); });
    m_process.start(program, rtlFmArguments(m_setup));
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return false;
    }
    writeEnd.reset();
    m_input = std::make_unique<RawStreamInput>(std::move(readEnd), QStringLiteral("rtl_fm's output"),
                                               rds::DefaultMpxRate, m_sink);
    connect(m_input.get(), &MpxInput::ended, this, &RtlFmReceiver::outputEnded);
    return true;
}

void RtlFmReceiver::outputEnded()
{
    if (m_process.state() != QProcess::NotRunning)
        m_endWait.start(endWaitMs);
    else
        reportEnd();
}

void RtlFmReceiver::reportEnd()
{
    keepWhatItSaid();
    const QString words = wordsOf(m_said);
    const QString how = m_process.exitStatus() == QProcess::CrashExit
                            ? QStringLiteral("rtl_fm ended by a signal")
                            : QStringLiteral("rtl_fm ended with status %1").arg(m_process.exitCode());
    emit ended(words.isEmpty() ? how : how + QStringLiteral(": ") + words, true);
}

} // namespace koltar
#include "moc_rtl_fm_receiver.cpp"
