/*
 * Converts IPv4 addresses to and from text and lists a subnet's hosts. Addresses stay in network
 * order outside; the listing switches to host order for its arithmetic.
 */
#include "framework/stdext/net.h"

#include <arpa/inet.h>

#include "framework/stdext/exception.h"

namespace stdext {

uint32_t stringToIp(std::string_view text)
{
    // The platform's parser (the one asio's make_address_v4 uses); it needs a terminated text.
    const std::string copy(text);
    in_addr address{};
    if (copy.find('\0') != std::string::npos || inet_pton(AF_INET, copy.c_str(), &address) != 1)
        throw string_error("invalid IPv4 address '{}'", copy);
    return address.s_addr;
}

std::string ipToString(uint32_t ip)
{
    in_addr address{};
    address.s_addr = ip;
    char buffer[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, buffer, sizeof(buffer)))
        return {};
    return buffer;
}

std::vector<uint32_t> listSubnetAddresses(uint32_t address, uint8_t prefix)
{
    // Handled before the shift below, which is undefined for 32 or more.
    if (prefix >= 32)
        return {address};
    if (prefix < kMinSubnetPrefix)
        throw string_error("refusing to list the addresses of a /{} network: prefixes below /{} hold too many", prefix,
                           kMinSubnetPrefix);
    const uint32_t hostMask = 0xFFFFFFFFu >> prefix;
    const uint32_t network = ntohl(address) & ~hostMask;
    std::vector<uint32_t> list;
    list.reserve(hostMask + 1);
    for (uint64_t i = 0; i <= hostMask; ++i) {
        const uint32_t candidate = network | static_cast<uint32_t>(i);
        const uint32_t lastOctet = candidate & 0xFF;
        if (lastOctet == 0 || lastOctet == 255)
            continue;
        list.push_back(htonl(candidate));
    }
    return list;
}

} // namespace stdext
