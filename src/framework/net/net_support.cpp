#include "framework/net/net_support.h"

#include <zlib.h>

#include "client/game/game.h"

namespace Net {

uint16_t clientVersion() { return g_game.getClientVersion(); }

uint8_t headerRoom() { return clientVersion() >= 1405 ? 7 : 8; }

uint32_t adler32(const uint8_t* data, size_t size)
{
    uLong value = ::adler32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        value = ::adler32(value, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(value);
}

} // namespace Net
