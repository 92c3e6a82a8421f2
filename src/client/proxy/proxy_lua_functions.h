#pragma once

// Points g_proxy, which the framework's Lua API publishes with its own
// tables, at the proxy manager. Any time before a script calls it.
void installProxyLuaHooks();
