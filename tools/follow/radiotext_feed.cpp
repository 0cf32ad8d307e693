#include "tools/follow/radiotext_feed.h"

#include "commands/command_texts.h"
#include "commands/rds_charset.h"

namespace koltar {

RadiotextFeed::RadiotextFeed(FeedSetup setup, std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_clock(std::move(clock))
{
}

RadiotextFeed::~RadiotextFeed() = default;

bool RadiotextFeed::start()
{
    const FollowOptions &follow = m_setup.follow;
    NowPlayingSource *source = m_setup.source.get();
    m_template = (follow.format ? *follow.format : RadiotextTemplate::standard(source && source->hasFields()))
                     .surroundedBy(follow.prefix, follow.suffix);
    if (!source)
        return true;
    connect(source, &NowPlayingSource::changed, this, &RadiotextFeed::offerNowPlaying);
    connect(source, &NowPlayingSource::note, this, &RadiotextFeed::note);
    connect(source, &NowPlayingSource::ended, this, &RadiotextFeed::sourceEnded);
    if (!source->start()) {
        emit note(source->errorString());
        return false;
    }
    return true;
}

void RadiotextFeed::stop()
{
    // A copy of the setup may keep the source: it says nothing here any more.
    if (m_setup.source)
        m_setup.source->disconnect(this);
    m_setup.source.reset();
}

void RadiotextFeed::sourceEnded(const QString &why)
{
    emit note(m_setup.follow.clock ? why + QStringLiteral(": RT is no longer followed; the clock goes on") : why);
    m_ended = true;
    emit ended();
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
                                                   m_clock()))
                emit note(*line);
        }
    }
    emit offered(radiotext);
}

} // namespace koltar
