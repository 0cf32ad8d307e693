#include "tools/now_playing/now_playing_source.h"

#include "commands/text_bytes.h"

#include <QDateTime>

namespace koltar {

namespace {

QString oneLine(const QString &field)
{
    QString line = field;
    for (QChar &c : line) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return line.simplified();
}

} // namespace

void NowPlayingSource::publish(NowPlaying now)
{
    if (now.playing) {
        for (QString *field : {&now.artist, &now.title, &now.album, &now.name, &now.text})
            *field = oneLine(*field);
    } else {
        now = NowPlaying {};
    }
    if (now == m_latest)
        return;
    m_latest = now;
    emit changed(now);
}

void NowPlayingSource::publishReading(const QString &text)
{
    NowPlaying now;
    now.playing = true;
    now.text = text;
    m_latest = now;
    emit changed(now);
}

QString NowPlayingSource::decoded(const QByteArray &bytes)
{
    const NowPlayingText text = decodeNowPlaying(bytes);
    if (text.note) {
        if (const auto said = m_charsetNotes.pass(QStringLiteral("charset"), *text.note, QDateTime::currentDateTimeUtc()))
            emit note(*said);
    }
    return text.text;
}

bool NowPlayingSource::refuse(const QString &error)
{
    m_error = error;
    return false;
}

} // namespace koltar
