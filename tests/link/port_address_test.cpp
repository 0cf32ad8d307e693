// Which names are local devices, which remote ports, and which neither.

#include "link/port_address.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

using Protocol = RemoteAddress::Protocol;

struct AddressCase {
    const char *name;
    QString portName;
    std::variant<LocalDevice, RemoteAddress, UnusablePortName> expected;
};

void PrintTo(const AddressCase &c, std::ostream *os) { *os << c.name; }

class PortAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PortAddresses, NameTheirKindOfPort)
{
    const AddressCase &c = GetParam();
    const PortAddress address = portAddressOf(c.portName);
    ASSERT_EQ(address.index(), c.expected.index()) << qPrintable(c.portName);
    if (const auto *local = std::get_if<LocalDevice>(&address)) {
        EXPECT_EQ(local->device, std::get<LocalDevice>(c.expected).device);
    } else if (const auto *remote = std::get_if<RemoteAddress>(&address)) {
        EXPECT_EQ(*remote, std::get<RemoteAddress>(c.expected));
    } else {
        EXPECT_EQ(std::get<UnusablePortName>(address).reason, std::get<UnusablePortName>(c.expected).reason);
    }
}

const UnusablePortName notRemote {"not a remote port: give rfc2217://HOST:PORT or tcp://HOST:PORT"};

INSTANTIATE_TEST_SUITE_P(
    Table, PortAddresses,
    ::testing::Values(
        AddressCase {"device path", "/dev/ttyUSB0", LocalDevice {"/dev/ttyUSB0"}},
        AddressCase {"bare device name", "ttyUSB0", LocalDevice {"ttyUSB0"}},
        AddressCase {"empty port box", "", LocalDevice {""}},
        AddressCase {"a path with a colon is still a path", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
                     LocalDevice {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"}},
        AddressCase {"rfc2217", "rfc2217://site-north.example:2217",
                     RemoteAddress {Protocol::Rfc2217, "site-north.example", 2217}},
        AddressCase {"raw tcp to an address", "tcp://192.0.2.7:4001", RemoteAddress {Protocol::RawTcp, "192.0.2.7", 4001}},
        AddressCase {"scheme in capitals", "RFC2217://host:1", RemoteAddress {Protocol::Rfc2217, "host", 1}},
        AddressCase {"IPv6 in brackets", "tcp://[2001:db8::1]:65535", RemoteAddress {Protocol::RawTcp, "2001:db8::1", 65535}},
        AddressCase {"international name, looked up in its ASCII form", "tcp://\u00e9metteur.example:2000",
                     RemoteAddress {Protocol::RawTcp, "xn--metteur-9xa.example", 2000}},
        AddressCase {"no port", "tcp://host", notRemote},
        AddressCase {"port zero", "tcp://host:0", notRemote},
        AddressCase {"port too high", "rfc2217://host:65536", notRemote},
        AddressCase {"no host", "tcp://:2000", notRemote},
        AddressCase {"a path after the port", "tcp://host:2000/dev/ttyS0", notRemote},
        AddressCase {"options after the port", "rfc2217://host:2000?ign_set_control", notRemote},
        AddressCase {"user name", "tcp://me@host:2000", notRemote},
        AddressCase {"a name far too long", "tcp://" + QString(400, 'a') + ":2000", notRemote},
        AddressCase {"unknown scheme", "telnet://host:23",
                     UnusablePortName {"unknown kind of port: give rfc2217://HOST:PORT or tcp://HOST:PORT"}}),
    caseName);

} // namespace
