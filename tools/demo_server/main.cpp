// zaret-demo-server [--login-port N] [--game-port N] [--account A]
//                   [--password P] [--data DIR]
// Serves the demo world on 127.0.0.1 until SIGTERM or SIGINT, then exits 0.
// Port 0 picks a free port; the line printed once both listen names them.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include <pthread.h>

#include "demo_server/demo_server.h"

namespace {

constexpr const char* Usage =
    "usage: zaret-demo-server [--login-port N] [--game-port N] [--account A] [--password P] [--data DIR]\n"
    "  Serves the demo world on 127.0.0.1 (ports 7171 and 7172 by default, 0 picks a free one)\n"
    "  until SIGTERM or SIGINT. DIR is the generated demo data (its map/world.txt).\n";

std::optional<uint16_t> parsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    if (value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Fills the options from argv; a message when an argument is wrong.
std::string parseArguments(int argc, char** argv, demo::DemoOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        const size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (name == "--help" || name == "-h") {
            return "help";
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return name + " needs a value";
        }
        if (name == "--login-port" || name == "--game-port") {
            const auto port = parsePort(value);
            if (!port)
                return name + ": '" + value + "' is not a port";
            (name == "--login-port" ? options.loginPort : options.gamePort) = *port;
        } else if (name == "--account") {
            options.account = value;
        } else if (name == "--password") {
            options.password = value;
        } else if (name == "--data") {
            options.dataDir = value;
        } else {
            return "unknown option " + name;
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    demo::DemoOptions options;
    const std::string problem = parseArguments(argc, argv, options);
    if (problem == "help") {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "zaret-demo-server: %s\n%s", problem.c_str(), Usage);
        return 2;
    }

    // The signals are taken by sigwait below, never by a handler; every
    // thread started from here on inherits the mask.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::optional<demo::DemoServer> server;
    try {
        server.emplace(std::move(options));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zaret-demo-server: cannot start: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", server->readyLine().c_str());
    std::fflush(stdout);

    std::thread serving([&server] { server->run(); });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    std::fprintf(stderr, "zaret-demo-server: %s, stopping\n", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    server->stop();
    serving.join();
    return 0;
}
