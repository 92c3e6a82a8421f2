#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The paces and patience of proxies and sessions, and the name lookup they
// use. The defaults are the running client's; tests shorten the durations
// and stand in for the lookup.
struct ProxyTuning
{
    using Duration = std::chrono::milliseconds;
    // Blocking, and run off the proxy thread: the addresses of a host as
    // text, the preferred first; empty when the host does not resolve.
    using HostLookup = std::function<std::vector<std::string>(const std::string& host)>;

    Duration proxyCheckInterval{2500};
    // Still connecting after longer than this: the attempt is given up.
    Duration connectTimeout{12450};
    // A pong outstanding this long ends the connection, before and after the
    // first pong made the proxy ready.
    Duration connectedPongTimeout{12451};
    Duration readyPongTimeout{7451};
    Duration sessionCheckInterval{500};
    // No data for longer than this ends a session.
    Duration sessionSilenceTimeout{30000};
    HostLookup lookupHost = systemHostLookup;

    // The system resolver, asked for stream sockets of any address family.
    static std::vector<std::string> systemHostLookup(const std::string& host);
};
