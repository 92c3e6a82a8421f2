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
#include "client/world/outfit.h"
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

// Player actions, attack and follow, containers and use, VIPs, and the
// store, market and feature windows.
void registerPlayerActions()
{
    bindGame("walk", &Game::walk);
    bindGame("autoWalk", &Game::autoWalk);
    bindGame("forceWalk", &Game::forceWalk);
    bindGame("stop", &Game::stop);
    bindGame("look", &Game::look);
    bindGame("move", &Game::move);
    bindGame("moveToParentContainer", &Game::moveToParentContainer);
    bindGame("rotate", &Game::rotate);
    bindGame("wrap", &Game::wrap);
    bindGame("use", &Game::use);
    bindGame("useWith", &Game::useWith);
    bindGame("useInventoryItem", &Game::useInventoryItem);
    bindGame("useInventoryItemWith", &Game::useInventoryItemWith);
    bindGame("open", &Game::open);
    bindGame("openParent", &Game::openParent);
    bindGame("close", &Game::close);
    bindGame("refreshContainer", &Game::refreshContainer);
    bindGame("attack", &Game::attack);
    bindGame("cancelAttack", &Game::cancelAttack);
    bindGame("follow", &Game::follow);
    bindGame("cancelFollow", &Game::cancelFollow);
    bindGame("cancelAttackAndFollow", &Game::cancelAttackAndFollow);
    bindGame("talk", &Game::talk);
    bindGame("talkChannel", &Game::talkChannel);
    bindGame("talkPrivate", &Game::talkPrivate);
    bindGame("openPrivateChannel", &Game::openPrivateChannel);
    bindGame("inviteToOwnChannel", &Game::inviteToOwnChannel);
    bindGame("excludeFromOwnChannel", &Game::excludeFromOwnChannel);
    bindGame("sendPartyAnalyzerReset", &Game::sendPartyAnalyzerReset);
    bindGame("sendPartyAnalyzerPriceType", &Game::sendPartyAnalyzerPriceType);
    bindGame("sendPartyAnalyzerPriceValue", &Game::sendPartyAnalyzerPriceValue);
    bindGame("changeOutfit", &Game::changeOutfit);
    bindGame("addVip", &Game::addVip);
    bindGame("removeVip", &Game::removeVip);
    bindGame("editVip", &Game::editVip);
    bindGame("setChaseMode", &Game::setChaseMode);
    bindGame("setFightMode", &Game::setFightMode);
    bindGame("setPVPMode", &Game::setPVPMode);
    bindGame("setSafeFight", &Game::setSafeFight);
    bindGame("inspectNpcTrade", &Game::inspectNpcTrade);
    bindGame("buyItem", &Game::buyItem);
    bindGame("sellItem", &Game::sellItem);
    bindGame("requestTrade", &Game::requestTrade);
    bindGame("debugReport", &Game::debugReport);
    bindGame("equipItem", &Game::equipItem);
    bindGame("equipItemId", &Game::equipItemId);
    bindGame("requestItemInfo", &Game::requestItemInfo);
    bindGame("changeMapAwareRange", &Game::changeMapAwareRange);
    bindGame("sendExivaOptions", &Game::sendExivaOptions);
    bindGame("buyStoreOffer", &Game::buyStoreOffer);
    bindGame("sendRequestStoreSearch", &Game::sendRequestStoreSearch);
    bindGame("sendRequestStoreOfferById", &Game::sendRequestStoreOfferById);
    bindGame("sendRequestStorePremiumBoost", &Game::sendRequestStorePremiumBoost);
    bindGame("sendRequestUsefulThings", &Game::sendRequestUsefulThings);
    bindGame("sendRequestStoreHome", &Game::sendRequestStoreHome);
    bindGame("requestTransactionHistory", &Game::requestTransactionHistory);
    bindGame("requestStoreOffers", &Game::requestStoreOffers);
    bindGame("openStore", &Game::openStore);
    bindGame("transferCoins", &Game::transferCoins);
    bindGame("openTransactionHistory", &Game::openTransactionHistory);
    bindGame("leaveMarket", &Game::leaveMarket);
    bindGame("browseMarket", &Game::browseMarket);
    bindGame("createMarketOffer", &Game::createMarketOffer);
    bindGame("cancelMarketOffer", &Game::cancelMarketOffer);
    bindGame("acceptMarketOffer", &Game::acceptMarketOffer);
    bindGame("preyAction", &Game::preyAction);
    bindGame("preyRequest", &Game::preyRequest);
    bindGame("bountyTaskAction", &Game::bountyTaskAction);
    bindGame("weeklyTaskAction", &Game::weeklyTaskAction);
    bindGame("taskHuntingShopRequest", &Game::taskHuntingShopRequest);
    bindGame("taskHuntingShopPurchase", &Game::taskHuntingShopPurchase);
    bindGame("bountyTalismanUpgrade", &Game::bountyTalismanUpgrade);
    bindGame("bountyPreferredAction", &Game::bountyPreferredAction);
    bindGame("soulsealFightAction", &Game::soulsealFightAction);
    bindGame("openPortableForgeRequest", &Game::openPortableForgeRequest);
    bindGame("forgeRequest", &Game::forgeRequest);
    bindGame("sendForgeBrowseHistoryRequest", &Game::sendForgeBrowseHistoryRequest);
    bindGame("applyImbuement", &Game::applyImbuement);
    bindGame("clearImbuement", &Game::clearImbuement);
    bindGame("closeImbuingWindow", &Game::closeImbuingWindow);
    bindGame("selectImbuementItem", &Game::selectImbuementItem);
    bindGame("selectImbuementScroll", &Game::selectImbuementScroll);
    bindGame("stashWithdraw", &Game::stashWithdraw);
    bindGame("stashStowItem", &Game::stashStowItem);
    bindGame("requestHighscore", &Game::requestHighscore);
    bindGame("imbuementDurations", &Game::imbuementDurations);
    bindGame("sendQuickLoot", &Game::sendQuickLoot);
    bindGame("requestQuickLootBlackWhiteList", &Game::requestQuickLootBlackWhiteList);
    bindGame("openContainerQuickLoot", &Game::openContainerQuickLoot);
    bindGame("inspectionNormalObject", &Game::inspectionNormalObject);
    bindGame("inspectionObject", &Game::inspectionObject);
    bindGame("inspectCharacter", &Game::inspectCharacter);
    bindGame("requestBestiary", &Game::requestBestiary);
    bindGame("requestBestiaryOverview", &Game::requestBestiaryOverview);
    bindGame("requestBestiarySearch", &Game::requestBestiarySearch);
    bindGame("BuyCharmRune", &Game::buyCharmRune);
    bindGame("requestCharacterInfo", &Game::requestCharacterInfo);
    bindGame("requestBosstiaryInfo", &Game::requestBosstiaryInfo);
    bindGame("requestBossSlootInfo", &Game::requestBossSlootInfo);
    bindGame("requestBossSlotAction", &Game::requestBossSlotAction);
    bindGame("sendStatusTrackerBestiary", &Game::sendStatusTrackerBestiary);
    bindGame("sendCyclopediaHouseAuction", &Game::sendCyclopediaHouseAuction);
    bindGame("sendOpenRewardWall", &Game::sendOpenRewardWall);
    bindGame("requestOpenRewardHistory", &Game::requestOpenRewardHistory);
    bindGame("requestGetRewardDaily", &Game::requestGetRewardDaily);
    bindGame("openWheel", &Game::openWheel);
    bindGame("gemAction", &Game::gemAction);
    bindGame("sendWeaponProficiencyAction", &Game::sendWeaponProficiencyAction);
    bindGame("sendWeaponProficiencyApply", &Game::sendWeaponProficiencyApply);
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
    registerPlayerActions();
}

void registerGameClasses()
{
    bindPlayer("unlockWalk", &LocalPlayer::unlockWalk);
    bindPlayer("lockWalk", &LocalPlayer::lockWalk);
    bindPlayer("isWalkLocked", &LocalPlayer::isWalkLocked);
    bindPlayer("canWalk", &LocalPlayer::canWalk);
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
    bindPlayer("preWalk", &LocalPlayer::preWalk);
    bindPlayer("hasSight", &LocalPlayer::hasSight);
    bindPlayer("isAutoWalking", &LocalPlayer::isAutoWalking);
    bindPlayer("stopAutoWalk", &LocalPlayer::stopAutoWalk);
    bindPlayer("isServerWalking", &LocalPlayer::isServerWalking);
    bindPlayer("isPreWalking", &LocalPlayer::isPreWalking);
    bindPlayer("isSupplyStashAvailable", &LocalPlayer::isSupplyStashAvailable);
    bindPlayer("autoWalk", &LocalPlayer::autoWalk);
    bindPlayer("getResourceBalance", &LocalPlayer::getResourceBalance);
    bindPlayer("setResourceBalance", &LocalPlayer::setResourceBalance);
    bindPlayer("getTotalMoney", &LocalPlayer::getTotalMoney);
    bindPlayer("getHarmony", &LocalPlayer::getHarmony);
    bindPlayer("isSerene", &LocalPlayer::isSerene);
}
