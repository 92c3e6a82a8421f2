#pragma once

#include <memory>
#include <string>

#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "world_test_helpers.h"

// The things of the tile and creature tests (version 1000), a tile maker
// and a Lua recorder of the events fired on an object.
class MapObjectTest : public WorldTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    static ItemPtr item(uint16_t id);
    // A creature of the given kind, with a creature look and speed.
    template<class C = Creature>
    static std::shared_ptr<C> creature(uint32_t id, uint16_t speed = 0, uint16_t look = 1)
    {
        auto c = std::make_shared<C>();
        c->setId(id);
        Outfit outfit;
        outfit.setCategory(ThingCategory::Creature);
        outfit.setId(look);
        c->setOutfit(outfit, false);
        if (speed != 0)
            c->setSpeed(speed);
        return c;
    }
    static TilePtr tile(const Position& position);

    // Every Lua field named in the space-separated list records
    // "name arg arg" into the global list events; recorded() joins it.
    void record(const std::string& global, const LuaObjectPtr& object, const std::string& fields);
    std::string recorded();
};

// The items of the fixture (ids) and creature looks.
namespace mapthings {
constexpr uint16_t Grass = 100;     // ground, speed 150, minimap colour 12
constexpr uint16_t Border = 101;    // ground border
constexpr uint16_t Wall = 102;      // on-bottom, not walkable, blocks sight, hook south, minimap 40
constexpr uint16_t Arch = 103;      // on-top, lens help
constexpr uint16_t Box = 104;       // common
constexpr uint16_t Stone = 105;     // common, not moveable
constexpr uint16_t Pool = 106;      // splash
constexpr uint16_t Table = 107;     // common, elevation 8
constexpr uint16_t Roof = 108;      // ground, full ground
constexpr uint16_t Leaf = 109;      // common, ignore look
constexpr uint16_t Lamp = 110;      // common, light 3
constexpr uint16_t Rope = 111;      // common, force use
constexpr uint16_t Mud = 112;       // ground, speed 300
constexpr uint16_t Statue = 113;    // common, 2 x 2
constexpr uint16_t Bridge = 114;    // ground without speed
constexpr uint16_t Human = 1;       // creature look, 3 phases
constexpr uint16_t Ghost = 2;       // creature look, 1 phase
constexpr uint16_t Spark = 1;       // effect, 2 phases
constexpr uint16_t Flash = 2;       // effect, 2 phases
} // namespace mapthings
