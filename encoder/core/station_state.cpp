#include "encoder/core/station_state.h"

namespace koltar::encoder {

void setRadiotext(StationState &state, const QByteArray &text)
{
    if (text.left(radiotextOnAirBytes) != state.radiotext.left(radiotextOnAirBytes))
        state.radiotextAb = !state.radiotextAb;
    state.radiotext = text;
}

} // namespace koltar::encoder
