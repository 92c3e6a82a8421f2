#include "client/proxy/proxy_lua_functions.h"

#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "client/proxy/proxy_manager.h"
// The conversions come before the binder, whose templates look them up.
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_binder.h"

namespace {

constexpr std::string_view ProxyTable = "g_proxy";

template<typename R, typename... A, size_t... I>
int callProxy([[maybe_unused]] LuaInterface* lua, R (ProxyManager::*method)(A...), std::index_sequence<I...>)
{
    // Arguments start at index 1: the table's functions are called with a dot.
    std::tuple<std::remove_cvref_t<A>...> args{luabinder::castArgument<std::remove_cvref_t<A>>(lua, static_cast<int>(I) + 1)...};
    if constexpr (std::is_void_v<R>) {
        (g_proxy.*method)(std::get<I>(args)...);
        return 0;
    } else {
        return luavalue_push((g_proxy.*method)(std::get<I>(args)...));
    }
}

template<typename R, typename... A>
void bindProxyFunction(std::string_view name, R (ProxyManager::*method)(A...))
{
    g_lua.registerClassStaticFunction(ProxyTable, name,
        [method](LuaInterface* lua) { return callProxy(lua, method, std::index_sequence_for<A...>{}); });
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
