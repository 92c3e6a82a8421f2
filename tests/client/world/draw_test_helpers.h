#pragma once

#include <string>
#include <vector>

#include "client/world/creature.h"
#include "client/world/draw_support.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "world_test_helpers.h"

// Stands in for the pools and keeps what the world objects record, one
// line per call ("creature1 32,32 l0 p1,0,0 f0", "order 2", "fill ...").
class CommandLog : public drawsupport::Recorder
{
public:
    void record(const drawsupport::Command& command) override;
    std::vector<std::string> lines;
    std::vector<drawsupport::Command> commands;
    // The lines that start with the prefix.
    std::vector<std::string> only(const std::string& prefix) const;
    void clear()
    {
        lines.clear();
        commands.clear();
    }
};

std::string describe(const drawsupport::Command& command);

// Things built for the drawing tests, a recorder installed for the whole
// test, and a camera at (10, 10, 7) with a view of 8 x 6 squares each way.
class DrawTest : public WorldTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    static ItemPtr item(uint16_t id) { return Item::create(id); }
    template<class C = Creature>
    static std::shared_ptr<C> creature(uint32_t id, uint16_t look, const Position& position = Position(10, 10, 7))
    {
        auto c = std::make_shared<C>();
        c->setId(id);
        Outfit outfit;
        outfit.setCategory(ThingCategory::Creature);
        outfit.setId(look);
        c->setOutfit(outfit, false);
        c->setPosition(position);
        c->setHealthPercent(100);
        return c;
    }
    static TilePtr tile(const Position& position);
    static MapPosInfo view();

    CommandLog log;
};

// The fixture's things.
namespace drawthings {
constexpr uint16_t Grass = 100;  // ground
constexpr uint16_t Border = 101; // ground border
constexpr uint16_t Wall = 102;   // on-bottom
constexpr uint16_t Arch = 103;   // on-top
constexpr uint16_t Box = 104;    // common
constexpr uint16_t Crate = 105;  // common, elevation 8
constexpr uint16_t Corpse = 106; // common, lying corpse, 2 x 2
constexpr uint16_t Bench = 107;  // common, 2 x 1
constexpr uint16_t Lamp = 108;   // common, light 3 colour 200
constexpr uint16_t Torch = 109;  // common, 3 phases
constexpr uint16_t Human = 1;    // creature: 2 layers, 4 x 3 x 2 patterns, 3 phases
constexpr uint16_t Horse = 2;    // creature (mount): 4 patterns
constexpr uint16_t Plain = 3;    // creature: 1 layer, 1 pattern
constexpr uint16_t Doll = 4;     // creature: 2 layers, 4 x 3 x 2 patterns
constexpr uint16_t Spinner = 5;  // creature: animate always, 4 phases
constexpr uint16_t Spark = 1;    // effect, 2 phases
constexpr uint16_t Glow = 14;    // effect, 4 phases
} // namespace drawthings
