#include "tools/send/command_line.h"

#include <gtest/gtest.h>

using namespace koltar;

namespace {

const QStringList twoPorts {"--port", "/dev/ttyUSB0", "--port", "tcp://site-b.example:4001"};

std::variant<UecpRequest, QString> uecpOf(const QStringList &arguments)
{
    const Invocation invocation = parseCommandLine(arguments);
    if (const auto *refusal = std::get_if<Refusal>(&invocation))
        return refusal->message;
    if (const auto *request = std::get_if<UecpRequest>(&invocation))
        return *request;
    return QStringLiteral("not a uecp request");
}

TEST(UecpCommandLine, ReadsInputsAddressesAndCommonOptions)
{
    const auto parsed = uecpOf(twoPorts + QStringList {"--wait", "1", "uecp", "--tcp", "7000", "--udp",
                                                       "0.0.0.0:7001", "--allow-from", "10.0.0.0/8,192.168.1.7",
                                                       "--serial", "/dev/ttyS1", "--serial-speed", "38400",
                                                       "--address", "12.3=/dev/ttyUSB0", "--standard-time",
                                                       "--verbose"});
    ASSERT_TRUE(std::holds_alternative<UecpRequest>(parsed)) << std::get<QString>(parsed).toStdString();
    const UecpRequest &request = std::get<UecpRequest>(parsed);
    ASSERT_TRUE(request.uecp.tcp);
    EXPECT_EQ(request.uecp.tcp->protocol, ListenSetup::Protocol::Tcp);
    EXPECT_EQ(request.uecp.tcp->port, 7000);
    EXPECT_TRUE(request.uecp.tcp->address.isLoopback());
    ASSERT_TRUE(request.uecp.udp);
    EXPECT_EQ(request.uecp.udp->protocol, ListenSetup::Protocol::Udp);
    EXPECT_EQ(request.uecp.udp->address, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(request.uecp.udp->allowFrom.size(), 2u);
    EXPECT_TRUE(isAllowedSender(*request.uecp.udp, QHostAddress("10.20.30.40")));
    EXPECT_FALSE(isAllowedSender(*request.uecp.udp, QHostAddress("192.168.1.8")));
    EXPECT_EQ(request.uecp.serial, "/dev/ttyS1");
    EXPECT_EQ(request.uecp.serialSpeed, 38400);
    EXPECT_EQ(request.uecp.addresses, (std::vector<UecpPortAddress> {{"/dev/ttyUSB0", {12, 3}}}));
    EXPECT_TRUE(request.options.standardTime);
    EXPECT_TRUE(request.options.verbose);
    EXPECT_FALSE(request.options.dryRun);
    EXPECT_EQ(request.options.waitWhileHeld, std::chrono::seconds(1));
    EXPECT_EQ(request.options.ports, (QStringList {"/dev/ttyUSB0", "tcp://site-b.example:4001"}));
}

TEST(UecpCommandLine, DefaultsAndOptionsOnEitherSideOfTheWord)
{
    const auto serialOnly = uecpOf({"uecp", "--serial", "/dev/ttyS1"});
    ASSERT_TRUE(std::holds_alternative<UecpRequest>(serialOnly));
    EXPECT_EQ(std::get<UecpRequest>(serialOnly).uecp.serialSpeed, 9600);
    EXPECT_FALSE(std::get<UecpRequest>(serialOnly).uecp.tcp);
    EXPECT_FALSE(std::get<UecpRequest>(serialOnly).uecp.udp);
    EXPECT_TRUE(std::get<UecpRequest>(serialOnly).uecp.addresses.empty());

    for (const QStringList &arguments : {QStringList {"--dry-run", "uecp", "--udp", "7001"},
                                         QStringList {"uecp", "--udp", "7001", "--dry-run"}}) {
        const auto dry = uecpOf(arguments);
        ASSERT_TRUE(std::holds_alternative<UecpRequest>(dry)) << arguments.join(' ').toStdString();
        EXPECT_TRUE(std::get<UecpRequest>(dry).options.dryRun);
        EXPECT_EQ(std::get<UecpRequest>(dry).uecp.udp->port, 7001);
    }

    // Two ports, each its own address: one link feeds two sites.
    const auto both = uecpOf(twoPorts + QStringList {"uecp", "--tcp", "[::1]:7000", "--address",
                                                     "1.1=/dev/ttyUSB0", "--address",
                                                     "1023.63=tcp://site-b.example:4001"});
    ASSERT_TRUE(std::holds_alternative<UecpRequest>(both)) << std::get<QString>(both).toStdString();
    EXPECT_EQ(std::get<UecpRequest>(both).uecp.addresses,
              (std::vector<UecpPortAddress> {{"/dev/ttyUSB0", {1, 1}}, {"tcp://site-b.example:4001", {1023, 63}}}));
    EXPECT_EQ(std::get<UecpRequest>(both).uecp.tcp->address, QHostAddress(QHostAddress::LocalHostIPv6));
}

struct RefusedCase {
    const char *name;
    QStringList arguments;
    const char *saying; // part of the refusal
};

TEST(UecpCommandLine, RefusesEveryWrongUse)
{
    const std::vector<RefusedCase> cases {
        {"no input", {"uecp"}, "needs an input"},
        {"no input but an address", twoPorts + QStringList {"uecp", "--address", "1.1=/dev/ttyUSB0"}, "needs an input"},
        {"tcp without a value", {"uecp", "--tcp"}, "--tcp needs a value"},
        {"tcp with an empty value", {"uecp", "--tcp", ""}, "--tcp needs a value"},
        {"tcp port zero", {"uecp", "--tcp", "0"}, "--tcp \"0\": give a port from 1 to 65535"},
        {"tcp port too high", {"uecp", "--tcp", "65536"}, "1 to 65535"},
        {"tcp port not a number", {"uecp", "--tcp", "uecp"}, "1 to 65535"},
        {"tcp host no address", {"uecp", "--tcp", "encoder.example:7000"}, "is no IP address"},
        {"tcp beyond loopback unnamed", {"uecp", "--tcp", "0.0.0.0:7000"}, "--allow-from"},
        {"udp beyond loopback unnamed", {"uecp", "--udp", "192.168.1.2:7000"}, "--allow-from"},
        {"tcp twice", {"uecp", "--tcp", "7000", "--tcp", "7001"}, "--tcp is given twice"},
        {"serial twice", {"uecp", "--serial", "/dev/ttyS1", "--serial", "/dev/ttyS2"}, "given twice"},
        {"allow-from not a network", {"uecp", "--udp", "0.0.0.0:7000", "--allow-from", "everyone"}, "--allow-from"},
        {"allow-from without a network input", {"uecp", "--serial", "/dev/ttyS1", "--allow-from", "10.0.0.0/8"},
         "belongs to --tcp and --udp"},
        {"speed without serial", {"uecp", "--tcp", "7000", "--serial-speed", "9600"}, "belongs to --serial"},
        {"speed not a rate", {"uecp", "--serial", "/dev/ttyS1", "--serial-speed", "9601"}, "--serial-speed \"9601\""},
        {"speed not a number", {"uecp", "--serial", "/dev/ttyS1", "--serial-speed", "fast"}, "--serial-speed"},
        {"serial line is an encoder's port", {"--port", "/dev/ttyS1", "uecp", "--serial", "/dev/ttyS1"}, "also a --port"},
        {"address without ports", {"uecp", "--tcp", "7000", "--address", "1.1=/dev/ttyUSB0"}, "give the ports with --port"},
        {"address of another port", twoPorts + QStringList {"uecp", "--tcp", "7000", "--address", "1.1=/dev/ttyUSB1"},
         "none of the --port values"},
        {"address site zero", twoPorts + QStringList {"uecp", "--tcp", "7000", "--address", "0.1=/dev/ttyUSB0"},
         "the site is 1 to 1023"},
        {"address site too high", twoPorts + QStringList {"uecp", "--tcp", "7000", "--address", "1024.1=/dev/ttyUSB0"},
         "the site is 1 to 1023"},
        {"address encoder zero", twoPorts + QStringList {"uecp", "--tcp", "7000", "--address", "1.0=/dev/ttyUSB0"},
         "the encoder is 1 to 63"},
        {"address encoder too high", twoPorts + QStringList {"uecp", "--tcp", "7000", "--address", "1.64=/dev/ttyUSB0"},
         "the encoder is 1 to 63"},
        {"address without encoder", twoPorts + QStringList {"uecp", "--tcp", "7000", "--address", "1=/dev/ttyUSB0"},
         "give SITE.ENCODER=PORT"},
        {"address without port", twoPorts + QStringList {"uecp", "--tcp", "7000", "--address", "1.1"},
         "give SITE.ENCODER=PORT"},
        {"address negative", twoPorts + QStringList {"uecp", "--tcp", "7000", "--address", "-1.1=/dev/ttyUSB0"},
         "give SITE.ENCODER=PORT"},
        {"one port two addresses",
         twoPorts + QStringList {"uecp", "--tcp", "7000", "--address", "1.1=/dev/ttyUSB0", "--address",
                                 "2.1=/dev/ttyUSB0"},
         "has an address already"},
        {"raw text", {"--raw", "uecp", "--tcp", "7000"}, "--raw does not go with uecp"},
        {"rbds names", {"--rbds", "uecp", "--tcp", "7000"}, "--rbds does not go with uecp"},
        {"a follow option", {"uecp", "--tcp", "7000", "--clock"}, "uecp: unexpected \"--clock\""},
        {"a word", {"uecp", "--tcp", "7000", "now"}, "uecp: unexpected \"now\""},
    };
    for (const RefusedCase &refused : cases) {
        const auto parsed = uecpOf(refused.arguments);
        ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << refused.name;
        EXPECT_TRUE(std::get<QString>(parsed).contains(QLatin1StringView(refused.saying)))
            << refused.name << ": " << std::get<QString>(parsed).toStdString();
    }
}

} // namespace
