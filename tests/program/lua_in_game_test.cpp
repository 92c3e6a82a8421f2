// Wrong arguments from a module's script on the objects of a live game
// session: the demo server, the client logging in by itself (--autologin)
// and a module of the test's own that, once the game has started, runs each
// case below and writes what it gave, one line per case. The objects the
// login screen cannot make (the local player, its tile on the map, the game
// protocol) are reached here, and the session's end is checked too: a
// destroyed widget taken into the map's table corrupted the heap only when
// the client shut down.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_session.h"
#include "program_helpers.h"

namespace {

using namespace std::chrono_literals;

const std::chrono::milliseconds InGameLimit = std::chrono::seconds(60) * slowFactor();

struct InGameCase
{
    // A Lua expression, run in the module once the game has started. The
    // module's globals: me (the local player), here (its tile), dead (a
    // destroyed widget), endNow() (disconnects the game protocol and then
    // tells whether the game is still online and whether onGameEnd fired).
    const char* code;
    // The results joined by blanks, or "error: " and a text the first line
    // of the error holds.
    const char* expected;
};

const InGameCase InGameCases[] = {
    {"here:attachWidget(dead)", "error: Failed to attach widget dead, this widget was destroyed."},
    {"#here:getAttachedWidgets()", "0"},
    {"Item.create(100):attachWidget(dead)", "error: this widget was destroyed"},
    {"Item.getId(me) == me:getId() and me:getId() ~= 0", "true"},
    {"Thing.getId(me) == me:getId()", "true"},
    {"Tile.getTopCreature(here) == me", "true"},
    {"here:isWalkable()", "false"},
    {"here:isWalkable(true)", "true"},
    {"Tile.isWalkable(me)", "false"},
    {"Tile.isWalkable(5)", "error: attempt to cast a 'number' lua value to 'std::shared_ptr<Tile>'"},
    {"Creature.setOutfit(me, 5)", "error: attempt to cast a 'number' lua value to 'Outfit'"},
    {"g_game.getProtocolGame():send(nil)", "error: there is no message to send"},
    {"g_game.getProtocolGame():send(UIWidget.create())", "error: there is no message to send"},
    {"g_game.getProtocolGame().getFieldsTable()", "nil"},
    {"LuaObject.getFieldsTable(me:getPosition())", "error: attempt to cast a 'table' lua value"},
    {"g_game.getFeature(255)", "error: game feature 255 is out of range (0 to 136)"},
    {"g_satelliteMap.hasChunksForView(-2^31)", "false"},
    {"g_game.isOnline()", "true"},
    {"endNow()", "false true"},
    {"g_game.isOnline()", "false"},
};

std::string inGameModuleScript(const std::filesystem::path& results)
{
    std::string script = "local CASES = {\n";
    for (const InGameCase& c : InGameCases)
        script += "  [==[" + std::string(c.code) + "]==],\n";
    script += "}\nlocal RESULTS = [==[" + results.string() + "]==]\n";
    script += R"lua(
local function shown(ok, ...)
  if not ok then return 'error: ' .. (tostring((...)):match('^[^\n]*')) end
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  return table.concat(parts, ' ')
end
local ended, started = false, false
function endNow()
  local protocol = g_game.getProtocolGame()
  protocol:disconnect()
  return g_game.isOnline(), ended
end
Client.connect(g_game, {
  onGameEnd = function() ended = true end,
  onGameStart = function()
    if started then return end
    started = true
    g_dispatcher.scheduleEvent(function()
      me = g_game.getLocalPlayer()
      here = g_map.getTile(me:getPosition())
      dead = UIWidget.create()
      dead:setId('dead')
      dead:destroy()
      local lines = {}
      for _, code in ipairs(CASES) do
        local fn, err = loadstring('return ' .. code)
        lines[#lines + 1] = fn and shown(pcall(fn)) or ('bad case: ' .. tostring(err))
      end
      local file = io.open(RESULTS, 'w')
      file:write(table.concat(lines, '\n'), '\n')
      file:close()
      g_app.exit()
    end, 500)
  end,
})
)lua";
    return script;
}

std::vector<std::string> inGameResultLines(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(LuaInGame, WrongArgumentsOnLiveGameObjectsGiveErrorsOrDefaults)
{
    e2e::DemoSession session({ZARET_BINARY, ZARET_DEMO_SERVER, ZARET_DEMO_DATA, ZARET_WORK_DIR});
    const std::filesystem::path workDir = session.dir() / "work";
    std::filesystem::copy(ZARET_WORK_DIR, workDir, std::filesystem::copy_options::recursive);
    const std::filesystem::path module = workDir / "modules/hostile_calls";
    std::filesystem::create_directories(module);
    std::ofstream(module / "hostile_calls.ksmod") << "Module\n"
                                                     "  name: hostile_calls\n"
                                                     "  description: wrong arguments on the objects of a game\n"
                                                     "  author: tests\n"
                                                     "  version: 1.0\n"
                                                     "  autoload: true\n"
                                                     "  autoload-priority: 90\n"
                                                     "  dependencies: [game]\n"
                                                     "  scripts: [hostile_calls]\n";
    const std::filesystem::path results = session.dir() / "in-game-results.txt";
    std::ofstream(module / "hostile_calls.lua") << inGameModuleScript(results);
    session.setWorkDir(workDir);

    ASSERT_TRUE(session.startDisplay()) << session.error();
    ASSERT_TRUE(session.startServer()) << session.error();
    ASSERT_TRUE(session.startClient({"--autologin", "--account=demo"}, {{"ZARET_PASSWORD", "demo"}})) << session.error();
    // The script ends the client; a heap fault shows as an abort here.
    EXPECT_EQ(session.client().wait(InGameLimit), 0) << session.clientLog();

    const std::vector<std::string> lines = inGameResultLines(results);
    ASSERT_EQ(lines.size(), std::size(InGameCases)) << session.clientLog();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string expected = InGameCases[i].expected;
        if (expected.rfind("error: ", 0) == 0)
            EXPECT_TRUE(lines[i].rfind("error: ", 0) == 0 && lines[i].find(expected.substr(7)) != std::string::npos)
                << InGameCases[i].code << " gave " << lines[i];
        else
            EXPECT_EQ(lines[i], expected) << InGameCases[i].code;
    }
    // The session ended at the disconnect, as a lost connection ends it.
    EXPECT_NE(session.clientLog().find("Lost the connection to the game server"), std::string::npos) << session.clientLog();
}

} // namespace
