#include "tools/now_playing/now_playing_file_source.h"

#include "platform/printable_bytes.h"
#include "platform/small_file.h"
#include "tools/now_playing/file_watch.h"

namespace koltar {

namespace {

// Far more than the 64 bytes of a radiotext, and still a bound: a huge file or a link to
// /dev/zero is read no further.
constexpr qsizetype readLimit = 64 * 1024;

} // namespace

NowPlayingFileSource::NowPlayingFileSource(const QString &path, FileSettling settling, QObject *parent)
    : NowPlayingSource(parent), m_path(path)
{
    for (QTimer *timer : {&m_settling, &m_settlingAtMost}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &NowPlayingFileSource::readSettled);
    }
    m_settling.setInterval(settling.quiet);
    m_settlingAtMost.setInterval(settling.atMost);
}

NowPlayingFileSource::~NowPlayingFileSource() = default;

bool NowPlayingFileSource::start()
{
    m_watch = std::make_unique<FileWatch>(m_path);
    connect(m_watch.get(), &FileWatch::touched, this, &NowPlayingFileSource::touched);
    connect(m_watch.get(), &FileWatch::noted, this, &NowPlayingFileSource::note);
    if (!m_watch->start())
        return refuse(m_watch->error());
    readSettled();
    return true;
}

void NowPlayingFileSource::touched()
{
    // Each change starts the quiet period again, but only the first of a burst starts the
    // longest wait.
    if (!m_settlingAtMost.isActive())
        m_settlingAtMost.start();
    m_settling.start();
}

void NowPlayingFileSource::readSettled()
{
    m_settling.stop();
    m_settlingAtMost.stop();
    const SmallFile file = readSmallFile(m_path, readLimit);
    switch (file.state) {
    case SmallFile::State::NotRegular:
        noteProblem(QStringLiteral("%1 is %2: read as missing").arg(quotedName(m_path), notRegularFile(file)));
        break;
    case SmallFile::State::Unreadable:
        noteProblem(QStringLiteral("cannot read %1: %2").arg(quotedName(m_path), file.problem));
        break;
    case SmallFile::State::Read:
    case SmallFile::State::Missing:
        noteProblem(file.cut ? QStringLiteral("%1 holds more than %2 KiB: the rest was ignored")
                                   .arg(quotedName(m_path))
                                   .arg(readLimit / 1024)
                             : QString());
        break;
    }
    // A missing or unreadable file counts as empty: the idle text, or nothing.
    publishReading(decoded(file.bytes));
}

void NowPlayingFileSource::noteProblem(const QString &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    if (!problem.isEmpty())
        emit note(problem);
}

} // namespace koltar
