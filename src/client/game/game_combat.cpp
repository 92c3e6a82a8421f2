// Attacking, following, stopping and the sending of an auto-walk path.
// Attack and follow exclude each other; each change reaches the server
// with a sequence number: counted up to protocol 962, the creature's id
// from 963 on.
#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/protocol/protocol_game.h"
#include "client/world/creature.h"
#include "client/world/tile.h"
#include "framework/core/logger.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_callouts.h"

namespace {

// Null and a creature already removed both count as absent, though a target field may still hold
// the pointer.
bool isPresent(const CreaturePtr& creature) { return creature && !creature->isRemoved(); }

// The limit is inclusive: autoWalk sends a path of 127 steps and refuses one of 128 as a whole.
constexpr size_t AutoWalkMaxSteps = 127;

} // namespace

void Game::setAttackingCreature(const CreaturePtr& creature)
{
    if (creature == m_attackingCreature)
        return;
    // The field changes before Lua is called, so a handler that asks for the target sees the new
    // one; the old one is passed as the last argument.
    const CreaturePtr previous = std::exchange(m_attackingCreature, creature);
    g_lua.callGlobalField("g_game", "onAttackingCreatureChange", creature, previous);
}

void Game::setFollowingCreature(const CreaturePtr& creature)
{
    if (creature == m_followingCreature)
        return;
    const CreaturePtr previous = std::exchange(m_followingCreature, creature);
    g_lua.callGlobalField("g_game", "onFollowingCreatureChange", creature, previous);
}

void Game::attack(CreaturePtr creature)
{
    if (!canAct() || creature == m_localPlayer)
        return;
    // Attacking the current target again ends the attack: creature becomes null, so the field is
    // cleared and id 0 is sent.
    if (creature && creature == m_attackingCreature)
        creature = nullptr;
    // The follow ends first, with its own message. Below 963 this uses two numbers: from m_seq 5,
    // the follow's end goes out with 6 and the attack with 7.
    if (creature && isPresent(m_followingCreature))
        cancelFollow();

    setAttackingCreature(creature);
    m_localPlayer->stopAutoWalk();

    // m_seq has to be settled before the send, as processAttackCancel later compares against it.
    // From 963 on, ending an attack keeps the last creature's id.
    if (m_protocolVersion < Ksc::Version963)
        ++m_seq;
    else if (creature)
        m_seq = creature->getId();
    m_protocolGame->sendAttack(creature ? creature->getId() : 0, m_seq);
}

void Game::follow(CreaturePtr creature)
{
    if (!canAct() || creature == m_localPlayer)
        return;
    if (creature && creature == m_followingCreature)
        creature = nullptr;
    // This does not recurse back into follow: with a null creature, attack skips its cancelFollow
    // branch.
    if (creature && isPresent(m_attackingCreature))
        attack(nullptr);

    setFollowingCreature(creature);
    m_localPlayer->stopAutoWalk();

    if (m_protocolVersion < Ksc::Version963)
        ++m_seq;
    else if (creature)
        m_seq = creature->getId();
    m_protocolGame->sendFollow(creature ? creature->getId() : 0, m_seq);
}

void Game::cancelAttack()
{
    if (!canAct())
        return;
    setAttackingCreature(nullptr);
    m_localPlayer->stopAutoWalk();
    if (m_protocolVersion < Ksc::Version963)
        ++m_seq;
    m_protocolGame->sendAttack(0, m_seq);
}

void Game::cancelFollow()
{
    if (!canAct())
        return;
    setFollowingCreature(nullptr);
    m_localPlayer->stopAutoWalk();
    if (m_protocolVersion < Ksc::Version963)
        ++m_seq;
    m_protocolGame->sendFollow(0, m_seq);
}

void Game::cancelAttackAndFollow()
{
    if (!canAct())
        return;
    // Clearing through the setters still tells Lua of each change but sends nothing, so one joint
    // message follows and m_seq stays as it is.
    if (isPresent(m_followingCreature))
        setFollowingCreature(nullptr);
    if (isPresent(m_attackingCreature))
        setAttackingCreature(nullptr);
    m_localPlayer->stopAutoWalk();
    m_protocolGame->sendCancelAttackAndFollow();
    g_lua.callGlobalField("g_game", "onCancelAttackAndFollow");
}

void Game::stop()
{
    if (!canAct())
        return;
    // Only the follow is ended here; the attack target stays set on this side when the stop is
    // sent.
    if (isPresent(m_followingCreature))
        follow(nullptr);
    m_protocolGame->sendStop();
}

void Game::processAttackCancel(uint32_t seq)
{
    // A seq of 0 cancels whatever is attacked; another value must match the latest one. With m_seq
    // at 7, a late cancel for 6 is ignored.
    if (isPresent(m_attackingCreature) && (seq == 0 || seq == m_seq))
        attack(nullptr);
}

void Game::autoWalk(const std::vector<Ksc::Direction>& directions, const Position& startPos)
{
    if (!canAct() || directions.empty())
        return;
    if (directions.size() > AutoWalkMaxSteps) {
        g_logger.error("Auto walk path too great");
        return;
    }
    if (isPresent(m_followingCreature))
        follow(nullptr);

    const Ksc::Direction first = directions.front();
    const Position destination = startPos.translatedToDirection(first);
    const TilePtr& tile = g_map.getTile(destination);
    const auto& preWalks = m_localPlayer->getPreWalkPositions();
    // The first step is shown ahead of the server only if the last pre-walked position is the
    // path's start and the player stands ready to step. Otherwise the path is still sent, without
    // the pre-walk.
    if (tile && !preWalks.empty() && preWalks.back() == startPos && tile->isWalkable(false) && !m_localPlayer->isWalking() &&
        m_localPlayer->canWalk(true))
        m_localPlayer->preWalk(first);

    g_lua.callGlobalField("g_game", "onAutoWalk", m_localPlayer, directions);
    m_protocolGame->sendAutoWalk(directions);
}

void Game::processWalkCancel(Ksc::Direction direction)
{
    // Needs only a player, not canAct.
    if (m_localPlayer)
        m_localPlayer->cancelWalk(direction);
}
