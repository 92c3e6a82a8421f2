#include "framework/net/net_support.h"

#include "client/game/game.h"

namespace Net {

uint16_t clientVersion() { return g_game.getClientVersion(); }

uint8_t headerRoom() { return clientVersion() >= 1405 ? 7 : 8; }

} // namespace Net
