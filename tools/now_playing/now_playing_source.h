#pragma once

// What a player is playing, read straight from it: the follower takes one
// source and turns each change into RT.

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
    // The first value as soon as it is known, then each change once.
    void changed(const koltar::NowPlaying &now);
    // A line for the log: a player lost and found again, senders turned away.
    void note(const QString &line);

protected:
    // Every run of white space and control characters (a line break inside a
    // tag) becomes one space; a stopped player's fields are dropped.
    void publish(NowPlaying now);
    bool refuse(const QString &error);

private:
    std::optional<NowPlaying> m_latest;
    QString m_error;
};

} // namespace koltar
