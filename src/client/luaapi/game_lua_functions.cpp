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

// Publishes the one global g_game object to Lua as the functions of a table, and the members of
// LocalPlayer as methods of a class. registerGameTable registers the table and then fills it by
// three routes: bindGame for the general case, bindGameAction for members without parameters and
// result, and bindGameAs where the script's types are spelled out by hand. A script call by any of
// these routes ends on g_game itself. registerGameClasses works apart from the table, since its
// methods act on a player object rather than on a fixed instance. The long lists pair a script
// name with a member pointer.
constexpr std::string_view GameTable = "g_game";

// M is deduced from the member pointer, so parameter and result types follow the declaration in
// Game, and a changed signature there changes what scripts must pass without an edit here.
// Deduction needs a name that stands for one function: once a bound member gains an overload, its
// entry stops compiling until a static_cast picks one. Default arguments are not part of a
// pointer's type, so those declared in the header do not reach the binder.
template<typename M>
void bindGame(std::string_view name, M member)
{
    // The instance is settled at registration as the address of the global, so a script passes
    // only the member's own arguments and no object in front of them. A call therefore works on
    // the state g_game has at that moment, not on a copy from startup.
    g_lua.bindSingletonFunction(GameTable, name, member, &g_game);
}

// The form for members without parameters and result: the instance is
// g_game itself, so every such entry shares one adapter.
using GameAction = void (Game::*)();

// The parameter is a typeless address because this one function stands in for many members: what
// differs between two entries is the stored member pointer, not the code that runs. For "stop" the
// bytes hold &Game::stop and for "ping" they hold &Game::ping, and both come through here.
void callGameAction(const void* target)
{
    // The type named here must be the one bindGameAction hands to makeCall. The void pointer has
    // dropped that type, so the compiler would not notice if the two drifted apart, and the bytes
    // would be read as a different kind of pointer.
    const GameAction action = luabinder::loadTarget<GameAction>(static_cast<const unsigned char*>(target));
    (g_game.*action)();
}

// The parameter is GameAction rather than a deduced type, which makes the compiler check each
// entry: a member that takes an argument, returns a value or is const does not convert and is
// rejected. For the same reason an overloaded name is no trouble here, as the fixed type selects
// the form without parameters.
void bindGameAction(std::string_view name, GameAction action)
{
    // The signature is stated by hand as no result and no parameters, because the shared adapter
    // takes only an untyped address and its own type says nothing about the member behind it.
    luabinder::noteSignature<void>();
    // makeCall joins the adapter with the member pointer that callGameAction later loads, so both
    // halves of the pair are given together. A different adapter passed here would have to read
    // its target as a GameAction too.
    luabinder::registerTableFunction(GameTable, name, luabinder::makeCall<void>(&callGameAction, action));
}

// A member published with the script's integer types where the game keeps
// narrower ones.
template<auto Member, typename R, typename... P>
struct GameAs
{
    // Member is a template argument, so each binding gets a static function of its own with the
    // member built in and nothing to load at run time. The binder sees only R and P, the types a
    // script deals in. Each argument goes through ArgAs<P>, and the step to the member's own
    // parameter type happens at the call. A value that does not fit the narrower type is not
    // checked for here.
    static R call(P... args)
    {
        // With R as void, whatever the member may return is dropped. Otherwise the result is
        // converted explicitly to R, so an entry published as int32_t hands the binder an int32_t
        // whatever integer type the member returns.
        if constexpr (std::is_void_v<R>)
            (g_game.*Member)(luamembers::ArgAs<P>{args}...);
        else
            return R((g_game.*Member)(luamembers::ArgAs<P>{args}...));
    }
};

// R and P appear in no function parameter, so they cannot be deduced and every use lists them:
// first the member, then the result, then one type for each parameter. An empty P stands for a
// member called without arguments.
template<auto Member, typename R, typename... P>
void bindGameAs(std::string_view name)
{
    // The wrapper is a static function with no instance parameter, hence the static binding
    // instead of the singleton one used by bindGame. The entry still lands in the same table, next
    // to the others.
    g_lua.bindClassStaticFunction(GameTable, name, &GameAs<Member, R, P...>::call);
}

// Login, movement, things and containers, combat, chat, parties, outfits,
// VIPs, modes, trade, reports and the exiva options.
void registerGameActions()
{
    bindGame("loginWorld", &Game::loginWorld);
    bindGame("playRecord", &Game::playRecord);
    // This form fits only as long as the member takes nothing, returns nothing and is not const.
    // When one of those changes, the entry has to move to bindGame, and the compiler says so by
    // refusing the conversion.
    bindGameAction("cancelLogin", &Game::cancelLogin);
    bindGameAction("forceLogout", &Game::forceLogout);
    bindGameAction("safeLogout", &Game::safeLogout);
    bindGame("walk", &Game::walk);
    bindGame("autoWalk", &Game::autoWalk);
    bindGame("forceWalk", &Game::forceWalk);
    bindGame("turn", &Game::turn);
    bindGameAction("stop", &Game::stop);
    bindGame("look", &Game::look);
    bindGame("move", &Game::move);
    bindGame("moveToParentContainer", &Game::moveToParentContainer);
    bindGame("rotate", &Game::rotate);
    bindGame("wrap", &Game::wrap);
    bindGame("use", &Game::use);
    bindGame("useWith", &Game::useWith);
    bindGame("useInventoryItem", &Game::useInventoryItem);
    bindGame("useInventoryItemWith", &Game::useInventoryItemWith);
    bindGame("findItemInContainers", &Game::findItemInContainers);
    bindGame("open", &Game::open);
    bindGame("openParent", &Game::openParent);
    bindGame("close", &Game::close);
    bindGame("refreshContainer", &Game::refreshContainer);
    bindGame("attack", &Game::attack);
    bindGameAction("cancelAttack", &Game::cancelAttack);
    bindGame("follow", &Game::follow);
    bindGameAction("cancelFollow", &Game::cancelFollow);
    bindGameAction("cancelAttackAndFollow", &Game::cancelAttackAndFollow);
    bindGame("talk", &Game::talk);
    bindGame("talkChannel", &Game::talkChannel);
    bindGame("talkPrivate", &Game::talkPrivate);
    bindGame("openPrivateChannel", &Game::openPrivateChannel);
    bindGameAction("requestChannels", &Game::requestChannels);
    bindGame("joinChannel", &Game::joinChannel);
    bindGame("leaveChannel", &Game::leaveChannel);
    bindGameAction("closeNpcChannel", &Game::closeNpcChannel);
    bindGameAction("openOwnChannel", &Game::openOwnChannel);
    bindGame("inviteToOwnChannel", &Game::inviteToOwnChannel);
    bindGame("excludeFromOwnChannel", &Game::excludeFromOwnChannel);
    bindGame("partyInvite", &Game::partyInvite);
    bindGame("partyJoin", &Game::partyJoin);
    bindGame("partyRevokeInvitation", &Game::partyRevokeInvitation);
    bindGame("partyPassLeadership", &Game::partyPassLeadership);
    bindGameAction("partyLeave", &Game::partyLeave);
    bindGame("partyShareExperience", &Game::partyShareExperience);
    bindGameAction("sendPartyAnalyzerReset", &Game::sendPartyAnalyzerReset);
    bindGameAction("sendPartyAnalyzerPriceType", &Game::sendPartyAnalyzerPriceType);
    bindGameAction("sendPartyAnalyzerPriceValue", &Game::sendPartyAnalyzerPriceValue);
    bindGameAction("requestOutfit", &Game::requestOutfit);
    bindGame("changeOutfit", &Game::changeOutfit);
    bindGame("addVip", &Game::addVip);
    bindGame("removeVip", &Game::removeVip);
    bindGame("editVip", &Game::editVip);
    bindGame("editVipGroups", &Game::editVipGroups);
    bindGame("setChaseMode", &Game::setChaseMode);
    bindGame("setFightMode", &Game::setFightMode);
    bindGame("setPVPMode", &Game::setPVPMode);
    bindGame("setSafeFight", &Game::setSafeFight);
    bindGame("getChaseMode", &Game::getChaseMode);
    bindGame("getFightMode", &Game::getFightMode);
    bindGame("getPVPMode", &Game::getPVPMode);
    bindGame("getUnjustifiedPoints", &Game::getUnjustifiedPoints);
    // Only the result type is listed, so P is empty and the instantiated wrapper is int32_t
    // call(), which converts what getOpenPvpSituations returns before the binder sees it.
    bindGameAs<&Game::getOpenPvpSituations, int32_t>("getOpenPvpSituations");
    bindGame("isSafeFight", &Game::isSafeFight);
    bindGame("inspectNpcTrade", &Game::inspectNpcTrade);
    bindGame("buyItem", &Game::buyItem);
    bindGame("sellItem", &Game::sellItem);
    bindGameAction("closeNpcTrade", &Game::closeNpcTrade);
    bindGame("requestTrade", &Game::requestTrade);
    bindGame("inspectTrade", &Game::inspectTrade);
    bindGameAction("acceptTrade", &Game::acceptTrade);
    bindGameAction("rejectTrade", &Game::rejectTrade);
    bindGame("openRuleViolation", &Game::openRuleViolation);
    bindGame("closeRuleViolation", &Game::closeRuleViolation);
    bindGameAction("cancelRuleViolation", &Game::cancelRuleViolation);
    bindGame("reportBug", &Game::reportBug);
    bindGame("reportRuleViolation", &Game::reportRuleViolation);
    bindGame("debugReport", &Game::debugReport);
    bindGame("editText", &Game::editText);
    bindGame("editList", &Game::editList);
    bindGameAction("requestQuestLog", &Game::requestQuestLog);
    bindGame("requestQuestLine", &Game::requestQuestLine);
    bindGame("equipItem", &Game::equipItem);
    bindGame("equipItemId", &Game::equipItemId);
    bindGame("mount", &Game::mount);
    bindGame("requestItemInfo", &Game::requestItemInfo);
    bindGameAction("ping", &Game::ping);
    // Here void is the result and int32_t the single parameter, giving the wrapper void
    // call(int32_t). Leaving out the void would make int32_t the result type and the parameter
    // list empty, and the member would then be called with too few arguments.
    bindGameAs<&Game::setPingDelay, void, int32_t>("setPingDelay");
    bindGame("changeMapAwareRange", &Game::changeMapAwareRange);
    bindGame("canReportBugs", &Game::canReportBugs);
    bindGame("canExivaOptions", &Game::canExivaOptions);
    bindGame("sendExivaOptions", &Game::sendExivaOptions);
}

// The game's state, then the store, market, prey, forge, imbuement,
// bestiary, cyclopedia, reward, wheel and proficiency requests.
void registerGameQueriesAndWindows()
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
    bindGameAs<&Game::getServerBeat, int32_t>("getServerBeat");
    // The table gives scripts the player object, and the methods called on that object are the
    // ones bound in registerGameClasses, not entries of this table.
    bindGame("getLocalPlayer", &Game::getLocalPlayer);
    bindGame("getProtocolGame", &Game::getProtocolGame);
    bindGameAs<&Game::getProtocolVersion, int32_t>("getProtocolVersion");
    bindGame("setProtocolVersion", &Game::setProtocolVersion);
    // Reading the version goes through the wrapper as int32_t, while setClientVersion below is
    // bound directly and takes its argument in the member's own parameter type. The protocol
    // version pair above is split in the same way.
    bindGameAs<&Game::getClientVersion, int32_t>("getClientVersion");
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
    bindGame("buyStoreOffer", &Game::buyStoreOffer);
    bindGame("sendRequestStoreSearch", &Game::sendRequestStoreSearch);
    bindGame("sendRequestStoreOfferById", &Game::sendRequestStoreOfferById);
    bindGameAction("sendRequestStorePremiumBoost", &Game::sendRequestStorePremiumBoost);
    bindGame("sendRequestUsefulThings", &Game::sendRequestUsefulThings);
    bindGameAction("sendRequestStoreHome", &Game::sendRequestStoreHome);
    bindGame("requestTransactionHistory", &Game::requestTransactionHistory);
    bindGame("requestStoreOffers", &Game::requestStoreOffers);
    bindGame("openStore", &Game::openStore);
    bindGame("transferCoins", &Game::transferCoins);
    bindGame("openTransactionHistory", &Game::openTransactionHistory);
    bindGameAction("leaveMarket", &Game::leaveMarket);
    bindGame("browseMarket", &Game::browseMarket);
    bindGame("createMarketOffer", &Game::createMarketOffer);
    bindGame("cancelMarketOffer", &Game::cancelMarketOffer);
    bindGame("acceptMarketOffer", &Game::acceptMarketOffer);
    bindGame("preyAction", &Game::preyAction);
    bindGameAction("preyRequest", &Game::preyRequest);
    bindGame("bountyTaskAction", &Game::bountyTaskAction);
    bindGame("weeklyTaskAction", &Game::weeklyTaskAction);
    bindGameAction("taskHuntingShopRequest", &Game::taskHuntingShopRequest);
    bindGame("taskHuntingShopPurchase", &Game::taskHuntingShopPurchase);
    bindGame("bountyTalismanUpgrade", &Game::bountyTalismanUpgrade);
    bindGame("bountyPreferredAction", &Game::bountyPreferredAction);
    bindGame("soulsealFightAction", &Game::soulsealFightAction);
    bindGameAction("openPortableForgeRequest", &Game::openPortableForgeRequest);
    bindGame("forgeRequest", &Game::forgeRequest);
    bindGame("sendForgeBrowseHistoryRequest", &Game::sendForgeBrowseHistoryRequest);
    bindGame("applyImbuement", &Game::applyImbuement);
    bindGame("clearImbuement", &Game::clearImbuement);
    bindGameAction("closeImbuingWindow", &Game::closeImbuingWindow);
    bindGame("selectImbuementItem", &Game::selectImbuementItem);
    bindGameAction("selectImbuementScroll", &Game::selectImbuementScroll);
    bindGame("isUsingProtobuf", &Game::isUsingProtobuf);
    bindGame("enableTileThingLuaCallback", &Game::enableTileThingLuaCallback);
    bindGame("isTileThingLuaCallbackEnabled", &Game::isTileThingLuaCallbackEnabled);
    bindGame("stashWithdraw", &Game::stashWithdraw);
    bindGame("stashStowItem", &Game::stashStowItem);
    bindGame("requestHighscore", &Game::requestHighscore);
    bindGame("imbuementDurations", &Game::imbuementDurations);
    bindGameAction("requestBless", &Game::requestBless);
    bindGame("sendQuickLoot", &Game::sendQuickLoot);
    bindGame("requestQuickLootBlackWhiteList", &Game::requestQuickLootBlackWhiteList);
    bindGame("openContainerQuickLoot", &Game::openContainerQuickLoot);
    bindGame("sendGmTeleport", &Game::sendGmTeleport);
    bindGame("inspectionNormalObject", &Game::inspectionNormalObject);
    bindGame("inspectionObject", &Game::inspectionObject);
    bindGame("inspectCharacter", &Game::inspectCharacter);
    bindGameAction("requestBestiary", &Game::requestBestiary);
    bindGame("requestBestiaryOverview", &Game::requestBestiaryOverview);
    bindGame("requestBestiarySearch", &Game::requestBestiarySearch);
    // The script name starts with a capital and the member does not. Lua names are case-sensitive,
    // so scripts find this entry only as BuyCharmRune, and aligning the string with the member
    // would break their calls.
    bindGame("BuyCharmRune", &Game::buyCharmRune);
    bindGame("requestCharacterInfo", &Game::requestCharacterInfo);
    bindGameAction("requestBosstiaryInfo", &Game::requestBosstiaryInfo);
    bindGameAction("requestBossSlootInfo", &Game::requestBossSlootInfo);
    bindGame("requestBossSlotAction", &Game::requestBossSlotAction);
    bindGame("sendStatusTrackerBestiary", &Game::sendStatusTrackerBestiary);
    bindGame("sendCyclopediaHouseAuction", &Game::sendCyclopediaHouseAuction);
    bindGame("getWalkMaxSteps", &Game::getWalkMaxSteps);
    bindGame("setWalkMaxSteps", &Game::setWalkMaxSteps);
    bindGameAction("sendOpenRewardWall", &Game::sendOpenRewardWall);
    bindGameAction("requestOpenRewardHistory", &Game::requestOpenRewardHistory);
    bindGame("requestGetRewardDaily", &Game::requestGetRewardDaily);
    bindGame("sendRequestTrackerQuestLog", &Game::sendRequestTrackerQuestLog);
    bindGame("openWheel", &Game::openWheel);
    bindGame("sendApplyWheelPoints", &Game::sendApplyWheelPoints);
    bindGame("gemAction", &Game::gemAction);
    bindGame("sendWeaponProficiencyAction", &Game::sendWeaponProficiencyAction);
    bindGame("sendWeaponProficiencyApply", &Game::sendWeaponProficiencyApply);
    bindGame("sendStartOfflineTraining", &Game::sendStartOfflineTraining);
    bindGame("sendTutorialChangeVocation", &Game::sendTutorialChangeVocation);
}

// LocalPlayer is named explicitly because the pointer's type may not mention it: taking the
// address of an inherited member through &LocalPlayer:: still yields a pointer to a member of the
// base that declares it. Were the class deduced from the pointer, such an entry would be bound to
// the base. The getVocation entry, which passes a Player member outright, depends on this.
template<typename M>
void bindPlayer(std::string_view name, M member)
{
    luamembers::bindMember<LocalPlayer>(name, member);
}

} // namespace

// The table is registered before either list runs, since every entry is added to it by name. The
// order of the two lists does not matter, as they share no script name.
void registerGameTable()
{
    // The explicit std::string is required by the language: a string_view does not convert to a
    // string implicitly, and the constant is kept as a view for the binding helpers.
    g_lua.registerSingletonClass(std::string(GameTable));
    registerGameActions();
    registerGameQueriesAndWindows();
}

// Skills, slots and resource types cross as their enumerations, which the
// members store as plain bytes.
void registerGameClasses()
{
    using luamembers::bindAs;
    bindPlayer("unlockWalk", &LocalPlayer::unlockWalk);
    bindPlayer("lockWalk", &LocalPlayer::lockWalk);
    bindPlayer("isWalkLocked", &LocalPlayer::isWalkLocked);
    bindPlayer("canWalk", &LocalPlayer::canWalk);
    bindPlayer("setStates", &LocalPlayer::setStates);
    // The template arguments are the class, the member, the script's result type and then the
    // parameters in order. Here a script passes the skill as a Ksc::Skill followed by two uint16_t
    // values and gets nothing back.
    bindAs<LocalPlayer, &LocalPlayer::setSkill, void, Ksc::Skill, uint16_t, uint16_t>("setSkill");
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
    bindAs<LocalPlayer, &LocalPlayer::setInventoryItem, void, Ksc::InventorySlot, ItemPtr>("setInventoryItem");
    bindPlayer("getStates", &LocalPlayer::getStates);
    // The result comes before the parameter in the list, so uint16_t is what the script receives
    // and Ksc::Skill what it passes. The two entries below have the same shape and differ only in
    // the member, which makes a swapped member easy to miss.
    bindAs<LocalPlayer, &LocalPlayer::getSkillLevel, uint16_t, Ksc::Skill>("getSkillLevel");
    bindAs<LocalPlayer, &LocalPlayer::getSkillBaseLevel, uint16_t, Ksc::Skill>("getSkillBaseLevel");
    bindAs<LocalPlayer, &LocalPlayer::getSkillLevelPercent, uint16_t, Ksc::Skill>("getSkillLevelPercent");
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
    // This reverses the type list of setInventoryItem: the ItemPtr is now the result and stands
    // ahead of the slot. Both entries name the same slot enumeration, so a script can use one slot
    // value for reading and writing.
    bindAs<LocalPlayer, &LocalPlayer::getInventoryItem, ItemPtr, Ksc::InventorySlot>("getInventoryItem");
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
    // A different function from the autoWalk entry of g_game: this one runs LocalPlayer::autoWalk
    // on the player object, the other runs Game::autoWalk on the game.
    bindPlayer("autoWalk", &LocalPlayer::autoWalk);
    // Balances cross as uint64_t in both directions. In the getter that type is the result and
    // precedes the resource type, while in the setter below it is the last parameter and void
    // takes the first place.
    bindAs<LocalPlayer, &LocalPlayer::getResourceBalance, uint64_t, Ksc::ResourceTypes_t>("getResourceBalance");
    bindAs<LocalPlayer, &LocalPlayer::setResourceBalance, void, Ksc::ResourceTypes_t, uint64_t>("setResourceBalance");
    bindPlayer("getTotalMoney", &LocalPlayer::getTotalMoney);
    bindPlayer("getHarmony", &LocalPlayer::getHarmony);
    bindPlayer("isSerene", &LocalPlayer::isSerene);
}
