/*
 * Fills the framework's table of Lua hooks with functions that forward to the global proxy
 * manager.
 */
#include "client/proxy/proxy_lua_functions.h"

#include "client/proxy/proxy_manager.h"
#include "framework/luaapi/proxy_lua_hooks.h"

void installProxyLuaHooks()
{
    // The functions capture nothing and reach g_proxy when called, so installing them neither
    // starts nor changes the manager.
    g_proxyLuaHooks.addProxy = [](const std::string& host, uint16_t port, int32_t priority) { g_proxy.addProxy(host, port, priority); };
    g_proxyLuaHooks.removeProxy = [](const std::string& host, uint16_t port) { g_proxy.removeProxy(host, port); };
    g_proxyLuaHooks.clear = [] { g_proxy.clear(); };
    g_proxyLuaHooks.setMaxActiveProxies = [](int32_t count) { g_proxy.setMaxActiveProxies(count); };
    g_proxyLuaHooks.getProxies = [] { return g_proxy.getProxies(); };
    g_proxyLuaHooks.getProxiesDebugInfo = [] { return g_proxy.getProxiesDebugInfo(); };
    g_proxyLuaHooks.getPing = [] { return g_proxy.getPing(); };
}
