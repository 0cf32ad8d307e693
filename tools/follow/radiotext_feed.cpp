#include "tools/follow/radiotext_feed.h"

#include "commands/command_texts.h"
#include "commands/rds_charset.h"
#include "platform/small_file.h"
#include "tools/follow/file_watch.h"
#include "platform/printable_bytes.h"


namespace koltar {

namespace {

// Far more than the 64 bytes of a radiotext, and still a bound, for a line of standard input
// and for the now-playing file (a huge file or a link to /dev/zero is read no further).
constexpr qsizetype inputLineLimit = 64 * 1024;
constexpr qsizetype nowPlayingReadLimit = 64 * 1024;
// Standard input that floods (cat /dev/zero) is read with pauses: only its latest line
// matters, and the follower must not hold a core for it.
constexpr InputBounds inputBounds {.chunk = 64 * 1024, .turn = 64 * 1024, .rest = std::chrono::milliseconds(10)};

} // namespace

// Playout systems end their lines each its own way: a carriage return alone is common.
RadiotextFeed::RadiotextFeed(FeedSetup setup, QObject *parent)
    : QObject(parent),
      m_setup(std::move(setup)),
      m_inputLines({LineEnd::CarriageReturn | LineEnd::LineFeed | LineEnd::CarriageReturnLineFeed, Overlong::Cut,
                    inputLineLimit})
{
    for (QTimer *timer : {&m_settling, &m_settlingAtMost}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    m_settling.setInterval(m_setup.settlingTime);
    m_settlingAtMost.setInterval(m_setup.settlingAtMost);
    connect(&m_settling, &QTimer::timeout, this, &RadiotextFeed::readFileSettled);
    connect(&m_settlingAtMost, &QTimer::timeout, this, &RadiotextFeed::readFileSettled);
}

RadiotextFeed::~RadiotextFeed() = default;

bool RadiotextFeed::start()
{
    const FollowOptions &follow = m_setup.follow;
    m_template = (follow.format ? *follow.format
                                : RadiotextTemplate::standard(m_setup.nowPlaying && m_setup.nowPlaying->hasFields()))
                     .surroundedBy(follow.prefix, follow.suffix);
    if (NowPlayingSource *player = m_setup.nowPlaying.get()) {
        connect(player, &NowPlayingSource::changed, this, &RadiotextFeed::offerNowPlaying);
        connect(player, &NowPlayingSource::note, this, &RadiotextFeed::note);
        if (!player->start()) {
            emit note(player->errorString());
            return false;
        }
    }
    if (std::holds_alternative<StandardInput>(follow.source)) {
        m_input = NonBlockingInput::borrowing(m_setup.standardInput, inputBounds);
        connect(m_input.get(), &NonBlockingInput::received, this, &RadiotextFeed::takeInput);
        connect(m_input.get(), &NonBlockingInput::ended, this, &RadiotextFeed::inputEnded);
    } else if (const auto *file = std::get_if<NowPlayingFile>(&follow.source)) {
        m_fileWatch = std::make_unique<FileWatch>(file->path);
        connect(m_fileWatch.get(), &FileWatch::touched, this, &RadiotextFeed::fileTouched);
        connect(m_fileWatch.get(), &FileWatch::noted, this, &RadiotextFeed::note);
        if (!m_fileWatch->start()) {
            emit note(m_fileWatch->error());
            return false;
        }
        readFileSettled();
    }
    return true;
}

void RadiotextFeed::stop()
{
    for (QTimer *timer : {&m_settling, &m_settlingAtMost})
        timer->stop();
    m_input.reset();
    m_fileWatch.reset();
    m_setup.nowPlaying.reset();
}

void RadiotextFeed::fileTouched()
{
    // Each change starts the quiet period again, but only the first of a burst starts the
    // longest wait.
    if (!m_settlingAtMost.isActive())
        m_settlingAtMost.start();
    m_settling.start();
}

void RadiotextFeed::readFileSettled()
{
    m_settling.stop();
    m_settlingAtMost.stop();
    const QString &path = std::get<NowPlayingFile>(m_setup.follow.source).path;
    const SmallFile file = readSmallFile(path, nowPlayingReadLimit);
    switch (file.state) {
    case SmallFile::State::NotRegular:
        noteFileProblem(QStringLiteral("%1 is %2: read as missing").arg(quotedName(path), notRegularFile(file)));
        break;
    case SmallFile::State::Unreadable:
        noteFileProblem(QStringLiteral("cannot read %1: %2").arg(quotedName(path), file.problem));
        break;
    case SmallFile::State::Read:
    case SmallFile::State::Missing:
        noteFileProblem(file.cut ? QStringLiteral("%1 holds more than %2 KiB: the rest was ignored")
                                       .arg(quotedName(path))
                                       .arg(nowPlayingReadLimit / 1024)
                                 : QString());
        break;
    }
    // A missing or unreadable file counts as empty: the idle text, or nothing.
    offerText(decoded(file.bytes));
}

// Each problem of the file is noted once, until the file reads well again.
void RadiotextFeed::noteFileProblem(const QString &problem)
{
    if (problem == m_fileProblem)
        return;
    m_fileProblem = problem;
    if (!problem.isEmpty())
        emit note(problem);
}

void RadiotextFeed::takeInput(QByteArrayView bytes)
{
    for (const SplitLine &line : m_inputLines.feed(bytes)) {
        if (line.overlong)
            noteInputCut();
        m_inputCutNoted = false;
        offerText(decoded(line.bytes));
    }
    // Said while the line still comes: it may never end.
    if (m_inputLines.pastBound())
        noteInputCut();
}

void RadiotextFeed::noteInputCut()
{
    if (std::exchange(m_inputCutNoted, true))
        return;
    emit note(QStringLiteral("a line of standard input is longer than %1 KiB: the rest of it was ignored")
                  .arg(inputLineLimit / 1024));
}

void RadiotextFeed::inputEnded(int error, const QString &words)
{
    m_input.reset();
    if (const auto line = m_inputLines.unfinished()) {
        if (line->overlong)
            noteInputCut();
        offerText(decoded(line->bytes));
    }
    const QString ended = error != 0 ? QStringLiteral("standard input failed (%1)").arg(words)
                                     : QStringLiteral("standard input ended");
    emit note(m_setup.follow.clock ? ended + QStringLiteral(": RT is no longer followed; the clock goes on")
                                   : ended);
    m_ended = true;
    emit this->ended();
}

void RadiotextFeed::offerText(const QString &nowPlaying)
{
    NowPlaying now;
    now.playing = true;
    now.text = nowPlaying;
    offerNowPlaying(now);
}

void RadiotextFeed::offerNowPlaying(const NowPlaying &now)
{
    const EncodedText text = m_template.render(now, m_setup.follow.idle, m_setup.textBytes);
    if (text.bytes.isEmpty()) {
        m_lastCommand.clear();
        emit offered(std::nullopt);
        return;
    }
    const PacedRadiotext radiotext {rtCommand(text.bytes), receiverText(text.bytes)};
    // Said of a new text, not of the same one offered again.
    if (radiotext.command != std::exchange(m_lastCommand, radiotext.command)) {
        for (const RdsReplacement &replacement : text.replacements) {
            if (const auto line = m_textNotes.pass(QStringLiteral("replacement"), replacementLine(replacement),
                                                   m_setup.clock()))
                emit note(*line);
        }
    }
    emit offered(radiotext);
}

QString RadiotextFeed::decoded(const QByteArray &bytes)
{
    const NowPlayingText text = decodeNowPlaying(bytes);
    if (text.note) {
        if (const auto line = m_textNotes.pass(QStringLiteral("charset"), *text.note, m_setup.clock()))
            emit note(*line);
    }
    return text.text;
}

} // namespace koltar
#include "moc_radiotext_feed.cpp"
