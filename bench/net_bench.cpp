/*
 * Times the client's packet path without sockets: the XTEA ciphers alone, framing plus unframing
 * of one message, and inflation of a compressed stream through Protocol and through bare zlib.
 * Inputs come from fixed-seed generators, so repeated runs work on the same bytes. The two
 * Protocol benchmarks install the net hooks and set the client version before they make a
 * Protocol, then hand each packet over in two steps, its first two bytes and then the rest, before
 * unframeMessage. Both inflate benchmarks take their packets from streamPackets and count plain
 * bytes, so their rates compare directly.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include <zlib.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/game_net_hooks.h"
#include "fake_game_server/wire_codec.h"
#include "framework/net/input_message.h"
#include "framework/net/output_message.h"
#include "framework/net/protocol.h"
#include "framework/net/xtea.h"

namespace {

// XTEA works on 8-byte blocks, and 65528 is 8 * 8191, so the buffer ends on a whole block.
constexpr size_t XteaBytes = 65528;
const Xtea::Key BenchKey = { 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210 };

std::vector<uint8_t> randomBytes(size_t size)
{
    std::mt19937 random(42);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// The buffer is transformed in place and never refilled, so each iteration works on the output of
// the one before. XTEA does the same rounds whatever the data, so this does not change the cost.
template<void (*Cipher)(uint8_t*, size_t, const Xtea::Key&)>
void BM_Xtea(benchmark::State& state)
{
    auto data = randomBytes(XteaBytes);
    for (auto _ : state) {
        Cipher(data.data(), data.size(), BenchKey);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * XteaBytes));
}

BENCHMARK(BM_Xtea<Xtea::encrypt>)->Name("XteaEncrypt");
BENCHMARK(BM_Xtea<Xtea::encryptScalar>)->Name("XteaEncryptScalarReference");
BENCHMARK(BM_Xtea<Xtea::decrypt>)->Name("XteaDecrypt");
BENCHMARK(BM_Xtea<Xtea::decryptScalar>)->Name("XteaDecryptScalarReference");

// Frames a 1 KB message as a sender does and unframes it as a receiver does
// (1405, sequenced, XTEA), without sockets.
void BM_FramingRoundTrip(benchmark::State& state)
{
    installGameNetHooks();
    // The limit goes up to 65535 before the version is set, so that 1405 lies below it.
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setClientVersion(1405);
    auto sender = std::make_shared<Protocol>();
    auto receiver = std::make_shared<Protocol>();
    // The list copies the two pointers, not the protocols, so the settings land on sender and
    // receiver themselves. Both need the same key and switches, or one could not undo what the
    // other did.
    for (auto& p : { sender, receiver }) {
        p->setXteaKey(BenchKey[0], BenchKey[1], BenchKey[2], BenchKey[3]);
        p->enabledSequencedPackets();
        p->enableXteaEncryption();
    }
    const auto body = randomBytes(1024);
    const std::string bodyText(body.begin(), body.end());
    OutputMessage message;
    for (auto _ : state) {
        message.reset();
        message.addBytes(bodyText);
        sender->frameMessage(message);
        auto& in = *receiver->getInputMessage();
        in.reset();
        in.setHeaderSize(receiver->headerSize());
        // The first two bytes go in alone and getU16 steps past them, then the remaining size
        // minus 2 bytes are appended, so unframeMessage starts reading behind the size word.
        in.fillBuffer(message.getHeaderBuffer(), 2);
        in.getU16();
        in.fillBuffer(message.getHeaderBuffer() + 2, message.getMessageSize() - 2);
        // A true result means failure.
        if (receiver->unframeMessage())
            state.SkipWithError("unframing failed");
        benchmark::DoNotOptimize(in.getUnreadSize());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FramingRoundTrip);

// One sync-flushed stream cut into 16 KB packets.
std::vector<std::vector<uint8_t>> streamPackets(int count)
{
    // One deflate stream runs through all packets, so a later packet can refer back to bytes of an
    // earlier one. They must be inflated in order, from the first.
    fake::DeflateStream stream;
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < count; ++i) {
        // One of eight letters is 3 random bits per byte, so 16 KB of plain text holds about 6 KB
        // of information and compresses well, but not to nothing.
        std::vector<uint8_t> plain(16 * 1024);
        for (auto& b : plain)
            b = static_cast<uint8_t>("abcdefgh"[random() % 8]);
        packets.push_back(stream.flush(plain));
    }
    return packets;
}

constexpr int StreamPackets = 64;

// The receive path's inflation: sequence word, tail check, streaming inflate.
void BM_ProtocolStreamingInflate(benchmark::State& state)
{
    installGameNetHooks();
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setClientVersion(1098);
    const auto packets = streamPackets(StreamPackets);
    fake::WireFormat format;
    format.sequenced = true;
    std::vector<std::vector<uint8_t>> framed;
    for (const auto& p : packets)
        framed.push_back(fake::framePacket(format, p, 0x80000000u));
    for (auto _ : state) {
        state.PauseTiming();
        // Packet 0 opens the stream, so each pass needs a receiver with no inflate history. Making
        // it is kept off the clock.
        auto receiver = std::make_shared<Protocol>();
        receiver->enabledSequencedPackets();
        state.ResumeTiming();
        for (const auto& packet : framed) {
            auto& in = *receiver->getInputMessage();
            in.reset();
            in.setHeaderSize(receiver->headerSize());
            in.fillBuffer(packet.data(), 2);
            in.getU16();
            in.fillBuffer(packet.data() + 2, packet.size() - 2);
            if (receiver->unframeMessage())
                state.SkipWithError("inflation failed");
            benchmark::DoNotOptimize(in.getUnreadSize());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * StreamPackets * 16 * 1024));
}
BENCHMARK(BM_ProtocolStreamingInflate);

// Plain zlib on the same stream: the floor the receive path is held against.
void BM_ZlibStreamingInflate(benchmark::State& state)
{
    const auto packets = streamPackets(StreamPackets);
    std::vector<uint8_t> out(65536);
    for (auto _ : state) {
        state.PauseTiming();
        z_stream z{};
        // Negative window bits select raw deflate, without zlib header or checksum, with a 32 KB
        // window.
        inflateInit2(&z, -15);
        state.ResumeTiming();
        for (const auto& packet : packets) {
            z.next_in = const_cast<uint8_t*>(packet.data());
            z.avail_in = static_cast<uInt>(packet.size());
            // Output restarts at the front for each packet. The 64 KB buffer is four times a
            // packet's 16 KB, so one inflate call is enough.
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            inflate(&z, Z_SYNC_FLUSH);
            benchmark::DoNotOptimize(out.data());
        }
        state.PauseTiming();
        inflateEnd(&z);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * StreamPackets * 16 * 1024));
}
BENCHMARK(BM_ZlibStreamingInflate);

} // namespace
