#pragma once

#include <cstdint>

namespace Net {

// The game state's client version; every message and framing step reads it.
uint16_t clientVersion();

// From this version on a message is framed in 8-byte blocks: a block count
// instead of the size, a padding byte instead of an inner length.
inline constexpr uint16_t BlockFramingVersion = 1405;
// From this version on the connection opens with the world name.
inline constexpr uint16_t WorldNameGreetingVersion = 1200;
// Header room of a message made or reset now: 8 bytes up to 1404, 7 from 1405.
uint8_t headerRoom();

} // namespace Net
