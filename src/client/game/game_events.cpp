// Server events: each handler updates what the game keeps and fires the
// g_game field of the same event with the values in message order.
#include "client/game/game.h"
#include "client/game/game_lua_values.h"
#include "client/game/local_player.h"
#include "client/protocol/protocol_records.h"
#include "client/world/item.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

namespace {

// Supplies the g_game table name for the handlers below. The argument pack may be empty, as in
// processCloseTrade, and then only the field is called.
template<typename... T>
void fireGameEvent(std::string_view field, const T&... args)
{
    g_lua.callGlobalField("g_game", field, args...);
}

} // namespace

void Game::processTextMessage(Ksc::MessageMode mode, const std::string& text) { fireGameEvent("onTextMessage", mode, text); }

// All six values are passed whatever the mode is. Nothing here tells a handler whether the channel
// id or the position matters for it.
void Game::processTalk(const std::string& name, uint16_t level, Ksc::MessageMode mode, const std::string& text, uint16_t channelId,
    const Position& position)
{
    fireGameEvent("onTalk", name, level, mode, text, channelId, position);
}

void Game::processOpenChannel(uint16_t channelId, const std::string& name) { fireGameEvent("onOpenChannel", channelId, name); }
void Game::processOpenPrivateChannel(const std::string& name) { fireGameEvent("onOpenPrivateChannel", name); }
void Game::processOpenOwnPrivateChannel(uint16_t channelId, const std::string& name) { fireGameEvent("onOpenOwnPrivateChannel", channelId, name); }
void Game::processCloseChannel(uint16_t channelId) { fireGameEvent("onCloseChannel", channelId); }
void Game::processChannelList(const std::vector<std::tuple<uint16_t, std::string>>& channels) { fireGameEvent("onChannelList", channels); }
void Game::processRuleViolationChannel(uint16_t channelId) { fireGameEvent("onRuleViolationChannel", channelId); }
void Game::processRuleViolationRemove(const std::string& name) { fireGameEvent("onRuleViolationRemove", name); }
void Game::processRuleViolationCancel(const std::string& name) { fireGameEvent("onRuleViolationCancel", name); }
void Game::processRuleViolationLock() { fireGameEvent("onRuleViolationLock"); }

void Game::processEditText(uint32_t id, uint32_t itemId, uint16_t maxLength, const std::string& text, const std::string& writer,
    const std::string& date)
{
    fireGameEvent("onEditText", id, itemId, maxLength, text, writer, date);
}

void Game::processEditList(uint32_t id, uint8_t doorId, const std::string& text) { fireGameEvent("onEditList", id, doorId, text); }

void Game::processVipGroupChange(const std::vector<std::tuple<uint8_t, std::string, bool>>& groups, uint8_t groupsAmountLeft)
{
    fireGameEvent("onVipGroupChange", groups, groupsAmountLeft);
}

void Game::processCloseTrade() { fireGameEvent("onCloseTrade"); }
void Game::processCloseNpcTrade() { fireGameEvent("onCloseNpcTrade"); }
void Game::processPlayerHelpers(uint16_t helpers) { fireGameEvent("onPlayerHelpersUpdate", helpers); }
void Game::processSessionEnd(uint8_t reason) { fireGameEvent("onSessionEnd", reason); }
void Game::processTutorialHint(uint8_t id) { fireGameEvent("onTutorialHint", id); }
// The server's own answer ends a pending login: its closing the connection
// afterwards is no further news.
void Game::processLoginWait(const std::string& message, uint8_t time)
{
    // Cleared before the event, so that a handler which ends this connection and starts another
    // login keeps the flag loginWorld sets. The two handlers below use the same order.
    m_loginPending = false;
    fireGameEvent("onLoginWait", message, time);
}
void Game::processUpdateNeeded(const std::string& signature)
{
    m_loginPending = false;
    fireGameEvent("onUpdateNeeded", signature);
}
void Game::processLoginError(const std::string& error)
{
    m_loginPending = false;
    fireGameEvent("onLoginError", error);
}
// Unlike the three answers above, an advice leaves m_loginPending as it is: the login goes on.
void Game::processLoginAdvice(const std::string& message) { fireGameEvent("onLoginAdvice", message); }

void Game::processAddAutomapFlag(const Position& position, uint8_t icon, const std::string& description)
{
    fireGameEvent("onAddAutomapFlag", position, icon, description);
}

void Game::processRemoveAutomapFlag(const Position& position, uint8_t icon, const std::string& description)
{
    fireGameEvent("onRemoveAutomapFlag", position, icon, description);
}

void Game::processInspectionState(uint32_t value, uint8_t state) { fireGameEvent("onInspectionState", value, state); }

// Marks the player dead and stops the walk before scripts hear of it, so an onDeath handler finds
// both done. The event is fired even when there is no local player.
void Game::processDeath(uint8_t deathType, uint8_t penalty)
{
    m_dead = true;
    if (m_localPlayer)
        m_localPlayer->stopWalk();
    fireGameEvent("onDeath", deathType, penalty);
}

// The list is stored before the event, so what the game keeps already matches what the handler is
// given.
void Game::processGMActions(const std::vector<uint8_t>& actions)
{
    m_gmActions = actions;
    fireGameEvent("onGMActions", actions);
}

// Takes over the modes the server reports and sends nothing back. The four events are fired on
// every message, even when a mode is unchanged. processGameStart sends these same four fields to
// the server.
void Game::processPlayerModes(Ksc::FightModes fightMode, Ksc::ChaseModes chaseMode, bool safeMode, Ksc::PVPModes pvpMode)
{
    // All four fields are set before the first event. A handler of onFightModeChange that asks for
    // the PvP mode would otherwise still get the old one.
    m_fightMode = fightMode;
    m_chaseMode = chaseMode;
    m_safeFight = safeMode;
    m_pvpMode = pvpMode;
    fireGameEvent("onFightModeChange", fightMode);
    fireGameEvent("onChaseModeChange", chaseMode);
    fireGameEvent("onSafeFightChange", safeMode);
    fireGameEvent("onPVPModeChange", pvpMode);
}

// A null item is handed on as well and stands for an emptied slot. No g_game event is fired here;
// the change goes to the local player alone.
void Game::processInventoryChange(uint8_t slot, const ItemPtr& item)
{
    // An inventory item carries its slot in y, with x at 65535: an item in slot 3 gets the
    // position (65535, 3, 0). It is set before the player receives the item, and use and open read
    // it later to name the item to the server.
    if (item)
        item->setPosition(Position(65535, slot, 0));
    if (m_localPlayer)
        m_localPlayer->setInventoryItem(slot, item);
}

void Game::processOwnTrade(const std::string& name, const std::vector<ItemPtr>& items) { fireGameEvent("onOwnTrade", name, items); }
void Game::processCounterTrade(const std::string& name, const std::vector<ItemPtr>& items) { fireGameEvent("onCounterTrade", name, items); }
void Game::processItemDetail(const ItemDetailData& detail) { fireGameEvent("onParseItemDetail", detail); }

// Takes the points only while the player can act and the feature is on. A report equal to the
// stored one ends here, so scripts hear of changes only.
void Game::setUnjustifiedPoints(const UnjustifiedPoints& points)
{
    if (!canAct() || !getFeature(Ksc::GameUnjustifiedPoints))
        return;
    if (points == m_unjustifiedPoints)
        return;
    // Stored before the event, so a handler that reads the points back gets the new ones.
    m_unjustifiedPoints = points;
    fireGameEvent("onUnjustifiedPointsChange", points);
}

// Works like setUnjustifiedPoints but without a feature test. If 2 is stored, another 2 does
// nothing, while a 3 is stored and fired.
void Game::setOpenPvpSituations(uint8_t situations)
{
    if (!canAct() || situations == m_openPvpSituations)
        return;
    m_openPvpSituations = situations;
    fireGameEvent("onOpenPvpSituationsChange", situations);
}
