// The opcode loop: statistics, the script hook, game start, unhandled
// opcodes, parse errors with their packet.log record, the choice of parser
// by version and feature, and the first-message checks.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "client/game/game.h"
#include "client/map/map.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/lua/lua_binder.h"
#include "framework/net/input_message.h"
#include "server_message_helpers.h"

// The receive entry and the error path, visible to the test.
class DispatchReceivingProtocol : public ProtocolGame
{
public:
    using ProtocolGame::onRecv;
    int errors = 0;

protected:
    void onError(const std::error_code&) override { ++errors; }
};

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DispatchTest : public ServerMessageTest
{
protected:
    void SetUp() override
    {
        ServerMessageTest::SetUp();
        useVersion(1340, {35});
        m_recorder->expose("protocol", m_protocol);
        m_recorder->watchGame({"onGameStart"});
        // The script sees the message; the test binds what it reads of it.
        g_lua.registerClass("InputMessage");
        g_lua.bindClassMemberFunction<InputMessage>("getU8", &InputMessage::getU8);
        g_lua.registerClass("DispatchReceivingProtocol", "ProtocolGame");
    }
    // A one-tile view: a full map at z 7 is the position and one skip
    // marker for the eight floors.
    Wire tinyMap() const { return Wire(100).pos(100, 100, 7).u16(0xFF07); }
};

TEST_F(DispatchTest, OneStatisticsEntryPerOpcode)
{
    g_stats.clearAll();
    parse(Wire(154));
    const std::string report = g_stats.get(6, 100, true);
    EXPECT_NE(report.find("154 (0x9A)"), std::string::npos) << report;
    EXPECT_EQ(events(), std::vector<std::string>{});

    g_stats.clearAll();
    parse(Wire(154).u8(154).u8(100).pos(1, 2, 7).u16(0xFF07));
    const std::string both = g_stats.get(6, 100, true);
    EXPECT_NE(both.find("100 (0x64)"), std::string::npos) << both;
}

TEST_F(DispatchTest, UnhandledOpcodesLogTheirBytesAndDropTheRest)
{
    g_map.setAwareRange({0, 0, 0, 0});
    parse(tinyMap().u8(153).bytes(std::string("\x01\x02\x0A\xFF\x00", 5)));
    EXPECT_EQ(lastProblem(), "[1340] Unhandled opcode 0x99 (153) with 5 unread bytes; previous opcode: 0x64 (100); next bytes: 01 02 0A FF 00 ");

    // First in its message: no previous opcode. Forty bytes: 32 shown.
    parse(Wire(153).repeat(0xAB, 40));
    std::string shown;
    for (int i = 0; i < 32; ++i)
        shown += "AB ";
    EXPECT_EQ(lastProblem(), "[1340] Unhandled opcode 0x99 (153) with 40 unread bytes; previous opcode: 0x-1 (-1); next bytes: " + shown);

    // The rest is dropped: a sentinel behind it never runs.
    EXPECT_FALSE(parsesExactly(Wire(0)));
}

TEST_F(DispatchTest, AParseErrorDropsOnlyItsMessageAndLeavesOneRecord)
{
    parse(Wire(239).u8(1).u8(2).u8(237).u8(7).u16(50).bytes("ab"));
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(1,2)"}) << "what came before the failure stays done";
    const std::string line = lastProblem();
    EXPECT_EQ(line.rfind("ProtocolGame parse message exception (9 bytes, 4 unread at pos 13, last opcode: 0xED (237), prev opcode: 0xEF (239), "
                         "protocol: 1340): InputMessage eof reached\nNext unread bytes: 32 00 61 62 \n",
                  0),
        0u)
        << line;
    EXPECT_EQ(readFile("packet.log"), "[EXCEPTION] 4 unread bytes at pos: 13, protocol: 1340, current: 0xED (237), prev: 0xEF (239), error: "
                                      "InputMessage eof reached\nBytes: 32 00 61 62 \n");

    clearEvents();
    EXPECT_TRUE(parsesExactly(Wire(130).u8(3).u8(4)));
}

TEST_F(DispatchTest, AFailureLogsAShortDumpAndRecordsTheWholeRest)
{
    // A server error whose text claims 65,535 bytes, followed by 1,000.
    const std::string message = std::string("\xED"     // opcode 237: server error
                                            "\x07"     // code 7
                                            "\xFF\xFF", // text length 65,535
                                    4)
                                + std::string(1000, '\xAB');
    parse(message);
    // The length is read again from the start of the rest.
    std::string shown = "FF FF ";
    for (int i = 0; i < 254; ++i)
        shown += "AB ";
    const std::string line = lastProblem();
    EXPECT_NE(line.find("Next unread bytes: " + shown + "(and 746 more)\n"), std::string::npos) << line.substr(0, 300);
    EXPECT_LT(line.size(), 1200u);
    std::string all;
    for (int i = 0; i < 1002; ++i)
        all += i < 2 ? "FF " : "AB ";
    EXPECT_NE(readFile("packet.log").find("Bytes: " + all + "\n"), std::string::npos) << "packet.log keeps every byte";
}

TEST_F(DispatchTest, PacketLogStopsGrowingAtItsLimit)
{
    {
        std::ofstream big("packet.log", std::ios::binary);
        big << std::string(4 * 1024 * 1024 - 10, 'x');
    }
    parse(Wire(130).u8(1));
    EXPECT_EQ(std::filesystem::file_size("packet.log"), 4u * 1024 * 1024 - 10);
    EXPECT_TRUE(logged("packet.log has reached"));
}

TEST_F(DispatchTest, TheScriptHookTakesOverOrLeavesNoTrace)
{
    ASSERT_EQ(m_recorder->run(R"(
        function protocol.onOpcode(self, opcode, msg)
          if opcode == 130 then msg:getU8(); msg:getU8(); return true end
          if opcode == 137 then return true end
          if opcode == 239 then msg:getU8(); return false end
          if opcode == 236 then msg:getU8(); return end
        end)"),
        "");
    // Taken over after reading its fields: the built-in parser never runs.
    EXPECT_TRUE(parsesExactly(Wire(130).u8(5).u8(6)));
    EXPECT_EQ(events(), std::vector<std::string>{});
    // Taken over without reading: the field byte is the next opcode.
    parse(Wire(137).u8(236).u8(0));
    EXPECT_EQ(events(), std::vector<std::string>{"onCloseImbuementWindow()"});
    clearEvents();
    // Read and declined, or no answer at all: the parser reads from just
    // after the opcode.
    EXPECT_TRUE(parsesExactly(Wire(239).u8(1).u8(2)));
    EXPECT_EQ(events(), std::vector<std::string>{"onChangeWorldTime(1,2)"});
    clearEvents();
    EXPECT_TRUE(parsesExactly(Wire(236)));
    EXPECT_EQ(events(), std::vector<std::string>{"onCloseImbuementWindow()"});
}

TEST_F(DispatchTest, TheGameStartsOnceByFeature)
{
    useVersion(1340, {});
    parse(Wire(154).u8(15));
    EXPECT_EQ(events(), (std::vector<std::string>{"onGameStart()", "onEnterGame()"})) << "the first opcode above 50 starts the game";
    EXPECT_TRUE(m_protocol->isGameStarted());

    g_game = Game();
    m_protocol = std::make_shared<ProtocolGame>();
    useVersion(1340, {35});
    parse(Wire(154).u8(15));
    EXPECT_EQ(events(), (std::vector<std::string>{"onEnterGame()", "onGameStart()"})) << "with the pending step only opcode 15 starts it";
}

TEST_F(DispatchTest, VersionAndFeatureChoices)
{
    struct Row
    {
        const char* name;
        uint16_t version;
        std::vector<int> features;
        Wire message;
        const char* event;
    };
    const std::vector<Row> rows = {
        {"132 at 1319: animated text", 1319, {35}, Wire(132).pos(1, 2, 7).u8(5).str("x"), ""},
        {"132 at 1320: effect removal", 1320, {35}, Wire(132).pos(1, 2, 7).u8(5), ""},
        {"134 at 1280: creature mark", 1280, {35}, Wire(134).u32(1).u8(5), ""},
        {"135 at 1280: trappers", 1280, {35}, Wire(135).u8(1).u32(1), ""},
        {"138 at 1280: nothing", 1280, {35}, Wire(138), ""},
        {"175 at 1199: removal by name", 1199, {35}, Wire(175).str("bob"), "onRuleViolationRemove(bob)"},
        {"175 at 1200: two wide values", 1200, {35}, Wire(175).u64(1).u64(2), ""},
        {"177 at 1309: lock", 1309, {35}, Wire(177), "onRuleViolationLock()"},
        {"29 with 24: ping", 1100, {35, 24}, Wire(29), "onPing()"},
        {"30 without 24: ping", 1100, {35}, Wire(30), "onPing()"},
        {"133 with 95: missile", 1100, {35, 95}, Wire(133).pos(1, 2, 7).pos(3, 4, 7).u8(1), ""},
        {"133 without 95: short record", 1100, {35}, Wire(133).u8(2).u16(7), ""},
        {"133 without 95: kind above 2", 1100, {35}, Wire(133).u8(3), ""},
        {"10 with 35: pending game", 1100, {35}, Wire(10), "onPendingGame()"},
        {"10 without 35: login success", 1100, {}, Wire(10).u32(1).u16(50).u8(1).u8(0).u8(0), "onLogin()"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        useVersion(row.version, row.features);
        EXPECT_TRUE(parsesExactly(row.message)) << lastProblem();
        if (*row.event != '\0') {
            const auto recorded = events();
            EXPECT_NE(std::find(recorded.begin(), recorded.end(), row.event), recorded.end());
        }
    }
}

TEST_F(DispatchTest, FirstMessageSizeWordAndCounters)
{
    const auto receive = [](DispatchReceivingProtocol& protocol, const Wire& body) { protocol.onRecv(messageOf(body)); };

    useVersion(1100, {35, 61});
    auto protocol = std::make_shared<DispatchReceivingProtocol>();
    receive(*protocol, Wire().u16(5).u8(239).u8(1));
    EXPECT_EQ(protocol->errors, 1) << "a size mismatch ends the connection";
    EXPECT_TRUE(logged("invalid message size"));
    EXPECT_EQ(events(), std::vector<std::string>{});

    protocol = std::make_shared<DispatchReceivingProtocol>();
    receive(*protocol, Wire().u16(3).u8(239).u8(1).u8(2));
    receive(*protocol, Wire().u8(239).u8(3).u8(4));
    EXPECT_EQ(protocol->errors, 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"onChangeWorldTime(1,2)", "onChangeWorldTime(3,4)"}));
    EXPECT_EQ(protocol->getRecivedPacketsCount(), 2u);
    EXPECT_EQ(protocol->getRecivedPacketsSize(), 8u);
    static_assert(std::is_same_v<decltype(protocol->getRecivedPacketsSize()), uint32_t>, "the counters wrap at 32 bits");

    // From 1405 the framing leaves the padding count of a message it did not
    // decrypt in front of the body: the first message drops it, once. A
    // replayed message starts at its first opcode and keeps every byte.
    clearEvents();
    useVersion(1405, {35});
    for (const bool replayed : {false, true}) {
        SCOPED_TRACE(replayed ? "replayed" : "framed");
        protocol = std::make_shared<DispatchReceivingProtocol>();
        auto first = std::make_shared<InputMessage>();
        const Wire body = Wire(239).u8(5).u8(6);
        const Wire framed = Wire().u8(0).bytes(body.data()); // padding count 0, then the body
        const Wire& bytes = replayed ? body : framed;
        first->setHeaderSize(replayed ? 0 : 1);
        first->fillBuffer(reinterpret_cast<const uint8_t*>(bytes.data().data()), bytes.size());
        protocol->onRecv(first);
        receive(*protocol, Wire(239).u8(7).u8(8));
        EXPECT_EQ(events(), (std::vector<std::string>{"onChangeWorldTime(5,6)", "onChangeWorldTime(7,8)"}));
        clearEvents();
    }
}

} // namespace
