#pragma once

// What koltar-send uecp is told: where the station's frames arrive, and which port answers
// to which site and encoder address.

#include "tools/now_playing/listen_address.h"
#include "uecp/uecp_address.h"

#include <QString>
#include <optional>
#include <vector>

namespace koltar {

// A port given its address with --address; a port without one answers to every address.
struct UecpPortAddress {
    QString port; // as given with --port
    UecpAddress address;
    friend bool operator==(const UecpPortAddress &, const UecpPortAddress &) = default;
};

struct UecpOptions {
    std::optional<ListenSetup> tcp;
    std::optional<ListenSetup> udp;
    QString serial; // empty: none
    int serialSpeed = 9600;
    std::vector<UecpPortAddress> addresses;
};

} // namespace koltar
