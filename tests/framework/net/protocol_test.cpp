// One test swaps OpenSSL's generator through its method table, an
// interface marked deprecated that the library still honours.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include "client/proxy/packet_player.h"
#include "net_test_helpers.h"
#include "framework/net/output_message.h"
#include "framework/stdext/exception.h"

using namespace std::chrono_literals;
using fake::Bytes;

namespace {

// Both ends work with this key: makeVariantProtocol gives it to the client, and wireFormatOf gives
// it to the scripted server.
const std::array<uint32_t, 4> SessionKey = { 0xA1B2C3D4, 0x01020304, 0x55AA55AA, 0xDEADBEEF };

// One way of framing packets. The client and the server's wire format are set up from the same
// row, so that they agree.
struct ProtocolVariant
{
    uint16_t version;
    bool checksum, sequenced, xtea;
};

// The row's version is not used here: the protocol takes its version from the game state, so a
// test has to hold a VersionScope with the same number. The key is always set, but encryption is
// turned on just for rows that ask for it.
std::shared_ptr<TestProtocol> makeVariantProtocol(const ProtocolVariant& s)
{
    auto protocol = std::make_shared<TestProtocol>();
    protocol->setXteaKey(SessionKey[0], SessionKey[1], SessionKey[2], SessionKey[3]);
    if (s.checksum)
        protocol->enableChecksum();
    if (s.sequenced)
        protocol->enabledSequencedPackets();
    if (s.xtea)
        protocol->enableXteaEncryption();
    return protocol;
}

fake::WireFormat wireFormatOf(const ProtocolVariant& s)
{
    fake::WireFormat format;
    format.version = s.version;
    format.checksum = s.checksum;
    // From 1200 the protocol turns sequencing on when it connects.
    format.sequenced = s.sequenced || s.version >= 1200;
    format.xtea = s.xtea;
    format.key = SessionKey;
    return format;
}

OutputMessagePtr messageOf(const std::string& text)
{
    auto message = std::make_shared<OutputMessage>();
    message->addBytes(text);
    return message;
}

} // namespace

// In each variant the server sends two packets, takes two and then waits for the close, so framing
// is checked in both directions, with a short body and with one of thousands of bytes.
TEST(Protocol, ExchangesFramedPacketsInEveryVariant)
{
    const ProtocolVariant setups[] = {
        { 1098, false, false, false }, { 1098, true, false, false }, { 1098, true, false, true }, { 1098, false, true, false },
        { 1098, false, true, true }, { 1200, false, false, true }, { 1405, false, false, true }, { 1405, true, false, true },
    };
    for (const ProtocolVariant& s : setups) {
        const std::string where = std::to_string(s.version) + (s.checksum ? " checksum" : "") + (s.sequenced ? " sequenced" : "") + (s.xtea ? " xtea" : "");
        VersionScope version(s.version, "Zaret");
        const auto format = wireFormatOf(s);
        fake::ScriptedServer server;
        server.accept();
        // From 1200 the client opens with the world name and a newline ahead of its framed
        // packets: "Zaret\n" is six bytes, compared at the end of the round.
        if (s.version >= 1200)
            server.expect(6);
        server.send(fake::framePacket(format, fake::toBytes("first"), 7))
            .send(fake::framePacket(format, Bytes(3000, 0x5A), 8))
            .expectPacket(format)
            .expectPacket(format)
            .expectClose();
        server.start();

        auto protocol = makeVariantProtocol(s);
        // Reads -1 while there is no connection, and 0 or more once packets have come in.
        EXPECT_EQ(protocol->getElapsedTicks(), -1);
        protocol->connect("127.0.0.1", server.port());
        EXPECT_TRUE(protocol->isConnecting());
        // An error ends the wait as well, so a failure shows at once instead of after the timeout.
        ASSERT_TRUE(pumpUntil([&] { return protocol->bodies.size() == 2 || !protocol->errors.empty(); })) << where;
        // The text after << is built when the check fails, and then errors[0] exists.
        ASSERT_TRUE(protocol->errors.empty()) << where << ": " << protocol->errors[0].message();
        EXPECT_EQ(protocol->connects, 1);
        EXPECT_GE(protocol->getElapsedTicks(), 0);
        EXPECT_EQ(protocol->bodies[0], fake::toBytes("first")) << where;
        EXPECT_EQ(protocol->bodies[1], Bytes(3000, 0x5A)) << where;

        protocol->send(messageOf("one"));
        protocol->send(messageOf(std::string(2000, 'z')));
        // Both packets must have arrived before the disconnect below, or closing could cut off
        // what was still on its way.
        ASSERT_TRUE(pumpUntil([&] { return server.bodies().size() == 2 || server.failed(); })) << where;
        protocol->disconnect();
        EXPECT_FALSE(protocol->isConnected());
        ASSERT_TRUE(server.waitDone(2s)) << where << ": " << server.failure();
        EXPECT_EQ(server.bodies()[0], fake::toBytes("one")) << where;
        EXPECT_EQ(server.bodies()[1], Bytes(2000, 'z')) << where;
        if (s.version >= 1200) {
            EXPECT_EQ(server.received(), fake::toBytes("Zaret\n"));
        }
        EXPECT_FALSE(protocol->wrongThread);
    }
}

// A set top bit in the sequence word marks a deflated body. The first server sends a body
// compressed on its own and then a plain one; the second sends three parts of one continuing
// stream.
TEST(Protocol, InflatesOneShotAndSyncFlushedBodies)
{
    VersionScope version(1098);
    const ProtocolVariant s{ 1098, false, true, true };
    const auto format = wireFormatOf(s);
    const Bytes oneShot(5000, 'q');

    // All three parts go through the same compressor, so a later part may refer back to text of an
    // earlier one, such as "alpha". The receiver therefore has to keep its inflater from packet to
    // packet.
    fake::DeflateStream stream;
    const Bytes parts[] = { fake::toBytes("alpha alpha alpha"), fake::toBytes("beta alpha beta"), Bytes(20000, 'g') };
    Bytes streamed[3];
    for (int i = 0; i < 3; ++i)
        streamed[i] = stream.flush(parts[i]);
    // The peer may leave the flush tail off; the receiver puts it back.
    ASSERT_EQ(Bytes(streamed[1].end() - 4, streamed[1].end()), Bytes({ 0, 0, 0xFF, 0xFF }));
    // Just the middle part loses its tail, so packets with and without it are mixed in one stream.
    streamed[1].resize(streamed[1].size() - 4);

    {
        fake::ScriptedServer server;
        server.accept().send(fake::framePacket(format, fake::deflateRaw(oneShot), 0x80000000u)).send(fake::framePacket(format, fake::toBytes("plain"), 1)).expectClose();
        server.start();
        auto protocol = makeVariantProtocol(s);
        protocol->connect("127.0.0.1", server.port());
        ASSERT_TRUE(pumpUntil([&] { return protocol->bodies.size() == 2 || !protocol->errors.empty(); }));
        ASSERT_TRUE(protocol->errors.empty());
        EXPECT_EQ(protocol->bodies[0], oneShot);
        EXPECT_EQ(protocol->bodies[1], fake::toBytes("plain"));
        // 1 is reported after a body compressed on its own, 2 after the parts of a continuing
        // stream. The plain packet in between did not change it.
        EXPECT_EQ(protocol->getInflateState(), 1);
        protocol->disconnect();
    }
    {
        fake::ScriptedServer server;
        server.accept();
        // The low bits carry the packet's number beside the mark: 0x80000000, 0x80000001,
        // 0x80000002.
        for (uint32_t i = 0; i < 3; ++i)
            server.send(fake::framePacket(format, streamed[i], 0x80000000u | i));
        server.expectClose();
        server.start();
        auto protocol = makeVariantProtocol(s);
        protocol->connect("127.0.0.1", server.port());
        ASSERT_TRUE(pumpUntil([&] { return protocol->bodies.size() == 3 || !protocol->errors.empty(); }));
        ASSERT_TRUE(protocol->errors.empty());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(protocol->bodies[i], parts[i]) << i;
        EXPECT_EQ(protocol->getInflateState(), 2);
        protocol->disconnect();
    }
}

// Every row sends one faulty packet and expects the same end: the matching error, a log line, no
// body handed over, and a closed connection.
TEST(Protocol, MalformedInputIsReportedAndCloses)
{
    struct Row
    {
        const char* what;
        ProtocolVariant setup;
        // Receives the row's wire format, so that a row can build a well-formed packet and then
        // damage it.
        std::function<Bytes(const fake::WireFormat&)> packet;
        std::error_code error;
        const char* logLine;
    };
    // In "not whole blocks" the size 9 covers the four-byte sequence word and 5 encrypted bytes,
    // but XTEA works on blocks of 8. "garbage after decryption" has one whole block, so the fault
    // shows after decrypting. The 65536 zeros deflate to a small packet whose contents do not fit
    // a message. The last row announces 2 bytes where the sequence word needs 4.
    const Row rows[] = {
        { "size 0", { 1098, false, false, false }, [](auto&) { return Bytes{ 0, 0 }; }, Net::FramingError::InvalidPacketSize, "invalid packet size = 0" },
        { "bad checksum", { 1098, true, false, false },
            [](auto& f) { auto p = fake::framePacket(f, fake::toBytes("abcd")); p.back() ^= 0x10; return p; },
            Net::FramingError::InvalidChecksum, "got a network message with invalid checksum" },
        { "not whole blocks", { 1098, false, true, true },
            [](auto&) { return Bytes{ 9, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5 }; }, Net::FramingError::DecryptFailed, "invalid encrypted network message" },
        { "garbage after decryption", { 1098, false, false, true },
            [](auto&) { return Bytes{ 8, 0, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88 }; }, Net::FramingError::DecryptFailed, "failed to decrypt message" },
        { "inflation that does not fit", { 1098, false, true, false },
            [](auto& f) { return fake::framePacket(f, fake::deflateRaw(Bytes(65536, 0)), 0x80000000u); }, Net::FramingError::DecompressFailed, "failed to decompress message - " },
        { "not deflate data", { 1098, false, true, false },
            [](auto& f) { return fake::framePacket(f, Bytes{ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, 0x80000000u); }, Net::FramingError::DecompressFailed, "failed to decompress message - " },
        { "sequence word too short", { 1098, false, true, false }, [](auto&) { return Bytes{ 2, 0, 1, 2 }; }, Net::FramingError::MalformedMessage, "InputMessage eof reached" },
    };
    // The rows look for their lines in the logger's history, so the level is set before the first
    // packet is sent.
    g_logger.setLevel(Fw::LogInfo);
    for (const Row& row : rows) {
        VersionScope version(row.setup.version);
        const auto format = wireFormatOf(row.setup);
        fake::ScriptedServer server;
        server.accept().send(row.packet(format)).expectClose();
        server.start();
        auto protocol = makeVariantProtocol(row.setup);
        protocol->connect("127.0.0.1", server.port());
        ASSERT_TRUE(pumpUntil([&] { return !protocol->errors.empty(); })) << row.what;
        EXPECT_EQ(protocol->errors[0], row.error) << row.what << ": " << protocol->errors[0].message();
        EXPECT_TRUE(logged(row.logLine)) << row.what;
        EXPECT_TRUE(protocol->bodies.empty()) << row.what;
        EXPECT_FALSE(protocol->isConnected());
        // The protocol has also let go of the connection object after the error.
        EXPECT_EQ(protocol->getConnection(), nullptr);
        EXPECT_TRUE(server.waitDone(2s)) << row.what << ": " << server.failure();
    }
}

TEST(Protocol, SizeFieldZeroFrom1405StillReadsTheWord)
{
    VersionScope version(1405);
    auto protocol = makeVariantProtocol({ 1405, false, true, false });
    // From 1405 the size field counts blocks and leaves out the sequence word, so a field of 0
    // still announces the word's four bytes.
    EXPECT_EQ(protocol->bodyLengthFromSize(0), 4u);
    // 2 bytes of size, 4 of sequence and 1 for the padding amount.
    EXPECT_EQ(protocol->headerSize(), 7u);
    auto plain = makeVariantProtocol({ 1098, false, false, false });
    VersionScope old(1098);
    EXPECT_EQ(plain->headerSize(), 2u);
    // Sequencing alone counts the four-byte word too.
    EXPECT_EQ(makeVariantProtocol({ 1098, false, true, false })->headerSize(), 6u);
    // Encryption adds two bytes at this version: 6 + 2 = 8 with sequencing, and 2 + 2 = 4 without
    // it below.
    EXPECT_EQ(makeVariantProtocol({ 1098, false, true, true })->headerSize(), 8u);
    EXPECT_EQ(makeVariantProtocol({ 1098, false, false, true })->headerSize(), 4u);
}

TEST(Protocol, ReadDeadlineReachesOnError)
{
    VersionScope version(1098);
    // The middle value is the read limit. It is cut to 200 while the server accepts and then stays
    // silent, so the pending read runs out first.
    Connection::setTimeouts(30000, 200, 30000);
    fake::ScriptedServer server;
    server.accept().expectClose();
    server.start();
    auto protocol = makeVariantProtocol({ 1098, false, false, false });
    protocol->connect("127.0.0.1", server.port());
    ASSERT_TRUE(pumpUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors[0], asio::error::timed_out);
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_TRUE(server.waitDone(2s)) << server.failure();
    // The limits are static and apply to later connections in this process too, so the long values
    // are set again.
    Connection::setTimeouts(30000, 30000, 30000);
}

TEST(Protocol, ReconnectsOnTheSameObjectAndIgnoresTheOldConnection)
{
    VersionScope version(1098);
    fake::ScriptedServer server;
    // One script serves both connections: the first is accepted and closed without data, the
    // second gets the packet.
    server.accept().expectClose().accept().send(fake::framePacket(wireFormatOf({ 1098, false, false, false }), fake::toBytes("again"))).expectClose();
    server.start();
    auto protocol = makeVariantProtocol({ 1098, false, false, false });
    protocol->connect("127.0.0.1", server.port());
    ASSERT_TRUE(pumpUntil([&] { return protocol->connects == 1; }));
    protocol->disconnect();
    protocol->connect("127.0.0.1", server.port());
    ASSERT_TRUE(pumpUntil([&] { return protocol->bodies.size() == 1; }));
    EXPECT_EQ(protocol->connects, 2);
    // The first connection still had a read pending when it was closed; its end must not appear as
    // an error of the second.
    EXPECT_TRUE(protocol->errors.empty());
    protocol->disconnect();
    EXPECT_TRUE(server.waitDone(2s)) << server.failure();
}

TEST(Protocol, ProxyHostConnectsAtOnce)
{
    VersionScope version(1098);
    auto protocol = makeVariantProtocol({ 1098, false, false, false });
    protocol->connect("proxy", 7171);
    // No loop is pumped in between: with the host "proxy" the connect event runs inside connect()
    // itself.
    EXPECT_EQ(protocol->connects, 1);
    EXPECT_TRUE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());
    protocol->send(messageOf("to the proxy"));
    protocol->disconnect();
    EXPECT_FALSE(protocol->isConnected());
}

TEST(Protocol, KeysAndIdleState)
{
    auto protocol = std::make_shared<Protocol>();
    EXPECT_EQ(protocol->getXteaKey(), (std::vector<uint32_t>{ 0, 0, 0, 0 }));
    protocol->setXteaKey(1, 2, 3, 4);
    EXPECT_EQ(protocol->getXteaKey(), (std::vector<uint32_t>{ 1, 2, 3, 4 }));
    EXPECT_EQ(protocol->getElapsedTicks(), -1);
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());
}

// Issue 82 row 2: a script can pass nil (or an object of another class) as
// the message; it is refused, connected or not, and nothing is framed.
TEST(Protocol, SendingNoMessageIsRefused)
{
    auto protocol = std::make_shared<Protocol>();
    for (const bool raw : {false, true}) {
        try {
            protocol->send(nullptr, raw);
            // Reached when send() returned without throwing.
            ADD_FAILURE() << "a null message was taken";
        } catch (const stdext::exception& e) {
            EXPECT_STREQ(e.what(), "Protocol::send: there is no message to send");
        }
    }
    EXPECT_FALSE(protocol->isConnected());
}

namespace {

// A stand-in for OpenSSL's generator: counting bytes, or a failure.
bool g_randomFails = false;
// Returns 1 for success and 0 for failure, as OpenSSL expects of this function. Numbering starts
// again at 1 with each call.
int countingBytes(unsigned char* out, int count)
{
    if (g_randomFails)
        return 0;
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(i + 1);
    return 1;
}
int randomStatus() { return 1; }

} // namespace

TEST(Protocol, TheSessionKeyComesFromTheCryptographicGenerator)
{
    // Two entries are filled in and the rest stay null. The table has to exist for as long as
    // OpenSSL points to it; restore is declared later and so puts the previous one back before
    // this goes.
    RAND_METHOD counting{};
    counting.bytes = countingBytes;
    counting.status = randomStatus;
    const RAND_METHOD* previous = RAND_get_rand_method();
    struct Restore
    {
        const RAND_METHOD* method;
        ~Restore()
        {
            RAND_set_rand_method(method);
            g_randomFails = false;
        }
    } restore{ previous };
    ASSERT_EQ(RAND_set_rand_method(&counting), 1);

    auto protocol = std::make_shared<Protocol>();
    protocol->generateXteaKey();
    // Bytes 1, 2, 3, 4 ... read as little-endian words.
    EXPECT_EQ(protocol->getXteaKey(), (std::vector<uint32_t>{ 0x04030201, 0x08070605, 0x0c0b0a09, 0x100f0e0d }));

    // A known key goes in first, so that a key left alone can be told from one partly overwritten
    // by the failing call.
    protocol->setXteaKey(1, 2, 3, 4);
    g_randomFails = true;
    EXPECT_THROW(protocol->generateXteaKey(), stdext::exception);
    EXPECT_EQ(protocol->getXteaKey(), (std::vector<uint32_t>{ 1, 2, 3, 4 })) << "no half-made key";
}

namespace {

// Stands in for a recording: hands packets over from a thread of its own.
class ThreadedPlayer : public PacketPlayer
{
public:
    // Destroying a std::thread that is still joinable ends the program, and the thread uses this
    // object, so it is waited for here.
    ~ThreadedPlayer() override { join(); }
    void start(PacketCallback packetCallback, ErrorCallback errorCallback) override
    {
        // The base class takes the callbacks first, since the thread started next calls
        // m_packetCallback.
        PacketPlayer::start(std::move(packetCallback), std::move(errorCallback));
        m_thread = std::thread([this] {
            for (const char* text : { "one", "two" })
                m_packetCallback(std::make_shared<std::vector<uint8_t>>(fake::toBytes(text)));
        });
    }
    void onSend(const std::shared_ptr<OutputMessage>& message) override { sent.push_back(message->getBuffer()); }
    void later(const char* text)
    {
        // The previous thread must be joined first: assigning to a joinable std::thread ends the
        // program.
        join();
        m_thread = std::thread([this, text] { m_packetCallback(std::make_shared<std::vector<uint8_t>>(fake::toBytes(text))); });
    }
    void fail()
    {
        join();
        m_thread = std::thread([this] { m_errorCallback(asio::error::connection_reset); });
    }
    void join()
    {
        // Makes the call harmless before a start and when repeated, as the destructor may come
        // after an explicit join.
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<std::string> sent;

private:
    std::thread m_thread;
};

} // namespace

// The player calls back on its own thread, yet the protocol has to handle the packets on the
// thread that pumps the loop. After a disconnect, whatever the player still delivers must be
// dropped.
TEST(Protocol, PlaybackPostsOntoTheLoopAndStopsAtDisconnect)
{
    VersionScope version(1098);
    auto protocol = makeVariantProtocol({ 1098, false, false, false });
    // The player pushes its packets unasked, so the events must not request any.
    protocol->readOn = false;
    auto player = std::make_shared<ThreadedPlayer>();
    protocol->playRecord(player);
    EXPECT_EQ(protocol->connects, 1);
    ASSERT_TRUE(pumpUntil([&] { return protocol->bodies.size() == 2; }));
    EXPECT_EQ(protocol->bodies[0], fake::toBytes("one"));
    EXPECT_EQ(protocol->bodies[1], fake::toBytes("two"));
    EXPECT_FALSE(protocol->wrongThread);

    // Sends go to the player unframed and the message stays as it was.
    auto message = messageOf("move");
    protocol->send(message);
    EXPECT_EQ(player->sent, (std::vector<std::string>{ "move" }));
    EXPECT_EQ(message->getBuffer(), "move");

    protocol->disconnect();
    player->later("late");
    player->fail();
    // Both late calls have been made once this returns, so whatever they posted would be met by
    // the pumping that follows.
    player->join();
    // The condition is never true, so the loop simply runs for 50 ms.
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(protocol->bodies.size(), 2u);
    EXPECT_TRUE(protocol->errors.empty());
}

TEST(Protocol, ASecondRecvWhileOneIsInFlightIsIgnored)
{
    VersionScope version(1098);
    const auto format = wireFormatOf({ 1098, false, false, false });
    fake::ScriptedServer server;
    // The pause keeps the first packet back, so the extra recv() comes while the first read is
    // still waiting.
    server.accept().pause(50ms).send(fake::framePacket(format, fake::toBytes("first"))).send(fake::framePacket(format, fake::toBytes("second"))).expectClose();
    server.start();
    auto protocol = makeVariantProtocol({ 1098, false, false, false });
    protocol->connect("127.0.0.1", server.port());
    ASSERT_TRUE(pumpUntil([&] { return protocol->connects == 1; }));
    // onConnect already asked for the first packet.
    protocol->recv();
    EXPECT_TRUE(logged("a packet is already being received"));
    ASSERT_TRUE(pumpUntil([&] { return protocol->bodies.size() == 2 || !protocol->errors.empty(); }));
    ASSERT_TRUE(protocol->errors.empty()) << protocol->errors[0].message();
    // Both packets arrive whole and in order; a second read on the same stream could have taken
    // bytes that belonged to the first.
    EXPECT_EQ(protocol->bodies[0], fake::toBytes("first"));
    EXPECT_EQ(protocol->bodies[1], fake::toBytes("second"));
    protocol->disconnect();
    EXPECT_TRUE(server.waitDone(2s)) << server.failure();
}

TEST(Protocol, OversizedProxyPacketIsAnInvalidPacketSize)
{
    VersionScope version(1098);
    auto protocol = makeVariantProtocol({ 1098, false, false, false });
    protocol->readOn = false;
    protocol->connect("proxy", 7171);
    ASSERT_TRUE(protocol->isConnected());

    auto small = std::make_shared<std::vector<uint8_t>>(fake::framePacket(wireFormatOf({ 1098, false, false, false }), fake::toBytes("fits")));
    // Called directly on the test's thread, so the body is recorded on return and no pumping is
    // needed.
    protocol->deliverProxyPacket(small);
    ASSERT_EQ(protocol->bodies.size(), 1u);
    EXPECT_EQ(protocol->bodies[0], fake::toBytes("fits"));

    // Two size bytes and one byte more than a size field can announce.
    auto oversized = std::make_shared<std::vector<uint8_t>>(2 + 65536, 0);
    protocol->deliverProxyPacket(oversized);
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors[0], Net::FramingError::InvalidPacketSize);
    // The logged number is the length of the whole packet, 2 + 65536, not its size field, which is
    // zero here like all its bytes.
    EXPECT_TRUE(logged("invalid packet size = 65538"));
    EXPECT_EQ(protocol->bodies.size(), 1u);
    EXPECT_FALSE(protocol->isConnected());
}
