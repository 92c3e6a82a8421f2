// One login at version 1412 against a server written here from the wire
// tables: the challenge as such a server sends it (hand-written bytes), the
// login message read field by field (its block opened with the test's
// private key), then XTEA under the key from that block, sequence words
// both ways and a compressed body. The cipher, the framing and the deflate
// block on this side are the test's own; nothing of the client's code or of
// the project's fake servers writes or reads these bytes.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bn.h>

#include "client/game/game.h"
#include "client/game/game_net_hooks.h"
#include "client/map/map.h"
#include "client/protocol/fake_game_server.h"
#include "client/things/thing_type_manager.h"
#include "fake_game_server/scripted_server.h"
#include "server_message_helpers.h"

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;
using Key = std::array<uint32_t, 4>;

// XTEA, 32 cycles, on one block of two words.
void xteaEncryptWords(uint32_t& v0, uint32_t& v1, const Key& k)
{
    uint32_t sum = 0;
    for (int cycle = 0; cycle < 32; ++cycle) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
        sum += 0x9E3779B9u;
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
    }
}

void xteaDecryptWords(uint32_t& v0, uint32_t& v1, const Key& k)
{
    uint32_t sum = 0x9E3779B9u * 32;
    for (int cycle = 0; cycle < 32; ++cycle) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + k[(sum >> 11) & 3]);
        sum -= 0x9E3779B9u;
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + k[sum & 3]);
    }
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// On the wire a block is two little-endian words.
void xteaBytes(Bytes& data, const Key& key, bool encrypt)
{
    for (size_t at = 0; at + 8 <= data.size(); at += 8) {
        uint32_t v0 = le32(&data[at]), v1 = le32(&data[at + 4]);
        if (encrypt)
            xteaEncryptWords(v0, v1, key);
        else
            xteaDecryptWords(v0, v1, key);
        putLe32(&data[at], v0);
        putLe32(&data[at + 4], v1);
    }
}

TEST(IndependentXtea, MatchesPublishedVectors)
{
    struct Vector
    {
        Key key;
        uint32_t plain[2];
        uint32_t cipher[2];
    };
    // Words as the published vectors write them, most significant byte first.
    const Vector vectors[] = {
        {{0, 0, 0, 0}, {0, 0}, {0xDEE9D4D8, 0xF7131ED9}},
        {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}, {0x41424344, 0x45464748}, {0x497DF3D0, 0x72612CB5}},
        {{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F}, {0x41414141, 0x41414141}, {0xE78F2D13, 0x744341D8}},
        {{0, 0, 0, 0}, {0x41424344, 0x45464748}, {0xA0390589, 0xF8B8EFA5}},
    };
    for (const Vector& v : vectors) {
        uint32_t a = v.plain[0], b = v.plain[1];
        xteaEncryptWords(a, b, v.key);
        EXPECT_EQ(a, v.cipher[0]);
        EXPECT_EQ(b, v.cipher[1]);
        xteaDecryptWords(a, b, v.key);
        EXPECT_EQ(a, v.plain[0]);
        EXPECT_EQ(b, v.plain[1]);
    }
}

// The server's end of one connection on 127.0.0.1. Every wait polls the
// client between its tries and is bounded in time.
class HandWrittenServer
{
public:
    HandWrittenServer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        m_port = ntohs(address.sin_port);
    }
    ~HandWrittenServer()
    {
        if (m_client >= 0)
            close(m_client);
        close(m_listener);
    }

    uint16_t port() const { return m_port; }

    bool accept()
    {
        return waitFor([&] {
            m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
            return m_client >= 0;
        });
    }

    // Exactly `count` bytes from the client.
    Bytes read(size_t count)
    {
        Bytes out;
        waitFor([&] {
            uint8_t chunk[4096];
            const ssize_t got = recv(m_client, chunk, std::min(sizeof(chunk), count - out.size()), 0);
            if (got > 0)
                out.insert(out.end(), chunk, chunk + got);
            return out.size() == count;
        });
        return out;
    }

    void write(const Bytes& bytes)
    {
        size_t sent = 0;
        waitFor([&] {
            const ssize_t put = send(m_client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (put > 0)
                sent += static_cast<size_t>(put);
            return sent == bytes.size();
        });
    }

    // One client packet from 1405 on: the size field counts the 8-byte
    // blocks that follow the sequence word.
    Bytes readPacket()
    {
        const Bytes size = read(2);
        if (size.size() != 2)
            return {};
        return read(static_cast<size_t>(size[0] | size[1] << 8) * 8 + 4);
    }

private:
    bool waitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (int round = 0; round < 100000 && std::chrono::steady_clock::now() < deadline; ++round) {
            if (done())
                return true;
            pollClient();
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "the client did not get there in time";
        return false;
    }

    int m_listener = -1;
    int m_client = -1;
    uint16_t m_port = 0;
};

// Raw RSA with the private half: the block as a big-endian number to the
// power d modulo n.
Bytes rsaOpen(const Bytes& block)
{
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    BN_dec2bn(&n, testRsaKey().n.c_str());
    BN_dec2bn(&d, testRsaKey().d.c_str());
    BIGNUM* c = BN_bin2bn(block.data(), static_cast<int>(block.size()), nullptr);
    BIGNUM* m = BN_new();
    BN_CTX* context = BN_CTX_new();
    BN_mod_exp(m, c, d, n, context);
    Bytes out(block.size());
    BN_bn2binpad(m, out.data(), static_cast<int>(out.size()));
    BN_CTX_free(context);
    BN_free(m);
    BN_free(c);
    BN_free(d);
    BN_free(n);
    return out;
}

// A little-endian reader over bytes the test checks field by field.
struct Reader
{
    const Bytes& bytes;
    size_t at = 0;
    uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
    uint16_t u16()
    {
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | u8() << 8);
    }
    uint32_t u32()
    {
        const uint32_t low = u16();
        return low | static_cast<uint32_t>(u16()) << 16;
    }
    std::string str()
    {
        const size_t length = u16();
        const size_t end = std::min(bytes.size(), at + length);
        std::string out(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
        return out;
    }
    Bytes rest() const { return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes.size())), bytes.end()); }
};

class LoginSession1412Test : public ServerMessageTest
{
protected:
    void SetUp() override
    {
        ServerMessageTest::SetUp();
        installGameNetHooks();
        useTestRsaKey();
        // Checksum switch, challenge, RSA block with XTEA, the version as a
        // 32-bit field, the session-key login.
        useVersion(1412, {1, 3, 63, 64, 69});
    }
    void TearDown() override
    {
        g_game.terminate();
        ServerMessageTest::TearDown();
    }

    // A server packet from 1405 on, with XTEA: the sequence word, then the
    // encrypted padding count, body and padding.
    static Bytes serverPacket(uint32_t sequence, const Bytes& body, const Key& key)
    {
        const size_t padding = 7 - body.size() % 8;
        Bytes inner{static_cast<uint8_t>(padding)};
        inner.insert(inner.end(), body.begin(), body.end());
        inner.resize(inner.size() + padding, 0);
        xteaBytes(inner, key, true);
        Bytes packet(6);
        const auto blocks = static_cast<uint16_t>(inner.size() / 8);
        packet[0] = static_cast<uint8_t>(blocks);
        packet[1] = static_cast<uint8_t>(blocks >> 8);
        putLe32(&packet[2], sequence);
        packet.insert(packet.end(), inner.begin(), inner.end());
        return packet;
    }

    // A client packet's sequence word and its body, the padding count and
    // the padding checked and dropped.
    static Bytes unframe(const Bytes& packet, const Key* key, uint32_t& sequence)
    {
        EXPECT_GE(packet.size(), 12u);
        EXPECT_EQ(packet.size() % 8, 4u);
        if (packet.size() < 12)
            return {};
        sequence = le32(packet.data());
        Bytes inner(packet.begin() + 4, packet.end());
        if (key)
            xteaBytes(inner, *key, false);
        const uint8_t padding = inner[0];
        EXPECT_LE(padding, 7u);
        EXPECT_EQ(Bytes(inner.end() - padding, inner.end()), Bytes(padding, 0)) << "padding of zero bytes";
        return Bytes(inner.begin() + 1, inner.end() - padding);
    }
};

TEST_F(LoginSession1412Test, ChallengeLoginXteaSequencesAndACompressedBody)
{
    HandWrittenServer server;
    g_game.loginWorld("account", "password", "World", "127.0.0.1", server.port(), "Knight", "", "session-key", "");
    g_map.setAwareRange({1, 1, 1, 1});
    ASSERT_TRUE(server.accept());

    // From 1200 the client opens with the world name and a line feed.
    EXPECT_EQ(server.read(6), Bytes({'W', 'o', 'r', 'l', 'd', '\n'}));

    const Bytes challenge = {
        0x01, 0x00,             // size: one 8-byte block after the sequence word
        0x00, 0x00, 0x00, 0x00, // sequence word 0, not compressed
        0x01,                   // padding count: one byte at the end
        0x1F,                   // opcode 31, the challenge
        0x78, 0x56, 0x34, 0x12, // timestamp 0x12345678
        0x9A,                   // random byte
        0x00,                   // padding
    };
    server.write(challenge);

    // The login message: sequence 0, in clear framing.
    uint32_t sequence = 99;
    const Bytes login = unframe(server.readPacket(), nullptr, sequence);
    EXPECT_EQ(sequence, 0u);
    Reader head{login};
    EXPECT_EQ(head.u8(), 10) << "opcode of the login message";
    EXPECT_EQ(head.u16(), static_cast<uint16_t>(g_game.getOs()));
    EXPECT_EQ(head.u16(), 1412) << "protocol version";
    EXPECT_EQ(head.u32(), 1412u) << "client version";
    EXPECT_EQ(head.str(), "1412") << "client version text";
    EXPECT_EQ(head.str(), g_things.getAppearancesHash()) << "assets hash identifier";
    const Bytes encrypted = head.rest();
    ASSERT_EQ(encrypted.size(), 128u) << "one RSA block to the end";

    const Bytes block = rsaOpen(encrypted);
    Reader fields{block};
    EXPECT_EQ(fields.u8(), 0) << "first byte of the block";
    Key key{};
    for (uint32_t& word : key)
        word = fields.u32();
    EXPECT_EQ(fields.u8(), 0);
    EXPECT_EQ(fields.str(), "session-key");
    EXPECT_EQ(fields.str(), "Knight");
    EXPECT_EQ(fields.u32(), 0x12345678u) << "challenge timestamp";
    EXPECT_EQ(fields.u8(), 0x9A) << "challenge random";
    const Bytes tail = fields.rest();
    EXPECT_EQ(tail, Bytes(tail.size(), 0)) << "zero padding to the block size";
    EXPECT_NE(key, (Key{0, 0, 0, 0}));

    // From here on both ways are encrypted under the key of the block.
    server.write(serverPacket(1, {0xEF, 12, 34}, key));
    // A raw-deflate stream of one final stored block: header bit and type,
    // length and its complement, then the bytes (two world-time messages).
    const Bytes stored = {0x01, 0x06, 0x00, 0xF9, 0xFF, 0xEF, 13, 42, 0xEF, 14, 43};
    server.write(serverPacket(0x80000002u, stored, key));

    const auto allArrived = [this] { return events().size() >= 3; };
    ASSERT_TRUE(fake::pollUntil(allArrived, pollClient, 5s)) << lastProblem();
    EXPECT_EQ(events(), (std::vector<std::string>{"onChangeWorldTime(12,34)", "onChangeWorldTime(13,42)", "onChangeWorldTime(14,43)"}));
    EXPECT_EQ(lastProblem(), "");

    // The first message above opcode 50 started the game, which sends the
    // fight modes: the client's second framed message, encrypted.
    const Bytes modes = unframe(server.readPacket(), &key, sequence);
    EXPECT_EQ(sequence, 1u);
    EXPECT_EQ(modes, (Bytes{160, 2, 0, 1}));

    ASSERT_TRUE(g_game.getProtocolGame());
    EXPECT_EQ(g_game.getProtocolGame()->getRecivedPacketsCount(), 3u);
    EXPECT_TRUE(g_game.getProtocolGame()->isConnected());
}

} // namespace
