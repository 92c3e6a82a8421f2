#pragma once

#include "framework/core/globals.h"
#include "framework/core/graphical_application.h"
#include "framework/core/worker_pool.h"

// The game-data, map and world tests build thing textures on the worker
// pool, as the client does for players who turn asynchronous loading on, so
// that the thread checker sees every build beside the tests' own threads.
namespace asynctextures {

inline void start() { g_app.setLoadingAsyncTexture(true); }

// Every build queued so far has finished: a texture asked for before is
// there when asked for again.
inline void settle()
{
    if (g_asyncPool)
        g_asyncPool->waitIdle();
}

// Before the data the builds read goes away.
inline void stop()
{
    settle();
    g_app.setLoadingAsyncTexture(false);
}

} // namespace asynctextures
