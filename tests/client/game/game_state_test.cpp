// The game object: versions and features, the can-act rule over actions and
// the events that apply it, server events and their argument orders, and
// the game-state clear.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/game_net_hooks.h"
#include "client/game/local_player.h"
#include "client/protocol/fake_game_server.h"
#include "client/protocol/lua_event_recorder.h"
#include "client/protocol/protocol_game.h"
#include "client/world/container.h"
#include "client/world/item.h"
#include "fake_game_server/scripted_server.h"
#include "framework/core/event_dispatcher.h"
#include "framework/stdext/exception.h"
#include "log_since.h"

using Events = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

// Drives the global g_game, mostly by direct calls and through a local fake server where sending
// matters, and compares what reached Lua with exact event strings. The fixture gives each test a
// fresh Game and a LuaEventRecorder; a test names the callbacks to watch, acts, and reads back the
// ordered list. Tests that need a newer version raise the ceiling first, because SetUp leaves it
// at 740.
class GameStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_dispatcher.init();
        installGameNetHooks();
        // TearDown does not restore this setting, so a test that raises it to 1500 is undone only
        // by the next SetUp. VersionTable relies on 740 being the ceiling when it starts.
        g_gameConfig.setLastSupportedVersion(740);
        g_game = Game();
        m_recorder = std::make_unique<LuaEventRecorder>();
    }
    void TearDown() override
    {
        // The game is terminated and replaced while the recorder and the dispatcher still exist,
        // so whatever it does on the way out finds both of them. Resetting the recorder first
        // would break that order.
        g_game.terminate();
        g_game = Game();
        m_recorder.reset();
        g_dispatcher.shutdown();
    }

    std::unique_ptr<LuaEventRecorder> m_recorder;
};

// Returns the message of a std::exception, or an empty string when the call returns normally, so
// one EXPECT_EQ covers both acceptance and the exact refusal text. An exception of another type is
// not caught here and fails the test through gtest.
std::string thrown(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The blocks build on each other: client version 1100 and protocol version 1281, left by the
// middle blocks, are the values the online block at the end sets again. Reordering them changes
// what counts as the same version.
TEST_F(GameStateTest, VersionTable)
{
    m_recorder->watchGame({"onClientVersionChange", "onProtocolVersionChange"});
    struct Row
    {
        uint16_t version;
        bool accepted;
    };
    // With the ceiling at 740, 739 and 741 are refused on either side of it, while 0 is accepted.
    // The row for 0 comes after an accepted 740, so it is a real change and both events fire.
    for (const Row& row : {Row{739, false}, Row{740, true}, Row{741, false}, Row{0, true}}) {
        SCOPED_TRACE(row.version);
        m_recorder->clear();
        EXPECT_EQ(thrown([&] { g_game.setClientVersion(row.version); }), row.accepted ? "" : fmt::format("Client version {} not supported", row.version));
        EXPECT_EQ(thrown([&] { g_game.setProtocolVersion(row.version); }), row.accepted ? "" : fmt::format("Protocol version {} not supported", row.version));
        // A refused row expects an empty list, so the refusal must come before any event is fired.
        const Events expected = row.accepted ? Events{fmt::format("onClientVersionChange({})", row.version), fmt::format("onProtocolVersionChange({})", row.version)} : Events{};
        EXPECT_EQ(m_recorder->events(), expected);
    }

    // Scripts raise the highest version; a refused change keeps the old one.
    g_gameConfig.setLastSupportedVersion(1500);
    // 741 was refused under the old ceiling and passes now; 1501 is one past the new ceiling and
    // must leave 741 in place.
    g_game.setClientVersion(741);
    EXPECT_THROW(g_game.setClientVersion(1501), stdext::exception);
    EXPECT_EQ(g_game.getClientVersion(), 741);

    // A client-version change wipes the features; a protocol change does not.
    g_game.enableFeature(Ksc::GameVipGroups);
    // The highest feature number is set next to a named one, so the clear is tried at the end of
    // the range too.
    g_game.setFeature(static_cast<Ksc::GameFeature>(136), true);
    g_game.setProtocolVersion(1100);
    EXPECT_TRUE(g_game.getFeature(Ksc::GameVipGroups));
    // Going from 741 to 1100 is a change, so this call empties the set that the protocol change
    // just left alone.
    g_game.setClientVersion(1100);
    for (int f = 0; f < Ksc::LastGameFeature; ++f)
        EXPECT_FALSE(g_game.getFeature(static_cast<Ksc::GameFeature>(f))) << f;

    // Feature 136 is the last; a number past it is a script error that
    // names it and the range, and changes nothing.
    EXPECT_EQ(m_recorder->eval("g_game.getFeature(136)"), "false");
    // run gives back the error text of the script. The text must be the game's own, naming the
    // feature and the range; the word "bitset" would mean that a raw standard library exception
    // had reached the script instead.
    for (const char* call : {"getFeature(137)", "getFeature(255)", "setFeature(137, true)", "enableFeature(200)", "disableFeature(255)"}) {
        const std::string error = m_recorder->run(std::string("g_game.") + call);
        EXPECT_NE(error.find("game feature "), std::string::npos) << call << ": " << error;
        EXPECT_NE(error.find(" is out of range (0 to 136)"), std::string::npos) << call << ": " << error;
        EXPECT_EQ(error.find("bitset"), std::string::npos) << call << ": " << error;
    }
    // The refused calls included two that enable a feature, so the sweep is repeated to show that
    // none of them set another one.
    for (int f = 0; f < Ksc::LastGameFeature; ++f)
        EXPECT_FALSE(g_game.getFeature(static_cast<Ksc::GameFeature>(f))) << f;

    // Protobuf from protocol 1281 while feature 100 is off.
    g_game.setProtocolVersion(1280);
    // 1280 and 1281 are the two sides of the border. Enabling the feature then turns protobuf off
    // again without a version change, so the answer depends on both.
    EXPECT_FALSE(g_game.isUsingProtobuf());
    g_game.setProtocolVersion(1281);
    EXPECT_TRUE(g_game.isUsingProtobuf());
    g_game.enableFeature(Ksc::GameLoadSprInsteadProtobuf);
    EXPECT_FALSE(g_game.isUsingProtobuf());

    // The operating system: Linux here, unless scripts chose a code.
    EXPECT_EQ(g_game.getOs(), Ksc::CLIENTOS_LINUX);
    // An empty result from run means the script raised no error. The chosen code 11 holds until
    // CLIENTOS_NONE takes the choice back.
    EXPECT_EQ(m_recorder->run("g_game.setCustomOs(11)"), "");
    EXPECT_EQ(m_recorder->eval("g_game.getOs()"), "11");
    g_game.setCustomOs(Ksc::CLIENTOS_NONE);
    EXPECT_EQ(g_game.getOs(), Ksc::CLIENTOS_LINUX);

    // Online: the same value passes silently, another one throws.
    g_game.setOnline(true);
    EXPECT_EQ(thrown([] { g_game.setClientVersion(1100); }), "");
    EXPECT_EQ(thrown([] { g_game.setProtocolVersion(1281); }), "");
    // 1101 lies under the ceiling of 1500, so the refusal can only come from being online, and the
    // message confirms it.
    EXPECT_EQ(thrown([] { g_game.setClientVersion(1101); }), "Unable to change client version while online");
    EXPECT_EQ(thrown([] { g_game.setProtocolVersion(1101); }), "Unable to change protocol version while online");
    EXPECT_EQ(g_game.getClientVersion(), 1100);
    g_game.setOnline(false);
}

// Checks the mode table at pairs of neighbouring versions, such as 839 and 840 or 1054 and 1055,
// where the mapping may switch. Each row sets the protocol version and translates one mode to its
// wire code, and a mapped code is also sent through both directions.
TEST_F(GameStateTest, MessageModeTableFollowsTheProtocolVersion)
{
    g_gameConfig.setLastSupportedVersion(1500);
    struct Row
    {
        uint16_t version;
        uint8_t mode;
        // The result is -1 when the version has no code for the mode. That is why the field is a
        // signed int and the round trip below skips negative codes.
        int code;
    };
    const Row rows[] = {
        {0, 1, -1}, {740, 7, 5}, {740, 5, 4}, {740, 6, -1}, {839, 49, 8}, {840, 51, 5}, {860, 8, 15}, {861, 10, 5}, {899, 46, 21},
        {900, 42, 42}, {900, 43, -1}, {1036, 10, 10}, {1036, 11, 12}, {1040, 42, 43}, {1041, 38, 49}, {1041, 37, 38}, {1041, 51, 10},
        {1054, 41, -1}, {1055, 9, 9}, {1055, 18, 19}, {1055, 19, 21}, {1055, 42, 44}, {1055, 56, 52}, {1055, 57, -1}, {1055, 255, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("version {} mode {}", row.version, row.mode));
        g_game.setProtocolVersion(row.version);
        EXPECT_EQ(ProtocolGame::translateMessageModeToServer(row.mode), row.code);
        if (row.code >= 0) {
            // The trip runs from code to mode and back to code, and compares codes rather than
            // modes. It therefore still holds if two modes share a code and the reverse lookup
            // picks the other one. For version 1055, code 52 gives mode 56, which gives 52 again.
            EXPECT_EQ(ProtocolGame::translateMessageModeToServer(ProtocolGame::translateMessageModeFromServer(static_cast<uint8_t>(row.code))), row.code);
        }
    }
    g_game.setProtocolVersion(1055);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(52), 56);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(250), Ksc::MessageInvalid);
    // The table was filled for 1055 just above, so an invalid result after this call shows that it
    // was emptied, not that it had never been filled.
    g_game.setProtocolVersion(0);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(0), Ksc::MessageInvalid) << "the table is emptied";
}

// Each broken condition of the rule, over actions and the events that apply
// it: nothing sent, fired or logged.
TEST_F(GameStateTest, CanActMatrix)
{
    g_gameConfig.setLastSupportedVersion(1500);
    g_game.setClientVersion(1098);
    g_game.setProtocolVersion(1098);
    // With this feature off, setUnjustifiedPoints fires nothing anyway. It has to be on so that
    // the silence below is owed to the can-act rule.
    g_game.enableFeature(Ksc::GameUnjustifiedPoints);
    m_recorder->watchGame({"onUnjustifiedPointsChange", "onOpenPvpSituationsChange"});
    FakeGameServer server{fake::WireFormat{.version = 1098}};
    g_game.loginWorld("a", "p", "w", "127.0.0.1", server.port(), "c", "", "", "");
    ASSERT_TRUE(server.waitForClient(pollClient));
    ASSERT_TRUE(fake::pollUntil([] { return g_game.getProtocolGame()->isConnected(); }, pollClient, 3s));
    // The login message goes out on connect; it must be in before the
    // server is asked to stay quiet.
    ASSERT_TRUE(server.waitForBodies(1, pollClient));
    // The player and the protocol are held here because the test outlives the game's own
    // references: the player is put back after being set to null, and the protocol is disconnected
    // after the game state is cleared.
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    const ProtocolGamePtr protocol = g_game.getProtocolGame();

    // Mixes requests that would send a message with two setters that would fire an event. The
    // points and the situation value differ from those of a fresh game, so a setter that ignored
    // the rule would see a change and be noticed.
    const auto act = [] {
        g_game.requestChannels();
        g_game.joinChannel(5);
        g_game.turn(Ksc::North);
        g_game.partyLeave();
        g_game.mount(true);
        g_game.sendRequestTrackerQuestLog({1}, false, false, 0);
        UnjustifiedPoints points;
        points.killsDay = 1;
        g_game.setUnjustifiedPoints(points);
        g_game.setOpenPvpSituations(3);
    };

    // One way to break the rule and the way back. make breaks a single condition while the others
    // hold, and undo restores it for the next row.
    struct Condition
    {
        const char* name;
        std::function<void()> make;
        std::function<void()> undo;
    };
    // Death has an empty undo, so it must stay the last row; a row after it would be refused for
    // being dead whatever it tested. The clearGameState call after the loop is what lifts it.
    const std::vector<Condition> conditions = {
        {"offline", [] { g_game.setOnline(false); }, [] { g_game.setOnline(true); }},
        {"no local player", [] { g_game.setLocalPlayer(nullptr); }, [&] { g_game.setLocalPlayer(player); }},
        {"dead", [] { g_game.processDeath(1, 0); }, [] {}},
    };
    g_game.setOnline(true);
    for (const Condition& condition : conditions) {
        SCOPED_TRACE(condition.name);
        condition.make();
        EXPECT_FALSE(g_game.canAct());
        // Events, bodies and the log mark are reset after make, so only what act causes is counted
        // and not what making the condition produced.
        m_recorder->clear();
        server.clearBodies();
        const size_t mark = logMark();
        act();
        // Messages arrive asynchronously, so the client is polled for a while before the silence
        // counts.
        EXPECT_TRUE(server.staysQuiet(pollClient, 30ms));
        EXPECT_TRUE(m_recorder->events().empty());
        EXPECT_TRUE(logSince(mark).empty());
        condition.undo();
    }

    // Disconnected: the protocol exists but reports no connection.
    g_game.setOnline(false);
    g_game.clearGameState();
    g_game.setLocalPlayer(player);
    g_game.setOnline(true);
    // True here proves that the clear lifted the death and that the player, the online flag and
    // the connection are all in place. The disconnect that follows is then the one thing that
    // turns the answer false.
    EXPECT_TRUE(g_game.canAct());
    protocol->disconnect();
    EXPECT_FALSE(g_game.canAct());
    m_recorder->clear();
    const size_t mark = logMark();
    act();
    EXPECT_TRUE(m_recorder->events().empty());
    EXPECT_TRUE(logSince(mark).empty());
    g_game.setOnline(false);
}

// Calls the handlers directly, without a server, a login or a local player, so these events do not
// depend on the can-act rule. The single comparison at the end covers names, argument order and
// the order between events; an extra or missing event fails it too.
TEST_F(GameStateTest, ServerEventsReachScriptsInMessageOrder)
{
    m_recorder->watchGame({"onTextMessage", "onTalk", "onOpenChannel", "onChannelList", "onEditText", "onEditList", "onVipGroupChange",
        "onLoginWait", "onAddAutomapFlag", "onDeath", "onGMActions", "onFightModeChange", "onChaseModeChange", "onSafeFightChange",
        "onPVPModeChange", "onUnjustifiedPointsChange", "onOpenPvpSituationsChange", "onRuleViolationLock"});
    g_game.processTextMessage(Ksc::MessageSay, "hello");
    g_game.processTalk("Bob", 12, Ksc::MessagePrivateFrom, "hi", 3, Position(100, 200, 7));
    g_game.processOpenChannel(4, "Trade");
    g_game.processChannelList({{1, "A"}, {2, "B"}});
    g_game.processEditText(9, 3031, 100, "text", "writer", "date");
    g_game.processEditList(8, 2, "names");
    // The group reaches Lua as a table with number keys, so {1, "Friends", true} is recorded as
    // {1=1 2=Friends 3=true}.
    g_game.processVipGroupChange({{1, "Friends", true}}, 4);
    g_game.processLoginWait("wait", 5);
    g_game.processAddAutomapFlag(Position(1, 2, 3), 4, "mark");
    g_game.processRuleViolationLock();
    g_game.processGMActions({1, 2});
    EXPECT_TRUE(g_game.isGM());
    g_game.processPlayerModes(Ksc::FightDefensive, Ksc::ChaseOpponent, false, Ksc::RedFist);
    // The same modes a second time fire all four events again: the handler reports each message
    // and not only changes.
    g_game.processPlayerModes(Ksc::FightDefensive, Ksc::ChaseOpponent, false, Ksc::RedFist);
    // An empty action list still fires its event, and it ends the GM state that the list {1, 2}
    // began.
    g_game.processGMActions({});
    EXPECT_FALSE(g_game.isGM());
    g_game.processDeath(2, 30);
    EXPECT_TRUE(g_game.isDead());
    const Events expected = {
        "onTextMessage(1,hello)",
        "onTalk(Bob,12,4,hi,3,{x=100 y=200 z=7})",
        "onOpenChannel(4,Trade)",
        "onChannelList({1={1=1 2=A} 2={1=2 2=B}})",
        "onEditText(9,3031,100,text,writer,date)",
        "onEditList(8,2,names)",
        "onVipGroupChange({1={1=1 2=Friends 3=true}},4)",
        "onLoginWait(wait,5)",
        "onAddAutomapFlag({x=1 y=2 z=3},4,mark)",
        "onRuleViolationLock()",
        "onGMActions({1=1 2=2})",
        "onFightModeChange(3)", "onChaseModeChange(1)", "onSafeFightChange(false)", "onPVPModeChange(3)",
        "onFightModeChange(3)", "onChaseModeChange(1)", "onSafeFightChange(false)", "onPVPModeChange(3)",
        "onGMActions({})",
        "onDeath(2,30)",
    };
    EXPECT_EQ(m_recorder->events(), expected);
    EXPECT_EQ(g_game.getFightMode(), Ksc::FightDefensive);
    EXPECT_FALSE(g_game.isSafeFight());
}

// Shows the two gates in turn. The game has to be able to act, which takes a connection and a
// started game, and the points also need their feature. Once both are open, a repeat of the same
// values fires nothing.
TEST_F(GameStateTest, UnjustifiedPointsAndPvpSituationsNeedToAct)
{
    g_gameConfig.setLastSupportedVersion(1500);
    g_game.setClientVersion(1098);
    g_game.setProtocolVersion(1098);
    m_recorder->watchGame({"onUnjustifiedPointsChange", "onOpenPvpSituationsChange"});
    FakeGameServer server{fake::WireFormat{.version = 1098}};
    g_game.loginWorld("a", "p", "w", "127.0.0.1", server.port(), "c", "", "", "");
    ASSERT_TRUE(fake::pollUntil([] { return g_game.getProtocolGame()->isConnected(); }, pollClient, 3s));
    // Puts the game online so that the can-act rule holds. The recorder is cleared after it to
    // leave the start out of the comparison.
    g_game.processGameStart();
    m_recorder->clear();

    UnjustifiedPoints points;
    points.killsDay = 1;
    points.skullTime = 7;
    g_game.setUnjustifiedPoints(points);
    EXPECT_TRUE(m_recorder->events().empty()) << "feature 68 is off";
    g_game.enableFeature(Ksc::GameUnjustifiedPoints);
    // This call fires although the same points were passed before, so the refused call cannot have
    // stored them; otherwise they would count as unchanged here.
    g_game.setUnjustifiedPoints(points);
    g_game.setUnjustifiedPoints(points);
    g_game.setOpenPvpSituations(2);
    g_game.setOpenPvpSituations(2);
    EXPECT_EQ(m_recorder->events(),
        (Events{"onUnjustifiedPointsChange({killsDay=1 killsDayRemaining=0 killsMonth=0 killsMonthRemaining=0 killsWeek=0 killsWeekRemaining=0 "
                "skullTime=7})",
            "onOpenPvpSituationsChange(2)"}));
    EXPECT_EQ(m_recorder->eval("g_game.getUnjustifiedPoints().skullTime"), "7");
}

// Each container gets its own onClose that adds to one Lua counter, so three containers closed
// once give 3, while a second close of any would give more.
TEST_F(GameStateTest, ClearClosesEveryContainerOnce)
{
    m_recorder->run("closed = 0");
    for (int id = 0; id < 3; ++id) {
        auto container = std::make_shared<Container>(static_cast<uint8_t>(id), 20, "bag", nullptr, false, true, false, 0, 0);
        // The global name is reused for each container. The handler set on the previous one stays
        // with that object, not with the name.
        m_recorder->expose("bag", container);
        m_recorder->run("bag.onClose = function() closed = closed + 1 end");
        g_game.setContainer(id, container);
    }
    EXPECT_EQ(g_game.getContainer(7), nullptr);
    // Turns the GM state on so that the clear has something to take back.
    g_game.processGMActions({1});
    g_game.clearGameState();
    EXPECT_EQ(m_recorder->eval("closed"), "3");
    EXPECT_TRUE(g_game.getContainers().empty());
    EXPECT_FALSE(g_game.isGM());
    EXPECT_EQ(g_game.getServerBeat(), 50);
    EXPECT_EQ(g_game.getPing(), -1);
    EXPECT_EQ(g_game.getFightMode(), Ksc::FightBalanced);
}

TEST_F(GameStateTest, NameCapitals)
{
    EXPECT_EQ(g_game.capitalizeName("old man"), "old man") << "feature 22 is off";
    g_game.enableFeature(Ksc::GameFormatCreatureName);
    struct Row
    {
        const char* in;
        const char* out;
    };
    // Only a space or the start of the text begins a word: the letters after a hyphen and an
    // apostrophe stay small. Leading spaces are kept, a digit passes unchanged, and the empty
    // string gives an empty string.
    for (const Row& row : {Row{"old man", "Old Man"}, Row{"  ab", "  Ab"}, Row{"anne-marie o'neil", "Anne-marie O'neil"}, Row{"", ""},
             Row{"9 lives", "9 Lives"}}) {
        EXPECT_EQ(g_game.capitalizeName(row.in), row.out);
    }
}

} // namespace
