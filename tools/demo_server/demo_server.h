#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace demo {

struct DemoOptions
{
    uint16_t loginPort = 7171;
    uint16_t gamePort = 7172;
    std::string account = "demo";
    std::string password = "demo";
    // The generated demo data; empty serves the built-in map.
    std::string dataDir;
    std::chrono::milliseconds wanderInterval{1000};
    // Where the log lines go; stderr when empty.
    std::function<void(const std::string&)> log;
};

// The demo's login service and game server on 127.0.0.1, both on the
// thread that calls run(): the HTTP login hands out the world, the
// characters and a fresh RSA key; the game port serves the sample world with
// one creature wandering in it.
class DemoServer
{
public:
    // Binds both ports and reads the map; throws std::runtime_error (or
    // std::system_error) when either fails.
    explicit DemoServer(DemoOptions options);
    ~DemoServer();

    uint16_t loginPort() const;
    uint16_t gamePort() const;
    // "zaret-demo-server: login 127.0.0.1:<port> game 127.0.0.1:<port>"
    std::string readyLine() const;

    // Serves until stop(); stop() may come from any thread, before run() too.
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace demo
