#pragma once

#include <cstdint>

namespace Net {

// The game state's client version; every message and framing step reads it.
uint16_t clientVersion();
// Header room of a message made or reset now: 8 bytes up to 1404, 7 from 1405.
uint8_t headerRoom();

} // namespace Net
