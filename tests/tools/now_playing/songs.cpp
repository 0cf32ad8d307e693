#include "songs.h"

#include "outside_program.h"

#include <QDir>

QString makeSongs(const QString &folder, const std::vector<Song> &songs, int seconds)
{
    for (const Song &song : songs) {
        QStringList arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("anullsrc=r=8000:cl=mono"), QStringLiteral("-t"),
                                 QString::number(seconds), QStringLiteral("-c:a"), QStringLiteral("libvorbis")};
        const std::pair<const char *, QString> tags[] = {
            {"artist", song.artist}, {"title", song.title}, {"album", song.album}};
        for (const auto &[tag, value] : tags) {
            if (!value.isEmpty())
                arguments << QStringLiteral("-metadata") << QString::fromLatin1(tag) + u'=' + value;
        }
        arguments << QStringLiteral("-y") << QDir(folder).filePath(song.file);
        const QString error = runToEnd(QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg"), arguments);
        if (!error.isEmpty())
            return error;
    }
    return {};
}
