#pragma once

#include <cstdint>

#include "client/world/pass_value.h"
#include "client/world/thing.h"

// A magic effect: plays once on a square and removes itself from the map,
// unless it loops for ever.
class Effect : public Thing
{
public:
    void setId(uint32_t id) override;
    void setPosition(const Position& position, uint8_t stackPos = 0) override;
    bool isEffect() const override { return true; }
    ThingType* getThingType() const override { return lookUpThingType(m_id, ThingCategory::Effect); }
    void onAppear() override;
    // Without drawThings (the light pass, recorded beside the map pass on
    // another thread) it reads no timer and shows the phase the map pass
    // last drew.
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;

    // False when earlier (the effect already on the square) is too young
    // for this one; otherwise sets this one's delay.
    bool waitFor(const EffectPtr& earlier);

    void setPermanent(bool permanent) { m_permanent = permanent; }
    bool isPermanent() const { return m_permanent; }
    uint32_t getDuration() const { return m_duration; }
    uint16_t getDelay() const { return m_delay; }
    void setAlphaKind(uint8_t kind) { m_alphaKind = kind; }
    uint8_t getAlphaKind() const { return m_alphaKind; }

    // The phase shown now; -1 when nothing would be drawn for lack of an
    // animator.
    int getCurrentPhase();
    // The pattern drawn, from the offset to the map's central position.
    Point getDrawPattern() const;

    Timer& getAnimationTimer() { return m_animationTimer; }

private:
    uint32_t ticksPerFrame() const;

    Timer m_animationTimer;
    // The phase the map pass showed last, -1 while the effect waits or is
    // hidden; before its first drawing, the first phase unless it waits.
    PassValue<int> m_drawnPhase{0};
    // 32 bits: a long animation is not cut short by a wrapped sum.
    uint32_t m_duration = 0;
    uint16_t m_delay = 0;
    uint8_t m_alphaKind = 0;
    bool m_permanent = false;
};
