#pragma once

// The groups of the encoder's state, built by the RDS group builder from the
// state's fields: 0A for a PS frame, 2A for the radiotext, 4A for a clock time
// (their layouts: see rds/group_builder.h).

#include "encoder/core/station_state.h"
#include "rds/group.h"

#include <QByteArray>
#include <QList>

namespace koltar::encoder {

QList<rds::Group> psGroups(const StationState &state, const QByteArray &frame);
QList<rds::Group> radiotextGroups(const StationState &state);
// The TI bytes go in unchanged.
rds::Group clockTimeGroup(const StationState &state, const rds::ClockBytes &bytes);

} // namespace koltar::encoder
