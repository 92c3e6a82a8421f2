/*
 * Records traffic with a PacketRecorder and reads back the file it leaves under "records" in the
 * working directory. Most of the tests go through a protocol object: the recorder is attached to
 * it, messages pass in and out, and the file is read once the recorder has gone. The others build
 * a recorder directly to check how it opens its file and which names it refuses. Time comes from a
 * clock the tests set by hand, so the stamps in the expected lines are exact.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "client/proxy/packet_recorder.h"
#include "fake_game_server/scripted_server.h"
#include "fake_game_server/wire_codec.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"
#include "proxy_test_helpers.h"
#include "log_since.h"
#include "clock_guard.h"

namespace {

std::vector<std::string> linesOf(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// Two lower-case digits for each byte, as in a recording. Bytes are taken as unsigned so that one
// above 0x7f does not turn negative.
std::string hexOf(const std::string& text)
{
    std::string hex;
    for (unsigned char c : text)
        hex += fmt::format("{:02x}", c);
    return hex;
}

// Sets the client version the framing reads, for one test.
class VersionScope
{
public:
    // The version is captured by value because the hook outlives this constructor. The old hook is
    // kept whole and put back by the destructor, so scopes can nest.
    explicit VersionScope(uint16_t version) : m_previous(g_netHooks.clientVersion)
    {
        g_netHooks.clientVersion = [version] { return version; };
    }
    ~VersionScope() { g_netHooks.clientVersion = m_previous; }

private:
    std::function<uint16_t()> m_previous;
};

} // namespace

namespace {

// A world login against a scripted game server, recorded.
struct RecordedLogin
{
    explicit RecordedLogin(const std::string& name) : protocol(std::make_shared<RecordingProtocol>())
    {
        // The only strong reference left after the constructor is the one given to the protocol;
        // the member of the same name just watches it.
        auto recorder = std::make_shared<PacketRecorder>(name);
        this->recorder = recorder;
        protocol->setRecorder(recorder);
    }

    void connect()
    {
        server.start();
        protocol->connect("127.0.0.1", server.port());
        ASSERT_TRUE(pumpUntil([&] { return protocol->connects == 1; }));
    }

    // Ends the connection and waits for the recorder to close its file.
    void finish()
    {
        protocol->disconnect();
        // The close goes out once the last write has.
        EXPECT_TRUE(pumpUntil([&] { return server.waitDone(0ms); })) << server.failure();
        // The protocol holds the recorder, so it has to go before the recorder can expire. Reading
        // the file earlier could miss its last lines.
        protocol.reset();
        EXPECT_TRUE(pumpUntil([&] { return recorder.expired(); }));
    }

    fake::ScriptedServer server;
    std::shared_ptr<RecordingProtocol> protocol;
    // Weak, so that this struct does not itself keep the recorder alive and make finish() wait in
    // vain.
    std::weak_ptr<PacketRecorder> recorder;
};

} // namespace

TEST(PacketRecorder, WritesEverySentMessageButTheLoginAndEveryReceivedOne)
{
    const ClockGuard clockGuard;
    WorkDirectory directory;
    // The clock counts microseconds and the recorder is created at this value, so stamps are
    // counted from here.
    g_clock.set(10'000'000);
    const fake::WireFormat format;
    RecordedLogin login("session");
    const std::string credentials = "LOGIN account secret";
    // Two messages, each with a 2-byte size: 2 + 20 for the credentials and 2 + 4 for "move", 28
    // bytes in all. The server replies only after both, so the replies cannot be stamped before
    // the clock moves to 11'234'000.
    login.server.accept()
        .expect(2 + credentials.size() + 2 + 4)
        .send(fake::framePacket(format, {0x0a, 0xff}))
        .send(fake::framePacket(format, {0x00, 0x7f, 0xab}))
        .expectClose();
    login.connect();

    login.protocol->sendBytes(fake::toBytes(credentials.c_str()));
    g_clock.set(11'234'000);
    login.protocol->sendBytes(fake::toBytes("move"));
    // Both replies must be in before the clock moves again, or they would be stamped 1300.
    ASSERT_TRUE(pumpUntil([&] { return login.protocol->bodies.size() == 2; }));
    g_clock.set(11'300'000);
    login.protocol->sendBytes({});
    login.finish();

    const auto lines = linesOf(directory.path() / "records" / "session");
    // 11'234'000 - 10'000'000 is 1'234'000 microseconds, written as 1234 milliseconds. The first
    // message sent is missing because it is the login. The empty one still gets a line, with
    // nothing after the last space.
    EXPECT_EQ(lines, (std::vector<std::string>{"> 1234 " + hexOf("move"), "< 1234 0aff", "< 1234 007fab", "> 1300 "}));
    for (const auto& line : lines)
        EXPECT_EQ(line.find(hexOf("secret")), std::string::npos) << line;
}

// The received line holds the body the parser reads: after the size, the
// checksum and the length inside the encryption, without the padding.
TEST(PacketRecorder, AReceivedLineHoldsOnlyTheUnframedBody)
{
    const ClockGuard clockGuard;
    // The client's framing and the server's format must name the same version, checksum setting
    // and key, or the body would not decode.
    VersionScope version(1098);
    WorkDirectory directory;
    g_clock.set(0);
    fake::WireFormat format;
    format.version = 1098;
    format.checksum = true;
    format.xtea = true;
    format.key = {1, 2, 3, 4};
    RecordedLogin login("framed");
    login.protocol->enableChecksum();
    login.protocol->enableXteaEncryption();
    login.protocol->setXteaKey(1, 2, 3, 4);
    login.server.accept().send(fake::framePacket(format, fake::toBytes("body"))).expectClose();
    login.connect();
    ASSERT_TRUE(pumpUntil([&] { return login.protocol->bodies.size() == 1; }));
    EXPECT_EQ(login.protocol->bodies.front(), fake::toBytes("body"));
    login.finish();
    // "body" is 626f6479 in hex, so the whole file is one line, "< 0 626f6479".
    EXPECT_EQ(linesOf(directory.path() / "records" / "framed"), std::vector<std::string>{"< 0 " + hexOf("body")});
}

TEST(PacketRecorder, AnExistingRecordingIsEmptiedAndEveryRecordIsWrittenAtOnce)
{
    const ClockGuard clockGuard;
    WorkDirectory directory;
    g_clock.set(0);
    std::filesystem::create_directory("records");
    // The temporary stream closes at the end of this statement, so the old line is on disk before
    // the recorder opens the file.
    std::ofstream("records/again") << "< 0 00\n";
    PacketRecorder recorder("again");
    EXPECT_EQ(std::filesystem::file_size("records/again"), 0u);
    auto message = std::make_shared<InputMessage>();
    message->setHeaderSize(0);
    const uint8_t body[] = {0x0a, 0xff};
    message->fillBuffer(body, sizeof(body));
    recorder.addInputPacket(message);
    // On disk while the session goes on, so a crash keeps it.
    EXPECT_EQ(linesOf("records/again"), std::vector<std::string>{"< 0 0aff"});
}

TEST(PacketRecorder, NamesThatLeaveTheRecordsFolderRecordNothing)
{
    WorkDirectory directory;
    const std::string outside = (directory.path() / "outside").string();
    // "a/../../escape" climbs out after one step in, while "." and "sub/.." name the records
    // folder itself. The last name is given its length because a plain literal would end at the
    // zero byte and become the valid name "a".
    const std::string names[] = {"", "../escape", outside, "a/../../escape", ".", "sub/..", std::string("a\0b", 3)};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const uint64_t mark = logMark();
        { PacketRecorder recorder(name); }
        const auto lines = logSince(mark);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with("Invalid recording name"));
    }
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "escape"));
    EXPECT_FALSE(std::filesystem::exists(directory.path().parent_path() / "escape"));
    EXPECT_FALSE(std::filesystem::exists(outside));
    // A refused name must not even create the folder.
    EXPECT_FALSE(std::filesystem::exists("records"));

    // A name that only passes through a folder on the way stays inside.
    { PacketRecorder recorder("sub/../kept"); }
    EXPECT_TRUE(std::filesystem::exists("records/kept"));
}

TEST(PacketRecorder, AFileThatCannotBeOpenedIsReportedOnce)
{
    WorkDirectory directory;
    const uint64_t mark = logMark();
    auto protocol = std::make_shared<RecordingProtocol>();
    protocol->connect("proxy", 7172);
    // Nobody creates the subfolder, so opening the file fails.
    protocol->setRecorder(std::make_shared<PacketRecorder>("no-such-folder/file"));
    protocol->sendBytes(fake::toBytes("login"));
    protocol->sendBytes(fake::toBytes("more"));
    protocol->inject(frameOf("in"));
    protocol->disconnect();
    const auto history = g_logger.historySince(mark);
    // Three messages passed after the failure, yet the log since the mark holds a single warning:
    // the recorder does not report again for each message.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.back().level, Fw::LogWarning);
    EXPECT_TRUE(history.back().message.starts_with("Unable to open recording file")) << history.back().message;
}
