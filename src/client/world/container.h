#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "client/world/declarations.h"
#include "client/world/position.h"
#include "framework/lua/lua_object.h"

// The client's copy of one open container window: the shown items in slot
// order and, with pages, the window onto a larger container. The game
// state feeds it the server's changes (slots as the server counts them);
// each change fires a Lua field of the container.
class Container : public LuaObject
{
public:
    Container(uint8_t id, uint8_t capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent, bool unlocked, bool hasPages,
              uint16_t containerSize, uint16_t firstIndex);

    ItemPtr getItem(int slot) const;
    ItemPtr findItemById(uint32_t itemId, int subType, uint8_t tier) const;
    Position getSlotPosition(int slot) const { return Position(65535, 0x40 | m_id, static_cast<uint8_t>(slot)); }
    std::deque<ItemPtr> getItems() const { return m_items; }
    int getItemsCount() const { return static_cast<int>(m_items.size()); }
    uint8_t getId() const { return m_id; }
    uint8_t getCapacity() const { return m_capacity; }
    const ItemPtr& getContainerItem() const { return m_containerItem; }
    const std::string& getName() const { return m_name; }
    bool hasParent() const { return m_hasParent; }
    bool isClosed() const { return m_closed; }
    bool isUnlocked() const { return m_unlocked; }
    bool hasPages() const { return m_hasPages; }
    uint16_t getSize() const { return m_size; }
    uint16_t getFirstIndex() const { return m_firstIndex; }

    void onOpen(const ContainerPtr& previousContainer);
    void onClose();
    void onAddItems(const std::vector<ItemPtr>& items);
    void onAddItem(const ItemPtr& item, int slot);
    void onRemoveItem(int slot, const ItemPtr& lastItem);
    void onUpdateItem(int slot, const ItemPtr& item);

private:
    void updateItemsPositions();
    void changeSize(int delta);

    uint8_t m_id;
    uint8_t m_capacity;
    ItemPtr m_containerItem;
    std::string m_name;
    bool m_hasParent;
    bool m_closed = false;
    bool m_unlocked;
    bool m_hasPages;
    uint16_t m_size;
    uint16_t m_firstIndex;
    std::deque<ItemPtr> m_items;
};
