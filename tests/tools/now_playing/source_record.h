#pragma once

// What a now-playing source said, with when, for tests to wait on and check.

#include "tools/now_playing/now_playing_source.h"

#include <QStringList>
#include <QTest>
#include <chrono>
#include <ostream>
#include <vector>

namespace koltar {

inline void PrintTo(const NowPlaying &now, std::ostream *os)
{
    if (!now.playing) {
        *os << "{stopped}";
        return;
    }
    *os << "{artist \"" << now.artist.toStdString() << "\", title \"" << now.title.toStdString() << "\", album \""
        << now.album.toStdString() << "\", name \"" << now.name.toStdString() << "\", text \""
        << now.text.toStdString() << "\"}";
}

} // namespace koltar

inline koltar::NowPlaying playing(const QString &artist, const QString &title, const QString &album = {},
                                  const QString &name = {})
{
    koltar::NowPlaying now;
    now.playing = true;
    now.artist = artist;
    now.title = title;
    now.album = album;
    now.name = name;
    return now;
}

inline koltar::NowPlaying playingText(const QString &text)
{
    koltar::NowPlaying now;
    now.playing = true;
    now.text = text;
    return now;
}

inline const koltar::NowPlaying stopped {};

class SourceRecord
{
public:
    using Clock = std::chrono::steady_clock;

    explicit SourceRecord(koltar::NowPlayingSource &source)
    {
        QObject::connect(&source, &koltar::NowPlayingSource::changed, [this](const koltar::NowPlaying &now) {
            values.push_back(now);
            times.push_back(Clock::now());
        });
        QObject::connect(&source, &koltar::NowPlayingSource::note, [this](const QString &line) { notes << line; });
    }

    // Runs the event loop until `count` values have come.
    bool waitForValues(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        return QTest::qWaitFor([&] { return values.size() >= count; }, static_cast<int>(timeout.count()));
    }

    bool waitForNotes(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        return QTest::qWaitFor([&] { return notes.size() >= count; }, static_cast<int>(timeout.count()));
    }

    std::vector<koltar::NowPlaying> values;
    std::vector<Clock::time_point> times;
    QStringList notes;
};
