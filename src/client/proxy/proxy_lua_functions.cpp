#include "client/proxy/proxy_lua_functions.h"

#include <string_view>

#include "client/proxy/proxy_manager.h"
// The conversions come before the binder, whose templates look them up.
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_binder.h"

namespace {

constexpr std::string_view ProxyTable = "g_proxy";

// The table's functions are called with a dot: they take the manager's
// members on the one instance.
template<typename M>
void bindProxyFunction(std::string_view name, M method)
{
    g_lua.bindSingletonFunction(ProxyTable, name, method, &g_proxy);
}

} // namespace

void registerProxyLuaFunctions()
{
    g_lua.registerSingletonClass(ProxyTable);
    bindProxyFunction("addProxy", &ProxyManager::addProxy);
    bindProxyFunction("removeProxy", &ProxyManager::removeProxy);
    bindProxyFunction("clear", &ProxyManager::clear);
    bindProxyFunction("setMaxActiveProxies", &ProxyManager::setMaxActiveProxies);
    bindProxyFunction("getProxies", &ProxyManager::getProxies);
    bindProxyFunction("getProxiesDebugInfo", &ProxyManager::getProxiesDebugInfo);
    bindProxyFunction("getPing", &ProxyManager::getPing);
}
