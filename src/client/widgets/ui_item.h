#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/world/item.h"
#include "framework/ui/ui_widget.h"

// Shows one item scaled into the widget, with its stack count, remaining
// duration and charges over it. The item is either made by the widget from
// an id (it owns that one) or shared with the game world; a shared item is
// never written by the drawing: when it differs from what the widget wants
// (id, colour), a copy the widget owns is drawn instead. Logic thread.
class UIItem : public UIWidget
{
public:
    UIItem();
    ~UIItem() override;

    void setItemId(int id);
    void clearItem() { setItemId(0); }
    void setItem(const ItemPtr& item);
    void setItemCount(int count);
    void setItemSubType(int subType) { setItemCount(subType); }
    int getItemId() const { return m_item ? static_cast<int>(m_item->getId()) : 0; }
    int getItemCount() const { return m_item ? static_cast<int>(m_item->getCount()) : 0; }
    int getItemSubType() const { return m_item ? static_cast<int>(m_item->getSubType()) : 0; }
    int getItemCountOrSubType() const { return m_item ? static_cast<int>(m_item->getCountOrSubType()) : 0; }
    ItemPtr getItem() const { return m_item; }
    void setVirtual(bool virt) { m_virtual = virt; }
    bool isVirtual() const { return m_virtual; }
    void setItemVisible(bool visible) { m_itemVisible = visible; }
    bool isItemVisible() const { return m_itemVisible; }
    void setShowCount(bool value) { m_showCount = value; }
    void setShowDuration(bool value);
    void setShowCharges(bool value);
    void setDisplayCount(int count) { m_displayCount = count; }
    void setFlipDirection(uint8_t direction);
    uint8_t getFlipDirection() const { return m_flipDirection; }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() const override;
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override;

    // What the drawing writes over the item; empty when that text is off or
    // has nothing to show.
    std::string countText() const;
    std::string durationText() const;
    std::string chargesText() const;

    // The count text: "999", "1,234", "12K".
    static std::string formatCount(int count);
    // The remaining-duration text: "59s", "2m05", "1h02m".
    static std::string formatDuration(uint32_t seconds);

private:
    // The item as the widget wants it drawn.
    Item& itemToDraw();
    void drawTexts();

    std::string m_shaderName;
    ItemPtr m_item;
    // A copy of a shared item, with the widget's id and colour.
    ItemPtr m_drawCopy;
    std::weak_ptr<Item> m_drawCopySource;
    uint32_t m_drawCopySourceId = 0;
    uint16_t m_drawCopySourceCount = 0;
    int m_itemId = 0;
    int m_displayCount = 0;
    bool m_ownsItem = false;
    bool m_virtual = false;
    bool m_showId = false;
    bool m_itemVisible = true;
    bool m_showCount = true;
    bool m_showDuration = false;
    bool m_showCharges = false;
    uint8_t m_flipDirection = 0;
};

using UIItemPtr = std::shared_ptr<UIItem>;
