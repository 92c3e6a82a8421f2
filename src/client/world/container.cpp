/*
 * Keeps the shown items of an open container in step with slot changes and reports the single-slot
 * ones to Lua. The change methods take slots counted over the whole container and subtract
 * m_firstIndex to get a window index, while getItem takes a window index directly. m_size follows
 * the whole container, so it can change while the shown items stay as they are. Positions are
 * renumbered before Lua hears of an insertion or removal, because an item's position encodes its
 * index.
 */
#include "client/world/container.h"

#include "client/world/item.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_callouts.h"

Container::Container(uint8_t id, uint8_t capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent, bool unlocked, bool hasPages,
                     uint16_t containerSize, uint16_t firstIndex)
    : m_id(id), m_capacity(capacity), m_containerItem(containerItem), m_name(name), m_hasParent(hasParent), m_unlocked(unlocked), m_hasPages(hasPages),
      m_size(containerSize), m_firstIndex(firstIndex)
{}

ItemPtr Container::getItem(int slot) const
{
    if (slot < 0 || slot >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<size_t>(slot)];
}

// A subType of -1 matches any subtype, while the tier must match exactly. Items are read without a
// null test because the methods that fill the list let no null in.
ItemPtr Container::findItemById(uint32_t itemId, int subType, uint8_t tier) const
{
    for (const ItemPtr& item : m_items) {
        if (item->getId() == itemId && item->getTier() == tier && (subType == -1 || item->getSubType() == subType))
            return item;
    }
    return nullptr;
}

void Container::onOpen(const ContainerPtr& previousContainer) { callLuaField("onOpen", previousContainer); }

void Container::onClose()
{
    // Set before the Lua call, so a handler that asks isClosed gets true.
    m_closed = true;
    callLuaField("onClose");
}

void Container::onAddItems(const std::vector<ItemPtr>& items)
{
    for (const ItemPtr& item : items) {
        if (item)
            m_items.push_back(item);
    }
    updateItemsPositions();
}

void Container::changeSize(int delta)
{
    // Worked out in int, so that one below 0 stays at 0 instead of wrapping to 65535.
    const int size = static_cast<int>(m_size) + delta;
    m_size = static_cast<uint16_t>(size < 0 ? 0 : size > 65535 ? 65535 : size);
}

void Container::onAddItem(const ItemPtr& item, int slot)
{
    if (!item)
        return;
    const int r = slot - m_firstIndex;
    // With pages, a slot past the shown window belongs to a later page.
    if (m_hasPages && r >= m_capacity) {
        changeSize(1);
        callLuaField("onSizeChange", m_size);
        return;
    }
    // A slot the window cannot hold is the server's mistake: only the total
    // follows it.
    if (r < 0 || r > static_cast<int>(m_items.size()) || r >= std::max<int>(m_capacity, 1)) {
        g_logger.traceError("slot not found");
        changeSize(1);
        callLuaField("onSizeChange", m_size);
        return;
    }
    // A full window pushes out its last item first. With 20 shown of 45, the removal takes the
    // total to 44, the next line back to 45, and the insertion below to 46.
    if (m_capacity > 0 && static_cast<int>(m_items.size()) >= m_capacity) {
        onRemoveItem(m_firstIndex + m_capacity - 1, nullptr);
        changeSize(1);
    }
    const int at = std::min(r, static_cast<int>(m_items.size()));
    m_items.insert(m_items.begin() + at, item);
    changeSize(1);
    updateItemsPositions();
    callLuaField("onSizeChange", m_size);
    callLuaField("onAddItem", at, item);
}

void Container::onRemoveItem(int slot, const ItemPtr& lastItem)
{
    const int r = slot - m_firstIndex;
    if (m_hasPages && r >= static_cast<int>(m_items.size())) {
        changeSize(-1);
        callLuaField("onSizeChange", m_size);
        return;
    }
    // Unlike a bad slot on insertion, one here leaves the total as it was.
    if (r < 0 || r >= static_cast<int>(m_items.size())) {
        g_logger.traceError("slot not found");
        return;
    }
    // Held by value, because erase drops the window's reference and Lua still gets the item at the
    // end.
    const ItemPtr removed = m_items[static_cast<size_t>(r)];
    m_items.erase(m_items.begin() + r);
    if (lastItem) {
        // The item moving up from the next page lands at the window's end;
        // the total drops by one overall.
        changeSize(-1);
        const int last = m_firstIndex + std::min<int>(std::max<int>(m_capacity, 1) - 1, static_cast<int>(m_items.size()));
        onAddItem(lastItem, last);
        changeSize(-1);
    } else {
        changeSize(-1);
    }
    updateItemsPositions();
    callLuaField("onSizeChange", m_size);
    callLuaField("onRemoveItem", r, removed);
}

void Container::onUpdateItem(int slot, const ItemPtr& item)
{
    const int r = slot - m_firstIndex;
    if (!item || r < 0 || r >= static_cast<int>(m_items.size())) {
        g_logger.traceError("slot not found");
        return;
    }
    const ItemPtr old = m_items[static_cast<size_t>(r)];
    m_items[static_cast<size_t>(r)] = item;
    // No other index moved, so only the new item needs a position.
    item->setPosition(getSlotPosition(r));
    callLuaField("onUpdateItem", r, item, old);
}

void Container::updateItemsPositions()
{
    for (size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->setPosition(getSlotPosition(static_cast<int>(i)));
}
