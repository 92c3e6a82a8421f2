// Tiles and items are kept after their last owner lets go and handed out
// again: what comes back must be indistinguishable from a new object.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "client/game/game.h"
#include "client/map/map.h"
#include "client/world/effect.h"
#include "client/world/static_text.h"
#include "framework/core/clock.h"
#include "framework/lua/lua_interface.h"
#include "map_object_test_helpers.h"

using namespace mapthings;

namespace {

// Gives an item and a tile as much non-default state as it can, lets the last owner go, asks for a
// new object and compares it with one built by make_shared. The comparison flattens both objects
// into one string, so a field missing from itemState or tileState is not checked. Reuse needs two
// things: no owner may be left when the new object is requested, and the pools must start empty,
// so that the dropped object is the one handed out.
class PooledObjectTest : public MapObjectTest
{
protected:
    void SetUp() override
    {
        MapObjectTest::SetUp();
        // Runs after the base SetUp so that objects already kept in the pools go too; one of those
        // could otherwise be handed out in place of the object the test drops.
        TilePool::drop();
        ItemPool::drop();
    }

    // Everything scripts and the map can read of an item.
    static std::string itemState(const ItemPtr& item)
    {
        // A new field of an item has to be added here, or a value left from an earlier life would
        // pass unseen.
        return fmt::format("id {} count {} sub {} duration {} running {} charges {} tier {} tooltip '{}' colour {:x} marked {:x} highlighted {} "
                           "scale {} position {} stack {} patterns {}{}{} shader {} drawable {} animate {} fields {} effects {} hidden {}",
            item->getId(), item->getCount(), item->getCountOrSubType(), item->getDurationTime(), item->isDurationRunning(), item->getCharges(),
            item->getTier(), item->getTooltip(), item->getColor().rgba(), item->getMarkedColorValue().rgba(), item->isHighlighted(),
            item->getScaleFactor(), item->getPosition().toString(), item->getStackPos(), item->getPatternX(), item->getPatternY(),
            item->getPatternZ(), item->getShaderId(), item->isDrawable(), item->canAnimate(), item->getFieldsTableRef(),
            item->getAttachedEffects().size(), item->getOwnerHiddenCount());
    }

    // Everything scripts and the map can read of a tile.
    static std::string tileState(const TilePtr& tile)
    {
        // The redraw list is reduced to whether it exists, since a pointer would differ between
        // two tiles that are otherwise alike.
        return fmt::format("position {} things {} walking {} effects {} flags {} elevation {}/{} selected {} {} text '{}' timer {} fill {:x} "
                           "redraw {} draw dest {},{} top and creatures {} fields {} widgets {} minimap {}",
            tile->getPosition().toString(), tile->getThingCount(), tile->getWalkingCreatures().size(), tile->getEffects().size(),
            tile->getFlags(), tile->getDrawElevation(), tile->getElevationCount(), tile->isSelected(), tile->getSelectedIndex(),
            tile->getText(), tile->getTimer(), tile->getFill().rgba(), tile->getTilesRedraw() != nullptr, tile->getLastDrawDest().x,
            tile->getLastDrawDest().y, tile->canDrawTopAndCreatures(), tile->getFieldsTableRef(), tile->getAttachedWidgets().size(),
            tile->getMinimapColorByte());
    }

    // Drops the script's hold on the global.
    void forget(const std::string& global)
    {
        // Setting the global to nil only makes the script's handle collectable. The handle keeps
        // its share of the object until the collector runs, so the collection is forced here.
        run(global + " = nil");
        g_lua.collectGarbage();
    }
};

TEST_F(PooledObjectTest, AReusedItemIsIndistinguishableFromANewOne)
{
    // Built directly and not through Item::create, so that the reference object does not depend on
    // the reuse under test.
    const auto fresh = std::make_shared<Item>();
    fresh->setId(Box);

    ItemPtr used = Item::create(Pool);
    used->setCount(3);
    used->setDuration(40);
    used->setDurationRunning(true);
    used->setCharges(9);
    used->setTier(2);
    used->setTooltip("worn");
    used->setColor(Color(255, 0, 0, 255));
    used->setMarkedColor(Color(0, 255, 0, 255));
    used->setScaleFactor(2.0f, 100);
    used->setDrawable(false);
    used->setAnimate(false);
    used->setPosition(Position(33, 45, 6));
    used->setStackPos(3);
    expose("probe", used);
    run("probe.note = 5");
    // Without a fields table the later check for a missing note would pass without proving
    // anything.
    ASSERT_NE(used->getFieldsTableRef(), -1);
    forget("probe");

    // The raw address and the weak pointer are taken before the reset; neither of them keeps the
    // item alive.
    const Item* address = used.get();
    const std::weak_ptr<Item> earlier = used;
    used.reset();
    // If something still held the item, create could not hand it out again, and the comparison
    // would look at an unrelated object.
    ASSERT_TRUE(earlier.expired());

    const ItemPtr again = Item::create(Box);
#if STDEXT_BLOCK_CACHE
    ASSERT_EQ(again.get(), address) << "the dropped item is the one handed out";
#else
    (void)address;
#endif
    EXPECT_TRUE(earlier.expired()) << "a weak pointer to the earlier life stays expired";
    EXPECT_EQ(itemState(again), itemState(fresh));
    // The link an object keeps to its own owner has to follow the new shared pointer; one left
    // over from the earlier life would be expired.
    EXPECT_EQ(again->shared_from_this(), again);
    expose("probe2", again);
    EXPECT_EQ(eval("probe2.note == nil"), "true") << "no field of the earlier life";
    forget("probe2");
}

TEST_F(PooledObjectTest, AReusedTileIsIndistinguishableFromANewOne)
{
    const Position where(40, 40, 7), later(41, 40, 7);
    // The reference tile has the position the reused tile will get, which differs from the one the
    // used tile starts with. A position that was not renewed would therefore show.
    const auto fresh = std::make_shared<Tile>(later);

    TilePtr used = g_map.getOrCreateTile(where);
    used->addThing(item(Grass));
    used->addThing(item(Table));
    used->addThing(item(Wall));
    used->addThing(creature(0x10000001, 100));
    used->select();
    used->setText("here", Color(255, 255, 0, 255));
    used->setTimer(5000, Color(255, 255, 255, 255));
    used->setFill(Color(1, 2, 3, 255));
    used->setLastDrawDest(Point(7, 8));
    // The results of the two cover queries below are dropped; the calls are made for the state
    // that such work leaves in the tile.
    used->analyzeThings();
    (void)used->isCovered(3);
    (void)used->isCompletelyCovered(3, false);
    expose("square", used);
    run("square.note = 5");
    ASSERT_NE(used->getFieldsTableRef(), -1);
    forget("square");

    const Tile* address = used.get();
    const std::weak_ptr<Tile> earlier = used;
    g_map.cleanTile(where);
    // The marks' foreground step holds the tile for a server beat.
    at(g_clock.millis() + g_game.getServerBeat() + 1);
    poll(2);
    // The test's own pointer goes last, after the map and the queued step have let go, and the two
    // checks below confirm that no owner remains.
    used.reset();
    ASSERT_EQ(g_map.getTile(where), nullptr);
    ASSERT_TRUE(earlier.expired());

    const TilePtr again = g_map.createTile(later);
#if STDEXT_BLOCK_CACHE
    ASSERT_EQ(again.get(), address) << "the dropped tile is the one handed out";
#else
    (void)address;
#endif
    EXPECT_TRUE(earlier.expired());
    EXPECT_EQ(tileState(again), tileState(fresh));
    EXPECT_EQ(again->shared_from_this(), again);
    expose("square2", again);
    EXPECT_EQ(eval("square2.note == nil"), "true") << "no field of the earlier life";
    forget("square2");

    // Both fill up the same way.
    for (const TilePtr& t : {again, TilePtr(fresh)}) {
        t->addThing(item(Grass));
        t->addThing(item(Lamp));
    }
    EXPECT_EQ(tileState(again), tileState(fresh));
}

} // namespace
