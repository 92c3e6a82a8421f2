// The world login message, byte for byte per version and feature, with a
// key made by the test: the encrypted block is opened with its private
// half. Also the switches around the send and the challenge.
#include <memory>

#include "client/game/game.h"
#include "client/things/thing_type_manager.h"
#include "framework/core/crypt.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/output_message.h"
#include "framework/stdext/exception.h"
#include "server_message_helpers.h"

// Keeps every message as it was handed to the framing, with the switches
// at that moment.
class LoginCapturingProtocol : public ProtocolGame
{
public:
    // A snapshot taken inside send(), so a test can tell which switches were on for this message
    // even when they change right after it.
    struct Sent
    {
        std::string body;
        bool checksum = false;
        bool xtea = false;
        bool sequenced = false;
    };
    using ProtocolGame::onConnect;
    // Nothing reaches the base class or a socket. The body is copied and the switches are read
    // before the message is reset, because the reset empties the buffer the copy comes from. Raw
    // messages are reset too but not recorded.
    void send(const OutputMessagePtr& message, bool raw) override
    {
        if (!raw)
            sent.push_back({message->getBuffer(), isChecksumEnabled(), isXteaEncryptionEnabled(), isSequencedPackets()});
        message->reset();
    }
    // Records the error first and still lets the base class handle it, so the protocol's own
    // reaction to a failure stays part of the test.
    void onError(const std::error_code& error) override
    {
        errors.push_back(error);
        ProtocolGame::onError(error);
    }
    std::vector<Sent> sent;
    std::vector<std::error_code> errors;
};

namespace {

class LoginPacketTest : public ServerMessageTest
{
protected:
    void SetUp() override
    {
        ServerMessageTest::SetUp();
        useTestRsaKey();
        g_lua.registerClass("LoginCapturingProtocol", "ProtocolGame");
        m_login = std::make_shared<LoginCapturingProtocol>();
        // The order is account name, password, character, token, session key. Which of them end up
        // in the login block depends on the features a test turns on.
        m_login->setCredentials("12345", "pw", "Knight", "tok", "sess");
    }
    void TearDown() override
    {
        // The fixture gives up its reference to the protocol before the base fixture tears down
        // what was set up ahead of it.
        m_login.reset();
        ServerMessageTest::TearDown();
    }

    // The one login message sent.
    std::string sendOne(uint32_t timestamp = 0, uint8_t random = 0)
    {
        // Cleared first so the count below covers this call alone; references into the list from
        // an earlier send end here.
        m_login->sent.clear();
        m_login->sendLoginPacket(timestamp, random);
        // A fatal ASSERT cannot be used in a function that returns a value, so the check goes on
        // and the next line guards the empty list.
        EXPECT_EQ(m_login->sent.size(), 1u);
        return m_login->sent.empty() ? std::string() : m_login->sent.back().body;
    }
    // The clear head followed by the block, zero-filled to 128 bytes. It fits only blocks of at
    // most 128 bytes: the plain credentials take 1 + 4 + 8 + 4 = 17 bytes and get 111 zeros.
    static std::string padded(const Wire& head, const Wire& block)
    {
        std::string out = head.data() + block.data();
        out.append(128 - block.size(), '\0');
        return out;
    }

    std::shared_ptr<LoginCapturingProtocol> m_login;
};

TEST_F(LoginPacketTest, FieldsByVersionAndFeature)
{
    // Revision and hash are read from the running client, so the expected bytes hold for whatever
    // values it has at this point.
    const uint16_t revision = g_things.getContentRevision();
    const std::string hash = g_things.getAppearancesHash();
    const Wire plainCredentials = Wire().u8(0).u32(12345).str("Knight").str("pw");
    struct Row
    {
        const char* name;
        uint16_t version;
        std::vector<int> features;
        Wire head;
        Wire block;
    };
    // No row turns on 63, so the block can be compared unencrypted. In the session key row, 69
    // wins over 2 and 67: account name, password and token all drop out.
    const std::vector<Row> rows = {
        {"1280: number, revision", 1280, {64, 65}, Wire(10).u16(10).u16(1280).u32(1280).u16(revision), plainCredentials},
        {"1281: version text, revision", 1281, {65}, Wire(10).u16(10).u16(1281).str("1281").u16(revision), plainCredentials},
        {"1334: text and hash, no revision", 1334, {65}, Wire(10).u16(10).u16(1334).str("1334").str(hash), plainCredentials},
        {"zero before the block", 1100, {62}, Wire(10).u16(10).u16(1100).u8(0), plainCredentials},
        {"account name", 1100, {2, 67}, Wire(10).u16(10).u16(1100), Wire().u8(0).str("12345").str("Knight").str("pw").str("tok")},
        {"session key", 1100, {69, 2, 67}, Wire(10).u16(10).u16(1100), Wire().u8(0).str("sess").str("Knight")},
        {"challenge values", 1100, {3}, Wire(10).u16(10).u16(1100), Wire().u8(0).u32(12345).str("Knight").str("pw").u32(77).u8(9)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        useVersion(row.version, row.features);
        // Every row passes 77 and 9, yet only the row with feature 3 expects them, which also
        // proves that the other rows leave them out.
        EXPECT_EQ(sendOne(77, 9), padded(row.head, row.block));
    }
}

TEST_F(LoginPacketTest, AccountNumbersAreWholeDecimalNumbers)
{
    // Zero is the answer for anything refused. The limit is on length as well as value: 4294967296
    // is one past 32 bits, and eleven digits are refused even when they amount to 1, while ten
    // digits with leading zeros pass.
    const std::vector<std::pair<std::string, uint32_t>> rows = {{"12345", 12345}, {"12a", 0}, {"", 0}, {"-1", 0}, {" 12", 0},
        {"4294967295", 4294967295u}, {"4294967296", 0}, {"00000000001", 0}, {"0000000001", 1}};
    for (const auto& [name, number] : rows)
        EXPECT_EQ(ProtocolGame::accountNumber(name), number) << "'" << name << "'";
}

TEST_F(LoginPacketTest, ExtendedDataComesFromTheScript)
{
    useVersion(1100, {});
    m_recorder->expose("protocol", m_login);
    // A nil result adds nothing to the block, not even an empty string; the second definition
    // replaces this one and its text follows the password with a length in front.
    ASSERT_EQ(m_recorder->run("function protocol.getLoginExtendedData(self) return nil end"), "");
    EXPECT_EQ(sendOne(), padded(Wire(10).u16(10).u16(1100), Wire().u8(0).u32(12345).str("Knight").str("pw")));
    ASSERT_EQ(m_recorder->run("function protocol.getLoginExtendedData(self) return 'abc' end"), "");
    EXPECT_EQ(sendOne(), padded(Wire(10).u16(10).u16(1100), Wire().u8(0).u32(12345).str("Knight").str("pw").str("abc")));
}

TEST_F(LoginPacketTest, TheBlockIsEncryptedWithAFreshKeyAndXteaFollowsTheSend)
{
    useVersion(1100, {1, 63, 90});
    const std::string first = sendOne();
    // A copy, since the second send below replaces the key it is compared with.
    const std::vector<uint32_t> key = m_login->getXteaKey();
    // Five clear bytes, the opcode and two 16-bit fields, then one RSA block.
    ASSERT_EQ(first.size(), 5u + 128u);
    const LoginCapturingProtocol::Sent& sent = m_login->sent.back();
    EXPECT_TRUE(sent.checksum);
    EXPECT_FALSE(sent.xtea) << "the login message itself goes out in clear framing";
    EXPECT_FALSE(sent.sequenced);
    // Both switches are off in the snapshot and on once the send has returned, so the next message
    // is the first one they affect.
    EXPECT_TRUE(m_login->isXteaEncryptionEnabled());
    EXPECT_TRUE(m_login->isSequencedPackets());

    std::string block = first.substr(5);
    ASSERT_TRUE(g_crypt.rsaDecrypt(reinterpret_cast<uint8_t*>(block.data()), 128));
    // The leading zero keeps the block, read as a number, below a 128-byte modulus. Four key words
    // follow, then the credentials with their own zero byte: 34 bytes, leaving 94 zeros.
    Wire expected = Wire().u8(0);
    for (const uint32_t word : key)
        expected.u32(word);
    expected.u8(0).u32(12345).str("Knight").str("pw");
    EXPECT_EQ(block, expected.data() + std::string(128 - expected.size(), '\0'));

    sendOne();
    EXPECT_NE(m_login->getXteaKey(), key) << "every login message carries a new key";
}

TEST_F(LoginPacketTest, PaddingFillsTheBlockAndAnOverlongBlockIsRefused)
{
    useVersion(1100, {});
    // The block is 1 + 4 + 8 + 47 = 60 bytes: zero byte, account number, then the two strings,
    // each with a two-byte length.
    m_login->setCredentials("1", std::string(45, 'p'), "Knight", "", "");
    const std::string sixty = sendOne();
    ASSERT_EQ(sixty.size(), 5u + 128u);
    EXPECT_EQ(sixty.substr(5 + 60), std::string(68, '\0')) << "a block of 60 gets 68 zero bytes";

    // Without encryption a long block simply goes out whole.
    m_login->setCredentials("1", std::string(115, 'p'), "Knight", "", "");
    EXPECT_EQ(sendOne().size(), 5u + 130u);

    // With encryption it would leave its head in clear: refused.
    useVersion(1100, {63});
    // The 130-byte message from the step above is still recorded and would spoil the check that
    // nothing was sent.
    m_login->sent.clear();
    EXPECT_THROW(m_login->sendLoginPacket(0, 0), stdext::exception);
    EXPECT_TRUE(m_login->sent.empty());
    EXPECT_TRUE(logged("exceeds the RSA size"));
    // The refusal comes before XTEA is switched on, so a failed login does not leave the protocol
    // half switched.
    EXPECT_FALSE(m_login->isXteaEncryptionEnabled());
}

TEST_F(LoginPacketTest, ConnectWaitsForTheChallengeAndAcceptsOnlyOne)
{
    useVersion(1100, {3, 63});
    m_login->onConnect();
    EXPECT_TRUE(m_login->sent.empty()) << "with the challenge the server speaks first";

    m_login->parseMessage(messageOf(Wire(31).u32(77).u8(9)));
    ASSERT_EQ(m_login->sent.size(), 1u);
    const std::vector<uint32_t> key = m_login->getXteaKey();
    std::string block = m_login->sent[0].body.substr(5);
    ASSERT_TRUE(g_crypt.rsaDecrypt(reinterpret_cast<uint8_t*>(block.data()), 128));
    const std::string tail = Wire().u8(0).u32(12345).str("Knight").str("pw").u32(77).u8(9).data();
    // Offset 17 skips the leading zero and the 16 key bytes; the tail starts at the zero byte
    // before the account number.
    EXPECT_EQ(block.substr(17, tail.size()), tail);

    m_login->parseMessage(messageOf(Wire(31).u32(78).u8(1)));
    EXPECT_EQ(m_login->sent.size(), 1u) << "a second challenge is ignored";
    // The key must stay as it was, because the server already holds the one from the first login
    // message.
    EXPECT_EQ(m_login->getXteaKey(), key);
    EXPECT_TRUE(logged("a challenge after the login message is ignored"));

    // Without the challenge the message goes out at once.
    useVersion(1100, {});
    // A new protocol is needed, as m_login has already sent its login message.
    auto direct = std::make_shared<LoginCapturingProtocol>();
    direct->onConnect();
    EXPECT_EQ(direct->sent.size(), 1u);
}

// A login message that cannot be built fails the login at once on either
// road, instead of leaving the server waiting for it.
TEST_F(LoginPacketTest, ALoginBlockThatCannotBeBuiltFailsTheLogin)
{
    for (const bool challenge : {false, true}) {
        SCOPED_TRACE(challenge ? "on the challenge" : "on connect");
        useVersion(1100, challenge ? std::vector<int>{3, 63} : std::vector<int>{63});
        auto protocol = std::make_shared<LoginCapturingProtocol>();
        // With the key in front the block comes to 147 bytes, or 152 with the challenge values, so
        // it is too large on both roads.
        protocol->setCredentials("1", std::string(115, 'p'), "Knight", "", "");
        protocol->onConnect();
        if (challenge) {
            EXPECT_TRUE(protocol->errors.empty());
            // The world time after the challenge is not read any more.
            protocol->parseMessage(messageOf(Wire(31).u32(77).u8(9).u8(239).u8(1).u8(2)));
        }
        EXPECT_TRUE(protocol->sent.empty());
        EXPECT_EQ(protocol->errors.size(), 1u);
        EXPECT_FALSE(protocol->isLoginSent());
        EXPECT_TRUE(logged("ProtocolGame: unable to send the login message: ProtocolGame::sendLoginPacket: login block too large"));
        // The failure is reported as a login error and does not surface as a parsing error, even
        // when it happens while the challenge is being parsed.
        EXPECT_FALSE(logged("parse message exception"));
        EXPECT_EQ(events(), std::vector<std::string>{});
    }
}

TEST_F(LoginPacketTest, ChallengeFromVersion1405HasOneMoreByte)
{
    useVersion(1405, {3, 35});
    // 0xEE is the additional byte. Were it left unread, it would be taken for the next opcode; the
    // world time event proves that parsing resumes at 239.
    m_login->parseMessage(messageOf(Wire(31).u32(5).u8(6).u8(0xEE).u8(239).u8(1).u8(2)));
    EXPECT_EQ(m_login->sent.size(), 1u);
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(1,2)"});
}

} // namespace
