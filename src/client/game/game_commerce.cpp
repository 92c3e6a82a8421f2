// Highscore pages and the destiny wheel's points.
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

void Game::processHighscores(const std::string& firstText, const std::string& secondText, uint8_t firstByte, uint8_t secondByte,
    const std::vector<std::tuple<uint32_t, std::string>>& firstList, const std::vector<std::tuple<uint8_t, std::string>>& secondList,
    uint16_t firstValue, uint16_t secondValue, const std::vector<HighscoreEntry>& entries, uint32_t trailing)
{
    // The handler receives these ten values by position, so their order is part of the contract
    // with the Lua side. Nothing is stored in Game.
    g_lua.callGlobalField("g_game", "onProcessHighscores", firstText, secondText, firstByte, secondByte, firstList, secondList, firstValue,
        secondValue, entries, trailing);
}

void Game::sendApplyWheelPoints(const std::vector<uint16_t>& points, uint16_t greenGem, uint16_t redGem, uint16_t aquaGem, uint16_t purpleGem)
{
    // While canAct is false the request is dropped without a message or a return value. The points
    // are passed on unchecked, and the gem order must match the protocol method's parameters.
    if (canAct())
        m_protocolGame->sendApplyWheelPoints(points, greenGem, redGem, aquaGem, purpleGem);
}
