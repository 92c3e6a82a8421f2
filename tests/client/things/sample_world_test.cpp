/*
 * Checks that a small generated world can be loaded and played. The fixture writes the world's
 * thing and sprite files and loads them into the global managers, so its test can walk each
 * thing's sprites and spot-check attributes. The map test needs no managers: it builds the world
 * in memory, inspects its squares, and searches outward from the start to show that the creature,
 * the house and the stairs can be reached.
 */
#include <deque>
#include <set>

#include "client/game/game_config.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type.h"
#include "framework/graphics/image.h"
#include "sample_world/sample_world.h"
#include "things_test_helpers.h"

namespace {

using namespace sampleworld;

class SampleWorldTest : public ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        // The layout must be set before loadDat, which reads the file by it.
        useLayout(datwriter::Layout{ClientVersion});
        g_gameConfig.setSpriteSize(32);
        put("things.dat", writeThings());
        put("things.spr", writeSprites());
        std::string name = "things";
        // A fatal failure in SetUp skips the test body, so the test never runs on half-loaded
        // data.
        ASSERT_TRUE(g_things.loadDat(name));
        ASSERT_TRUE(g_sprites.loadSpr("things"));
    }
    void TearDown() override
    {
        // The managers are global, so sprites loaded here would otherwise still be there for the
        // next test.
        g_sprites.unload();
        ThingsTest::TearDown();
    }
};

// Every sprite a thing names is in the sprite file and decodes.
TEST_F(SampleWorldTest, ThingTypesLoadAndTheirSpritesDecode)
{
    size_t named = 0;
    for (const ThingCategory category : {ThingCategory::Item, ThingCategory::Creature, ThingCategory::Effect, ThingCategory::Missile}) {
        for (const ThingTypePtr& type : g_things.getThingTypes(category)) {
            if (!type || type->isNull())
                continue;
            for (const uint32_t id : type->getSprites()) {
                // Ids count from 1 up to and including the sprite count; a 0 would fail here.
                ASSERT_GE(id, 1u);
                ASSERT_LE(id, static_cast<uint32_t>(g_sprites.getSpritesCount()));
                bool busy = false;
                const ImagePtr image = g_sprites.getSpriteImageAny(static_cast<int>(id), busy);
                ASSERT_TRUE(image) << "sprite " << id;
                EXPECT_EQ(image->getWidth(), 32);
                ++named;
            }
        }
    }
    // Guards against a pass on empty lists, where the loops above check nothing. Repeated sprites
    // are counted each time.
    EXPECT_GT(named, 30u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Item).size(), static_cast<size_t>(ItemEnd));

    EXPECT_EQ(item(Grass)->getGroundSpeed(), 150);
    EXPECT_TRUE(item(Wall)->isNotWalkable());
    EXPECT_TRUE(item(Wall)->blockProjectile());
    EXPECT_TRUE(item(Water)->isNotWalkable());
    EXPECT_EQ(item(Water)->getAnimationPhases(), 4);
    EXPECT_EQ(item(Torch)->getLight().intensity, 5);
    EXPECT_TRUE(item(Chest)->isContainer());
    EXPECT_TRUE(item(Sword)->isPickupable());
    const ThingTypePtr& walker = g_things.getThingTypes(ThingCategory::Creature)[HumanOutfit];
    EXPECT_EQ(walker->getLayers(), 2);
    EXPECT_EQ(walker->getNumPatternX(), 4);
    EXPECT_EQ(walker->getAnimationPhases(), 3);
}

// The map is playable: squares hold known items on a ground, the start is
// reachable from everywhere that matters, and both floor changes lead to
// walkable squares.
TEST(SampleWorld, MapIsPlayable)
{
    const World world = makeWorld();
    const std::set<uint16_t> grounds{Grass, GrassFlowers, StoneFloor, Water, StairsUp, StairsDown};
    size_t squares = 0;
    for (const auto& floor : world.floors) {
        ASSERT_EQ(floor.size(), static_cast<size_t>(World::Width * World::Height));
        for (const Square& square : floor) {
            if (square.items.empty())
                continue;
            ++squares;
            EXPECT_TRUE(grounds.count(square.items.front())) << square.items.front();
            for (const uint16_t id : square.items)
                EXPECT_TRUE(id >= Grass && id < ItemEnd) << id;
        }
    }
    // The area of one full floor plus 81 more squares; empty ones are not counted.
    EXPECT_EQ(squares, static_cast<size_t>(World::Width * World::Height + 81));

    // Fatal, because the search below puts its start in the seen set without testing it.
    ASSERT_TRUE(world.isWalkable(world.playerStart));
    ASSERT_TRUE(world.isWalkable(world.creatureStart));
    EXPECT_EQ(world.at({999, 1000, 7}), nullptr);
    EXPECT_EQ(world.at({1000, 1000, 8}), nullptr);

    // Everything reachable from the start on its floor, by the four steps.
    const auto reachable = [&world](const Spot& from) {
        std::set<std::tuple<int, int, int>> seen{{from.x, from.y, from.z}};
        std::deque<Spot> queue{from};
        while (!queue.empty()) {
            const Spot s = queue.front();
            queue.pop_front();
            for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const Spot next{static_cast<uint16_t>(s.x + dx), static_cast<uint16_t>(s.y + dy), s.z};
                // insert reports true only for a square not seen before, so each is queued once
                // and the search ends.
                if (world.isWalkable(next) && seen.insert({next.x, next.y, next.z}).second)
                    queue.push_back(next);
            }
        }
        return seen;
    };
    const auto ground = reachable(world.playerStart);
    EXPECT_TRUE(ground.count({world.creatureStart.x, world.creatureStart.y, world.creatureStart.z}));
    // Inside the house, through its door.
    EXPECT_TRUE(ground.count({World::OriginX + 14, World::OriginY + 17, World::GroundFloor}));

    // Fatal, as entries 0 and 1 are indexed below: the first leads up, the second back down.
    ASSERT_EQ(world.floorChanges.size(), 2u);
    for (const auto& [from, to] : world.floorChanges) {
        EXPECT_TRUE(world.isWalkable(from));
        EXPECT_TRUE(world.isWalkable(to));
        EXPECT_NE(from.z, to.z);
    }
    const auto& [up, upper] = world.floorChanges[0];
    EXPECT_TRUE(ground.count({up.x, up.y, up.z}));
    // Down again from the upper floor's arrival square.
    const auto top = reachable(upper);
    const auto& down = world.floorChanges[1].first;
    // Completes the round trip: the way down can be walked to from where the stairs up arrive, and
    // its landing joins the ground already reached from the start.
    EXPECT_TRUE(top.count({down.x, down.y, down.z}));
    EXPECT_TRUE(ground.count({world.floorChanges[1].second.x, world.floorChanges[1].second.y, World::GroundFloor}));
}

} // namespace
