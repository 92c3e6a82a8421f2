// The player actions on things, talk and combat modes: each applies the
// can-act rule and its own tests before anything is sent.
#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/protocol/protocol_game.h"
#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/outfit.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_callouts.h"

namespace {

// Creatures are named to the server by this id in place of a thing id.
constexpr uint16_t CreatureThingId = 99;

// The creature test must come first, because a creature's own id can be wider than the 16 bits
// sent: 65541 would be cut to 5 and read as a thing id, whereas here it goes out as 99. The thing
// must not be null; callers test that beforehand.
uint16_t wireThingId(const ThingPtr& thing) { return thing->isCreature() ? CreatureThingId : static_cast<uint16_t>(thing->getId()); }

// Only the low 8 bits are kept, so a position of 3 stays 3 while -1 would go out as 255.
uint8_t wireStackPos(const ThingPtr& thing) { return static_cast<uint8_t>(thing->getStackPos()); }

} // namespace

// The result says whether the request passed the tests here, not whether the server accepted the
// step.
bool Game::walk(Ksc::Direction direction)
{
    if (!canAct() || direction == Ksc::InvalidDirection)
        return false;
    // The Lua hook runs before the step is sent. forceWalk() then asks canAct() again, which
    // matters because the hook may have changed the state of the game.
    g_lua.callGlobalField("g_game", "onWalk", direction);
    forceWalk(direction);
    return true;
}

// Sends the step without calling onWalk, so scripts that listen to that hook do not see steps
// requested here directly.
void Game::forceWalk(Ksc::Direction direction)
{
    if (!canAct())
        return;
    // The timer runs from the oldest step still waiting for an answer. If a second step follows
    // 100 ms after the first with no answer between them and two pre-walks pending, the timer is
    // left alone; restarting it would lose those 100 ms. A pre-walk count of 1 restarts it even
    // without an answer.
    if (m_walkAnswered || m_localPlayer->getPreWalkCount() == 1) {
        m_walkTimer.restart();
        m_walkAnswered = false;
    }
    switch (direction) {
        case Ksc::North: m_protocolGame->sendWalkNorth(); break;
        case Ksc::East: m_protocolGame->sendWalkEast(); break;
        case Ksc::South: m_protocolGame->sendWalkSouth(); break;
        case Ksc::West: m_protocolGame->sendWalkWest(); break;
        case Ksc::NorthEast: m_protocolGame->sendWalkNorthEast(); break;
        case Ksc::SouthEast: m_protocolGame->sendWalkSouthEast(); break;
        case Ksc::SouthWest: m_protocolGame->sendWalkSouthWest(); break;
        case Ksc::NorthWest: m_protocolGame->sendWalkNorthWest(); break;
        // Any other value sends no step, though the timer may have been restarted above and
        // onForceWalk is still called below.
        default: break;
    }
    g_lua.callGlobalField("g_game", "onForceWalk", direction);
}

void Game::look(const ThingPtr& thing, bool isBattleList)
{
    if (!canAct() || !thing)
        return;
    // The look by id needs all three conditions: a creature, a battle list entry and a new enough
    // protocol. Otherwise the thing is named by its position, wire id and stack position, which
    // works for items and creatures alike.
    if (thing->isCreature() && isBattleList && m_protocolVersion >= Ksc::Version961)
        m_protocolGame->sendLookCreature(thing->getId());
    else
        m_protocolGame->sendLook(thing->getPosition(), wireThingId(thing), wireStackPos(thing));
}

void Game::move(const ThingPtr& thing, const Position& toPos, int count)
{
    if (!canAct() || !thing)
        return;
    const Position fromPos = thing->getPosition();
    // A move onto the same position would change nothing, so it is not sent.
    if (fromPos == toPos)
        return;
    // Zero and negative counts become 1, which also keeps the remainder from being negative.
    // Larger counts wrap to 16 bits: 100 stays 100, and 70000 goes out as 4464.
    const uint16_t wireCount = count <= 0 ? 1 : static_cast<uint16_t>(count % 65536);
    m_protocolGame->sendMove(fromPos, wireThingId(thing), wireStackPos(thing), toPos, wireCount);
}

// Refuses a count of 0 or less, where move() would raise it to 1. The x and y of the thing are
// kept and only the floor is replaced.
void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    if (!canAct() || !thing || count <= 0)
        return;
    const Position position = thing->getPosition();
    // Floor 254 names the parent of the container the thing lies in.
    move(thing, Position(position.x, position.y, 254), count);
}

// Uses the thing's own id cut to 16 bits, without the creature id that look() and move() put in,
// so it fits items only.
void Game::rotate(const ThingPtr& thing)
{
    if (!canAct() || !thing)
        return;
    m_protocolGame->sendRotate(thing->getPosition(), static_cast<uint16_t>(thing->getId()), wireStackPos(thing));
}

void Game::wrap(const ThingPtr& thing)
{
    if (!canAct() || !thing)
        return;
    m_protocolGame->sendWrap(thing->getPosition(), static_cast<uint16_t>(thing->getId()), wireStackPos(thing));
}

// The subtype is cut to 8 bits for the message: 300 would go out as 44.
void Game::requestItemInfo(const ItemPtr& item, uint8_t index)
{
    if (!canAct() || !item)
        return;
    m_protocolGame->sendRequestItemInfo(item->getId(), static_cast<uint8_t>(item->getSubType()), index);
}

// A null item is allowed here and does not stop the message: position, id and stack position then
// go out as zeros, and only the variant carries meaning.
void Game::sendQuickLoot(uint8_t variant, const ItemPtr& item)
{
    if (!canAct())
        return;
    Position position(0, 0, 0);
    uint16_t itemId = 0;
    uint8_t stackpos = 0;
    if (item) {
        // An item with an unset position is sent with 0, 0, 0 in its place, while its id and stack
        // position are still filled in.
        if (!item->getPosition().isUnset())
            position = item->getPosition();
        itemId = item->getId();
        stackpos = wireStackPos(item);
    }
    m_protocolGame->sendQuickLoot(variant, position, itemId, stackpos);
}

// The kind is told by count or subtype, whereas sellItem() sends the subtype alone. The amount
// wanted is the separate argument and is not tested for 0.
void Game::buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack)
{
    if (!canAct() || !item)
        return;
    m_protocolGame->sendBuyItem(item->getId(), static_cast<uint8_t>(item->getCountOrSubType()), amount, ignoreCapacity, buyWithBackpack);
}

void Game::sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped)
{
    if (!canAct() || !item)
        return;
    m_protocolGame->sendSellItem(item->getId(), static_cast<uint8_t>(item->getSubType()), amount, ignoreEquipped);
}

void Game::inspectNpcTrade(const ItemPtr& item)
{
    if (!canAct() || !item)
        return;
    m_protocolGame->sendInspectNpcTrade(item->getId(), item->getCount());
}

// The creature is named by its full id here, not by the 99 used for things on the map, because the
// message has to single out one trade partner.
void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    if (!canAct() || !item || !creature)
        return;
    m_protocolGame->sendRequestTrade(item->getPosition(), item->getId(), wireStackPos(item), creature->getId());
}

// The last argument changes meaning with the message: an item with classification 2 and tier 1
// sends tier 1 when the feature is on, while an unclassified stack of 5 sends 5.
void Game::equipItem(const ItemPtr& item)
{
    if (!canAct() || !item)
        return;
    if (getFeature(Ksc::GameThingUpgradeClassification) && item->getClassification() != 0)
        m_protocolGame->sendEquipItemWithTier(item->getId(), item->getTier());
    else
        m_protocolGame->sendEquipItem(item->getId(), item->getCountOrSubType());
}

// Works from an id alone, so the classification has to come from the thing type and not from an
// item. The given value is passed on in both messages, also where equipItem() would send a count.
void Game::equipItemId(uint16_t itemId, uint8_t tier)
{
    if (!canAct())
        return;
    // An id without a thing type has no classification.
    bool classified = false;
    // The bound is tested before the lookup, so an id past the end of the item types is never
    // looked up; it simply counts as unclassified.
    if (itemId < g_things.getThingTypes(ThingCategory::Item).size()) {
        const ThingTypePtr& type = g_things.getThingType(itemId, ThingCategory::Item);
        classified = type && type->getClassification() != 0;
    }
    if (getFeature(Ksc::GameThingUpgradeClassification) && classified)
        m_protocolGame->sendEquipItemWithTier(itemId, tier);
    else
        m_protocolGame->sendEquipItem(itemId, tier);
}

// Id 0 and ids past the loaded item types are refused, so neither the server nor the script hook
// sees them.
void Game::useInventoryItem(uint16_t itemId)
{
    if (!canAct() || itemId == 0 || itemId >= g_things.getThingTypes(ThingCategory::Item).size())
        return;
    // No item object is at hand, only its id, so a fixed position and zeros stand in for the place
    // and stack position.
    const Position position(65535, 0, 0);
    m_protocolGame->sendUseItem(position, itemId, 0, 0);
    g_lua.callGlobalField("g_game", "onUse", position, itemId, 0, 0);
}

// The three talk methods end in the same sendTalk() call. Each drops an empty message and fills
// the arguments it has no use for, such as channel 0 here.
void Game::talk(std::string_view message)
{
    if (!canAct() || message.empty())
        return;
    m_protocolGame->sendTalk(Ksc::MessageSay, 0, "", message);
}

void Game::talkChannel(Ksc::MessageMode mode, uint16_t channelId, std::string_view message)
{
    if (!canAct() || message.empty())
        return;
    m_protocolGame->sendTalk(mode, channelId, "", message);
}

// Needs both a receiver and a message; if either is empty, nothing is sent.
void Game::talkPrivate(Ksc::MessageMode mode, std::string_view receiver, std::string_view message)
{
    if (!canAct() || receiver.empty() || message.empty())
        return;
    m_protocolGame->sendTalk(mode, 0, receiver, message);
}

void Game::openPrivateChannel(std::string_view receiver)
{
    if (canAct() && !receiver.empty())
        m_protocolGame->sendOpenPrivateChannel(receiver);
}

void Game::inviteToOwnChannel(std::string_view name)
{
    if (canAct() && !name.empty())
        m_protocolGame->sendInviteToOwnChannel(name);
}

void Game::excludeFromOwnChannel(std::string_view name)
{
    if (canAct() && !name.empty())
        m_protocolGame->sendExcludeFromOwnChannel(name);
}

// Setting the current mode again does nothing, so scripts can call this freely without extra
// messages. If canAct() fails the field keeps its old value, and a later call with the same mode
// still takes effect.
void Game::setFightMode(Ksc::FightModes mode)
{
    if (!canAct() || mode == m_fightMode)
        return;
    m_fightMode = mode;
    // The message carries all four modes from the fields, so the new value must be stored first;
    // otherwise the old one would be sent.
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    g_lua.callGlobalField("g_game", "onFightModeChange", mode);
}

void Game::setChaseMode(Ksc::ChaseModes mode)
{
    if (!canAct() || mode == m_chaseMode)
        return;
    m_chaseMode = mode;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    g_lua.callGlobalField("g_game", "onChaseModeChange", mode);
}

// Follows the same order as setFightMode(): store, send all four modes, then tell the scripts,
// which therefore see the new state.
void Game::setSafeFight(bool on)
{
    if (!canAct() || on == m_safeFight)
        return;
    m_safeFight = on;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    g_lua.callGlobalField("g_game", "onSafeFightChange", on);
}

// Without the feature the field cannot be changed here, yet the other three setters still pass its
// current value along.
void Game::setPVPMode(Ksc::PVPModes mode)
{
    if (!canAct() || !getFeature(Ksc::GamePVPMode) || mode == m_pvpMode)
        return;
    m_pvpMode = mode;
    m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    g_lua.callGlobalField("g_game", "onPVPModeChange", mode);
}

void Game::changeOutfit(const Outfit& outfit)
{
    if (canAct())
        m_protocolGame->sendChangeOutfit(outfit);
}

// Id 0 is taken as no player and dropped.
void Game::inspectCharacter(uint32_t playerId, uint8_t value)
{
    if (canAct() && playerId != 0)
        m_protocolGame->sendInspectCharacter(playerId, value);
}

void Game::soulsealFightAction(uint16_t value)
{
    if (canAct() && value != 0)
        m_protocolGame->sendSoulsealFightAction(value);
}

// Also needs m_exivaOptions to test true. What is sent comes from the arguments alone, and the
// member is not updated here.
void Game::sendExivaOptions(bool allowAll, bool allowGuild, bool allowParty, bool allowVip, bool allowAllowList, bool allowBlockList,
    const std::vector<std::string>& allowedPlayers, const std::vector<std::string>& allowedGuilds, const std::vector<std::string>& blockedPlayers,
    const std::vector<std::string>& blockedGuilds)
{
    if (canAct() && m_exivaOptions)
        m_protocolGame->sendExivaOptions(allowAll, allowGuild, allowParty, allowVip, allowAllowList, allowBlockList, allowedPlayers, allowedGuilds,
            blockedPlayers, blockedGuilds);
}

// The callback runs only after a message was sent, so a call made while the player cannot act
// leaves the scripts uninformed.
void Game::leaveMarket()
{
    if (!canAct())
        return;
    m_protocolGame->sendLeaveMarket();
    g_lua.callGlobalField("g_game", "onMarketLeave");
}

// Tests the protocol object itself in place of canAct(), so a report can still go out when the
// player is not able to act.
void Game::debugReport(std::string_view a, std::string_view b, std::string_view c, std::string_view d)
{
    if (m_protocolGame)
        m_protocolGame->sendDebugReport(a, b, c, d);
}

void Game::sendTyping(bool typing)
{
    if (canAct())
        m_protocolGame->sendTyping(typing);
}

// The three party analyzer methods share one message and differ only in the action number: 0 here,
// then 1 and 2.
void Game::sendPartyAnalyzerReset()
{
    if (canAct())
        m_protocolGame->sendPartyAnalyzerAction(0);
}

void Game::sendPartyAnalyzerPriceType()
{
    if (canAct())
        m_protocolGame->sendPartyAnalyzerAction(1);
}

void Game::sendPartyAnalyzerPriceValue()
{
    if (canAct())
        m_protocolGame->sendPartyAnalyzerAction(2);
}
