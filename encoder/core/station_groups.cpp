#include "encoder/core/station_groups.h"

#include "rds/group_builder.h"

namespace koltar::encoder {

namespace {

rds::GroupHeader header(const StationState &state)
{
    return {std::uint16_t(state.pi), state.programmeType, state.trafficProgramme};
}

} // namespace

QList<rds::Group> psGroups(const StationState &state, const QByteArray &frame)
{
    return rds::psGroups(header(state),
                         {state.trafficAnnouncement, state.music, decoderIdBits(state.decoderId),
                          state.alternativeFrequencies},
                         frame);
}

QList<rds::Group> radiotextGroups(const StationState &state)
{
    return rds::radiotextGroups(header(state), state.radiotext, state.radiotextAb);
}

rds::Group clockTimeGroup(const StationState &state, const rds::ClockBytes &bytes)
{
    return rds::clockTimeGroup(header(state), bytes);
}

} // namespace koltar::encoder
