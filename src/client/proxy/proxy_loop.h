#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "client/proxy/proxy_tuning.h"

class Proxy;
class Session;

// The proxy thread's event loop and what lives on it: the registry of
// started proxies that sessions choose from, the registry through which
// proxies hand data to sessions, and the tuning both follow. The registries
// are touched only on the proxy thread.
class ProxyLoop
{
public:
    using LookupDone = std::function<void(std::vector<std::string> addresses)>;

    explicit ProxyLoop(ProxyTuning tuning);
    ~ProxyLoop();

    ProxyLoop(const ProxyLoop&) = delete;
    ProxyLoop& operator=(const ProxyLoop&) = delete;

    // Runs a lookup on a thread of its own, so that a slow name
    // server never keeps the loop, or its shutdown, waiting; `done` then runs
    // on the loop, unless the loop has gone by then.
    void lookup(const ProxyTuning::HostLookup& lookupHost, const std::string& host, LookupDone done);

    asio::io_context context;
    // Keeps the loop's run going while it has nothing to do.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> workGuard;
    ProxyTuning tuning;
    // Ordered by address; holding a proxy here keeps it alive.
    std::set<std::shared_ptr<Proxy>> startedProxies;
    std::map<uint32_t, std::weak_ptr<Session>> sessionsById;

private:
    // Shared with lookups still running, which may outlive the loop.
    struct LookupGate
    {
        std::mutex mutex;
        asio::io_context* context = nullptr;
    };
    std::shared_ptr<LookupGate> m_lookupGate;
};
