// koltar-list-ports: the serial ports the panel's port box lists, one a line.
// Lets scripts decide by the panel's own rules whether the machine has a port.

#include "link/port_listing.h"

#include <cstdio>

int main()
{
    try {
        for (const QString &port : ListSerialPorts())
            std::printf("%s\n", qPrintable(port));
    } catch (const PortListingError &error) {
        std::fprintf(stderr, "koltar-list-ports: %s\n", error.what());
        return 1;
    }
    return 0;
}
