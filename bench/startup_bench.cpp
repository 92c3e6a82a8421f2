// The whole program, timed from the outside on a virtual X server of its
// own: start-up to an empty window against start-up to the first drawn map
// frame of the demo (the difference is loading the modules and the data and
// logging in), CPU per frame of the main and the logic thread while walking
// on the demo map, the client's own resident memory (its total less a bare
// GL context's), and resident memory over a long walk (hand-run: set
// ZARET_RSS_MINUTES). The client logs in by itself (--autologin).
#include <signal.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "demo_session.h"

using namespace e2e;

namespace {

Paths buildPaths() { return {ZARET_BINARY, ZARET_DEMO_SERVER, ZARET_DEMO_DATA, ZARET_WORK_DIR}; }

const std::vector<std::string> AutoLogin = {"--autologin", "--account=demo"};
const std::map<std::string, std::string> AutoLoginEnv = {{"ZARET_PASSWORD", "demo"}};

// CPU seconds (user + system) per thread of the process's own, by thread
// id; threads the libraries name (the rasteriser's "llvmpipe-N", the sound
// mixer) are left out.
std::map<int, double> threadCpu(pid_t pid)
{
    std::map<int, double> cpu;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    const std::string ownName = readFile("/proc/" + std::to_string(pid) + "/comm");
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        if (readFile(entry.path() / "comm") != ownName)
            continue;
        const std::string stat = readFile(entry.path() / "stat");
        // The fields after the command name, which may hold spaces.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stod(field);
            if (i == 15)
                stime = std::stod(field);
        }
        cpu[std::stoi(entry.path().filename().string())] = (utime + stime) / ticks;
    }
    return cpu;
}

long residentKiB(pid_t pid)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The frames drawn, from the client's "fps N" lines since a log offset.
long framesSince(const std::string& log, size_t offset)
{
    long frames = 0;
    for (size_t at = log.find("] fps ", offset); at != std::string::npos; at = log.find("] fps ", at + 1))
        frames += std::atol(log.c_str() + at + 6);
    return frames;
}

// Alternates steps east and west for the duration.
void walkFor(WindowDriver& window, std::chrono::milliseconds duration)
{
    const auto end = Clock::now() + duration;
    int step = 0;
    while (Clock::now() < end) {
        window.tap((step++ / 4) % 2 ? "Left" : "Right");
        std::this_thread::sleep_for(80ms);
    }
}

// Each run: from the start of the process to its window on screen.
void BM_StartupToEmptyWindow(benchmark::State& state)
{
    DemoSession session(buildPaths());
    if (!session.startDisplay())
        return state.SkipWithError(session.error().c_str());
    // A start script that does nothing: the window opens on the engine alone.
    const auto workDir = session.dir() / "empty";
    std::filesystem::create_directories(workDir);
    std::ofstream(workDir / "init.lua") << "-- nothing to load\n";
    session.setWorkDir(workDir);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!session.startClient() || !session.window().findWindow(session.client().pid(), 60s))
            return state.SkipWithError("the client's window did not open");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        session.client().stop(SIGTERM, 20s);
    }
}
BENCHMARK(BM_StartupToEmptyWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Each run: from the start of the process to the first frame with the map
// drawn (the map area lit), through the login service and the world login.
void BM_StartupToFirstMapFrame(benchmark::State& state)
{
    DemoSession session(buildPaths());
    if (!session.startDisplay() || !session.startServer())
        return state.SkipWithError(session.error().c_str());
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!session.startClient(AutoLogin, AutoLoginEnv) || !session.window().findWindow(session.client().pid(), 60s))
            return state.SkipWithError("the client's window did not open");
        // The map is the top-left part of the game screen; login and
        // character windows leave it dark.
        const bool drawn = waitUntil(
            [&] {
                Frame frame = session.window().capture();
                if (frame.empty())
                    return false;
                Frame corner{120, 120, {}};
                for (int y = 20; y < 140 && y < frame.height; ++y)
                    corner.rgba.insert(corner.rgba.end(), frame.rgba.begin() + (y * frame.width + 20) * 4,
                                       frame.rgba.begin() + (y * frame.width + 140) * 4);
                return litShare(corner) > 0.5;
            },
            60s, 2ms);
        if (!drawn)
            return state.SkipWithError(("the map was not drawn: " + session.clientLog()).c_str());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        session.client().stop(SIGTERM, 20s);
    }
}
BENCHMARK(BM_StartupToFirstMapFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Logged in and walking; the figures are CPU milliseconds per drawn frame of
// the main thread and of the logic thread (the busiest other thread),
// against 2 ms, a small part of the 16.7 ms of a frame at 60 fps.
void BM_CpuPerFrameWhileWalking(benchmark::State& state)
{
    DemoSession session(buildPaths());
    std::vector<std::string> args = AutoLogin;
    args.push_back("--log-fps");
    if (!session.start(args, AutoLoginEnv) || !session.window().findWindow(session.client().pid(), 60s) ||
        !session.waitForClientLog("Game screen shown", 1, 60s))
        return state.SkipWithError(("no game screen: " + session.error() + session.clientLog()).c_str());
    session.window().focus();
    const pid_t pid = session.client().pid();
    double mainMs = 0, logicMs = 0;
    long frames = 0;
    for (auto _ : state) {
        const size_t logStart = session.clientLog().size();
        const auto before = threadCpu(pid);
        walkFor(session.window(), 10s);
        const auto after = threadCpu(pid);
        frames += framesSince(session.clientLog(), logStart);
        double busiest = 0;
        for (const auto& [tid, seconds] : after) {
            const double used = seconds - (before.count(tid) ? before.at(tid) : 0.0);
            if (tid == pid)
                mainMs += used * 1000;
            else
                busiest = std::max(busiest, used);
        }
        logicMs += busiest * 1000;
    }
    if (frames == 0)
        return state.SkipWithError("no frames were counted");
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["main_ms_per_frame"] = mainMs / static_cast<double>(frames);
    state.counters["logic_ms_per_frame"] = logicMs / static_cast<double>(frames);
    state.counters["goal_ms_per_frame"] = 2.0;
    state.counters["walk_steps_heard"] = static_cast<double>(countOf(session.serverLog(), "walk "));
}
BENCHMARK(BM_CpuPerFrameWhileWalking)->Iterations(3)->Unit(benchmark::kMillisecond);

// Logged in and walking for 10 s: the client's resident memory against that
// of a bare GL context drawing on the same display at the same time
// (bench_bare_gl_context); the difference is the client's own, with the
// goal of staying under 120 MB for the demo.
void BM_ResidentMemoryOfTheDemo(benchmark::State& state)
{
    DemoSession session(buildPaths());
    if (!session.start(AutoLogin, AutoLoginEnv) || !session.window().findWindow(session.client().pid(), 60s) ||
        !session.waitForClientLog("Game screen shown", 1, 60s))
        return state.SkipWithError(("no game screen: " + session.error() + session.clientLog()).c_str());
    session.window().focus();
    Process bare;
    const auto bareOut = session.dir() / "bare.out";
    if (!bare.start({BARE_GL_CONTEXT}, session.dir(), {{"DISPLAY", session.displayName()}, {"XAUTHORITY", ""}}, bareOut,
                    session.dir() / "bare.err") ||
        !waitUntil([&] { return readFile(bareOut).find("ready") != std::string::npos; }, 60s))
        return state.SkipWithError(("the bare GL context did not draw: " + readFile(session.dir() / "bare.err")).c_str());
    long client = 0, baseline = 0;
    for (auto _ : state) {
        walkFor(session.window(), 10s);
        client = residentKiB(session.client().pid());
        baseline = residentKiB(bare.pid());
    }
    state.counters["client_MB"] = static_cast<double>(client) / 1024;
    state.counters["bare_gl_context_MB"] = static_cast<double>(baseline) / 1024;
    state.counters["client_own_MB"] = static_cast<double>(client - baseline) / 1024;
    state.counters["goal_own_MB"] = 120;
}
BENCHMARK(BM_ResidentMemoryOfTheDemo)->Iterations(1)->Unit(benchmark::kSecond);

// Hand-run: ZARET_RSS_MINUTES=10 walks that long and compares the resident
// memory with the one after the first minute (goal: under 5% growth).
void BM_ResidentMemoryWhileWalking(benchmark::State& state)
{
    const char* minutesText = std::getenv("ZARET_RSS_MINUTES");
    if (!minutesText)
        return state.SkipWithError("set ZARET_RSS_MINUTES (for example 10) to run it");
    const int minutes = std::max(2, std::atoi(minutesText));
    DemoSession session(buildPaths());
    if (!session.start(AutoLogin, AutoLoginEnv) || !session.window().findWindow(session.client().pid(), 60s) ||
        !session.waitForClientLog("Game screen shown", 1, 60s))
        return state.SkipWithError(("no game screen: " + session.error() + session.clientLog()).c_str());
    session.window().focus();
    const pid_t pid = session.client().pid();
    for (auto _ : state) {
        walkFor(session.window(), std::chrono::minutes(1));
        const long early = residentKiB(pid);
        walkFor(session.window(), std::chrono::minutes(minutes - 1));
        const long late = residentKiB(pid);
        state.counters["rss_1min_KiB"] = static_cast<double>(early);
        state.counters["rss_end_KiB"] = static_cast<double>(late);
        state.counters["growth_percent"] = early > 0 ? 100.0 * static_cast<double>(late - early) / static_cast<double>(early) : 0;
    }
}
BENCHMARK(BM_ResidentMemoryWhileWalking)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
