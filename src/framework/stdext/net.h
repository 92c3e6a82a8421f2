#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// IPv4 addresses are kept in network byte order: the first octet of the
// dotted form is the lowest byte (1.2.3.4 is 0x04030201).
namespace stdext {

// Throws string_error for text that is no dotted-decimal IPv4 address.
uint32_t stringToIp(std::string_view text);
std::string ipToString(uint32_t ip);

// The addresses of the network, ascending, skipping those whose last octet is
// 0 or 255; a prefix of 32 or more gives the address alone. Prefixes below
// the minimum would list hundreds of millions of addresses (all 2^32 for
// /0): they throw string_error. A /8 lists 16,646,144.
constexpr uint8_t kMinSubnetPrefix = 8;
std::vector<uint32_t> listSubnetAddresses(uint32_t address, uint8_t prefix);

} // namespace stdext
