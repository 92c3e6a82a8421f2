// The game state for scripts: the g_game table and the members of
// LocalPlayer. Only this unit instantiates their call adapters.
#include "client/game/game.h"
#include "client/game/game_lua_values.h"
#include "client/game/local_player.h"
#include "client/luaapi/client_lua_registration.h"
#include "client/protocol/protocol_game.h"
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"
// After every conversion it instantiates: their overloads are looked up
// where the templates are defined.
#include "framework/lua/lua_binder.h"
#include "client/luaapi/lua_member_binding.h"

namespace {

constexpr std::string_view GameTable = "g_game";

template<typename M>
void bindGame(std::string_view name, M member)
{
    g_lua.bindSingletonFunction(GameTable, name, member, &g_game);
}

void registerLoginAndFlow()
{
    bindGame("loginWorld", &Game::loginWorld);
    bindGame("playRecord", &Game::playRecord);
    bindGame("cancelLogin", &Game::cancelLogin);
    bindGame("forceLogout", &Game::forceLogout);
    bindGame("safeLogout", &Game::safeLogout);
    bindGame("turn", &Game::turn);
}

void registerActions()
{
    bindGame("requestChannels", &Game::requestChannels);
    bindGame("joinChannel", &Game::joinChannel);
    bindGame("leaveChannel", &Game::leaveChannel);
    bindGame("closeNpcChannel", &Game::closeNpcChannel);
    bindGame("openOwnChannel", &Game::openOwnChannel);
    bindGame("partyInvite", &Game::partyInvite);
    bindGame("partyJoin", &Game::partyJoin);
    bindGame("partyRevokeInvitation", &Game::partyRevokeInvitation);
    bindGame("partyPassLeadership", &Game::partyPassLeadership);
    bindGame("partyLeave", &Game::partyLeave);
    bindGame("partyShareExperience", &Game::partyShareExperience);
    bindGame("requestOutfit", &Game::requestOutfit);
    bindGame("editVipGroups", &Game::editVipGroups);
    bindGame("getChaseMode", &Game::getChaseMode);
    bindGame("getFightMode", &Game::getFightMode);
    bindGame("getPVPMode", &Game::getPVPMode);
    bindGame("getUnjustifiedPoints", &Game::getUnjustifiedPoints);
    bindGame("getOpenPvpSituations", &Game::getOpenPvpSituations);
    bindGame("isSafeFight", &Game::isSafeFight);
    bindGame("closeNpcTrade", &Game::closeNpcTrade);
    bindGame("inspectTrade", &Game::inspectTrade);
    bindGame("acceptTrade", &Game::acceptTrade);
    bindGame("rejectTrade", &Game::rejectTrade);
    bindGame("openRuleViolation", &Game::openRuleViolation);
    bindGame("closeRuleViolation", &Game::closeRuleViolation);
    bindGame("cancelRuleViolation", &Game::cancelRuleViolation);
    bindGame("reportBug", &Game::reportBug);
    bindGame("reportRuleViolation", &Game::reportRuleViolation);
    bindGame("editText", &Game::editText);
    bindGame("editList", &Game::editList);
    bindGame("requestQuestLog", &Game::requestQuestLog);
    bindGame("requestQuestLine", &Game::requestQuestLine);
    bindGame("mount", &Game::mount);
    bindGame("ping", &Game::ping);
    bindGame("setPingDelay", &Game::setPingDelay);
    bindGame("canReportBugs", &Game::canReportBugs);
    bindGame("canExivaOptions", &Game::canExivaOptions);
}

void registerState()
{
    bindGame("isOnline", &Game::isOnline);
    bindGame("isLogging", &Game::isLogging);
    bindGame("isDead", &Game::isDead);
    bindGame("isAttacking", &Game::isAttacking);
    bindGame("isFollowing", &Game::isFollowing);
    bindGame("isConnectionOk", &Game::isConnectionOk);
    bindGame("getPing", &Game::getPing);
    bindGame("getRecivedPacketsCount", &Game::getRecivedPacketsCount);
    bindGame("getRecivedPacketsSize", &Game::getRecivedPacketsSize);
    bindGame("getContainer", &Game::getContainer);
    bindGame("getContainers", &Game::getContainers);
    bindGame("getVips", &Game::getVips);
    bindGame("getAttackingCreature", &Game::getAttackingCreature);
    bindGame("getFollowingCreature", &Game::getFollowingCreature);
    bindGame("getServerBeat", &Game::getServerBeat);
    bindGame("getLocalPlayer", &Game::getLocalPlayer);
    bindGame("getProtocolGame", &Game::getProtocolGame);
    bindGame("getProtocolVersion", &Game::getProtocolVersion);
    bindGame("setProtocolVersion", &Game::setProtocolVersion);
    bindGame("getClientVersion", &Game::getClientVersion);
    bindGame("setClientVersion", &Game::setClientVersion);
    bindGame("setCustomOs", &Game::setCustomOs);
    bindGame("getOs", &Game::getOs);
    bindGame("getCharacterName", &Game::getCharacterName);
    bindGame("getWorldName", &Game::getWorldName);
    bindGame("getGMActions", &Game::getGMActions);
    bindGame("getFeature", &Game::getFeature);
    bindGame("setFeature", &Game::setFeature);
    bindGame("enableFeature", &Game::enableFeature);
    bindGame("disableFeature", &Game::disableFeature);
    bindGame("isGM", &Game::isGM);
    bindGame("answerModalDialog", &Game::answerModalDialog);
    bindGame("browseField", &Game::browseField);
    bindGame("seekInContainer", &Game::seekInContainer);
    bindGame("isUsingProtobuf", &Game::isUsingProtobuf);
    bindGame("enableTileThingLuaCallback", &Game::enableTileThingLuaCallback);
    bindGame("isTileThingLuaCallbackEnabled", &Game::isTileThingLuaCallbackEnabled);
    bindGame("requestBless", &Game::requestBless);
    bindGame("sendGmTeleport", &Game::sendGmTeleport);
    bindGame("getWalkMaxSteps", &Game::getWalkMaxSteps);
    bindGame("setWalkMaxSteps", &Game::setWalkMaxSteps);
    bindGame("sendRequestTrackerQuestLog", &Game::sendRequestTrackerQuestLog);
    bindGame("sendStartOfflineTraining", &Game::sendStartOfflineTraining);
    bindGame("sendTutorialChangeVocation", &Game::sendTutorialChangeVocation);
    bindGame("findItemInContainers", &Game::findItemInContainers);
}

template<typename M>
void bindPlayer(std::string_view name, M member)
{
    luamembers::bindMember<LocalPlayer>(name, member);
}

} // namespace

void registerGameTable()
{
    g_lua.registerSingletonClass(std::string(GameTable));
    registerLoginAndFlow();
    registerActions();
    registerState();
}

void registerGameClasses()
{
    bindPlayer("lockWalk", &LocalPlayer::lockWalk);
    bindPlayer("setStates", &LocalPlayer::setStates);
    bindPlayer("setSkill", &LocalPlayer::setSkill);
    bindPlayer("setHealth", &LocalPlayer::setHealth);
    bindPlayer("setTotalCapacity", &LocalPlayer::setTotalCapacity);
    bindPlayer("setFreeCapacity", &LocalPlayer::setFreeCapacity);
    bindPlayer("setExperience", &LocalPlayer::setExperience);
    bindPlayer("setLevel", &LocalPlayer::setLevel);
    bindPlayer("setMana", &LocalPlayer::setMana);
    bindPlayer("setManaShield", &LocalPlayer::setManaShield);
    bindPlayer("setMagicLevel", &LocalPlayer::setMagicLevel);
    bindPlayer("setSoul", &LocalPlayer::setSoul);
    bindPlayer("setStamina", &LocalPlayer::setStamina);
    bindPlayer("setKnown", &LocalPlayer::setKnown);
    bindPlayer("setInventoryItem", &LocalPlayer::setInventoryItem);
    bindPlayer("getStates", &LocalPlayer::getStates);
    bindPlayer("getSkillLevel", &LocalPlayer::getSkillLevel);
    bindPlayer("getSkillBaseLevel", &LocalPlayer::getSkillBaseLevel);
    bindPlayer("getSkillLevelPercent", &LocalPlayer::getSkillLevelPercent);
    bindPlayer("getHealth", &LocalPlayer::getHealth);
    bindPlayer("getMaxHealth", &LocalPlayer::getMaxHealth);
    bindPlayer("getFreeCapacity", &LocalPlayer::getFreeCapacity);
    bindPlayer("getExperience", &LocalPlayer::getExperience);
    bindPlayer("getLevel", &LocalPlayer::getLevel);
    bindPlayer("getLevelPercent", &LocalPlayer::getLevelPercent);
    bindPlayer("getMana", &LocalPlayer::getMana);
    bindPlayer("getMaxMana", &LocalPlayer::getMaxMana);
    bindPlayer("getManaShield", &LocalPlayer::getManaShield);
    bindPlayer("getMaxManaShield", &LocalPlayer::getMaxManaShield);
    bindPlayer("getMagicLevel", &LocalPlayer::getMagicLevel);
    bindPlayer("getMagicLevelPercent", &LocalPlayer::getMagicLevelPercent);
    bindPlayer("getSoul", &LocalPlayer::getSoul);
    bindPlayer("getStamina", &LocalPlayer::getStamina);
    bindPlayer("getOfflineTrainingTime", &LocalPlayer::getOfflineTrainingTime);
    bindPlayer("getStoreExpBoostTime", &LocalPlayer::getStoreExpBoostTime);
    bindPlayer("getRegenerationTime", &LocalPlayer::getRegenerationTime);
    bindPlayer("getBaseMagicLevel", &LocalPlayer::getBaseMagicLevel);
    bindPlayer("getTotalCapacity", &LocalPlayer::getTotalCapacity);
    bindPlayer("getBaseCapacity", &LocalPlayer::getBaseCapacity);
    bindPlayer("getInventoryItem", &LocalPlayer::getInventoryItem);
    bindPlayer("hasEquippedItemId", &LocalPlayer::hasEquippedItemId);
    bindPlayer("getInventoryCount", &LocalPlayer::getInventoryCount);
    // The player's own vocation, not the creature's.
    bindPlayer("getVocation", &Player::getPlayerVocation);
    bindPlayer("getBlessings", &LocalPlayer::getBlessings);
    bindPlayer("isPremium", &LocalPlayer::isPremium);
    bindPlayer("isKnown", &LocalPlayer::isKnown);
    bindPlayer("isSupplyStashAvailable", &LocalPlayer::isSupplyStashAvailable);
    bindPlayer("getResourceBalance", &LocalPlayer::getResourceBalance);
    bindPlayer("setResourceBalance", &LocalPlayer::setResourceBalance);
    bindPlayer("getTotalMoney", &LocalPlayer::getTotalMoney);
    bindPlayer("getHarmony", &LocalPlayer::getHarmony);
    bindPlayer("isSerene", &LocalPlayer::isSerene);
}
