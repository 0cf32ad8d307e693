// [Serial] Port with one port or several.

#include "settings/port_list.h"

#include <gtest/gtest.h>

using namespace koltar;

TEST(PortList, PortsAreSeparatedBySpacesAndJoinedWithOne)
{
    EXPECT_EQ(portsIn("/dev/ttyUSB0"), QStringList {"/dev/ttyUSB0"});
    // Runs of spaces and a tab count as one separator, and leading or trailing blanks give no
    // empty entry.
    EXPECT_EQ(portsIn("  rfc2217://a.example:2217   tcp://b.example:4001\t/dev/ttyACM0 "),
              (QStringList {"rfc2217://a.example:2217", "tcp://b.example:4001", "/dev/ttyACM0"}));
    EXPECT_EQ(portsIn(""), QStringList {});
    // The empty middle entry is left out, so no double space is written.
    EXPECT_EQ(portSetting({"rfc2217://a.example:2217", "", "/dev/ttyACM0"}), "rfc2217://a.example:2217 /dev/ttyACM0");
    EXPECT_EQ(portSetting({""}), "");
}
