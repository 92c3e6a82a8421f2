/*
 * Answers version questions through the hooks, asking afresh on each call.
 */
#include "framework/net/net_support.h"

#include "framework/net/net_hooks.h"

namespace Net {

uint16_t clientVersion() { return g_netHooks.clientVersion(); }

uint8_t headerRoom() { return clientVersion() >= BlockFramingVersion ? 7 : 8; }

} // namespace Net
