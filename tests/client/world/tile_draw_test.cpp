// What a tile records when the map view draws it: the order of its things,
// their draw orders and elevation, the squares a lying corpse takes over,
// the edge test and the light pass.
#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/things/light_view.h"
#include "client/world/effect.h"
#include "draw_test_helpers.h"
#include "framework/core/graphical_application.h"

using namespace drawthings;

namespace {

using Lines = std::vector<std::string>;

// The drawing tests compare the commands in DrawTest's log, so a thing drawn twice, out of order
// or at another point shows up as a difference.
class TileDrawTest : public DrawTest
{
protected:
    static EffectPtr effect(uint16_t id)
    {
        auto e = std::make_shared<Effect>();
        e->setId(id);
        return e;
    }
};

TEST_F(TileDrawTest, FilledTileDrawsOnlyItsFill)
{
    const TilePtr t = tile(Position(10, 10, 7));
    t->addThing(item(Grass));
    t->addThing(creature(1, Plain));
    t->setFill(Color(255, 0, 0, 128));
    // Things and names are both asked for, yet the fill stands in for them all. The square's last
    // pixel is 95,63, as 64 + 32 - 1 and 32 + 32 - 1, and the colour prints with its alpha 128 as
    // 80 in front and its red as ff at the end.
    t->draw(view(), Point(64, 32), Tile::DRAW_THINGS | Tile::DRAW_NAMES);
    EXPECT_EQ(log.lines, (Lines{"fill 64,32 95,63 #800000ff"}));
    EXPECT_EQ(t->getLastDrawDest(), Point(64, 32));
}

// Grounds, a diagonal walker, bottom, common items oldest first, standing
// creatures, a straight walker, effects and top items.
TEST_F(TileDrawTest, FloorPassOrder)
{
    const TilePtr t = tile(Position(10, 10, 7));
    for (const uint16_t id : {Grass, Border, Wall, Arch})
        t->addThing(item(id));
    t->addThing(item(Box));
    t->addThing(item(Crate));
    t->addThing(creature(1, Plain));
    t->addThing(effect(Spark));

    // The walkers stand on neighbouring squares but are drawn by this tile, at their own points:
    // north-east of 160,160 is 192,128 and north is 160,128. The three creatures share one type
    // and print alike, so the points tell them apart.
    const auto northEast = creature(2, Plain, Position(11, 9, 7));
    northEast->setDirection(Ksc::NorthEast);
    const auto north = creature(3, Plain, Position(10, 9, 7));
    north->setDirection(Ksc::North);
    t->addWalkingCreature(northEast);
    t->addWalkingCreature(north);

    t->analyzeThings();
    t->draw(view(), Point(160, 160), Tile::DRAW_THINGS);
    // The ground is drawn without a switch; every later thing sets its draw order first and goes
    // back to 0 after it, order 1 for the border and 2 for the rest. Only the standing creature is
    // lifted, by the crate's 8 pixels, from 160 to 152.
    const Lines expected{
        "item100 160,160 l0 p0,0,0 f0",
        "order 1",
        "item101 160,160 l0 p0,0,0 f0",
        "order 0",
        "order 2",
        "creature3 192,128 l0 p1,0,0 f0",
        "order 0",
        "order 2",
        "item102 160,160 l0 p0,0,0 f0",
        "order 0",
        "order 2",
        "item104 160,160 l0 p0,0,0 f0",
        "order 0",
        "order 2",
        "item105 160,160 l0 p0,0,0 f0",
        "order 0",
        "order 2",
        "creature3 152,152 l0 p0,0,0 f0",
        "order 0",
        "order 2",
        "creature3 160,128 l0 p0,0,0 f0",
        "order 0",
        "order 2",
        "effect1 160,160 l0 p0,0,0 f0",
        "order 0",
        "order 2",
        "item103 160,160 l0 p0,0,0 f0",
        "order 0",
    };
    EXPECT_EQ(log.lines, expected);
}

TEST_F(TileDrawTest, ElevationLiftsLaterThingsUpToTheMaximum)
{
    struct Case
    {
        uint8_t maxElevation;
        float scale;
        Lines things;
    };
    // A crate lifts what follows by 8 pixels times the scale, and the maximum scales too. Three
    // crates make 24, so a maximum of 20 puts the creature at 80 rather than 76; at 1.5 the steps
    // are 12 and the lift is 36, which gives 64.
    const Case cases[] = {
        {24, 1.0f, {"item105 100,100", "item105 92,92", "item105 84,84", "creature3 76,76"}},
        {20, 1.0f, {"item105 100,100", "item105 92,92", "item105 84,84", "creature3 80,80"}},
        {24, 1.5f, {"item105 100,100", "item105 88,88", "item105 76,76", "creature3 64,64"}},
    };
    for (const Case& c : cases) {
        // All cases use one position, so the map is cleaned for each to start with an empty tile.
        g_map.cleanAll();
        g_gameConfig.setTileMaxElevation(c.maxElevation);
        log.scaleFactor = c.scale;
        const TilePtr t = tile(Position(10, 10, 7));
        for (int i = 0; i < 3; ++i)
            t->addThing(item(Crate));
        t->addThing(creature(1, Plain));
        log.clear();
        t->draw(view(), Point(100, 100), Tile::DRAW_THINGS);
        Lines drawn;
        // The text is cut before the layer, which leaves type and point; draw order commands are
        // passed over.
        for (const auto& cmd : log.commands)
            if (cmd.kind == drawsupport::Command::Kind::Thing)
                drawn.push_back(describe(cmd).substr(0, describe(cmd).find(" l")));
        // The creature's point is the elevated one less its own offset at
        // the scale: 1.5 x (8, 8) displacement is 0 here.
        EXPECT_EQ(drawn, c.things) << "max " << int(c.maxElevation) << " scale " << c.scale;
    }
}

TEST_F(TileDrawTest, LyingCorpseRedrawsTheSquaresItCovers)
{
    // The default has to run first: the loop turns the feature on for the second pass and nowhere
    // turns it off.
    for (const bool dontCorrect : {false, true}) {
        g_map.cleanAll();
        if (dontCorrect)
            g_game.enableFeature(Ksc::GameMapDontCorrectCorpse);
        const TilePtr nw = tile(Position(9, 9, 7));
        const TilePtr n = tile(Position(10, 9, 7));
        const TilePtr w = tile(Position(9, 10, 7));
        const TilePtr corpse = tile(Position(10, 10, 7));
        nw->addThing(creature(1, Plain, Position(9, 9, 7)));
        n->addThing(item(Arch));
        w->addThing(item(Box));
        corpse->addThing(item(Corpse));
        const struct
        {
            TilePtr tile;
            Point dest;
        } order[] = {{nw, Point(0, 0)}, {n, Point(32, 0)}, {w, Point(0, 32)}, {corpse, Point(32, 32)}};
        // All four squares are analyzed before the first is drawn. The corpse's square comes last,
        // but the three before it must already know that their creatures and top things wait for
        // it.
        for (const auto& o : order)
            o.tile->analyzeThings();
        log.clear();
        for (const auto& o : order)
            o.tile->draw(view(), o.dest, Tile::DRAW_THINGS);

        Lines drawn;
        for (const auto& cmd : log.commands)
            if (cmd.kind == drawsupport::Command::Kind::Thing)
                drawn.push_back(describe(cmd).substr(0, describe(cmd).find(" l")));
        if (dontCorrect) {
            // With the feature on, each square draws its own things in turn and the corpse comes
            // last.
            EXPECT_EQ(drawn, (Lines{"creature3 0,0", "item103 32,0", "item104 0,32", "item106 32,32"}));
            EXPECT_TRUE(corpse->getTilesRedraw() == nullptr || corpse->getTilesRedraw()->empty());
        } else {
            // The covered squares keep their items; their creatures and
            // top things come after the corpse, at their own points.
            EXPECT_EQ(drawn, (Lines{"item104 0,32", "item106 32,32", "creature3 0,0", "item103 32,0"}));
            ASSERT_NE(corpse->getTilesRedraw(), nullptr);
            // The three are the squares north-west, north and west of the corpse.
            EXPECT_EQ(corpse->getTilesRedraw()->size(), 3u);
            EXPECT_FALSE(nw->canDrawTopAndCreatures());
        }
    }
}

TEST_F(TileDrawTest, EffectsGoOnTopWhenAsked)
{
    const TilePtr t = tile(Position(10, 10, 7));
    t->addThing(effect(Spark));
    t->draw(view(), Point(0, 0), Tile::DRAW_THINGS);
    EXPECT_EQ(log.only("order"), (Lines{"order 2", "order 0"}));
    log.clear();
    // The effect moves from order 2 to 3; the reset to 0 stays the same.
    g_app.setDrawEffectOnTop(true);
    t->draw(view(), Point(0, 0), Tile::DRAW_THINGS);
    EXPECT_EQ(log.only("order"), (Lines{"order 3", "order 0"}));
}

// Range (8, 6, 9, 7) around the camera at (10, 10, 7): the last column is
// x = 19, the last row y = 17.
TEST_F(TileDrawTest, EdgeTestTrimsFlags)
{
    struct Case
    {
        const char* what;
        Position position;
        std::vector<uint16_t> items;
        bool creature;
        uint32_t flags;
        bool drawn;
        // What the call must leave of the flags, which it trims in place.
        uint32_t left;
    };
    constexpr uint32_t All = Tile::DRAW_THINGS | Tile::DRAW_NAMES | Tile::DRAW_BARS;
    // The range reaches 8 left and 6 up, so x = 2 and y = 4 lie on its first column and row, and
    // the plain items there are refused. In the last column an item two squares wide is still
    // drawn, while a creature keeps names and bars but loses the things flag. One floor up the
    // range shifts by a square: there x = 20 is the last column and x = 19 is inside.
    const Case cases[] = {
        {"inside", Position(12, 12, 7), {Box}, false, All, true, All},
        {"inside, no flags", Position(12, 12, 7), {Box}, false, 0, false, 0},
        {"left of the range", Position(2, 12, 7), {Box}, false, All, false, 0},
        {"last column, plain item", Position(19, 12, 7), {Box}, false, All, false, 0},
        {"last column, 2 x 1 item", Position(19, 12, 7), {Bench}, false, All, true, All},
        {"last column, creature", Position(19, 12, 7), {Box}, true, All, true, Tile::DRAW_NAMES | Tile::DRAW_BARS},
        {"above the range", Position(12, 4, 7), {Box}, false, All, false, 0},
        {"last row, 2 x 1 item", Position(12, 17, 7), {Bench}, false, All, false, 0},
        {"past the last row", Position(12, 18, 7), {Box}, true, All, true, Tile::DRAW_NAMES | Tile::DRAW_BARS},
        {"lit square outside keeps its light", Position(2, 12, 7), {Lamp}, false, Tile::DRAW_LIGHT, true, Tile::DRAW_LIGHT},
        {"floor above, last column", Position(20, 11, 6), {Box}, false, All, false, 0},
        {"floor above, inside", Position(19, 11, 6), {Box}, false, All, true, All},
    };
    for (const Case& c : cases) {
        g_map.cleanAll();
        const TilePtr t = tile(c.position);
        for (const uint16_t id : c.items)
            t->addThing(item(id));
        if (c.creature)
            t->addThing(creature(1, Plain, c.position));
        uint32_t flags = c.flags;
        EXPECT_EQ(t->canRenderAtFloor(flags, Position(10, 10, 7), AwareRange{8, 6, 9, 7}), c.drawn) << c.what;
        EXPECT_EQ(flags, c.left) << c.what;
    }
}

TEST_F(TileDrawTest, LightPassMovesLightsByElevationAndDrawsNoInformation)
{
    const TilePtr t = tile(Position(10, 10, 7));
    t->addThing(item(Grass));
    // Newest common item first: the lamp stands on the crate.
    t->addThing(item(Lamp));
    t->addThing(item(Crate));
    const auto c = creature(1, Plain);
    // The light and the name are there to be looked for: the light has to turn up among the
    // sources, and the name must leave no text.
    c->setLight(Light{5, 100});
    c->setName("Ann");
    t->addThing(c);
    t->addThing(effect(Spark));
    LightView lights;
    // Lights are kept only in the dark.
    lights.setGlobalLight(Light{0, 215});
    t->drawLight(view(), Point(64, 64), &lights);

    // Things are asked for their light only; the lamp sits on the crate.
    EXPECT_EQ(log.only("item"), (Lines{"item100 64,64 l0 p0,0,0 f0 nodraw light", "item105 64,64 l0 p0,0,0 f0 nodraw light",
                                       "item108 56,56 l0 p0,0,0 f0 nodraw light"}));
    EXPECT_EQ(log.only("effect"), (Lines{"effect1 56,56 l0 p0,0,0 f0 nodraw light"}));
    EXPECT_TRUE(log.only("text").empty());
    EXPECT_TRUE(log.only("fill").empty());
    ASSERT_EQ(lights.getSources().size(), 1u);
    // The crate lifts the creature from 64 to 56, and half a 32 pixel square more is its centre,
    // 72 on both axes.
    EXPECT_EQ(lights.getSources()[0].pos, Point(56 + 16, 56 + 16)) << "the creature's light, lifted with it, at its centre";
    EXPECT_EQ(lights.getSources()[0].light.intensity, 5);
}

TEST_F(TileDrawTest, LocalPlayerWalkedAheadIsDrawnOnItsNewSquare)
{
    const auto player = creature<LocalPlayer>(1, Plain, Position(10, 10, 7));
    g_game.setLocalPlayer(player);
    const TilePtr from = tile(Position(10, 10, 7));
    const TilePtr to = tile(Position(11, 10, 7));
    from->addThing(player);
    player->addPreWalkPosition(Position(11, 10, 7));
    // Only the old square has the player in its stack, so the new one has to find it by its
    // walked-ahead position.
    from->draw(view(), Point(0, 0), Tile::DRAW_THINGS);
    to->draw(view(), Point(32, 0), Tile::DRAW_THINGS);
    // Its position is the square it walked to ahead: only that square
    // draws it, without information; the server square it left does not.
    EXPECT_EQ(log.only("creature"), (Lines{"creature3 32,0 l0 p0,0,0 f0"}));
}

} // namespace
