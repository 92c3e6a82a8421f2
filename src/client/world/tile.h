#pragma once

#include <cstdint>
#include <vector>

#include "client/world/attachable_object.h"
#include "client/world/position.h"

// One square of the map and the things on it. Least form: an unordered
// list of things and the summary flags that items read; the tile work
// completes it in place (stack order, priorities, events, drawing).
class Tile : public AttachableObject
{
public:
    enum Flags : uint32_t
    {
        SOUTH_HOOK = 1u << 0,
        EAST_HOOK = 1u << 1
    };

    explicit Tile(const Position& position) : m_position(position) {}

    bool isTile() const override { return true; }

    const Position& getPosition() const { return m_position; }

    void addThing(const ThingPtr& thing);
    bool removeThing(const ThingPtr& thing);
    const std::vector<ThingPtr>& getThings() const { return m_things; }

    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void setFlag(uint32_t flag) { m_flags |= flag; }
    void clearFlag(uint32_t flag) { m_flags &= ~flag; }

private:
    Position m_position;
    std::vector<ThingPtr> m_things;
    uint32_t m_flags = 0;
};
