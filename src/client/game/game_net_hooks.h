#pragma once

// Hands the game state's client version and chosen world to the network
// layer (g_netHooks). Once at start-up, before any connection is made.
void installGameNetHooks();
