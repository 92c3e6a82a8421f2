// The containers the server opened for the player, and the use actions.
// Container ids are chosen by the client when it asks to open something;
// the server then names the container by them.
#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "client/world/container.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_callouts.h"

namespace {

// What the server reads for a thing that has no place on the map.
Position wirePosition(const Position& position) { return position.isUnset() ? Position(65535, 0, 0) : position; }

// The stack position is narrowed to the one byte that the use messages take for it.
uint8_t containerStackPos(const ThingPtr& thing) { return static_cast<uint8_t>(thing->getStackPos()); }

} // namespace

// Counts up from 0 to the first id that is not a key of m_containers: with 0, 1 and 3 open the
// result is 2. Nothing is reserved here. The id counts as taken only once processOpenContainer
// stores a container under it.
int Game::findEmptyContainerId()
{
    int id = 0;
    while (m_containers.contains(id))
        ++id;
    return id;
}

// Puts a new container under the id and retires the one that held it, if there was one. The order
// of the steps matters because onOpen and onClose run against the current state of m_containers.
void Game::processOpenContainer(uint8_t containerId, const ItemPtr& containerItem, const std::string& name, uint8_t capacity, bool hasParent,
    const std::vector<ItemPtr>& items, bool isUnlocked, bool hasPages, uint16_t containerSize, uint16_t firstIndex)
{
    const auto container =
        std::make_shared<Container>(containerId, capacity, name, containerItem, hasParent, isUnlocked, hasPages, containerSize, firstIndex);
    // Fetched before the map entry is overwritten. This pointer keeps the old container alive for
    // onOpen and onClose after the map has let it go.
    const ContainerPtr previous = getContainer(containerId);
    m_containers[containerId] = container;
    // The items go in before onOpen, so the container is already filled when it is reported as
    // open.
    container->onAddItems(items);
    container->onOpen(previous);
    // The old container closes last. By then the id already leads to its successor.
    if (previous)
        previous->onClose();
}

// A close for an id that is not open is ignored.
void Game::processCloseContainer(uint8_t containerId)
{
    const ContainerPtr container = getContainer(containerId);
    if (!container)
        return;
    // Erased before onClose, so during that call the id already counts as free for
    // findEmptyContainerId. The local pointer keeps the container alive until the call is done.
    m_containers.erase(containerId);
    container->onClose();
}

// An item for a container that is not open is dropped without a message, as in the update and
// remove handlers below.
void Game::processContainerAddItem(uint8_t containerId, const ItemPtr& item, uint16_t slot)
{
    if (const ContainerPtr container = getContainer(containerId))
        container->onAddItem(item, slot);
}

void Game::processContainerUpdateItem(uint8_t containerId, uint16_t slot, const ItemPtr& item)
{
    if (const ContainerPtr container = getContainer(containerId))
        container->onUpdateItem(slot, item);
}

void Game::processContainerRemoveItem(uint8_t containerId, uint16_t slot, const ItemPtr& lastItem)
{
    if (const ContainerPtr container = getContainer(containerId))
        container->onRemoveItem(slot, lastItem);
}

void Game::use(const ThingPtr& thing)
{
    if (!canAct() || !thing)
        return;
    // Asked of the thing itself: a pre-walking player reports where it will be.
    const Position position = wirePosition(thing->getPosition());
    const uint16_t id = static_cast<uint16_t>(thing->getId());
    const uint8_t stackpos = containerStackPos(thing);
    // The lowest free container id goes along with every use, since the thing may turn out to be a
    // container. Unlike open, this method does not return the id to its caller.
    m_protocolGame->sendUseItem(position, id, stackpos, static_cast<uint8_t>(findEmptyContainerId()));
    g_lua.callGlobalField("g_game", "onUse", position, id, stackpos, 0);
}

// Returns the container id sent to the server, or -1 when nothing was sent. With previousContainer
// its id is used again, so the server's answer makes processOpenContainer replace that container;
// without it the lowest free id is taken. No onUse event is fired here.
int Game::open(const ItemPtr& item, const ContainerPtr& previousContainer)
{
    if (!canAct() || !item)
        return -1;
    const int id = previousContainer ? previousContainer->getId() : findEmptyContainerId();
    m_protocolGame->sendUseItem(wirePosition(item->getPosition()), item->getId(), containerStackPos(item), static_cast<uint8_t>(id));
    return id;
}

void Game::useWith(const ItemPtr& item, const ThingPtr& toThing)
{
    if (!canAct() || !item || !toThing)
        return;
    const Position position = wirePosition(item->getPosition());
    const uint8_t stackpos = containerStackPos(item);
    // A creature is named by its id alone, while any other target needs its position, id and stack
    // position.
    if (toThing->isCreature())
        m_protocolGame->sendUseOnCreature(position, item->getId(), stackpos, toThing->getId());
    else
        m_protocolGame->sendUseItemWith(position, item->getId(), stackpos, toThing->getPosition(), static_cast<uint16_t>(toThing->getId()),
            containerStackPos(toThing));
    g_lua.callGlobalField("g_game", "onUseWith", position, item->getId(), toThing, stackpos);
}

// Uses an item known only by its id, which need not have been located by the caller.
void Game::useInventoryItemWith(uint16_t itemId, const ThingPtr& toThing)
{
    if (!canAct() || !toThing)
        return;
    // Older servers want the item where it really lies.
    if (m_clientVersion < Ksc::Version780) {
        if (const ItemPtr item = findInventoryOrContainerItem(itemId, -1)) {
            // useWith sends the message and fires onUseWith itself, so the return keeps both from
            // happening twice. If no item was found, the call goes on with the form below.
            useWith(item, toThing);
            return;
        }
    }
    const Position position(65535, 0, 0);
    if (toThing->isCreature())
        m_protocolGame->sendUseOnCreature(position, itemId, 0, toThing->getId());
    else
        m_protocolGame->sendUseItemWith(position, itemId, 0, toThing->getPosition(), static_cast<uint16_t>(toThing->getId()), containerStackPos(toThing));
    g_lua.callGlobalField("g_game", "onUseWith", position, itemId, toThing, 0);
}

// Only asks the server. The container stays in m_containers until processCloseContainer removes
// it.
void Game::close(const ContainerPtr& container)
{
    if (canAct() && container)
        m_protocolGame->sendClose(container->getId());
}

void Game::openParent(const ContainerPtr& container)
{
    if (canAct() && container)
        m_protocolGame->sendOpenParent(container->getId());
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if (canAct() && container)
        m_protocolGame->sendRefreshContainer(container->getId());
}
