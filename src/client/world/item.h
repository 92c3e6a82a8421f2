#pragma once

#include <cstdint>
#include <string>

#include "client/world/thing.h"
#include "framework/stdext/object_pool.h"

// The thing for every object of the item category. It picks its patterns
// from its count, fluid, hooks or position and animates in step with the
// clock.
class Item : public Thing
{
public:
    Item() = default;

    static ItemPtr create(uint16_t id);
    ItemPtr clone() const;

    void setId(uint32_t id) override;
    // Final: a tile places items through placeAt.
    void setPosition(const Position& position, uint8_t = 0) final
    {
        if (position != m_position)
            placeAt(position, getThingType());
    }
    // setPosition with the item's type already at hand (a tile placing it
    // has looked it up).
    void placeAt(const Position& position, const ThingType* type)
    {
        if (position == m_position)
            return;
        m_position = position;
        m_patternX = m_patternY = m_patternZ = 0;
        if (m_id == 0 || !type)
            return;
        // Most items take their patterns from the position alone: that case
        // inline, as a tile places every item it is given.
        if ((type->getFlags() & CountedPatternAttrs) == 0)
            placePatterns(*type);
        else
            updatePatterns(*type);
    }
    bool isItem() const final { return true; }
    // Final, as an item adds nothing to them: a tile placing or clearing
    // many items then calls nothing for each.
    uint32_t getId() const final { return m_id; }
    void onAppear() final {}
    void onDisappear() final {}
    ThingType* getThingType() const final { return lookUpThingType(m_id, ThingCategory::Item); }
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0) override;
    void onPositionChange(const Position&, const Position&) final { resetPatterns(); }
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;
    void drawLight(const Point& dest, LightView* lightView) override;

    uint16_t getCount() const { return isStackable() ? m_countOrSubType : 1; }
    uint16_t getSubType() const;
    uint16_t getCountOrSubType() const { return m_countOrSubType; }
    void setCount(uint16_t value)
    {
        m_countOrSubType = value;
        resetPatterns();
    }
    void setCountOrSubType(uint16_t value) { setCount(value); }

    void resetPatterns();
    void updatePatterns();
    int calculateAnimationPhase();

    void setDuration(uint32_t seconds);
    void setDurationRunning(bool running);
    uint32_t getDurationTime() const;
    bool isDurationRunning() const { return m_durationRunning; }

    uint32_t getCharges() const { return m_charges; }
    void setCharges(uint32_t charges) { m_charges = charges; }
    uint8_t getTier() const { return m_tier; }
    void setTier(uint8_t tier) { m_tier = tier; }
    const std::string& getTooltip() const { return m_tooltip; }
    void setTooltip(const std::string& tooltip) { m_tooltip = tooltip; }
    const Color& getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }

private:
    template<typename, size_t>
    friend class stdext::ObjectPool;
    // The pool's steps between two lives of one object.
    bool recycle() noexcept;
    void reuse() { beginThingLife(); }
    void updatePatterns(const ThingType& type);
    // The patterns of the position, for types without the attributes below.
    // Positions are taken as unsigned: a slot position's x of 65535 must not
    // give a negative pattern.
    void placePatterns(const ThingType& type)
    {
        m_patternX = patternOf(static_cast<uint32_t>(m_position.x), type.getNumPatternX());
        m_patternY = patternOf(static_cast<uint32_t>(m_position.y), type.getNumPatternY());
        m_patternZ = patternOf(m_position.z, type.getNumPatternZ());
    }
    // The attributes whose patterns follow the count, fluid or hooks.
    static constexpr uint64_t CountedPatternAttrs = thingAttrMask(ThingAttr::Stackable) | thingAttrMask(ThingAttr::Hangable)
                                                    | thingAttrMask(ThingAttr::Splash) | thingAttrMask(ThingAttr::FluidContainer);
    // value modulo a pattern count; most types have one pattern of a kind,
    // and a division for each of the three costs more than the rest of a
    // placement.
    static uint8_t patternOf(uint32_t value, int count) { return count <= 1 ? 0 : static_cast<uint8_t>(value % static_cast<uint32_t>(count)); }
    int animationPhaseOf(const ThingType* type) const;

    uint16_t m_countOrSubType = 0;
    uint32_t m_durationSeconds = 0;
    int64_t m_durationEndTime = 0;
    bool m_durationRunning = false;
    uint32_t m_charges = 0;
    uint8_t m_tier = 0;
    uint8_t m_phase = 0;
    Color m_color = Color::white;
    int64_t m_lastPhaseTime = 0;
    bool m_syncAnimation = true;
    std::string m_tooltip;
};

// Items a map message drops are made again by the next one.
using ItemPool = stdext::ObjectPool<Item, 4096>;
