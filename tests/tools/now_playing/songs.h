#pragma once

// Short silent songs with tags, made by ffmpeg, for players to play.

#include <QString>
#include <vector>

struct Song {
    QString file; // "a.ogg"
    QString artist;
    QString title;
    QString album;
};

// The songs as Ogg Vorbis files in `folder`, each `seconds` long; an error or empty.
QString makeSongs(const QString &folder, const std::vector<Song> &songs, int seconds = 120);
