#pragma once

// Publishes g_proxy, the proxy manager's singleton table, to scripts. Once,
// with the framework's own tables, before "init.lua" runs.
void registerProxyLuaFunctions();
