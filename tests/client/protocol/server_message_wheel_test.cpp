// The destiny wheel: the window message with its optional fields and drain,
// the points the client sends back, and highscore pages.
#include <algorithm>

#include <lua.hpp>

#include "client/protocol/commerce_records.h"
#include "framework/lua/lua_interface.h"
#include "framework/net/output_message.h"
#include "commerce_message_helpers.h"

namespace {

class WheelMessageTest : public CommerceMessageTest
{
protected:
    // A full window: two scrolls, one active gem, gems of types 0, 1 and 5,
    // position 3 of the basic upgrades sent twice. The optional fields are
    // written as the protocol version and features ask; tail follows.
    static Wire window(uint16_t protocolVersion, const std::vector<int>& features, const std::string& tail = {})
    {
        const auto on = [&](int f) { return std::find(features.begin(), features.end(), f) != features.end(); };
        Wire w(95);
        w.u32(7).u8(1).u8(2).u8(3).u16(40).u16(5);
        for (uint16_t i = 0; i < 36; ++i)
            w.u16(i);
        w.u16(2);
        for (uint16_t id : {11, 12}) {
            w.u16(id);
            if (protocolVersion >= 1500)
                w.u8(1);
        }
        if (on(130))
            w.u8(1);
        if (on(134))
            w.u16(0xBEEF);
        w.u8(1).u16(4);
        w.u16(3).u16(100).u8(1).u8(2).u8(0).u8(5);
        w.u16(101).u8(0).u8(1).u8(1).u8(6).u8(7);
        w.u16(102).u8(0).u8(3).u8(5).u8(8).u8(9).u8(10);
        w.u8(2).u8(3).u8(1).u8(3).u8(4);
        w.u8(1).u8(2).u8(9);
        if (protocolVersion > 1509)
            w.u8(20);
        return w.bytes(tail);
    }
};

TEST_F(WheelMessageTest, CannotViewReadsFiveBytes)
{
    useVersion(1510, {});
    ASSERT_TRUE(parsesExactly(Wire(95).u32(7).u8(0)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onDestinyWheel(7,0,0,0,0,0,{},{},{},{},{},{},0)"}));
}

TEST_F(WheelMessageTest, OptionalFieldsByVersionAndFeature)
{
    struct Row
    {
        uint16_t version;
        std::vector<int> features;
    };
    for (const Row& row : {Row{1499, {}}, Row{1500, {}}, Row{1509, {}}, Row{1510, {}}, Row{1510, {130, 134}}}) {
        SCOPED_TRACE(row.version);
        useVersion(row.version, row.features);
        parse(window(row.version, row.features));
        // An exact read leaves nothing to drain, so nothing is logged.
        EXPECT_EQ(lastProblem(), "");
        ASSERT_EQ(events().size(), 1u);
    }
    EXPECT_EQ(value("#captured.onDestinyWheel[7]") + value("captured.onDestinyWheel[7][36]"), "3635");
    EXPECT_EQ(value("table.concat(captured.onDestinyWheel[8], ',')") + value("captured.onDestinyWheel[9][1]"), "11,124");
    EXPECT_EQ(events()[0].substr(0, 26), "onDestinyWheel(7,1,2,3,40,");
    const std::string gems = "captured.onDestinyWheel[10]";
    EXPECT_EQ(value("#" + gems), "3");
    EXPECT_EQ(m_recorder->eval("keysOf(" + gems + "[1])"), "gemDomain gemID gemType lesserBonus locked regularBonus supremeBonus");
    EXPECT_EQ(value(gems + "[1].lesserBonus") + value(gems + "[1].regularBonus") + value(gems + "[1].supremeBonus"), "500");
    EXPECT_EQ(value(gems + "[2].regularBonus") + value(gems + "[2].supremeBonus"), "70");
    EXPECT_EQ(value(gems + "[3].regularBonus") + value(gems + "[3].supremeBonus") + value(gems + "[3].gemType"), "9105");
    EXPECT_EQ(value("captured.onDestinyWheel[11][3]") + value("captured.onDestinyWheel[12][2]"), "49");
    EXPECT_EQ(value("captured.onDestinyWheel[13]"), "0");
}

TEST_F(WheelMessageTest, LeftoverBytesAreDrainedWithTwoWarnings)
{
    useVersion(1499, {});
    parse(window(1499, {}, "\x0A\xFF\x03"));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_TRUE(logged("ProtocolGame::parseOpenWheelWindow: 3 unread bytes discarded"));
    EXPECT_EQ(lastProblem(), "ProtocolGame::parseOpenWheelWindow: discarded bytes: 0a ff 03 ");

    // At 1509 the achievement byte is not read, so it is drained.
    useVersion(1509, {});
    parse(window(1510, {}));
    EXPECT_TRUE(logged("ProtocolGame::parseOpenWheelWindow: 1 unread bytes discarded"));
    ASSERT_EQ(events().size(), 1u);

    // A window cut before its last fixed field fires nothing.
    useVersion(1499, {});
    const std::string whole = window(1499, {}).data();
    parse(whole.substr(0, whole.size() - 1));
    EXPECT_TRUE(events().empty());
    EXPECT_NE(lastProblem().find("InputMessage eof reached"), std::string::npos);
}

TEST_F(WheelMessageTest, ALongDrainLogsAShortDump)
{
    // An empty window at 1499 and 1,000 bytes after it: the dump shows the
    // first 256 and counts the rest, where it once wrote 3,000 characters.
    useVersion(1499, {});
    const std::string window = std::string("\x5F"             // opcode 95: destiny wheel
                                           "\x07\x00\x00\x00" // player id 7
                                           "\x01"             // can view
                                           "\x00"             // change state
                                           "\x00"             // vocation id
                                           "\x00\x00"         // points
                                           "\x00\x00",        // extra points
                                   12)
                               + std::string(72, '\0')                  // 36 invested points
                               + std::string("\x00\x00"  // scroll count
                                             "\x00"      // active gem count
                                             "\x00\x00"  // revealed gem count
                                             "\x00"      // basic upgrade count
                                             "\x00",     // supreme upgrade count
                                     7)
                               + std::string(1000, '\x0A');            // left over
    parse(window);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_TRUE(logged("ProtocolGame::parseOpenWheelWindow: 1000 unread bytes discarded"));
    std::string shown;
    for (int i = 0; i < 256; ++i)
        shown += "0a ";
    EXPECT_EQ(lastProblem(), "ProtocolGame::parseOpenWheelWindow: discarded bytes: " + shown + "(and 744 more)");
}

// Keeps the bodies it is asked to send.
class CapturingProtocol : public ProtocolGame
{
public:
    void send(const OutputMessagePtr& message, bool) override { bodies.push_back(message->getBuffer()); }
    std::vector<std::string> bodies;
};

TEST_F(WheelMessageTest, AppliedPointsBody)
{
    auto protocol = std::make_shared<CapturingProtocol>();
    std::vector<uint16_t> ten(10);
    for (uint16_t i = 0; i < 10; ++i)
        ten[i] = static_cast<uint16_t>(i + 1);
    protocol->sendApplyWheelPoints(ten, 65535, 65535, 65535, 65535);
    std::vector<uint16_t> forty(40, 0x0102);
    protocol->sendApplyWheelPoints(forty, 300, 65535, 0, 65535);
    ASSERT_EQ(protocol->bodies.size(), 2u);

    Wire expected(98);
    for (uint16_t i = 0; i < 36; ++i)
        expected.u16(i < 10 ? i + 1 : 0);
    expected.u8(0).u8(0).u8(0).u8(0).u8(0);
    EXPECT_EQ(protocol->bodies[0].size(), 78u);
    EXPECT_EQ(protocol->bodies[0], expected.data());

    Wire full(98);
    for (int i = 0; i < 36; ++i)
        full.u16(0x0102);
    full.u8(1).u16(300).u8(0).u8(1).u16(0).u8(0).u8(0);
    EXPECT_EQ(protocol->bodies[1], full.data());
}

TEST_F(WheelMessageTest, GemTablesReadBack)
{
    lua_State* L = g_lua.getLuaState();
    luavalue_push(WheelGem{513, 1, 2, 3, 4, 5, 6});
    WheelGem gem;
    ASSERT_TRUE(luavalue_cast(-1, gem));
    lua_pop(L, 1);
    EXPECT_EQ(gem.gemID, 513);
    EXPECT_EQ(gem.supremeBonus, 6);

    ASSERT_EQ(m_recorder->run("gemTable = {gemID = 65537, locked = 'x', gemType = 258}"), "");
    g_lua.getGlobal("gemTable");
    ASSERT_TRUE(luavalue_cast(-1, gem));
    lua_pop(L, 1);
    EXPECT_EQ(gem.gemID, 1);
    EXPECT_EQ(gem.locked, 0);
    EXPECT_EQ(gem.gemType, 2);
    EXPECT_EQ(gem.lesserBonus, 0);

    lua_pushinteger(L, 5);
    EXPECT_FALSE(luavalue_cast(-1, gem));
    lua_pop(L, 1);
    EXPECT_EQ(gem.gemID, 1);
}

TEST_F(WheelMessageTest, HighscoresDropTheFirstPairOfTheFirstList)
{
    const auto page = [](uint8_t firstCount, int pairs) {
        Wire w(177);
        w.u8(0).u8(0).str("world").str("all").u8(1).u8(2).u8(firstCount);
        for (int i = 0; i < pairs; ++i)
            w.u32(10 + i).str("pair " + std::to_string(i));
        w.u32(0).u8(1).u8(4).str("Knight").u8(0).u16(3).u16(9).u8(1);
        w.u32(1).str("Anna").str("Hero").u8(4).str("world").u16(300).u8(1).u64((uint64_t{1} << 53) + 1);
        return w.u8(0).u8(0).u8(0).u32(1700000000);
    };
    useVersion(1310, {});
    for (const auto& [count, pairs, list] : {std::tuple{0, 1, "{}"}, std::tuple{1, 1, "{}"}, std::tuple{3, 3, "{1={1=11 2=pair 1} 2={1=12 2=pair 2}}"}}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(parsesExactly(page(static_cast<uint8_t>(count), pairs)));
        ASSERT_EQ(events().size(), 1u);
        EXPECT_EQ(events()[0], std::string("onProcessHighscores(world,all,1,2,") + list +
                                   ",{1={1=4 2=Knight}},3,9,{1={1=1 2=Anna 3=Hero 4=4 5=world 6=300 7=1 8=9.007199254741e+15}},1700000000)");
        clearEvents();
    }
    // The uint64 arrives as the nearest double.
    EXPECT_EQ(value("captured.onProcessHighscores[9][1][8] == 2^53"), "true");

    // A leading flag ends the message after one byte; up to 1309 the opcode
    // is the rule-violation lock.
    ASSERT_TRUE(parsesExactly(Wire(177).u8(1)));
    EXPECT_TRUE(events().empty());
    useVersion(1309, {});
    ASSERT_TRUE(parsesExactly(Wire(177)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onRuleViolationLock()"}));
}

} // namespace
