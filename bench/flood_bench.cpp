// A scripted server floods the logged-in client with creature moves and
// creature talk, half each, at a fixed rate; the client runs its logic loop
// at 60 frames a second meanwhile. Reported: frame-time percentiles, the
// achieved rate, resident memory at the start, half-way, at the peak and at
// the end, and what an order check found: every talk carries its sequence
// number, checked by a script as it arrives, and every move starts where
// the one before ended, so a lost or reordered move fails in the parser.
//
//   bench_flood [--flood_seconds=N (default 2)] [--flood_rate=N (default 10000)]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/bench_things.h"
#include "support/bench_work_dir.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/game_net_hooks.h"
#include "client/map/map.h"
#include "client/things/thing_attr.h"
#include "client/things/thing_type_manager.h"
#include "client/world/creature.h"
#include "fake_game_server/scripted_server.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/connection.h"
#include "hostile_server/hostile_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// takeFloodFlags may replace both values before the benchmark reads them, and keeps this one at 1
// or more.
int g_floodSeconds = 2;
// Messages a second, moves and talks together: the defaults give 20,000 messages, of which 10,000
// are moves and 10,000 talks. The flag keeps it at 2 or more.
size_t g_floodRate = 10000;

// The rat walks a square of four tiles; move n leaves corner n % 4.
constexpr uint16_t Corners[4][2] = {{99, 99}, {100, 99}, {100, 100}, {99, 100}};

// Builds message number index from the index alone, with no state kept between calls. Index 6 is
// move 3, from corner 3 (99, 100) back to corner 0 (99, 99); index 7 is the talk with the text
// "3".
fake::Bytes nthMessage(size_t index)
{
    // A move and the talk after it share one number, so moves and talks each count 0, 1, 2 without
    // gaps.
    const size_t n = index / 2;
    if (index % 2 == 0) {
        const auto* from = Corners[n % 4];
        const auto* to = Corners[(n + 1) % 4];
        return fake::MessageWriter().u8(109).position(from[0], from[1], 7).u8(1).position(to[0], to[1], 7).take();
    }
    // The number travels as the spoken text, and OrderCheck reads it back with tonumber.
    return fake::MessageWriter().u8(170).str("rat").u8(1).position(100, 100, 7).str(std::to_string(n)).take();
}

// After a mismatch the expected number restarts from the one received, so a single gap counts
// once: 0, 1, 3, 4 gives outOfOrder 1. A text that is no number also counts, and moves the
// expectation on by one. The text message "sentinel" sets the flag that ends the frame loop.
constexpr const char* OrderCheck = R"lua(
flood = { talks = 0, outOfOrder = 0, nextTalk = 0, sentinel = false }
g_game.onTalk = function(name, level, mode, text)
  local n = tonumber(text)
  if n ~= flood.nextTalk then flood.outOfOrder = flood.outOfOrder + 1 end
  flood.nextTalk = (n or flood.nextTalk) + 1
  flood.talks = flood.talks + 1
end
g_game.onTextMessage = function(mode, text) if text == 'sentinel' then flood.sentinel = true end end
)lua";

// Compiles and runs the expression on each call and leaves the Lua stack as it found it. Flags
// have to be turned into numbers by the caller, as in "flood.sentinel and 1 or 0".
double luaNumber(const std::string& expression)
{
    g_lua.loadBuffer("return " + expression, "=flood");
    g_lua.call(0, 1);
    const double value = g_lua.toNumber(-1);
    g_lua.pop();
    return value;
}

// The second field of statm is the resident page count; the first is read only to get past it.
// With 4,096-byte pages, 25 pages give 100 KB. If the file can't be opened the result is 0.
long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Takes a copy because it sorts, so the caller's frames keep their order. The rank is rounded to
// the nearest element: for 120 values, p 0.95 gives 113.55 and so index 113, and p 1.0 gives index
// 119, the largest.
double percentile(std::vector<double> values, double p)
{
    // Without this, size() - 1 would wrap round for an empty list and the index would point
    // outside it.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[at];
}

// Thing types of the session: item 100 a ground, creature look types 1 to
// 10, a few effects and missiles.
void loadSessionThings(const benchsupport::WorkDir& dir)
{
    datwriter::DatFile file;
    file.signature = 0x57040003;
    file.layout = datwriter::Layout{1000, true};
    datwriter::Record ground;
    // The attribute code is made for the same 1000 as the layout above, so the two have to change
    // together.
    ground.attributes = {datwriter::withU16(datwriter::codeFor(1000, static_cast<uint8_t>(ThingAttr::Ground)), {100})};
    file.categories[0] = {ground};
    file.categories[1] = std::vector<datwriter::Record>(10);
    file.categories[2] = std::vector<datwriter::Record>(10);
    file.categories[3] = std::vector<datwriter::Record>(10);
    benchsupport::loadThings(dir, file);
}

// Sets up the global client objects, logs in to the scripted server, runs frames until the
// sentinel or the deadline, then fills the counters. The globals are shut down after the loop, so
// a second call in the same process would not find them as they were.
void BM_CreatureFlood(benchmark::State& state)
{
    benchsupport::WorkDir dir("bench-flood");
    g_dispatcher.init();
    g_textDispatcher.init();
    installGameNetHooks();
    loadSessionThings(dir);
    g_game.setClientVersion(1100);
    g_game.setProtocolVersion(1100);
    // Comes after both version calls, so no feature they may switch on is left on when the session
    // starts.
    for (int feature = 0; feature < Ksc::LastGameFeature; ++feature)
        g_game.disableFeature(static_cast<Ksc::GameFeature>(feature));
    g_map.init();
    // Installed before the login so that the first talk already finds its handler and a zeroed
    // table.
    g_lua.runBuffer(OrderCheck, "=flood");
    // Lines logged during set-up lie before this mark and don't count as parse problems.
    const size_t logMark = g_logger.history().size();

    hostile::Options options{.mode = hostile::Mode::PacedFlood};
    options.rate = g_floodRate;
    options.duration = std::chrono::seconds(g_floodSeconds);
    options.nth = nthMessage;
    const size_t total = options.rate * static_cast<size_t>(g_floodSeconds);

    for (auto _ : state) {
        // Gets 30 seconds more than the client's own deadline below, so the frame loop is the
        // first to give up.
        fake::ScriptedServer server(std::chrono::seconds(g_floodSeconds + 60));
        hostile::script(server, hostile::plainSession(), options);
        server.start();
        g_game.loginWorld("12345", "pw", "World", "127.0.0.1", server.port(), "Knight", "", "", "");
        g_map.setAwareRange({1, 1, 1, 1});

        std::vector<double> frames;
        const long startKb = residentKb();
        long halfKb = 0, peakKb = startKb;
        const auto start = Clock::now();
        const auto deadline = start + std::chrono::seconds(g_floodSeconds + 30);
        auto nextFrame = start;
        // The rate counts from the first talk, after the login.
        std::optional<Clock::time_point> firstTalk;
        // The sentinel is the normal way out; the deadline ends a run in which it never arrives,
        // and the counters are still filled then.
        while (Clock::now() < deadline && luaNumber("flood.sentinel and 1 or 0") == 0) {
            if (!firstTalk && luaNumber("flood.talks") > 0)
                firstTalk = Clock::now();
            // The frame time covers the clock update and the three polls, not the Lua queries, the
            // memory readings or the sleep.
            const auto frameStart = Clock::now();
            // The clock moves first, so scheduled events are judged by this frame's time.
            g_clock.update();
            Connection::poll();
            g_dispatcher.poll();
            g_textDispatcher.poll();
            frames.push_back(std::chrono::duration<double, std::micro>(Clock::now() - frameStart).count());
            peakKb = std::max(peakKb, residentKb());
            // Zero means not yet taken. With the default 2 seconds, the first frame that ends 1
            // second or more after the start takes the reading.
            if (halfKb == 0 && Clock::now() - start >= std::chrono::seconds(g_floodSeconds) / 2)
                halfKb = residentKb();
            // The wake-up time advances by a fixed step instead of counting from now, so an
            // overlong frame shortens the next sleep and the average stays at 60 a second.
            nextFrame += 16667us;
            std::this_thread::sleep_until(nextFrame);
        }
        // Falls back to the loop's start if no talk was ever seen.
        const double elapsed = std::chrono::duration<double>(Clock::now() - firstTalk.value_or(start)).count();

        // Moves out of order fail the parser: any line it logged counts.
        size_t problems = 0;
        const auto history = g_logger.history();
        for (size_t i = logMark; i < history.size(); ++i)
            problems += history[i].level == Fw::LogError || history[i].level == Fw::LogWarning;
        const CreaturePtr rat = g_map.getCreatureById(hostile::CreatureId);
        // Move n ends on corner n + 1, so after total / 2 moves the rat is on corner (total / 2) %
        // 4: with the default 10,000 moves that is corner 0, (99, 99).
        const auto* last = Corners[(total / 2) % 4];
        const bool ratAtTheEnd = rat && rat->getPosition() == Position(last[0], last[1], 7);

        state.counters["p50_us"] = percentile(frames, 0.50);
        state.counters["p95_us"] = percentile(frames, 0.95);
        state.counters["p99_us"] = percentile(frames, 0.99);
        state.counters["max_us"] = percentile(frames, 1.0);
        state.counters["frames"] = static_cast<double>(frames.size());
        // Divides the scripted total, not a count of arrivals, so it is to be read together with
        // talks_lost and rat_at_end.
        state.counters["msgs_per_s"] = static_cast<double>(total) / elapsed;
        state.counters["talks_lost"] = static_cast<double>(total / 2) - luaNumber("flood.talks");
        state.counters["out_of_order"] = luaNumber("flood.outOfOrder");
        state.counters["parse_problems"] = static_cast<double>(problems);
        state.counters["rat_at_end"] = ratAtTheEnd ? 1 : 0;
        state.counters["rss_start_kb"] = static_cast<double>(startKb);
        state.counters["rss_half_kb"] = static_cast<double>(halfKb);
        state.counters["rss_peak_kb"] = static_cast<double>(peakKb);
        state.counters["rss_end_kb"] = static_cast<double>(residentKb());

        // The polls after the logout let the client work off the closing connection while the
        // server object still exists.
        g_game.forceLogout();
        for (int i = 0; i < 10; ++i) {
            Connection::poll();
            g_dispatcher.poll();
        }
        server.waitDone(2s);
    }
    g_game.terminate();
    g_map.clean();
    // A last poll, for events that ending the game and cleaning the map may have queued, before
    // the dispatcher shuts down.
    g_dispatcher.poll();
    g_dispatcher.shutdown();
    g_textDispatcher.shutdown();
    g_things.terminate();
    g_lua.terminate();
}
// One iteration is a whole flood. Real time is reported because the thread sleeps through much of
// each frame, which CPU time would leave out.
BENCHMARK(BM_CreatureFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes the flood's own flags off the command line.
void takeFloodFlags(int& argc, char** argv)
{
    // Moves the arguments to keep towards the front of argv, in place and in order, starting after
    // the program name.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        // 16 and 13 are the prefix lengths, and so also where the numbers begin. Text that is no
        // number reads as 0 and is raised to the minimum.
        if (std::strncmp(argv[i], "--flood_seconds=", 16) == 0)
            g_floodSeconds = std::max(1, std::atoi(argv[i] + 16));
        else if (std::strncmp(argv[i], "--flood_rate=", 13) == 0)
            g_floodRate = static_cast<size_t>(std::max(2, std::atoi(argv[i] + 13)));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to run before the library sees the arguments, or the flood's flags would be reported as
    // unrecognized and end the program.
    takeFloodFlags(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
