#pragma once

#include <QtGlobal>

namespace koltar {

// Where a frame goes: a site (0 to 1023) and an encoder at it (0 to 63). 0 in a frame means
// every site or every encoder.
struct UecpAddress {
    int site = 0;
    int encoder = 0;

    friend bool operator==(const UecpAddress &, const UecpAddress &) = default;
};

constexpr int uecpMaxSite = 1023;
constexpr int uecpMaxEncoder = 63;

// Whether a frame sent to `frame` is for the encoder at `port`.
bool reaches(UecpAddress frame, UecpAddress port);

// The two address bytes as a number: the site in the top ten bits, the encoder in the low six.
quint16 uecpAddressField(UecpAddress address);
UecpAddress uecpAddressFromField(quint16 field);

} // namespace koltar
