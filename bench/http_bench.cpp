// g_http against a bare synchronous GET of the same loopback URL, and the
// login's exchange log, with debug off, against an exchange without one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <httplib.h>
#include <spdlog/spdlog.h>

#include "framework/core/event_dispatcher.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/http.h"
#include "framework/net/http_exchange_log.h"
#include "support/process_cpu.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

constexpr size_t BodySize = 1 << 20;
const std::string Reply = R"({"errorCode":0,"session":"0123456789abcdef","playdata":{"characters":[{"name":"A","worldId":1}],"worlds":[{"id":1,"name":"W"}]}})";

// One loopback server for the whole program.
class BenchServer
{
public:
    BenchServer()
    {
        m_server.Get("/1mb", [this](const httplib::Request&, httplib::Response& res) { res.set_content(m_body, "application/octet-stream"); });
        // Each reply's first bytes are a running count, so no two bodies are equal.
        m_server.Get("/1mb-distinct", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_body, "application/octet-stream");
            const std::string count = std::to_string(m_replies.fetch_add(1));
            res.body.replace(0, count.size(), count);
        });
        m_server.Post("/login", [](const httplib::Request&, httplib::Response& res) { res.set_content(Reply, "application/json"); });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~BenchServer()
    {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    std::string m_body = std::string(BodySize, 'b');
    std::atomic<uint64_t> m_replies{0};
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

BenchServer& server()
{
    static BenchServer instance;
    return instance;
}

// The CPU per iteration split by thread: the calling thread, g_http's socket
// thread (by its name) and the rest, which are the loopback server's. Tells
// what the client costs from what the shared server costs.
class ThreadCpuSplit
{
public:
    ThreadCpuSplit() : m_start(sample()), m_caller(static_cast<int>(syscall(SYS_gettid))) {}

    void report(benchmark::State& state) const
    {
        if (state.iterations() == 0)
            return;
        double caller = 0, socket = 0, server = 0;
        for (const auto& [tid, now] : sample()) {
            const auto before = m_start.find(tid);
            const double ns = now.second - (before != m_start.end() ? before->second.second : 0);
            (tid == m_caller ? caller : now.first == "http-socket" ? socket : server) += ns;
        }
        const double perIteration = 1000.0 * static_cast<double>(state.iterations());
        state.counters["caller_us"] = caller / perIteration;
        state.counters["socket_us"] = socket / perIteration;
        state.counters["server_us"] = server / perIteration;
    }

private:
    // Thread id to its name and nanoseconds on a core so far.
    using Sample = std::map<int, std::pair<std::string, double>>;
    static Sample sample()
    {
        Sample out;
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks)
            return out;
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string dir = std::string("/proc/self/task/") + entry->d_name;
            std::ifstream stat(dir + "/schedstat");
            std::ifstream comm(dir + "/comm");
            double ns = 0;
            std::string name;
            stat >> ns;
            std::getline(comm, name);
            out[std::stoi(entry->d_name)] = {name, ns};
        }
        closedir(tasks);
        return out;
    }

    Sample m_start;
    int m_caller;
};

std::atomic<bool> g_got{false};

void startService()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    g_dispatcher.init();
    g_lua.init();
    g_lua.registerGlobalFunction("benchGot", [](LuaInterface*) {
        g_got.store(true);
        return 0;
    });
    g_lua.runBuffer("g_http = { onGet = function(id, url, err, body) assert(err == '' and #body == 1048576) benchGot() end }", "=bench");
    g_http.init();
}

// Waits for the reply by polling the dispatcher; `wait` runs between polls.
template<typename Wait>
void httpGet1MB(benchmark::State& state, const Wait& wait, const char* path = "/1mb")
{
    startService();
    const std::string url = "http://127.0.0.1:" + std::to_string(server().port()) + path;
    const ProcessCpuCounter cpu;
    const ThreadCpuSplit split;
    for (auto _ : state) {
        g_got.store(false);
        g_http.get(url, 0);
        while (!g_got.load()) {
            g_dispatcher.poll();
            wait();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BodySize));
    cpu.report(state);
    split.report(state);
}

void BM_HttpGet1MB(benchmark::State& state)
{
    httpGet1MB(state, [] { std::this_thread::sleep_for(std::chrono::microseconds(20)); });
}
BENCHMARK(BM_HttpGet1MB)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same GET with the poller giving up its core between polls instead of
// sleeping: without the sleep's wake-up granularity (a timer with its
// slack, and a switch back onto the core the socket thread shares), what
// is left beside the bare GET is g_http's own cost.
void BM_HttpGet1MBYieldingPoll(benchmark::State& state)
{
    httpGet1MB(state, [] { std::this_thread::yield(); });
}
BENCHMARK(BM_HttpGet1MBYieldingPoll)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The sleeping poll with a body that differs from the one before. Lua keeps
// one copy of equal strings, so the equal bodies above often reuse the last
// one's string; only here does every reply pay for a new string in the Lua
// heap, as replies in use do. Named so that a filter of "HttpGet1MB" leaves
// it out: it shares their Lua state and would change its collector's pace.
void BM_HttpGetDistinct1MB(benchmark::State& state)
{
    httpGet1MB(state, [] { std::this_thread::sleep_for(std::chrono::microseconds(20)); }, "/1mb-distinct");
}
BENCHMARK(BM_HttpGetDistinct1MB)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BeastSyncGet1MB(benchmark::State& state)
{
    net::io_context io;
    net::ip::tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve("127.0.0.1", std::to_string(server().port()));
    const ProcessCpuCounter cpu;
    const ThreadCpuSplit split;
    for (auto _ : state) {
        net::ip::tcp::socket socket(io);
        net::connect(socket, endpoints);
        http::request<http::empty_body> request{ http::verb::get, "/1mb", 11 };
        request.set(http::field::host, "127.0.0.1");
        http::write(socket, request);
        // Reads of 64 KB like g_http's: the buffer's first 512 bytes would
        // make the baseline, not g_http, the slow side.
        beast::flat_buffer buffer;
        buffer.reserve(65536);
        http::response_parser<http::string_body> parser;
        parser.body_limit(BodySize * 2);
        http::read(socket, buffer, parser);
        benchmark::DoNotOptimize(parser.get().body().data());
        beast::error_code ignored;
        socket.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BodySize));
    cpu.report(state);
    split.report(state);
}
BENCHMARK(BM_BeastSyncGet1MB)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One login-sized exchange; with the log installed and debug off it must
// cost what the bare exchange costs.
void loginExchange(benchmark::State& state, bool withLog)
{
    spdlog::default_logger()->set_level(spdlog::level::info);
    httplib::Client client("127.0.0.1", server().port());
    if (withLog)
        client.set_logger(logHttpExchange);
    const std::string body = R"({"email":"a@b.c","password":"secret","stayloggedin":true,"type":"login"})";
    for (auto _ : state) {
        auto reply = client.Post("/login", body, "application/json");
        if (!reply || reply->status != 200)
            state.SkipWithError("no reply");
        benchmark::DoNotOptimize(reply);
    }
}
void BM_LoginExchangeNoLog(benchmark::State& state) { loginExchange(state, false); }
void BM_LoginExchangeLogDebugOff(benchmark::State& state) { loginExchange(state, true); }
BENCHMARK(BM_LoginExchangeNoLog)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LoginExchangeLogDebugOff)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the dump costs when it is on: both bodies parsed, masked and written.
void BM_FormatLoginBodies(benchmark::State& state)
{
    const std::string request = R"({"email":"a@b.c","password":"secret","stayloggedin":true,"token":"123456","type":"login"})";
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatBodyForLog(request, true));
        benchmark::DoNotOptimize(formatBodyForLog(Reply, false));
    }
}
BENCHMARK(BM_FormatLoginBodies)->Unit(benchmark::kMicrosecond);

} // namespace
