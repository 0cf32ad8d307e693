#pragma once

// How the PS moves on a receiver's eight-character display (the PS is eight
// bytes, two a 0A/0B group: IEC 62106:2015, 6.1.5.1; the moving is the
// encoder's own, not RDS's). With step 1 the text moves one character per
// period: the windows at offsets 0, 1, ..., length - 8, then from the start
// again (the panel's rolling form repeats the first seven characters at the
// end, so that the jump back is seamless). With step 8 the text shows page by
// page, the last page filled with spaces.

#include "rds/group.h"

#include <QByteArray>
#include <QList>

namespace koltar::rds {

QList<QByteArray> psFrames(const QByteArray &text, int step);
// DS speed n is n half-seconds per display step.
int psPeriodMs(int speed);

} // namespace koltar::rds
