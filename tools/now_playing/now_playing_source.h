#pragma once

// What is playing, read straight from a player, from the now-playing file or
// from standard input: the follower takes one source and turns each value into RT.

#include "tools/now_playing/note_throttle.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

namespace koltar {

struct NowPlaying {
    bool playing = false; // false: stopped, paused, or no player at all
    QString artist;
    QString title;
    QString album;
    QString name; // the stream's or the station's name
    QString text; // the whole line, for sources that have no fields

    bool operator==(const NowPlaying &) const = default;
};

class NowPlayingSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts following the player; false, with the reason in errorString(),
    // when it cannot be followed at all. A player that is not there yet is no
    // reason: the source waits for it.
    virtual bool start() = 0;
    // Whether the values carry artist, title and so on, or only a text.
    virtual bool hasFields() const = 0;

    QString errorString() const { return m_error; }
    std::optional<NowPlaying> latest() const { return m_latest; }

signals:
    // The first value as soon as it is known, then each change once; a file or a line of
    // input gives each reading, the same text again too.
    void changed(const koltar::NowPlaying &now);
    // A line for the log: a player lost and found again, senders turned away.
    void note(const QString &line);
    // No value comes any more, as `why` says: standard input ended or failed. A player
    // never ends: it is waited for.
    void ended(const QString &why);

protected:
    // Every run of white space and control characters (a line break inside a
    // tag) becomes one space; a stopped player's fields are dropped.
    void publish(NowPlaying now);
    // A text read whole, from a file or a line of input: given each time, for the same text
    // again is a moment to try once more, and as it is, for the template to clean.
    void publishReading(const QString &text);
    // The bytes as text, with a note at most once a minute when they were no UTF-8.
    QString decoded(const QByteArray &bytes);
    bool refuse(const QString &error);

private:
    std::optional<NowPlaying> m_latest;
    QString m_error;
    NoteThrottle m_charsetNotes;
};

} // namespace koltar
