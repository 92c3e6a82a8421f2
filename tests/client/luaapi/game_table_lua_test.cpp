// g_game as scripts see it: offline answers, value round trips, and calls
// that carry lists, maps and positions reaching the fake game server as the
// same messages the engine call sends. Secrets handed to loginWorld stay out
// of every log line and error text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/protocol/protocol_game.h"
#include "fake_game_server/scripted_server.h"
#include "framework/core/logger.h"
#include "game/online_game_helpers.h"

using namespace std::chrono_literals;

namespace {

// Lua snippets drive g_game, and the outcome is checked against the engine. Offline calls are
// judged by the text that eval returns for an expression, or by the error text that run returns
// for statements, which is empty on success. Online tests call login first, then capture the
// messages that reach the fake server and compare them with those of the same C++ call or with
// literal bytes. The login test starts its own server instead, because it needs the connection
// caught halfway.
class GameTableLuaTest : public OnlineGameTest
{
protected:
    std::string eval(const std::string& expression) { return m_recorder->eval(expression); }
    std::string run(const std::string& code) { return m_recorder->run(code); }
};

TEST_F(GameTableLuaTest, OfflineAnswers)
{
    // select('#', ...) counts the returned values, so "0" tells a function that returns nothing
    // from one that returns nil, which would count as 1. Rows wrapped in type() fix only the kind
    // of the answer, not its value.
    const struct
    {
        const char* expression;
        const char* expected;
    } rows[] = {
        {"g_game.getProtocolGame()", "nil"},
        {"g_game.getContainer(99)", "nil"},
        {"type(g_game.getContainers()) .. ',' .. tostring(next(g_game.getContainers()))", "table,nil"},
        {"type(g_game.walk(0))", "boolean"},
        {"select('#', g_game.turn(0))", "0"},
        {"select('#', g_game.forceWalk(0))", "0"},
        {"select('#', g_game.stop())", "0"},
        {"select('#', g_game.autoWalk({0, 1}, {x=100, y=100, z=7}))", "0"},
        {"select('#', g_game.talk('x'))", "0"},
        {"g_game.isOnline()", "false"},
        {"g_game.getLocalPlayer()", "nil"},
        {"g_game.getAttackingCreature()", "nil"},
        {"g_game.getServerBeat() .. ',' .. g_game.getOpenPvpSituations()", "50,0"},
        {"type(g_game.getProtocolVersion())", "number"},
        {"#g_game.getGMActions()", "0"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(eval(row.expression), row.expected) << row.expression;

    // Every form of the engine's refusal is a script error; a missing
    // outfit names what was given and what was wanted.
    const std::string error = run("g_game.changeOutfit()");
    EXPECT_NE(error.find("nil"), std::string::npos) << error;
    EXPECT_NE(error.find("Outfit"), std::string::npos) << error;
    // Lua needs no separator between call statements. An error in any of the three would stop the
    // chunk and leave text, so the empty string covers them all.
    EXPECT_EQ(run("g_game.talk('x') g_game.cancelAttackAndFollow() g_game.requestQuestLog()"), "");
}

TEST_F(GameTableLuaTest, ValuesRoundTrip)
{
    // eval takes one expression, so statements are wrapped in a function that is called at once.
    // The three states are joined into one string: on after enableFeature, off after
    // disableFeature, on again after setFeature.
    EXPECT_EQ(eval("(function() g_game.enableFeature(90) local a = g_game.getFeature(90) g_game.disableFeature(90) local b = g_game.getFeature(90) "
                   "g_game.setFeature(90, true) return tostring(a) .. tostring(b) .. tostring(g_game.getFeature(90)) end)()"),
              "truefalsetrue");
    // An index out of range raises a script error; it does not read as a disabled feature.
    EXPECT_NE(run("g_game.getFeature(500)"), "") << "beyond the last feature";
    EXPECT_EQ(eval("(function() g_game.setClientVersion(1100) return g_game.getClientVersion() end)()"), "1100");
    EXPECT_EQ(eval("(function() g_game.setProtocolVersion(1100) return g_game.getProtocolVersion() end)()"), "1100");
    EXPECT_EQ(eval("(function() g_game.setWalkMaxSteps(3) return g_game.getWalkMaxSteps() end)()"), "3");
    EXPECT_EQ(eval("(function() g_game.setCustomOs(20) return g_game.getOs() end)()"), "20");
    EXPECT_EQ(eval("(function() g_game.enableTileThingLuaCallback(true) return g_game.isTileThingLuaCallbackEnabled() end)()"), "true");

    // The table has named fields, which the # operator does not count, so pairs counts them: seven
    // in all, with three sampled as 0.
    EXPECT_EQ(eval("(function() local n, t = 0, g_game.getUnjustifiedPoints() for _ in pairs(t) do n = n + 1 end "
                   "return n .. ',' .. t.killsDay .. ',' .. t.killsMonthRemaining .. ',' .. t.skullTime end)()"),
              "7,0,0,0");
}

TEST_F(GameTableLuaTest, ListsMapsAndPositionsReachTheServer)
{
    login();
    const Position here(100, 100, 7);
    g_map.setCentralPosition(here);

    // Runs the script inside the capture and returns what reached the server. The script must also
    // finish without an error, or an empty capture could hide a failed call.
    const auto fromLua = [&](const std::string& code) {
        return sent([&] { EXPECT_EQ(run(code), "") << code; });
    };
    // The numbers 0, 1 and 2 arrive as North, East and South, and the Lua table as the position
    // here. Comparing with the engine's own call keeps the encoded bytes out of the test.
    EXPECT_EQ(fromLua("g_game.autoWalk({0, 1, 2}, {x=100, y=100, z=7})"),
              sent([&] { g_game.autoWalk({Ksc::North, Ksc::East, Ksc::South}, here); }));
    EXPECT_FALSE(fromLua("g_game.requestQuestLog()").empty()) << "the instance-less form reaches the game";

    setFeatures({Ksc::GameAdditionalVipInfo, Ksc::GameVipGroups});
    // The entry goes into the VIP list directly, without a server message. It starts with an empty
    // description, icon 0 and no groups, so the values read back below can only come from the
    // edit.
    g_game.processVipAdd(7, "Ann", 1, "", 0, false, {});
    const auto viaLua = fromLua("g_game.editVip(7, 'friend', 1, true, {1, 2})");
    // Two empty captures would compare equal, so the count is settled before the contents are
    // compared.
    ASSERT_EQ(viaLua.size(), 1u);
    EXPECT_EQ(viaLua, sent([] { g_game.editVip(7, "friend", 1, true, {1, 2}); }));
    EXPECT_EQ(eval("(function() local v = g_game.getVips()[7] return v[1] .. ',' .. v[3] .. ',' .. v[4] .. ',' .. tostring(v[5]) .. ',' .. #v[6] end)()"),
              "Ann,friend,1,true,2");

    // A list the script left out is refused before the game sees the call.
    const std::vector<std::pair<const char*, const char*>> refusals = {
        {"g_game.autoWalk(nil, {x=100, y=100, z=7})", "nil"},
        {"g_game.requestQuickLootBlackWhiteList(1, 9, nil)", "nil"},
        {"g_game.requestGetRewardDaily(1, nil)", "nil"},
    };
    // The call runs inside the capture, so one pass shows both that nothing was sent and that the
    // error names the nil argument.
    for (const auto& [code, word] : refusals) {
        std::string error;
        EXPECT_TRUE(sent([&] { error = run(code); }).empty()) << code;
        EXPECT_NE(error.find(word), std::string::npos) << code << ": " << error;
    }
}

// A creature's sendTyping tells the server the state the script set on it.
TEST_F(GameTableLuaTest, ACreatureSendsItsTypingState)
{
    login();
    m_recorder->expose("player", g_game.getLocalPlayer());
    const auto fromLua = [&](const std::string& code) { return sent([&] { EXPECT_EQ(run(code), "") << code; }); };
    // The message is 56 followed by the state, 1 for true and 0 for false. The expected list has a
    // single element, so the two calls together must send exactly one message.
    EXPECT_EQ(fromLua("player:setTyping(true) player:sendTyping()"), std::vector<fake::Bytes>{fake::Bytes({56, 1})});
    EXPECT_EQ(fromLua("player:setTyping(false) player:sendTyping()"), std::vector<fake::Bytes>{fake::Bytes({56, 0})});
}

TEST_F(GameTableLuaTest, LoginSecretsReachNoLogOrError)
{
    // The strings are distinctive enough that a match in an error or log line cannot be a
    // coincidence.
    const std::vector<std::string> secrets = {"pw-7Fq2-secret", "tok-93Xa-secret", "key-1Lm0-secret"};
    g_game.setClientVersion(1000);
    g_game.setProtocolVersion(1000);
    // The server has to speak the version set on the client just above, or the two would not agree
    // on the wire format.
    m_server = std::make_unique<FakeGameServer>(fake::WireFormat{.version = 1000});
    const std::string call = "g_game.loginWorld('acc', '" + secrets[0] + "', 'World', '127.0.0.1', " + std::to_string(m_server->port()) + ", 'Knight', '" +
                             secrets[1] + "', '" + secrets[2] + "', '')";

    EXPECT_EQ(run(call), "");
    ASSERT_TRUE(m_server->waitForClient(pollClient));
    // loginWorld returns before the connection stands, so the client is polled for up to three
    // seconds. The login then stays unfinished, which the repeated call below relies on.
    ASSERT_TRUE(fake::pollUntil([] { return g_game.getProtocolGame() && g_game.getProtocolGame()->isConnected(); }, pollClient, 3s));
    EXPECT_EQ(eval("g_game.getCharacterName() .. ',' .. g_game.getWorldName() .. ',' .. tostring(g_game.isLogging())"), "Knight,World,true");

    // The two calls fail at different depths with the secrets among their arguments: the first is
    // refused by the engine because a login is under way, the second while the table given as the
    // port is being converted.
    std::vector<std::string> errors = {
        run(call),
        run("g_game.loginWorld('acc', '" + secrets[0] + "', 'World', '127.0.0.1', {}, 'Knight', '" + secrets[1] + "', '" + secrets[2] + "', '')"),
    };
    EXPECT_NE(errors[0].find("Unable to login into a world while already online or logging."), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("table"), std::string::npos) << errors[1];
    for (const std::string& error : errors)
        for (const std::string& secret : secrets)
            EXPECT_EQ(error.find(secret), std::string::npos) << error;
    // The secrets are this test's own, so the whole history may be searched.
    for (const auto& line : g_logger.history())
        for (const std::string& secret : secrets)
            EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
}

} // namespace
