#include "rds/ps_display.h"

namespace koltar::rds {

namespace {

QByteArray filled(const QByteArray &text)
{
    return text + QByteArray(psDisplayWidth - text.size(), ' ');
}

} // namespace

QList<QByteArray> psFrames(const QByteArray &text, int step)
{
    if (text.size() <= psDisplayWidth)
        return {filled(text)};
    QList<QByteArray> frames;
    if (step == 1) {
        for (qsizetype offset = 0; offset + psDisplayWidth <= text.size(); ++offset)
            frames.append(text.mid(offset, psDisplayWidth));
    } else {
        for (qsizetype offset = 0; offset < text.size(); offset += psDisplayWidth)
            frames.append(filled(text.mid(offset, psDisplayWidth)));
    }
    return frames;
}

int psPeriodMs(int speed)
{
    return speed * 500;
}

} // namespace koltar::rds
