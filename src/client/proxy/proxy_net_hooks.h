#pragma once

// Hands the proxy manager and the session players and recorders to the
// network layer (g_netHooks). Once at start-up, before any connection is made.
void installProxyNetHooks();
