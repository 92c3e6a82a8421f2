// Packet recordings as the player reads them: text, a record per line.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "client/proxy/packet_player.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream text{std::string(fuzz::text(data, size))};
    const PacketPlayer::Entries entries = PacketPlayer::readRecording(text);
    // Two digits make a byte, and no entry holds more than its line.
    size_t bytes = 0;
    for (const auto& entry : entries) {
        if (!entry.second)
            __builtin_trap();
        bytes += entry.second->size();
    }
    if (bytes > (size + 1) / 2)
        __builtin_trap();
    return 0;
}
