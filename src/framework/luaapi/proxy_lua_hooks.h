#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// The proxy manager lives on the client side, but g_proxy is published with
// the framework's tables; its entries reach the manager through these hooks,
// which the client installs at start-up. Until then there are no proxies.
struct ProxyLuaHooks
{
    std::function<void(const std::string& host, uint16_t port, int32_t priority)> addProxy = [](const std::string&, uint16_t, int32_t) {};
    std::function<void(const std::string& host, uint16_t port)> removeProxy = [](const std::string&, uint16_t) {};
    std::function<void()> clear = [] {};
    std::function<void(int32_t count)> setMaxActiveProxies = [](int32_t) {};
    std::function<std::map<std::string, uint32_t>()> getProxies = [] { return std::map<std::string, uint32_t>(); };
    std::function<std::map<std::string, std::string>()> getProxiesDebugInfo = [] { return std::map<std::string, std::string>(); };
    std::function<int32_t()> getPing = [] { return int32_t{0}; };
};

extern ProxyLuaHooks g_proxyLuaHooks;
