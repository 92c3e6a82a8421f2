#pragma once

#include <cstdint>

// The generation of every object's field-existence cache, 1 at start (each
// object starts at 0, so its first cached call-out empties its cache).
// Read and changed on the Lua thread only.
extern int32_t g_luaFieldCacheGeneration;

// Makes every object look its fields up again at its next cached call-out;
// published to scripts as "invalidateLuaFieldCache".
void invalidateLuaFieldCache();
