#include "uecp/uecp_address.h"

namespace koltar {

bool reaches(UecpAddress frame, UecpAddress port)
{
    const bool site = frame.site == 0 || frame.site == port.site;
    const bool encoder = frame.encoder == 0 || frame.encoder == port.encoder;
    return site && encoder;
}

quint16 uecpAddressField(UecpAddress address)
{
    return static_cast<quint16>(((address.site & uecpMaxSite) << 6) | (address.encoder & uecpMaxEncoder));
}

UecpAddress uecpAddressFromField(quint16 field)
{
    return {field >> 6, field & uecpMaxEncoder};
}

} // namespace koltar
