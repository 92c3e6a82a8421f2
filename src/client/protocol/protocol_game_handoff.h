#pragma once

// Hand-offs to the game state's container, VIP, outfit-window, attack and
// walking handlers. Those handlers belong to the player-action side of the
// game object; a hand-off calls the handler when the game object has one
// that takes these values and otherwise drops them with a debug line, so the
// parsers read and check their messages either way. Included by the
// parsers' .cpp files only.

#include <utility>

#include "client/game/game.h"
#include "framework/core/logger.h"

#define ZARET_GAME_HANDOFF(handler)                                                   \
    template<typename G = Game, typename... Args>                                   \
    void handler(const Args&... args)                                               \
    {                                                                               \
        if constexpr (requires(G& game) { game.handler(args...); }) {               \
            G& game = g_game;                                                       \
            game.handler(args...);                                                  \
        } else {                                                                    \
            g_logger.debug("ProtocolGame: no game handler " #handler " for the message"); \
        }                                                                           \
    }

namespace handoff {

ZARET_GAME_HANDOFF(processOpenOutfitWindow)
ZARET_GAME_HANDOFF(processOpenContainer)
ZARET_GAME_HANDOFF(processCloseContainer)
ZARET_GAME_HANDOFF(processContainerAddItem)
ZARET_GAME_HANDOFF(processContainerUpdateItem)
ZARET_GAME_HANDOFF(processContainerRemoveItem)
ZARET_GAME_HANDOFF(processVipAdd)
ZARET_GAME_HANDOFF(processVipStateChange)
ZARET_GAME_HANDOFF(processAttackCancel)
ZARET_GAME_HANDOFF(processWalkCancel)

} // namespace handoff

#undef ZARET_GAME_HANDOFF
