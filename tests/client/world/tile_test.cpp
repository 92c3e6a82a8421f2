// A tile's stack keeps the order the server addresses things by, sums its
// things up in flags, and answers every query from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/things/thing_type_manager.h"
#include "client/world/effect.h"
#include "client/world/monster.h"
#include "framework/core/graphical_application.h"
#include "map_object_test_helpers.h"

using namespace mapthings;

namespace {

// The tests build a stack through the tile or the map and then compare order, flags and counts
// with written-out answers, or with what a second, more general path leaves.
class TileTest : public MapObjectTest
{
protected:
    static std::vector<ThingPtr> stackOf(const TilePtr& t) { return t->getThings(); }
    // The number a thing reports must be its index again after every insertion or removal, since
    // the things behind the change all move.
    static void expectNumbered(const TilePtr& t)
    {
        for (int i = 0; i < t->getThingCount(); ++i)
            EXPECT_EQ(t->getThing(i)->getStackPos(), i);
    }
    static EffectPtr effect(uint16_t id)
    {
        auto e = std::make_shared<Effect>();
        e->setId(id);
        return e;
    }
};

TEST_F(TileTest, StackOrderByPriority)
{
    const TilePtr t = tile(Position(100, 100, 7));
    const ItemPtr ground = item(Grass), border = item(Border), a = item(Box), b = item(Box);
    const auto c = creature(7);
    for (const ThingPtr& thing : std::vector<ThingPtr>{ground, border, a, c, b})
        t->addThing(thing);
    // Ground and border come first, then the creature, then the common items with the newest in
    // front. So the top thing is b at index 3, the first common item, and not a at the end.
    EXPECT_EQ(stackOf(t), (std::vector<ThingPtr>{ground, border, c, b, a}));
    EXPECT_EQ(t->getTopThing(), b);
    EXPECT_EQ(t->getTopLookThing(), c);
    expectNumbered(t);
    EXPECT_EQ(c->getPosition(), Position(100, 100, 7)) << "adding places the thing";

    const ItemPtr wall = item(Wall), arch = item(Arch);
    // The arch goes in before the wall but still ends up behind it: the kind of a thing decides
    // its group, arrival only its place within one.
    t->addThing(arch);
    t->addThing(wall);
    EXPECT_EQ(t->getThingStackPos(wall), 2) << "on-bottom after the border";
    EXPECT_EQ(t->getThingStackPos(arch), 3) << "on-top after the bottom things";

    const ItemPtr explicitOne = item(Box);
    const TilePtr small = tile(Position(1, 1, 7));
    small->addThing(item(Grass));
    small->addThing(item(Box));
    small->addThing(item(Box));
    // The stack holds three things, at 0 to 2, so 7 comes down to 3, the end.
    small->addThing(explicitOne, 7);
    EXPECT_EQ(small->getThingStackPos(explicitOne), 3) << "an explicit position past the end is clamped";

    const TilePtr kept = tile(Position(2, 2, 7));
    const ItemPtr first = item(Box), second = item(Box);
    // -2 overrides the newest-first rule that two boxes would otherwise follow. The third box goes
    // to 0 by that rule, which moves the first to 1.
    kept->addThing(first, -2);
    kept->addThing(second, -2);
    EXPECT_EQ(stackOf(kept), (std::vector<ThingPtr>{first, second})) << "-2 keeps arrival order";
    kept->addThing(item(Box), 255);
    EXPECT_EQ(kept->getThingStackPos(first), 1) << "255 is the automatic place: newest common item first";
}

TEST_F(TileTest, CreatureOrderFollowsTheVersion)
{
    const struct
    {
        uint16_t version;
        // Whether a creature arriving later goes in front of the one already there.
        bool newestFirst;
    } rows[] = {{853, true}, {854, false}};
    // 853 and 854 sit on either side of the change. The version also serves as the y, which gives
    // each row a tile of its own.
    for (const auto& row : rows) {
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(row.version);
        const TilePtr t = tile(Position(10, row.version, 7));
        t->addThing(item(Grass));
        const auto older = creature(1), newer = creature(2);
        t->addThing(older);
        t->addThing(newer);
        EXPECT_EQ(t->getThing(1), row.newestFirst ? newer : older) << row.version;
        EXPECT_EQ(t->getCreatures().size(), 2u);
    }
}

TEST_F(TileTest, MaxThingsKeepsOneMoreAndFiresTheRemoval)
{
    g_game.enableTileThingLuaCallback(true);
    const TilePtr t = tile(Position(5, 5, 7));
    record("tile", t, "onAddThing onRemoveThing");
    std::vector<ItemPtr> added;
    // Eleven boxes fill the stack to the limit plus one, the newest at 0 and added[0] at 10.
    for (int i = 0; i < 11; ++i) {
        added.push_back(item(Box));
        t->addThing(added.back());
    }
    EXPECT_EQ(t->getThingCount(), 11);
    // Takes the events of the eleven boxes out of the record, so the next read shows only what the
    // twelfth item causes.
    recorded();
    const ItemPtr twelfth = item(Stone);
    // The stone goes in at 0 and shifts the rest by one, so added[1] moves from 9 to 10 and
    // added[0] from 10 to 11. Index 10 is taken out, and added[0] drops back there. Scripts hear
    // of the removal before the addition.
    t->addThing(twelfth);
    EXPECT_EQ(t->getThingCount(), 11);
    EXPECT_EQ(t->getThingStackPos(added[1]), -1) << "index 10 was the second one added";
    EXPECT_EQ(t->getThing(10), added[0]);
    EXPECT_EQ(recorded(), "onRemoveThing item104; onAddThing item105");
    expectNumbered(t);

    g_game.enableTileThingLuaCallback(false);
    t->removeThing(twelfth);
    EXPECT_EQ(recorded(), "") << "the switch silences the events";
}

// The tally of creatures standing in stacks, which spectator queries size
// their lists by, over every way a creature enters or leaves a stack: each
// case builds its stacks, the tally must have moved by what they hold, and
// once the tiles are let go (or cleaned off the map) it must be back where
// it started.
TEST_F(TileTest, StandingCreaturesFollowEveryStackChange)
{
    const Position p(30, 30, 7), q(31, 30, 7);
    const struct
    {
        const char* name;
        // Puts the tiles it makes into the list to keep them alive while the tally is read; a case
        // that leaves the list empty uses the map or lets its tile go before it returns.
        std::function<void(std::vector<TilePtr>&)> build;
        int64_t standing;
    } cases[] = {
        {"a creature placed", [&](auto& held) { held.push_back(Tile::create(p)); held[0]->addThing(creature(1)); }, 1},
        {"items placed", [&](auto& held) {
             held.push_back(Tile::create(p));
             held[0]->addThing(item(Grass));
             held[0]->addThing(item(Box));
         }, 0},
        {"an item placed between two creatures", [&](auto& held) {
             held.push_back(Tile::create(p));
             held[0]->addThing(item(Grass));
             held[0]->addThing(creature(1));
             held[0]->addThing(creature(2));
             // Ground and two creatures stand at 0 to 2, so the item lands between the creatures
             // and splits them; both still count.
             held[0]->addThing(item(Box), 2);
         }, 2},
        {"a creature removed", [&](auto& held) {
             held.push_back(Tile::create(p));
             const auto c = creature(1);
             held[0]->addThing(c);
             held[0]->removeThing(c);
         }, 0},
        {"an item below creatures removed", [&](auto& held) {
             held.push_back(Tile::create(p));
             const ItemPtr ground = item(Grass);
             held[0]->addThing(ground);
             held[0]->addThing(creature(1));
             held[0]->addThing(creature(2));
             held[0]->removeThing(ground);
         }, 2},
        {"a creature not in the stack removed", [&](auto& held) {
             held.push_back(Tile::create(p));
             held[0]->addThing(creature(1));
             held[0]->removeThing(creature(2));
         }, 1},
        {"a creature pushed past the stack limit", [&](auto& held) {
             // A limit of 2 keeps three things: the ground and two of the three creatures. The one
             // pushed out must leave the tally too.
             g_gameConfig.setTileMaxThings(2);
             held.push_back(Tile::create(p));
             held[0]->addThing(item(Grass));
             for (uint32_t id = 1; id <= 3; ++id)
                 held[0]->addThing(creature(id));
         }, 2},
        {"one creature in two stacks", [&](auto& held) {
             // The tally counts places in stacks, not different creatures, so one creature on two
             // tiles counts twice.
             const auto c = creature(1);
             for (const Position& at : {p, q}) {
                 held.push_back(Tile::create(at));
                 held.back()->addThing(c);
             }
         }, 2},
        {"a creature only walking across", [&](auto& held) { held.push_back(Tile::create(p)); held[0]->addWalkingCreature(creature(1)); }, 0},
        {"a stack with creatures cleaned", [&](auto& held) {
             held.push_back(Tile::create(p));
             held[0]->addThing(item(Grass));
             held[0]->addThing(creature(1));
             held[0]->addThing(item(Box));
             held[0]->clean();
         }, 0},
        {"a pooled tile let go with creatures on it", [&](auto&) {
             // The tile goes away as build returns, with its creatures still in the stack, so
             // letting it go has to lower the tally. The next case asks the same of a tile made
             // outside Tile::create.
             const TilePtr t = Tile::create(p);
             t->addThing(creature(1));
             t->addThing(creature(2));
         }, 0},
        {"a tile made on its own let go with creatures on it", [&](auto&) {
             const auto t = std::make_shared<Tile>(p);
             t->addThing(item(Grass));
             t->addThing(creature(1));
         }, 0},
        {"a creature moved by the map", [&](auto&) {
             const auto c = creature(1);
             g_map.addThing(c, p);
             g_map.removeThing(c);
             g_map.addThing(c, q);
         }, 1},
        {"a square of the map cleaned", [&](auto&) {
             g_map.addThing(item(Grass), p);
             g_map.addThing(creature(1), p);
             g_map.cleanTile(p);
         }, 0},
    };
    for (const auto& c : cases) {
        // The tally is shared by all tiles, so the case is judged by the difference from this
        // value.
        const int64_t before = static_cast<int64_t>(Tile::getStandingCreatureCount());
        {
            std::vector<TilePtr> held;
            c.build(held);
            EXPECT_EQ(static_cast<int64_t>(Tile::getStandingCreatureCount()) - before, c.standing) << c.name;
        }
        // Tiles in the list went with the block above; those the map holds go here. Both have to
        // be gone before the tally can be back at its start.
        g_map.cleanAll();
        // One case lowers the limit, so the default is read from a fresh GameConfig and put back
        // for the next.
        g_gameConfig.setTileMaxThings(GameConfig().getTileMaxThings());
        EXPECT_EQ(static_cast<int64_t>(Tile::getStandingCreatureCount()), before) << c.name << ", let go";
    }
}

TEST_F(TileTest, AFullWidthStackKeepsItsOrder)
{
    // A limit of 255 keeps 256 things, so the indexes run from 0 to 255, the whole range of a
    // byte.
    g_gameConfig.setTileMaxThings(255);
    const TilePtr t = tile(Position(6, 6, 7));
    std::vector<ItemPtr> added;
    for (int i = 0; i < 256; ++i) {
        added.push_back(item(Box));
        t->addThing(added.back());
    }
    ASSERT_EQ(t->getThingCount(), 256);
    EXPECT_EQ(t->getThing(255), added.front());
    EXPECT_EQ(t->getThing(0), added.back());
    expectNumbered(t);
    const auto c1 = creature(9), c2 = creature(10);
    t->addThing(c1, 200);
    t->addThing(c2, 201);
    // The box goes in at 201, between the creatures, and moves c2 to 202. The list of creatures
    // has to skip it, though it lies within their span.
    t->addThing(item(Box), 201);
    EXPECT_EQ(t->getThingCount(), 256);
    EXPECT_EQ(t->getCreatures(), (std::vector<CreaturePtr>{c1, c2})) << "the item between them is no creature";
}

TEST_F(TileTest, EffectsStandApart)
{
    g_app.forceEffectOptimization(false);
    g_app.optimize(false);
    g_game.enableTileThingLuaCallback(true);
    const TilePtr t = tile(Position(7, 7, 7));
    record("tile", t, "onAddThing onRemoveThing");
    t->addThing(item(Grass));
    recorded();
    const EffectPtr spark = effect(Spark), flash = effect(Flash), again = effect(Spark);
    t->addThing(spark);
    t->addThing(flash);
    EXPECT_EQ(t->getEffects(), (std::vector<EffectPtr>{flash, spark})) << "a plain effect goes in front";
    // The clock has not moved since the first spark, so an effect with the same id is dropped; the
    // flash, with another id, was let in.
    t->addThing(again);
    EXPECT_EQ(t->getEffects().size(), 2u) << "the same effect at once is dropped";
    // Effects have their own list: the stack still holds only the ground, and scripts heard
    // nothing of them.
    EXPECT_EQ(t->getThingCount(), 1);
    EXPECT_EQ(t->getEffect(Spark), spark);
    EXPECT_EQ(recorded(), "");
    EXPECT_TRUE(t->removeThing(spark));
    EXPECT_FALSE(t->removeThing(spark));
}

TEST_F(TileTest, EffectsPastTheBoundAreRefusedWithOneLine)
{
    g_app.forceEffectOptimization(false);
    g_app.optimize(false);
    const TilePtr t = tile(Position(8, 8, 7));
    // Each 76 ms after the one before, so that no earlier effect keeps it
    // out (2 phases: one step of 75 ms); nothing is polled, so all stay.
    int64_t now = 50'000;
    const auto addLater = [&] {
        at(now += 76);
        const EffectPtr e = effect(Spark);
        t->addThing(e);
        return e;
    };
    std::vector<EffectPtr> shown;
    for (size_t i = 0; i < Tile::MaxEffects; ++i)
        shown.push_back(addLater());
    EXPECT_EQ(t->getEffects().size(), Tile::MaxEffects);
    EXPECT_EQ(countLogged("effects; effect"), 0);

    addLater();
    addLater();
    EXPECT_EQ(t->getEffects().size(), Tile::MaxEffects) << "what the square shows stays; the new ones go";
    EXPECT_EQ(countLogged("Tile::addThing: square 8,8,7 already shows 64 effects; effect 1 and further ones are dropped"), 1);

    // Room again: the next one is shown, and a later burst is told of anew.
    ASSERT_TRUE(t->removeThing(shown.front()));
    const EffectPtr next = addLater();
    EXPECT_EQ(t->getEffects().size(), Tile::MaxEffects);
    EXPECT_NE(std::find(t->getEffects().begin(), t->getEffects().end(), next), t->getEffects().end());
    // The square is full again after the effect that found room, so this refusal starts a second
    // burst and a second line.
    addLater();
    EXPECT_EQ(countLogged("already shows 64 effects"), 2);
}

TEST_F(TileTest, ElevationCountsAndDrawElevation)
{
    const TilePtr t = tile(Position(8, 8, 7));
    t->addThing(item(Grass));
    const ItemPtr first = item(Table), second = item(Table);
    t->addThing(first);
    t->addThing(second);
    EXPECT_TRUE(t->hasElevation(2));
    // Each table adds 8 pixels, so two make 16 and one alone makes 8.
    EXPECT_EQ(t->getDrawElevation(), 16);
    EXPECT_TRUE(t->hasFlag(Tile::ABOVE_ELEVATION));

    const auto walker = creature(3, 200);
    t->addWalkingCreature(walker);
    t->removeWalkingCreature(walker);
    EXPECT_TRUE(t->hasElevation(2)) << "a walker changes nothing";

    t->removeThing(first);
    EXPECT_FALSE(t->hasElevation(2));
    EXPECT_TRUE(t->hasElevation(1));
    EXPECT_EQ(t->getDrawElevation(), 8);

    // With the table still there, three more make four, or 32 pixels, which the setting of 20
    // cuts.
    g_gameConfig.setTileMaxElevation(20);
    for (int i = 0; i < 3; ++i)
        t->addThing(item(Table));
    EXPECT_EQ(t->getDrawElevation(), 20) << "capped by the setting";
}

TEST_F(TileTest, SummaryFlags)
{
    // Each item lies alone on its own square, with its id as the y. The flags are compared whole,
    // so one flag too many fails as surely as one missing.
    const struct
    {
        uint16_t id;
        uint32_t flags;
    } rows[] = {
        {Grass, 0u},
        {Border, Tile::SMALL_GROUND_BORDER},
        {Wall, Tile::BOTTOM_ITEM | Tile::SOUTH_HOOK | Tile::BLOCKS_WALK | Tile::BLOCKS_SIGHT},
        {Arch, Tile::TOP_ITEM},
        {Box, Tile::COMMON_ITEM},
        {Table, Tile::COMMON_ITEM | Tile::OVERSIZED_THING},
        {Roof, Tile::SOLID_GROUND},
        {Leaf, Tile::COMMON_ITEM | Tile::LOOK_IGNORED},
        {Lamp, Tile::COMMON_ITEM | Tile::LIT_THING},
        {Statue, Tile::COMMON_ITEM | Tile::OVERSIZED_THING | Tile::TALLER_THAN_1 | Tile::WIDER_THAN_1 | Tile::BIG_ITEM},
    };
    for (const auto& row : rows) {
        const TilePtr t = tile(Position(20, row.id, 7));
        t->addThing(item(row.id));
        EXPECT_EQ(t->getFlags(), row.flags) << row.id;
    }
    const TilePtr t = tile(Position(21, 0, 7));
    t->addThing(creature(4));
    EXPECT_EQ(t->getFlags(), Tile::ANY_CREATURE);
    t->addThing(effect(Spark));
    EXPECT_EQ(t->getFlags(), Tile::ANY_CREATURE) << "effects bring only light and displacement";
}

// The flags an item brings are remembered by its type's attributes and
// size: a type whose attributes change, or another type of the same
// attributes and another size, brings its own.
TEST_F(TileTest, ItemFlagsFollowTheTypeAsItIsNow)
{
    const auto flagsOf = [](uint16_t id, int x) {
        const TilePtr t = tile(Position(x, 30, 7));
        t->addThing(item(id));
        return t->getFlags();
    };
    EXPECT_EQ(flagsOf(Box, 30), Tile::COMMON_ITEM);
    // The statue comes between two boxes: flags remembered without regard to size could give the
    // second box those of the statue.
    EXPECT_EQ(flagsOf(Statue, 31), Tile::COMMON_ITEM | Tile::OVERSIZED_THING | Tile::TALLER_THAN_1 | Tile::WIDER_THAN_1 | Tile::BIG_ITEM);
    EXPECT_EQ(flagsOf(Box, 32), Tile::COMMON_ITEM) << "the 2 x 2 type leaves the 1 x 1 one alone";

    const ThingTypePtr& box = g_things.getThingType(Box, ThingCategory::Item);
    // The type is shared by all items of this id, so its change shows on the next box placed, and
    // it is set back before the last check.
    box->setPathable(false);
    EXPECT_EQ(flagsOf(Box, 33), Tile::COMMON_ITEM | Tile::BLOCKS_PATH);
    box->setPathable(true);
    EXPECT_EQ(flagsOf(Box, 34), Tile::COMMON_ITEM);
}

// Without tile scripts the map hands items to the tile by move and places
// them with the type looked up once; with scripts every step is the
// general one. Both leave the same square and things.
TEST_F(TileTest, QuietPlacementMatchesTheScriptedOne)
{
    const struct
    {
        const char* name;
        std::vector<uint16_t> items; // 0: a creature
        int firstStackPos;           // -1: automatic positions
    } cases[] = {
        {"in order", {Grass, Border, Wall, Box, Lamp}, 0},
        {"automatic", {Box, Grass, Arch, Wall, Border}, -1},
        {"creature among items", {Grass, 0, Table, Box}, -1},
        {"elevated", {Grass, Table, Table, Statue}, 0},
        {"over the limit", {Grass, Box, Box, Box, Box, Box, Box, Box, Box, Box, Box, Box, Box}, 0},
        {"ahead of the count", {Grass, Box}, 7},
    };
    // Counted up on each run, so the quiet and the scripted run do not share a square, whichever
    // of them is evaluated first.
    int x = 60;
    for (const auto& c : cases) {
        // Places the items one by one through the map and turns the square and its things into
        // text, so that two runs can be compared even though they made different things.
        const auto placed = [&](bool scripted) {
            g_game.enableTileThingLuaCallback(scripted);
            const Position where(x++, 60, 7);
            std::vector<ThingPtr> things;
            int stackPos = c.firstStackPos;
            for (const uint16_t id : c.items) {
                things.push_back(id == 0 ? ThingPtr(creature(0x10000100)) : ThingPtr(item(id)));
                // The map gets a pointer of its own to move from; the list keeps another, so a
                // thing pushed off the square can still be asked for its state.
                g_map.addThing(ThingPtr(things.back()), where, stackPos);
                if (stackPos >= 0)
                    ++stackPos;
            }
            g_game.enableTileThingLuaCallback(false);
            const TilePtr t = g_map.getTile(where);
            std::vector<std::string> state{fmt::format("flags {} elevation {}/{} count {} creatures {}..{} selected {}", t->getFlags(),
                t->getDrawElevation(), t->getElevationCount(), t->getThingCount(), t->getFirstCreatureIndex(), t->getLastCreatureIndex(),
                t->getSelectedIndex())};
            // The runs use different squares, so a thing with the square's x prints as here, and
            // only another x is written out.
            for (const ThingPtr& thing : things) {
                state.push_back(fmt::format("{} at {} {} patterns {}{}{}", thing->getId(), thing->getStackPos(),
                    thing->getPosition().x == where.x ? "here" : thing->getPosition().toString(), thing->getPatternX(), thing->getPatternY(),
                    thing->getPatternZ()));
            }
            return state;
        };
        EXPECT_EQ(placed(false), placed(true)) << c.name;
    }
}

// A row of items put on a square's end in one go leaves the square, its
// things and the map as adding each of them at its position does, and
// hands what it cannot append so to that path.
TEST_F(TileTest, AppendingARowMatchesAddingEachItem)
{
    // Ground and boxes, one list two short of the eleven things a square keeps, the other one
    // short: with two more items the first just fits and the second goes one over.
    const std::vector<uint16_t> nine{Grass, Box, Box, Box, Box, Box, Box, Box, Box};
    const std::vector<uint16_t> ten{Grass, Box, Box, Box, Box, Box, Box, Box, Box, Box};
    // Besides plain rows the cases hold what may keep a row from being appended in one go: a
    // position inside the stack, one item over the limit, a creature, a selection, marks, or an
    // item without an id. From 254 the second item arrives at 255, the value that asks for the
    // automatic place.
    const struct
    {
        const char* name;
        std::vector<uint16_t> stack; // already there; 0: a creature
        std::vector<uint16_t> row; // 0: an item without an id
        int firstStackPos;
        TileSelectType selection = NO_SELECTION;
        int markedOnStack = -1; // index into stack
        int markedInRow = -1;   // index into row
    } cases[] = {
        {"an empty square", {}, {Grass, Border, Wall, Box}, 0},
        {"onto a stack", {Grass, Box}, {Lamp, Leaf}, 2},
        {"ahead of the count", {Grass}, {Box, Box}, 5},
        {"inside the stack", {Grass, Box, Box}, {Leaf, Lamp}, 1},
        {"elevated", {Grass, Table}, {Table, Table, Statue}, 2},
        {"up to the limit", nine, {Box, Stone}, 9},
        {"past the limit", ten, {Box, Stone}, 10},
        {"up to position 255", {}, {Box, Stone}, 254},
        {"a creature on the stack", {Grass, 0}, {Box, Lamp}, 2},
        {"a selection shows", {Grass, Wall}, {Box}, 2, FILTERED_SELECTION},
        {"a marked thing on the stack", {Grass, Box}, {Box}, 2, NO_SELECTION, 1},
        {"a marked item in the row", {Grass}, {Box, Leaf}, 1, NO_SELECTION, -1, 0},
        {"an item without an id", {Grass}, {Box, 0, Leaf}, 1},
        {"a row that starts without an id", {}, {0, Grass}, 0},
    };
    int x = 70;
    for (const auto& c : cases) {
        const auto placed = [&](bool asRow) {
            const Position where(x++, 70, 7);
            std::vector<ThingPtr> things;
            for (const uint16_t id : c.stack) {
                things.push_back(id == 0 ? ThingPtr(creature(0x10000200)) : ThingPtr(item(id)));
                // The stack is built by automatic placement, so the boxes of the longer cases are
                // newest first, while the row that follows has explicit positions.
                g_map.addThing(ThingPtr(things.back()), where, -1);
            }
            if (c.markedOnStack >= 0)
                things[static_cast<size_t>(c.markedOnStack)]->setMarkedColor(Color(255, 0, 0, 255));
            // A case with an empty stack may have no tile here yet, so the pointer is checked
            // first.
            if (const TilePtr& t = g_map.getTile(where); t && c.selection != NO_SELECTION)
                t->select(c.selection);
            std::vector<ThingPtr> row;
            for (const uint16_t id : c.row)
                row.push_back(item(id));
            if (c.markedInRow >= 0)
                row[static_cast<size_t>(c.markedInRow)]->setMarkedColor(Color(0, 0, 255, 255));
            // Copied before the row is handed over, since adding one by one moves the pointers out
            // of the row.
            things.insert(things.end(), row.begin(), row.end());
            // Both counters run for the whole map, so the state gets only how far this row moved
            // them.
            const uint32_t groundBefore = g_map.getGroundRevision();
            const int noticesBefore = g_map.getTileUpdateNotices();
            if (asRow) {
                g_map.addQuietItems(row.data(), row.size(), where, c.firstStackPos);
            } else {
                for (size_t i = 0; i < row.size(); ++i)
                    g_map.addThing(std::move(row[i]), where, c.firstStackPos + static_cast<int>(i));
            }
            const TilePtr t = g_map.getTile(where);
            std::vector<std::string> state{fmt::format("flags {} elevation {}/{} count {} creatures {}..{} selected {} ground +{} notices +{}",
                t->getFlags(), t->getDrawElevation(), t->getElevationCount(), t->getThingCount(), t->getFirstCreatureIndex(),
                t->getLastCreatureIndex(), t->getSelectedIndex(), g_map.getGroundRevision() - groundBefore,
                g_map.getTileUpdateNotices() - noticesBefore)};
            for (const ThingPtr& thing : t->getThings())
                state.push_back(fmt::format("{}", thing->getId()));
            for (const ThingPtr& thing : things) {
                state.push_back(fmt::format("{} at {} {} marked {} patterns {}{}{}", thing->getId(), thing->getStackPos(),
                    thing->getPosition().x == where.x ? "here" : thing->getPosition().toString(), thing->isMarked(), thing->getPatternX(),
                    thing->getPatternY(), thing->getPatternZ()));
            }
            return state;
        };
        EXPECT_EQ(placed(true), placed(false)) << c.name;
    }
}

TEST_F(TileTest, TopThingQueries)
{
    const auto c = creature(11);
    const TilePtr t = tile(Position(30, 30, 7));
    const ItemPtr ground = item(Grass), pool = item(Pool), stone = item(Stone), box = item(Box);
    t->addThing(ground);
    EXPECT_EQ(t->getTopMoveThing(), ground) << "nothing but ground";
    EXPECT_EQ(t->getTopUseThing(), ground);
    t->addThing(pool, 1);
    EXPECT_EQ(t->getTopUseThing(), ground) << "a splash is used through";
    EXPECT_EQ(t->getTopMultiUseThing(), ground) << "the thing under a splash";
    t->addThing(stone);
    EXPECT_EQ(t->getTopMoveThing(), ground) << "a fixed thing moves the one below";
    t->addThing(box);
    EXPECT_EQ(t->getTopMoveThing(), box);
    EXPECT_EQ(t->getTopUseThing(), box);
    // The creature comes before the common items, at index 1, and multi-use prefers it to the box.
    t->addThing(c);
    EXPECT_EQ(t->getTopMultiUseThing(), c);
    EXPECT_EQ(t->getTopCreature(), c);
    // The rope goes in front of the box, at 2 after ground and creature, so getThing(2) is the
    // rope.
    t->addThing(item(Rope));
    EXPECT_EQ(t->getTopUseThing(), t->getThing(2)) << "the newest common item, force use or not";

    const TilePtr empty = tile(Position(31, 30, 7));
    EXPECT_EQ(empty->getTopThing(), nullptr);
    EXPECT_EQ(empty->getTopMoveThing(), nullptr);
    EXPECT_EQ(empty->getGroundSpeed(), 100);
    EXPECT_FALSE(empty->isWalkable(true)) << "no ground";

    const TilePtr slow = tile(Position(32, 30, 7));
    slow->addThing(item(Mud));
    EXPECT_EQ(slow->getGroundSpeed(), 300);
}

TEST_F(TileTest, WalkabilityClickingAndTheMinimap)
{
    const TilePtr t = tile(Position(40, 40, 7));
    t->addThing(item(Grass));
    const auto monster = creature<Monster>(12);
    t->addThing(monster);
    // The argument says whether creatures are overlooked: the monster blocks the first question,
    // and only the second passes it by.
    EXPECT_FALSE(t->isWalkable(false));
    EXPECT_TRUE(t->isWalkable(true));
    EXPECT_TRUE(t->hasBlockingCreature());
    monster->setPassable(true);
    EXPECT_TRUE(t->isWalkable(false));
    EXPECT_EQ(t->getMinimapColorByte(), 12);
    EXPECT_TRUE(t->isClickable());
    EXPECT_TRUE(t->blocksFloorView());

    const TilePtr walled = tile(Position(41, 40, 7));
    walled->addThing(item(Grass));
    walled->addThing(item(Wall));
    EXPECT_FALSE(walled->isWalkable(true));
    EXPECT_FALSE(walled->isLookPossible());
    EXPECT_EQ(walled->getMinimapColorByte(), 40) << "the topmost coloured thing";

    const TilePtr hidden = tile(Position(42, 40, 7));
    // Explicit positions put the leaf first; by automatic placement the wall, a bottom thing,
    // would come before it.
    hidden->addThing(item(Leaf), 0);
    hidden->addThing(item(Wall), 1);
    EXPECT_FALSE(hidden->isClickable()) << "behind an ignored thing";
    EXPECT_FALSE(hidden->blocksFloorView()) << "a common thing first";
    EXPECT_EQ(tile(Position(43, 40, 7))->getMinimapColorByte(), 255);
}

TEST_F(TileTest, TopCreatureLooksAroundForAStepStartedHere)
{
    g_game.setServerBeat(50);
    const Position here(50, 50, 7), east(51, 50, 7);
    tile(here)->addThing(item(Grass));
    tile(east)->addThing(item(Grass));
    const auto walker = creature(13, 220);
    g_map.addThing(walker, here);
    poll();
    // The creature is allowed to walk on appearing before it is taken off and placed one square
    // east; the assertion after it checks that a step did begin.
    walker->allowAppearWalk();
    g_map.removeThing(walker);
    g_map.addThing(walker, east);
    ASSERT_TRUE(walker->isWalking());
    const uint16_t duration = walker->getStepDuration();
    // The times below rest on this: 210 of 700 ms is 30 % of the step and 560 is 80 %. With
    // another duration they would test other points.
    ASSERT_EQ(duration, 700);
    const int64_t start = walker->getWalkTimer().startTicks();
    at(start + 210);
    poll();
    ASSERT_EQ(walker->getWalkingTile(), tile(east)) << "past the first pixel it is drawn on its own square";
    // Without looking around, the tile goes by its own creatures, and the walker has left them;
    // with it, the start square of its last step leads back to it.
    EXPECT_EQ(tile(here)->getTopCreature(false), nullptr);
    EXPECT_EQ(walker->getLastStepFromPosition(), here);
    EXPECT_EQ(tile(here)->getTopCreature(true), walker) << "30 % into the step";
    at(start + 560);
    EXPECT_EQ(tile(here)->getTopCreature(true), nullptr) << "80 % into the step";
}

TEST_F(TileTest, CoveringIsCachedPerFloor)
{
    const Position below(60, 60, 7);
    const TilePtr t = tile(below);
    t->addThing(item(Grass));
    // This answer goes into the cache, and the roof placed next does not clear it; a call that
    // asks for a reset does, and then later calls see the new answer too.
    EXPECT_FALSE(t->isCovered(6)) << "nothing above";
    // A square one to the right and one down on the floor above covers this one, so 61,61,6 lies
    // over 60,60,7.
    tile(Position(61, 61, 6))->addThing(item(Roof));
    EXPECT_FALSE(t->isCovered(6)) << "the first answer is kept";
    EXPECT_TRUE(t->isCompletelyCovered(6, true)) << "the covering square one floor up is fully opaque";
    EXPECT_TRUE(t->isCovered(6)) << "a reset asks the map again";
    EXPECT_FALSE(t->isCovered(7)) << "the tile's own floor";
    EXPECT_FALSE(tile(Position(1, 1, 0))->isCovered(0));
    EXPECT_FALSE(t->isCovered(-1));
    EXPECT_FALSE(t->isCovered(20)) << "a floor outside the cache word";
    EXPECT_FALSE(t->isCompletelyCovered(200, false));

    for (const auto& [dx, dy] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{0, 0}})
        tile(Position(60 + dx, 60 + dy, 6))->addThing(item(Roof));
    EXPECT_TRUE(t->isCompletelyCovered(6, true));
    t->addThing(item(Lamp));
    // No reset is asked for and the answer before was true, so the light has to be checked apart
    // from the cached covering.
    EXPECT_FALSE(t->isCompletelyCovered(6, false)) << "a lit square is never completely covered";
}

TEST_F(TileTest, CleanRemovesFromTheFirstThing)
{
    g_game.enableTileThingLuaCallback(true);
    const TilePtr t = tile(Position(70, 70, 7));
    record("tile", t, "onRemoveThing");
    // Newest first, the stack is lamp, stone, box, and cleaning from index 0 reports them in that
    // order, the reverse of their arrival.
    t->addThing(item(Box));
    t->addThing(item(Stone));
    t->addThing(item(Lamp));
    t->addThing(effect(Spark));
    t->clean();
    EXPECT_EQ(recorded(), "onRemoveThing item110; onRemoveThing item105; onRemoveThing item104");
    EXPECT_TRUE(t->isEmpty());
    EXPECT_EQ(t->getFlags(), 0u);
    EXPECT_EQ(t->getEffects().size(), 1u) << "effects stay";
}

// Without creatures or scripts listening the stack goes in one sweep; it
// leaves the tile and its things as removing them one by one does.
TEST_F(TileTest, CleanAtOnceMatchesOneByOne)
{
    const struct
    {
        const char* name;
        std::vector<uint16_t> items;
        TileSelectType selection;
    } cases[] = {
        {"elevated", {Grass, Table, Table, Box}, NO_SELECTION},
        {"selected", {Grass, Wall, Lamp, Leaf}, FILTERED_SELECTION},
        {"unfiltered", {Roof, Statue, Rope}, UNFILTERED_SELECTION},
    };
    int x = 90;
    for (const auto& c : cases) {
        // Scripts listening force the one-by-one way, so the same switch that fires the events
        // picks the path under test.
        const auto cleaned = [&](bool oneByOne) {
            g_game.enableTileThingLuaCallback(oneByOne);
            const TilePtr t = tile(Position(x++, 90, 7));
            std::vector<ItemPtr> things;
            for (const uint16_t id : c.items) {
                things.push_back(item(id));
                t->addThing(things.back());
            }
            t->select(c.selection);
            t->clean();
            g_game.enableTileThingLuaCallback(false);
            std::vector<std::string> state{fmt::format("flags {} elevation {} count {}", t->getFlags(), t->getDrawElevation(), t->getThingCount())};
            for (const ItemPtr& thing : things)
                state.push_back(fmt::format("stack {} marked {}", thing->getStackPos(), thing->isMarked()));
            // A box on the cleaned tile shows what cleaning left behind: a selection that lasts
            // would mark it, and leftover flags would show in the new sum.
            t->addThing(item(Box));
            state.push_back(fmt::format("refilled {} marked {}", t->getFlags(), t->getThing(0)->isMarked()));
            return state;
        };
        EXPECT_EQ(cleaned(false), cleaned(true)) << c.name;
    }
}

TEST_F(TileTest, CanShootFromTheLastQueuedStep)
{
    const TilePtr target = tile(Position(85, 80, 7));
    EXPECT_FALSE(target->canShoot(10)) << "no local player";
    const auto player = creature<LocalPlayer>(14);
    g_game.setLocalPlayer(player);
    g_map.addThing(player, Position(80, 80, 7));
    // From 80 to 85 is five squares, so a range of 5 reaches and 4 does not.
    EXPECT_TRUE(target->canShoot(5));
    EXPECT_FALSE(target->canShoot(4));
    EXPECT_TRUE(target->canShoot(0)) << "no range limit";
    // The step ahead puts the player at 81 for this question, though the map still has it at 80:
    // four squares are left.
    player->addPreWalkPosition(Position(81, 80, 7));
    EXPECT_TRUE(target->canShoot(4));
    tile(Position(83, 80, 7))->addThing(item(Wall));
    EXPECT_FALSE(target->canShoot(4)) << "a wall in the line of sight";
    // g_game is global, so the player is taken out of it again before the test ends.
    g_game.setLocalPlayer(nullptr);
}

TEST_F(TileTest, LuaReadsTheStack)
{
    const TilePtr t = tile(Position(90, 90, 7));
    t->addThing(item(Grass));
    t->addThing(item(Box));
    expose("t", t);
    EXPECT_EQ(eval("t:getThingCount() .. ' ' .. t:getGround():getId() .. ' ' .. #t:getItems() .. ' ' .. t:getPosition().x"), "2 100 2 90");
    EXPECT_EQ(eval("tostring(t:isWalkable()) .. ' ' .. tostring(t:hasCreatures()) .. ' ' .. t:getThingStackPos(t:getThing(1))"), "true false 1");
    // Position 0 is explicit, so the box goes in front of the ground, where automatic placement
    // would not put it.
    run("t:addThing(Item.create(104), 0)");
    EXPECT_EQ(t->getThing(0)->getId(), Box);
}

} // namespace
