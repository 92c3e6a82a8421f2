// Serves one client in one hostile mode on 127.0.0.1, for trying the client
// by hand:
//   zaret-hostile-server --mode random-bytes [--count N]
//       [--seed S] [--cut N] [--interval-ms N] [--seconds N]
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "hostile_server/hostile_server.h"

namespace {

// Accepts the text if parsing stopped at its very end: "12x" stops at the x and is refused. A
// minus sign does parse, so main() tests for negative values itself.
bool number(const char* text, long long& out)
{
    const char* end = text + std::strlen(text);
    return std::from_chars(text, end, out).ptr == end;
}

int usage()
{
    std::fprintf(stderr, "usage: zaret-hostile-server --mode MODE [--count N] [--seed S] [--cut N] [--interval-ms N] [--seconds N]\nmodes:");
    // Walks the enum by value, which relies on the modes being numbered without gaps and
    // PacedFlood staying the last one.
    for (int m = 0; m <= static_cast<int>(hostile::Mode::PacedFlood); ++m)
        std::fprintf(stderr, " %s", std::string(hostile::modeName(static_cast<hostile::Mode>(m))).c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    hostile::Options options;
    bool haveMode = false;
    long long seconds = 60;
    // Takes arguments in pairs. A last flag without a value is not looked at here; it makes argc
    // even, which the check after the loop refuses.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        long long value = 0;
        if (flag == "--mode") {
            const auto mode = hostile::modeNamed(argv[i + 1]);
            if (!mode)
                return usage();
            options.mode = *mode;
            haveMode = true;
            continue;
        }
        if (!number(argv[i + 1], value) || value < 0)
            return usage();
        if (flag == "--count")
            options.count = static_cast<size_t>(value);
        else if (flag == "--seed")
            options.seed = static_cast<uint32_t>(value);
        else if (flag == "--cut")
            options.cut = static_cast<size_t>(value);
        else if (flag == "--interval-ms")
            options.interval = std::chrono::milliseconds(value);
        else if (flag == "--seconds")
            seconds = value;
        else
            return usage();
    }
    if (!haveMode || argc % 2 == 0)
        return usage();
    if (options.mode == hostile::Mode::AnnouncedSize)
        options.raw = hostile::announcedSize(0xFFFF, 16);

    fake::ScriptedServer server{ std::chrono::seconds(seconds) };
    hostile::script(server, hostile::plainSession(), options);
    server.start();
    std::printf("zaret-hostile-server: %s 127.0.0.1:%u\n", std::string(hostile::modeName(options.mode)).c_str(), server.port());
    // Output to a pipe is buffered, and the port has to be readable before the wait below blocks.
    std::fflush(stdout);
    // One second longer than the server's own limit, so that limit runs out first.
    const bool done = server.waitDone(std::chrono::seconds(seconds + 1));
    std::printf("zaret-hostile-server: %s\n", done ? "script played" : server.failure().c_str());
    return done ? 0 : 1;
}
