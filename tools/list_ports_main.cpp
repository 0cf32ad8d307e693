// koltar-list-ports: the serial ports the panel's port box lists, one a line.
// Lets scripts decide by the panel's own rules whether the machine has a port.

#include "koltar_version.h"
#include "link/port_listing.h"

#include <cstdio>
#include <cstring>

namespace {

const char usage[] = "Usage: koltar-list-ports [--help | --version]\n"
                     "Prints the serial ports the KOLTAR panel lists, one a line.\n"
                     "Exit status: 0 listed (possibly none), 1 the list cannot be read, 2 usage.\n";

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("koltar-list-ports " KOLTAR_VERSION);
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "koltar-list-ports: unexpected argument \"%s\" (try --help)\n", argv[1]);
        return 2;
    }
    try {
        for (const QString &port : koltar::ListSerialPorts())
            std::printf("%s\n", qPrintable(port));
    } catch (const koltar::PortListingError &error) {
        std::fprintf(stderr, "koltar-list-ports: %s\n", error.what());
        return 1;
    }
    return 0;
}
