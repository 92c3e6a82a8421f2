// The game state: its clear, the can-act rule, containers and names.
#include "client/game/game.h"

#include "client/game/game_map_steps.h"
#include "client/game/local_player.h"
#include "client/protocol/protocol_game.h"
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "framework/core/scheduled_event.h"

void Game::init() { clearGameState(); }

void Game::terminate()
{
    clearGameState();
    // Closed, not only released: a connection's pending read holds its
    // protocol, so a protocol let go while connected would never be freed.
    // The connection layer is torn down after this.
    endConnection();
}

void Game::clearGameState()
{
    m_online = false;
    m_dead = false;
    m_serverBeat = 50;
    m_seq = 0;
    m_ping = -1;
    m_walkAnswerTime = 0;
    m_walkAnswered = true;
    m_walkTimer.restart();
    m_exivaOptions = false;
    m_fightMode = Ksc::FightBalanced;
    m_chaseMode = Ksc::DontChase;
    m_pvpMode = Ksc::WhiteDove;
    m_safeFight = true;
    m_canReportBugs = false;
    m_followingCreature = nullptr;
    m_attackingCreature = nullptr;
    m_localPlayer = nullptr;
    m_unjustifiedPoints = UnjustifiedPoints();
    m_pingsSent = 0;
    m_pingsReceived = 0;

    // A close handler may reach back into the game: it sees the map still
    // filled, and the loop works on its own copy.
    const auto containers = m_containers;
    for (const auto& [id, container] : containers) {
        if (container)
            container->onClose();
    }

    if (m_pingEvent) {
        m_pingEvent->cancel();
        m_pingEvent = nullptr;
    }
    if (m_checkConnectionEvent) {
        m_checkConnectionEvent->cancel();
        m_checkConnectionEvent = nullptr;
    }

    m_containers.clear();
    m_vips.clear();
    m_gmActions.clear();
    gamemap::resetAwareRange();
}

bool Game::canAct() { return m_online && m_localPlayer && !m_dead && m_protocolGame && m_protocolGame->isConnected(); }

bool Game::isAttacking() const { return m_attackingCreature && !m_attackingCreature->isRemoved(); }

bool Game::isFollowing() const { return m_followingCreature && !m_followingCreature->isRemoved(); }

bool Game::isConnectionOk() const { return m_protocolGame && m_protocolGame->getElapsedTicks() <= 4999; }

// Scripts get the counters as signed 32-bit numbers.
int32_t Game::getRecivedPacketsCount() const { return m_protocolGame ? static_cast<int32_t>(m_protocolGame->getRecivedPacketsCount()) : 0; }

int32_t Game::getRecivedPacketsSize() const { return m_protocolGame ? static_cast<int32_t>(m_protocolGame->getRecivedPacketsSize()) : 0; }

ContainerPtr Game::getContainer(int id) const
{
    const auto it = m_containers.find(id);
    return it != m_containers.end() ? it->second : nullptr;
}

void Game::setContainer(int id, ContainerPtr container)
{
    if (container)
        m_containers[id] = std::move(container);
    else
        m_containers.erase(id);
}

ItemPtr Game::findItemInContainers(uint32_t itemId, int32_t subType, uint8_t tier) const
{
    for (const auto& [id, container] : m_containers) {
        if (!container)
            continue;
        if (ItemPtr item = container->findItemById(itemId, subType, tier))
            return item;
    }
    return nullptr;
}

ItemPtr Game::findInventoryOrContainerItem(uint16_t itemId, int32_t subType) const
{
    if (m_localPlayer) {
        for (uint8_t slot = 1; slot < Ksc::LastInventorySlot; ++slot) {
            const ItemPtr& item = m_localPlayer->getInventoryItem(slot);
            if (item && item->getId() == itemId && (subType == -1 || item->getSubType() == subType))
                return item;
        }
    }
    return findItemInContainers(itemId, subType, 0);
}

std::string Game::capitalizeName(std::string name) const
{
    if (!getFeature(Ksc::GameFormatCreatureName) || name.empty())
        return name;
    // Judged on the byte before the change, so "  ab" gets its "a" raised.
    char previous = ' ';
    for (char& c : name) {
        const char original = c;
        if (previous == ' ' && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        previous = original;
    }
    return name;
}
