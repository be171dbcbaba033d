// This PC's address list from the real interfaces, in a private network namespace whose
// interfaces the test sets up itself.
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host_addresses.h"

namespace {

void RunCommand(const std::string& command)
{
    ASSERT_EQ(std::system((command + " 2>&1").c_str()), 0) << command;
}

// The interfaces are shared by the tests of this binary, so they are set up in order in one test.
TEST(HostAddresses, UpInterfacesInKernelOrderLoopbackOnlyWhenAlone)
{
    // Only loopback is up in the namespace: then it is the list.
    EXPECT_EQ(LocalHostAddresses(), (std::vector<std::uint32_t>{0x7f000001u}));

    RunCommand("ip link add tq0 type veth peer name tq1 && ip addr add 10.9.0.1/24 dev tq0");
    // An interface that is down does not count.
    EXPECT_EQ(LocalHostAddresses(), (std::vector<std::uint32_t>{0x7f000001u}));

    RunCommand(
        "ip link set tq0 up && ip addr add 192.168.7.2/24 dev tq1 && ip addr add 192.168.8.3/24 dev tq1 "
        "&& ip link set tq1 up");
    // With other addresses, loopback is left out; IPv6 addresses never appear.
    RunCommand("ip -6 addr add fd00::1/64 dev tq1 nodad");
    // The kernel lists addresses by interface index (a veth pair may number its peer first), and
    // an interface's addresses in the order they were added.
    std::vector<std::uint32_t> tq0{0x0a090001u};
    std::vector<std::uint32_t> tq1{0xc0a80702u, 0xc0a80803u};
    std::vector<std::uint32_t> expected = if_nametoindex("tq0") < if_nametoindex("tq1") ? tq0 : tq1;
    const std::vector<std::uint32_t>& later = if_nametoindex("tq0") < if_nametoindex("tq1") ? tq1 : tq0;
    expected.insert(expected.end(), later.begin(), later.end());
    EXPECT_EQ(LocalHostAddresses(), expected);

    RunCommand("ip link set tq0 down");
    EXPECT_EQ(LocalHostAddresses(), (std::vector<std::uint32_t>{0xc0a80702u, 0xc0a80803u}));
}

TEST(HostAddresses, SubnetsOfTheInterfacesThatAreUpWithTheirPrefixes)
{
    RunCommand(
        "ip link add sn0 type veth peer name sn1 && ip addr add 10.7.0.9/20 dev sn0 && "
        "ip addr add 10.7.0.10/32 dev sn0 && ip addr add 172.16.4.1/30 dev sn1 && ip link set sn0 up");
    auto has = [](std::uint32_t address, int prefix) {
        for (const HostSubnet& subnet : LocalSubnets()) {
            if (subnet.address == address && subnet.prefixLength == prefix) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has(0x7f000001u, 8));
    EXPECT_TRUE(has(0x0a070009u, 20));
    EXPECT_TRUE(has(0x0a07000au, 32));
    EXPECT_FALSE(has(0xac100401u, 30));  // sn1 is down
    RunCommand("ip link set sn1 up");
    EXPECT_TRUE(has(0xac100401u, 30));
}

}  // namespace
