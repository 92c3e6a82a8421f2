#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "client/proxy/packet_recorder.h"
#include "client/proxy/proxy_loop.h"
#include "client/proxy/proxy_manager.h"
#include "client/proxy/session.h"
#include "fake_game_server/fake_proxy.h"
#include "framework/core/clock.h"
#include "framework/net/input_message.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t StreamLength = 32 * 1024;

// Arrival offsets of one stream: in order, or shuffled within each window of
// the given width.
std::vector<uint32_t> arrivalOrder(uint32_t window)
{
    std::vector<uint32_t> order(StreamLength);
    std::iota(order.begin(), order.end(), 0u);
    if (window > 1) {
        // The fixed seed gives both reordering benchmarks the same shuffle on each run. With a
        // window of 32 the stream splits into 1024 blocks and a frame lands at most 31 places from
        // its own; the std::min below trims the last block when the window does not divide the
        // stream.
        std::mt19937 random(11);
        for (uint32_t start = 0; start < StreamLength; start += window)
            std::shuffle(order.begin() + start, order.begin() + std::min(start + window, StreamLength), random);
    }
    return order;
}

std::vector<PacketBytesPtr> framesOf(size_t count)
{
    std::vector<PacketBytesPtr> frames;
    // The fill byte is the low eight bits of the index, so frame 256 is filled with 0 again.
    // Frames are shared pointers made once, which keeps allocating them out of the timed loops.
    for (size_t i = 0; i < count; ++i)
        frames.push_back(std::make_shared<std::vector<uint8_t>>(64, static_cast<uint8_t>(i)));
    return frames;
}

// The session's receive path, run on this thread in place of the proxy thread.
void BM_SessionOnPacket(benchmark::State& state)
{
    const auto order = arrivalOrder(static_cast<uint32_t>(state.range(0)));
    const auto frames = framesOf(StreamLength);
    ProxyLoop loop{ProxyTuning()};
    uint64_t delivered = 0;
    auto session = std::make_shared<Session>(loop, 7172, [&](const PacketBytesPtr&) { ++delivered; }, nullptr);
    // Numbering starts at 1 and runs on across iterations because the session lives through all of
    // them: the first iteration sends 1 to 32768, the second starts at 32769.
    uint32_t base = 1;
    for (auto _ : state) {
        for (const uint32_t offset : order)
            session->onPacket(base + offset, 0, frames[offset]);
        base += StreamLength;
    }
    // Each iteration sends a full permutation of its block, so nothing may still be held back when
    // it ends. A dropped or withheld frame makes the count fall short.
    if (delivered != static_cast<uint64_t>(state.iterations()) * StreamLength)
        state.SkipWithError("frames went missing");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * StreamLength);
}
BENCHMARK(BM_SessionOnPacket)->Arg(1)->Arg(32);

// The same stream through a plain ordered map, the reorder buffer at its simplest.
void BM_MapReorderBuffer(benchmark::State& state)
{
    const auto order = arrivalOrder(static_cast<uint32_t>(state.range(0)));
    const auto frames = framesOf(StreamLength);
    std::map<uint32_t, PacketBytesPtr> received;
    uint32_t next = 1;
    uint64_t delivered = 0;
    const auto deliver = [&](const PacketBytesPtr& frame) {
        benchmark::DoNotOptimize(frame.get());
        ++delivered;
    };
    uint32_t base = 1;
    for (auto _ : state) {
        for (const uint32_t offset : order) {
            const uint32_t number = base + offset;
            // Numbers below next were already delivered, and a failed emplace means the number is
            // already waiting; both kinds of duplicate are dropped.
            if (number < next || !received.emplace(number, frames[offset]).second)
                continue;
            // Drains the unbroken run at the front. If 3, 1, 2 arrive with next at 1, then 3
            // waits, 1 goes out at once, and 2 releases both itself and 3. The erase comes last
            // because deliver is handed a reference into the map node.
            while (!received.empty() && received.begin()->first == next) {
                ++next;
                deliver(received.begin()->second);
                received.erase(received.begin());
            }
        }
        base += StreamLength;
    }
    if (delivered != static_cast<uint64_t>(state.iterations()) * StreamLength)
        state.SkipWithError("frames went missing");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * StreamLength);
}
BENCHMARK(BM_MapReorderBuffer)->Arg(1)->Arg(32);

constexpr size_t RoundTripBytes = 200;

void reportLatencies(benchmark::State& state, std::vector<double>& micros)
{
    // With no samples, size() - 1 below would wrap round, so the counters are left unset.
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    // Picks the sample at fraction times size, rounded down: of 10 sorted samples, p50 is index 5
    // and p99 is index 9. The clamp keeps a fraction of 1.0 inside the vector.
    const auto at = [&](double fraction) { return micros[std::min(micros.size() - 1, static_cast<size_t>(fraction * micros.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// A 200-byte frame out through a session and one proxy, echoed by the proxy
// server, and back to the session's receiver.
void BM_ProxyRoundTrip(benchmark::State& state)
{
    fake::FakeProxy peer;
    peer.setEcho(true);
    ProxyTuning tuning;
    tuning.sessionCheckInterval = 10ms;
    ProxyManager manager(tuning);
    manager.init();
    manager.addProxy("127.0.0.1", peer.port(), 0);
    // The receiver holds a reference to this counter, which is declared after manager and so
    // destroyed before it. That is why both exits call terminate() while the counter still exists.
    std::atomic<uint64_t> received{0};
    const uint32_t id = manager.addSession(
        7172,
        [&](const PacketBytesPtr&) {
            received.fetch_add(1, std::memory_order_release);
            received.notify_one();
        },
        nullptr);
    // Waits until the peer has seen the session open, so connection setup does not end up in the
    // first latency sample.
    if (!peer.waitFor([&](const auto& m) {
            return std::any_of(m.begin(), m.end(), [&](const auto& message) { return message.kind == fake::ProxyMessage::OpenSession; });
        })) {
        state.SkipWithError("the session never opened");
        manager.terminate();
        return;
    }
    std::vector<uint8_t> bytes(RoundTripBytes, 0x5a);
    // The first two bytes hold the count of bytes after them, 198 here, low byte first. The
    // single-byte cast limits RoundTripBytes to 257.
    bytes[0] = static_cast<uint8_t>(RoundTripBytes - 2);
    bytes[1] = 0;
    std::vector<double> micros;
    uint64_t expected = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The clock is already running, so copying the bytes into a new frame counts towards the
        // latency.
        manager.send(id, std::make_shared<std::vector<uint8_t>>(bytes));
        ++expected;
        // Blocks as the direct socket's read does, rather than spinning a
        // core away from the proxy thread and the peer.
        for (uint64_t seen = received.load(std::memory_order_acquire); seen < expected; seen = received.load(std::memory_order_acquire)) {
            if (std::chrono::steady_clock::now() - start > 5s) {
                state.SkipWithError("no echo");
                break;
            }
            // Returns at once if the count no longer equals seen, so an echo arriving between the
            // load and this call is not missed.
            received.wait(seen, std::memory_order_acquire);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    reportLatencies(state, micros);
    manager.terminate();
}
// The benchmark thread sleeps for much of a round trip, so CPU time would understate it; wall time
// decides the iteration count instead.
BENCHMARK(BM_ProxyRoundTrip)->UseRealTime();

// The same bytes over a plain socket to an echo server on its own thread.
void BM_DirectRoundTrip(benchmark::State& state)
{
    using asio::ip::tcp;
    asio::io_context serverContext;
    // Port 0 lets the system choose a free port. The acceptor is already listening before the
    // thread starts, so the connect below cannot come too early.
    tcp::acceptor acceptor(serverContext, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    std::thread server([&] {
        tcp::socket peer(serverContext);
        acceptor.accept(peer);
        // Turns off Nagle's algorithm, as the client does too, so small writes are not held back
        // to be merged.
        peer.set_option(tcp::no_delay(true));
        std::vector<uint8_t> buffer(RoundTripBytes);
        std::error_code error;
        // Reads whole 200-byte frames. When the client closes, the read comes back short with an
        // error and the thread ends.
        while (asio::read(peer, asio::buffer(buffer), error) == RoundTripBytes && !error)
            asio::write(peer, asio::buffer(buffer), error);
    });
    asio::io_context clientContext;
    tcp::socket client(clientContext);
    client.connect(acceptor.local_endpoint());
    client.set_option(tcp::no_delay(true));
    std::vector<uint8_t> bytes(RoundTripBytes, 0x5a);
    std::vector<uint8_t> back(RoundTripBytes);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        asio::write(client, asio::buffer(bytes));
        asio::read(client, asio::buffer(back));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // Closing must come before the join: it is what ends the server's read loop, and joining first
    // would wait forever.
    client.close();
    server.join();
    reportLatencies(state, micros);
}
BENCHMARK(BM_DirectRoundTrip)->UseRealTime();

constexpr size_t RecordedBytes = 65528;

// Runs in a temporary directory whose "records" folder leads nowhere, so the
// benchmarks measure the writing, not the disk.
struct RecordingDirectory
{
    RecordingDirectory() : previous(std::filesystem::current_path())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zaret-bench-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, hence the mutable string.
        path = mkdtemp(pattern.data());
        std::filesystem::current_path(path);
        std::filesystem::create_directory("records");
        std::filesystem::create_symlink("/dev/null", "records/null");
    }
    ~RecordingDirectory()
    {
        // Steps out of the directory before deleting it. The error_code overload keeps a failed
        // removal from throwing out of the destructor, and remove_all deletes the symlink itself
        // without following it.
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path previous;
    std::filesystem::path path;
};

std::shared_ptr<InputMessage> recordedMessage()
{
    std::mt19937 random(5);
    std::vector<uint8_t> body(RecordedBytes);
    for (auto& b : body)
        b = static_cast<uint8_t>(random());
    auto message = std::make_shared<InputMessage>();
    message->setHeaderSize(0);
    message->fillBuffer(body.data(), body.size());
    return message;
}

// The encoder written out plainly: a table of digit pairs, a line at a time.
void writeTableHex(std::ofstream& out, std::string& line, const uint8_t* bytes, size_t size)
{
    static const auto table = [] {
        std::array<char, 512> t{};
        for (int i = 0; i < 256; ++i) {
            // Byte 0xa7 is 167, so its digits 'a' and '7' sit at entries 334 and 335.
            t[2 * i] = "0123456789abcdef"[i >> 4];
            t[2 * i + 1] = "0123456789abcdef"[i & 15];
        }
        return t;
    }();
    line.assign("< 0 ");
    const size_t head = line.size();
    // Room for the prefix, two digits per byte and the newline: 4 + 131056 + 1 characters for a
    // 65528-byte message. The caller's string keeps its capacity, so later calls need no
    // allocation.
    line.resize(head + 2 * size + 1);
    for (size_t i = 0; i < size; ++i) {
        line[head + 2 * i] = table[2 * bytes[i]];
        line[head + 2 * i + 1] = table[2 * bytes[i] + 1];
    }
    line.back() = '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

bool sameBytes(const std::shared_ptr<InputMessage>& message)
{
    {
        // The inner scopes end both writers before their files are read back; the ofstream is
        // flushed and closed by its destructor.
        PacketRecorder recorder("check");
        recorder.addInputPacket(message);
    }
    {
        std::ofstream out("records/check-table");
        std::string line;
        writeTableHex(out, line, message->getHeaderBuffer(), message->getMessageSize());
    }
    std::ifstream a("records/check"), b("records/check-table");
    return std::string(std::istreambuf_iterator<char>(a), {}) == std::string(std::istreambuf_iterator<char>(b), {});
}

void BM_PacketRecorder64K(benchmark::State& state)
{
    RecordingDirectory directory;
    // The plain encoder writes a fixed 0 in its prefix, so the clock is set to 0 before the two
    // outputs are compared.
    g_clock.set(0);
    const auto message = recordedMessage();
    if (!sameBytes(message)) {
        state.SkipWithError("the recorder and the plain encoder differ");
        return;
    }
    // Declared after directory, so it is destroyed while the temporary directory still exists.
    PacketRecorder recorder("null");
    for (auto _ : state)
        recorder.addInputPacket(message);
    // Counts the message bytes going in, not the roughly doubled hex text coming out, as the plain
    // version does.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RecordedBytes));
}
BENCHMARK(BM_PacketRecorder64K);

void BM_TableHexOfstream64K(benchmark::State& state)
{
    RecordingDirectory directory;
    const auto message = recordedMessage();
    std::ofstream out("records/null");
    std::string line;
    for (auto _ : state)
        writeTableHex(out, line, message->getHeaderBuffer(), message->getMessageSize());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RecordedBytes));
}
BENCHMARK(BM_TableHexOfstream64K);

} // namespace
