#include "rds/ps_display.h"

namespace koltar::rds {

namespace {

QByteArray filled(const QByteArray &text)
{
    return text + QByteArray(psBytes - text.size(), ' ');
}

} // namespace

QList<QByteArray> psFrames(const QByteArray &text, int step)
{
    if (text.size() <= psBytes)
        return {filled(text)};
    QList<QByteArray> frames;
    if (step == 1) {
        for (qsizetype offset = 0; offset + psBytes <= text.size(); ++offset)
            frames.append(text.mid(offset, psBytes));
    } else {
        for (qsizetype offset = 0; offset < text.size(); offset += psBytes)
            frames.append(filled(text.mid(offset, psBytes)));
    }
    return frames;
}

int psPeriodMs(int speed)
{
    return speed * 500;
}

} // namespace koltar::rds
