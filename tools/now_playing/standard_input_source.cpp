#include "tools/now_playing/standard_input_source.h"

namespace koltar {

namespace {

// Far more than the 64 bytes of a radiotext, and still a bound.
constexpr qsizetype lineLimit = 64 * 1024;
// Input that floods (cat /dev/zero) is read with pauses: only its latest line matters, and
// the follower must not hold a core for it.
constexpr InputBounds bounds {.chunk = 64 * 1024, .turn = 64 * 1024, .rest = std::chrono::milliseconds(10)};

} // namespace

// Playout systems end their lines each its own way: a carriage return alone is common.
StandardInputSource::StandardInputSource(int descriptor, QObject *parent)
    : NowPlayingSource(parent), m_descriptor(descriptor),
      m_lines({LineEnd::CarriageReturn | LineEnd::LineFeed | LineEnd::CarriageReturnLineFeed, Overlong::Cut,
               lineLimit})
{
}

StandardInputSource::~StandardInputSource() = default;

bool StandardInputSource::start()
{
    m_input = NonBlockingInput::borrowing(m_descriptor, bounds);
    connect(m_input.get(), &NonBlockingInput::received, this, &StandardInputSource::take);
    connect(m_input.get(), &NonBlockingInput::ended, this, &StandardInputSource::inputEnded);
    return true;
}

void StandardInputSource::take(QByteArrayView bytes)
{
    for (const SplitLine &line : m_lines.feed(bytes)) {
        if (line.overlong)
            noteCut();
        m_cutNoted = false;
        publishReading(decoded(line.bytes));
    }
    // Said while the line still comes: it may never end.
    if (m_lines.pastBound())
        noteCut();
}

void StandardInputSource::noteCut()
{
    if (std::exchange(m_cutNoted, true))
        return;
    emit note(QStringLiteral("a line of standard input is longer than %1 KiB: the rest of it was ignored")
                  .arg(lineLimit / 1024));
}

void StandardInputSource::inputEnded(int error, const QString &words)
{
    m_input.reset();
    if (const auto line = m_lines.unfinished()) {
        if (line->overlong)
            noteCut();
        publishReading(decoded(line->bytes));
    }
    emit ended(error != 0 ? QStringLiteral("standard input failed (%1)").arg(words)
                          : QStringLiteral("standard input ended"));
}

} // namespace koltar
