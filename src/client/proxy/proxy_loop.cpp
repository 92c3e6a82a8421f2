/*
 * Resolves host names on detached threads and posts the results back to the event loop. A lookup
 * shares a LookupGate with the loop, and the destructor clears the gate's context, so one that
 * finishes later posts nothing.
 */
#include "client/proxy/proxy_loop.h"

#include <system_error>
#include <thread>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>

std::vector<std::string> ProxyTuning::systemHostLookup(const std::string& host)
{
    std::vector<std::string> addresses;
    asio::io_context context;
    asio::ip::tcp::resolver resolver(context);
    std::error_code error;
    // The service name just completes the query; its port is not used.
    const auto results = resolver.resolve(host, "http", error);
    if (error)
        return addresses;
    for (const auto& result : results)
        addresses.push_back(result.endpoint().address().to_string());
    return addresses;
}

ProxyLoop::ProxyLoop(ProxyTuning tuning) : workGuard(asio::make_work_guard(context)), tuning(std::move(tuning)), m_lookupGate(std::make_shared<LookupGate>())
{
    m_lookupGate->context = &context;
}

ProxyLoop::~ProxyLoop()
{
    std::lock_guard lock(m_lookupGate->mutex);
    m_lookupGate->context = nullptr;
}

void ProxyLoop::lookup(const ProxyTuning::HostLookup& lookupHost, const std::string& host, LookupDone done)
{
    // Shared because the fallback below still needs it after run has been moved from.
    auto finish = std::make_shared<LookupDone>(std::move(done));
    auto run = [gate = m_lookupGate, lookupHost, host, finish] {
        std::vector<std::string> addresses;
        // An exception leaving a thread's function would end the process, so a failed lookup
        // counts as no addresses.
        try {
            if (lookupHost)
                addresses = lookupHost(host);
        } catch (const std::exception&) {
            addresses.clear();
        }
        // Held across the post, so the loop cannot go between the test and its use.
        std::lock_guard lock(gate->mutex);
        if (gate->context)
            asio::post(*gate->context, [finish, addresses = std::move(addresses)]() mutable { (*finish)(std::move(addresses)); });
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the lookup fails at once, as an unknown name does.
        asio::post(context, [finish] { (*finish)({}); });
    }
}
