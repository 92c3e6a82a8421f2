/*
 * Installs two callbacks that ask g_game afresh on each call, storing no values.
 */
#include "client/game/game_net_hooks.h"

#include "client/game/game.h"
#include "framework/net/net_hooks.h"

void installGameNetHooks()
{
    g_netHooks.clientVersion = [] { return g_game.getClientVersion(); };
    g_netHooks.worldName = [] { return g_game.getWorldName(); };
}
