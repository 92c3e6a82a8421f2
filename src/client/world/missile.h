#pragma once

#include <cstdint>

#include "client/world/direction.h"
#include "client/world/thing.h"

// A projectile flying in a straight line from a source to a target
// square; it removes itself from the map when its flight is over.
class Missile : public Thing
{
public:
    void setId(uint32_t id) override;
    bool isMissile() const override { return true; }
    ThingType* getThingType() const override { return lookUpThingType(m_id, ThingCategory::Missile); }
    void draw(const Point& dest, bool drawThings = true, LightView* lightView = nullptr) override;

    void setPath(const Position& fromPosition, const Position& toPosition);
    void setDirection(Ksc::Direction direction);
    Ksc::Direction getDirection() const { return m_direction; }
    float getFlightDuration() const { return m_flightDuration; }
    const Point& getDelta() const { return m_delta; }
    void setAlphaKind(uint8_t kind) { m_alphaKind = kind; }
    uint8_t getAlphaKind() const { return m_alphaKind; }

    // The pixel offset from the source point at this moment of the flight.
    Point getFlightOffset(float scaleFactor) const;

    // Where the map keeps it in its floor's list, so that its removal needs
    // no search; the map's own bookkeeping.
    static constexpr uint32_t NoMapSlot = UINT32_MAX;
    uint32_t getMapSlot() const { return m_mapSlot; }
    void setMapSlot(uint32_t slot) { m_mapSlot = slot; }

private:
    Timer m_animationTimer;
    Point m_delta;
    float m_flightDuration = 0.0f;
    Ksc::Direction m_direction = Ksc::InvalidDirection;
    uint8_t m_alphaKind = 0;
    uint32_t m_mapSlot = NoMapSlot;
};
