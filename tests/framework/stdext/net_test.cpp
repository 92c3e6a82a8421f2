/*
 * Checks IPv4 text conversion and the listing of a subnet's addresses. An address is a 32-bit
 * number with the first octet in its lowest byte, yet listings must ascend in dotted order. Most
 * expectations therefore go through ipToString, which keeps them readable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/stdext/exception.h"
#include "framework/stdext/net.h"

namespace {

TEST(Net, AddressTextRoundTrips)
{
    EXPECT_EQ(stdext::stringToIp("1.2.3.4"), 0x04030201u);
    EXPECT_EQ(stdext::ipToString(0x04030201u), "1.2.3.4");
    EXPECT_EQ(stdext::stringToIp("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_EQ(stdext::ipToString(0), "0.0.0.0");
    for (const char* bad : {"abc", "", "1.2.3", "1.2.3.256", "1.2.3.4 ", "::1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(stdext::stringToIp(bad), stdext::string_error);
    }
    EXPECT_THROW(stdext::stringToIp(std::string_view("1.2.3.4\0x", 9)), stdext::string_error);
}

std::vector<std::string> listed(const char* address, uint8_t prefix)
{
    std::vector<std::string> texts;
    for (const uint32_t ip : stdext::listSubnetAddresses(stdext::stringToIp(address), prefix))
        texts.push_back(stdext::ipToString(ip));
    return texts;
}

TEST(Net, SubnetListingTable)
{
    using V = std::vector<std::string>;
    // A prefix of 32 or more lists the address itself. With /30, .6 is masked down to .4 and all
    // four addresses appear. With /31, the .255 or .0 half of the pair is left out.
    EXPECT_EQ(listed("10.0.0.9", 32), V{"10.0.0.9"});
    EXPECT_EQ(listed("10.0.0.9", 40), V{"10.0.0.9"});
    EXPECT_EQ(listed("10.0.0.4", 30), (V{"10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7"}));
    EXPECT_EQ(listed("10.0.0.6", 30), (V{"10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7"}));
    EXPECT_EQ(listed("10.0.0.254", 31), V{"10.0.0.254"});
    EXPECT_EQ(listed("10.0.0.0", 31), V{"10.0.0.1"});

    const V c = listed("192.168.1.77", 24);
    ASSERT_EQ(c.size(), 254u);
    EXPECT_EQ(c.front(), "192.168.1.1");
    EXPECT_EQ(c.back(), "192.168.1.254");

    // Inside a /16 the .0 and .255 addresses of every /24 are skipped too.
    const V b = listed("172.16.200.1", 16);
    // Each of the 256 blocks gives .1 to .254, so index 253 closes the first block and 254 opens
    // the next.
    EXPECT_EQ(b.size(), 256u * 254u);
    EXPECT_EQ(b[253], "172.16.0.254");
    EXPECT_EQ(b[254], "172.16.1.1");
    EXPECT_EQ(b.back(), "172.16.255.254");

    // The widest listed network: the count runs past 2^24 without wrapping.
    const std::vector<uint32_t> a = stdext::listSubnetAddresses(stdext::stringToIp("10.9.8.7"), 8);
    ASSERT_EQ(a.size(), 65536u * 254u);
    EXPECT_EQ(stdext::ipToString(a.front()), "10.0.0.1");
    EXPECT_EQ(stdext::ipToString(a.back()), "10.255.255.254");
}

TEST(Net, ShortPrefixesAreRefused)
{
    for (const uint8_t prefix : {0, 1, 7}) {
        // The cast makes the trace show a number, since a uint8_t would print as a character.
        SCOPED_TRACE(int(prefix));
        try {
            stdext::listSubnetAddresses(stdext::stringToIp("10.0.0.1"), prefix);
            ADD_FAILURE() << "no error";
        } catch (const stdext::string_error& e) {
            // The message must name the refused prefix, for example "/7"; catching by hand gives
            // access to that text.
            EXPECT_NE(std::string(e.what()).find("/" + std::to_string(prefix)), std::string::npos) << e.what();
        }
    }
}

} // namespace
