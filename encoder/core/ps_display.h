#pragma once

// The PS on a receiver's display: its frames are RDS's (rds/ps_frames.h), the
// time each one shows is the encoder's DS speed.

#include "rds/group.h"
#include "rds/ps_frames.h"

#include <QtGlobal>

namespace koltar::encoder {

constexpr qsizetype psDisplayWidth = rds::psBytes;
using rds::psFrames;

// DS speed n is n half-seconds per display step.
int psPeriodMs(int speed);

} // namespace koltar::encoder
