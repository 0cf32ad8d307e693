#pragma once

// Where follow's RT comes from: the now-playing file, standard input or a player. Each value
// is read, rendered and converted once, whatever the number of ports it goes to.

#include "commands/text_bytes.h"
#include "platform/line_splitter.h"
#include "platform/non_blocking_input.h"
#include "tools/follow/radiotext_pacer.h"
#include "tools/follow/follow_options.h"
#include "tools/follow/radiotext_template.h"
#include "tools/now_playing/note_throttle.h"
#include "tools/now_playing/now_playing_source.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

namespace koltar {

class FileWatch;

struct FeedSetup {
    FollowOptions follow;
    TextBytes textBytes = TextBytes::RdsCharset;
    // Long enough for a playout system to finish writing its file,
    std::chrono::milliseconds settlingTime{300};
    // and a writer that never pauses holds the text back no longer than this.
    std::chrono::milliseconds settlingAtMost{2000};
    int standardInput = 0;
    // The player follow.mpd, .mpris, .icecast or .listen names, not started yet.
    std::shared_ptr<NowPlayingSource> nowPlaying = {};
};

class RadiotextFeed : public QObject
{
    Q_OBJECT
public:
    explicit RadiotextFeed(FeedSetup setup, QObject *parent = nullptr);
    ~RadiotextFeed() override;

    // Offers what there is now and starts watching; false (with the reason noted) when the
    // source cannot be watched at all.
    bool start();
    void stop();

    // Standard input has ended: no text comes any more.
    bool hasEnded() const { return m_ended; }

signals:
    // The RT decided on; none when nothing plays and there is no idle text.
    void offered(const std::optional<koltar::PacedRadiotext> &text);
    void note(const QString &line);
    void ended();

private:
    void fileTouched();
    void readFileSettled();
    void noteFileProblem(const QString &problem);
    void takeInput(QByteArrayView bytes);
    void noteInputCut();
    void inputEnded(int error, const QString &words);
    void offerText(const QString &nowPlaying);
    void offerNowPlaying(const NowPlaying &now);
    // The bytes of the file or of a line as text, with a note when they were no UTF-8.
    QString decoded(const QByteArray &bytes);

    FeedSetup m_setup;
    RadiotextTemplate m_template;
    std::unique_ptr<FileWatch> m_fileWatch;
    QTimer m_settling;
    QTimer m_settlingAtMost;
    QString m_fileProblem; // the one noted last, until the file reads well again
    NoteThrottle m_textNotes; // what is said of a text may come with every one
    std::unique_ptr<NonBlockingInput> m_input;
    LineSplitter m_inputLines;
    bool m_inputCutNoted = false; // of the line begun
    bool m_ended = false;
    QByteArray m_lastCommand; // of the text offered last
};

} // namespace koltar
