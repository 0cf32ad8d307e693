#pragma once

// follow's RT, made from the values of its one source: rendered in the operator's template
// and converted once, whatever the number of ports it goes to.

#include "commands/text_bytes.h"
#include "tools/follow/follow_options.h"
#include "tools/follow/radiotext_pacer.h"
#include "tools/follow/radiotext_template.h"
#include "tools/now_playing/note_throttle.h"
#include "tools/now_playing/now_playing_source.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

namespace koltar {

struct FeedSetup {
    FollowOptions follow = {};
    TextBytes textBytes = TextBytes::RdsCharset;
    // What follow.source names, not started yet (nowPlayingSourceFor); none for --clock alone.
    std::shared_ptr<NowPlayingSource> source = {};
};

class RadiotextFeed : public QObject
{
    Q_OBJECT
public:
    // `clock` stamps the notes said of texts, which are said once a minute at most.
    RadiotextFeed(FeedSetup setup, std::function<QDateTime()> clock, QObject *parent = nullptr);
    ~RadiotextFeed() override;

    // Starts the source, which offers what there is now; false (with the reason noted) when
    // the source cannot be followed at all.
    bool start();
    void stop();

    // The source has ended (standard input): no text comes any more.
    bool hasEnded() const { return m_ended; }
    const FollowOptions &follow() const { return m_setup.follow; }

signals:
    // The RT decided on; none when nothing plays and there is no idle text.
    void offered(const std::optional<koltar::PacedRadiotext> &text);
    void note(const QString &line);
    void ended();

private:
    void offerNowPlaying(const NowPlaying &now);
    void sourceEnded(const QString &why);

    FeedSetup m_setup;
    std::function<QDateTime()> m_clock;
    RadiotextTemplate m_template;
    NoteThrottle m_textNotes; // what is said of a text may come with every one
    bool m_ended = false;
    QByteArray m_lastCommand; // of the text offered last
};

} // namespace koltar
