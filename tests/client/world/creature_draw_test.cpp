// What a creature records when drawn: when it is left out, its squares,
// scale, mount, outfit layers and masks, the tint pass, its frame, the
// outfit in a widget, and its light.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/map/map.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/things/light_view.h"
#include "client/world/attached_effect.h"
#include "client/world/attached_effect_manager.h"
#include "client/world/player.h"
#include "draw_test_helpers.h"

using namespace drawthings;

namespace {

using Lines = std::vector<std::string>;

// Gives a colour as eight lower-case hex digits after "#", the form in which colours end the
// recorded lines.
std::string hex(const Color& color) { return fmt::format("#{:08x}", color.rgba()); }

class CreatureDrawTest : public DrawTest
{
protected:
    // Keeps the drawn things and leaves out scale, blend and shader lines, for tests that care
    // only about which picture was chosen.
    Lines thingLines() const
    {
        Lines out;
        for (const auto& c : log.commands)
            if (c.kind == drawsupport::Command::Kind::Thing)
                out.push_back(describe(c));
        return out;
    }
};

TEST_F(CreatureDrawTest, DeadCreaturesFromVersion1273OnAreLeftOut)
{
    struct Case
    {
        uint16_t version;
        uint8_t health;
        uint8_t type;
        bool drawn;
    };
    // The rows change one value at a time around the rule: a creature is left out only with
    // version 1273 or later, health 0 and type 0 together.
    const Case cases[] = {{1272, 0, 0, true}, {1273, 0, 0, false}, {1273, 0, 5, true}, {1273, 1, 0, true}};
    for (const Case& c : cases) {
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(c.version);
        const auto creature = DrawTest::creature(1, Plain);
        creature->setHealthPercent(c.health);
        creature->setType(c.type);
        log.clear();
        creature->draw(Point(0, 0));
        EXPECT_EQ(!log.lines.empty(), c.drawn) << c.version << " health " << int(c.health) << " type " << int(c.type);
    }
    log.clear();
    creature(2, Plain)->draw(Point(0, 0), false);
    EXPECT_TRUE(log.lines.empty()) << "drawThings off";
}

TEST_F(CreatureDrawTest, TimedSquareColoursPlaceAndExpiry)
{
    const auto c = creature(1, Plain);
    c->addTimedSquare(0);
    EXPECT_EQ(c->getTimedSquareColor(), Color(0, 0, 51));
    c->addTimedSquare(100);
    // Each of the three digits is a step of 51, so 2, 4 and 4 give 102, 204 and 204.
    EXPECT_EQ(c->getTimedSquareColor(), Color(102, 204, 204)) << "100 = 2 x 36 + 4 x 6 + 4";
    c->addTimedSquare(216);
    EXPECT_EQ(c->getTimedSquareColor(), Color::white);
    c->showStaticSquare(Color(0, 255, 0));
    c->draw(Point(32, 32));
    // The timed square lies 2 pixels inside the static one and is drawn first. Its colour is that
    // of the last call, white.
    EXPECT_EQ(log.only("box"), (Lines{"box 34,34 61,61 #ffffffff w2", "box 32,32 63,63 #ff00ff00 w2"}));

    log.clear();
    log.scaleFactor = 0.5f;
    c->draw(Point(32, 32));
    // At half scale the 32-pixel square becomes 16 pixels, 32 to 47, and both the inset and the
    // line width shrink from 2 to 1.
    EXPECT_EQ(log.only("box"), (Lines{"box 33,33 46,46 #ffffffff w1", "box 32,32 47,47 #ff00ff00 w1"})) << "half size, line width at least 1";

    // The first square's expiry hides the later ones too.
    at(1999);
    poll();
    EXPECT_TRUE(c->isTimedSquareVisible());
    at(2000);
    poll();
    EXPECT_FALSE(c->isTimedSquareVisible());
}

TEST_F(CreatureDrawTest, ScaleGrowsOverItsDurationAndKeepsTheCreatureCentred)
{
    const auto c = creature(1, Plain);
    c->setScaleFactor(1.5f, 1000);
    at(1500);
    c->draw(Point(100, 100));
    // Halfway through the duration the scale is 1.5 x 500 / 1000 = 0.75. The square is then 24
    // pixels wide, and half of the missing 8 moves the creature from 100 to 104. The scale goes
    // back to 1 afterwards, so later drawing is not affected.
    EXPECT_EQ(log.lines, (Lines{"scale 0.75", "creature3 104,104 l0 p0,0,0 f0", "scale 1"}));
    log.clear();
    at(5000);
    c->draw(Point(100, 100));
    // Past its duration the scale stays at 1.5: 48 pixels are 16 too many, so the creature starts
    // 8 pixels earlier, at 92.
    EXPECT_EQ(log.lines, (Lines{"scale 1.5", "creature3 92,92 l0 p0,0,0 f0", "scale 1"}));
}

TEST_F(CreatureDrawTest, MountThenOutfitLayersWithMasksAndAddons)
{
    const auto c = creature(1, Human);
    Outfit outfit = c->getOutfit();
    outfit.setMount(Horse);
    outfit.setAddons(2);
    outfit.setHead(1);
    outfit.setBody(2);
    outfit.setLegs(3);
    outfit.setFeet(4);
    c->setOutfit(outfit, false);
    c->setDirection(Ksc::East);
    c->draw(Point(64, 64));
    // The mount comes first, so that the rider covers it, and has no masks. In the patterns, x 1
    // is east and z 1 the mounted form of the outfit.
    Lines expected{"creature2 64,64 l0 p1,0,0 f0"};
    // y 0 is the bare outfit and y 2 the chosen addon. The addon not chosen, y 1, must not appear.
    for (const int y : {0, 2}) {
        expected.push_back(fmt::format("creature1 64,64 l0 p1,{},1 f0", y));
        expected.push_back("multiply");
        // Pairs of mask layer and outfit colour in drawing order. The head, colour 1, is drawn
        // first but comes from layer 4; body, legs and feet follow from layers 1 to 3.
        const std::pair<int, int> masks[] = {{4, 1}, {1, 2}, {2, 3}, {3, 4}};
        for (const auto& [layer, color] : masks)
            expected.push_back(fmt::format("creature1 64,64 l{} p1,{},1 f0 {}", layer, y, hex(Outfit::getColor(color))));
        expected.push_back("normal");
    }
    EXPECT_EQ(log.lines, expected);

    log.clear();
    c->setDrawOutfitColor(false);
    c->draw(Point(64, 64));
    // Without outfit colours the masks and both blend changes vanish, while the mount and the
    // addon are still drawn.
    EXPECT_EQ(log.lines, (Lines{"creature2 64,64 l0 p1,0,0 f0", "creature1 64,64 l0 p1,0,1 f0", "creature1 64,64 l0 p1,2,1 f0"}));
}

TEST_F(CreatureDrawTest, MarkedCreatureGetsASilhouettePassWithoutMasks)
{
    const auto c = creature(1, Human);
    c->setMarkedColor(Color(255, 0, 0));
    c->draw(Point(0, 0));
    // Normal pass: base and four masks; then the silhouette of the base.
    ASSERT_EQ(log.lines.size(), 9u);
    // The first seven lines are the normal pass: base, "multiply", four masks, "normal". The
    // shader line and one tinted base make up the other two.
    EXPECT_EQ(log.lines[0], "creature1 0,0 l0 p0,0,0 f0");
    EXPECT_EQ(log.lines[1], "multiply");
    EXPECT_EQ(log.lines[6], "normal");
    EXPECT_EQ(log.lines[7], "shader silhouette once");
    // Only the start is compared, so the exact tint after "#" is left open.
    EXPECT_EQ(log.lines[8].rfind("creature1 0,0 l0 p0,0,0 f0 #", 0), 0u) << log.lines[8];
}

TEST_F(CreatureDrawTest, ThingsShownAsCreaturesPickTheirFrameFromTheClock)
{
    // Makes a player whose outfit is an item or an effect instead of a creature look.
    const auto shown = [&](ThingCategory category, uint16_t aux) {
        const auto c = std::make_shared<Player>();
        c->setId(1);
        Outfit outfit;
        outfit.setCategory(category);
        outfit.setAuxId(aux);
        c->setOutfit(outfit, false);
        c->setHealthPercent(100);
        return c;
    };
    const auto torch = shown(ThingCategory::Item, Torch);
    const auto glow = shown(ThingCategory::Effect, Glow);
    struct Case
    {
        int64_t ms;
        const char* torch;
        const char* glow;
    };
    // 3 item phases of 500 ms; an effect of 4 phases shows 1 and 2.
    const Case cases[] = {{3000, "item109 0,0 l0 p0,0,0 f0", "effect14 -8,-8 l0 p0,0,0 f1"},
                          {3600, "item109 0,0 l0 p0,0,0 f1", "effect14 -8,-8 l0 p0,0,0 f2"},
                          {4100, "item109 0,0 l0 p0,0,0 f2", "effect14 -8,-8 l0 p0,0,0 f1"}};
    // Neither player is told a phase; moving the clock is enough. For the torch, 3000 / 500 = 6
    // gives phase 0, 3600 gives 7 and phase 1, 4100 gives 8 and phase 2. The effect leaves out its
    // first and last phases.
    for (const Case& c : cases) {
        at(c.ms);
        log.clear();
        torch->draw(Point(0, 0));
        glow->draw(Point(0, 0));
        EXPECT_EQ(thingLines(), (Lines{c.torch, c.glow})) << c.ms;
    }
}

TEST_F(CreatureDrawTest, OutfitInAWidgetGoesThroughAFrameBuffer)
{
    const auto c = creature(1, Plain);
    c->drawOutfit(Rect(10, 20, 64, 64), 0, false);
    // The creature is drawn into a 64 x 64 buffer, which is then placed in the widget's rectangle.
    // Corners are inclusive, so 10 + 64 - 1 = 73.
    EXPECT_EQ(log.lines, (Lines{"bind 64x64 #ffffffff", "creature3 32,32 l0 p0,0,0 f0", "release 10,20 73,83"}));
    log.clear();
    c->drawOutfit(Rect(10, 20, 64, 64), 40, false);
    // A size other than 0 replaces the rectangle's own: 40 pixels from 10 end at 49.
    EXPECT_EQ(log.lines.back(), "release 10,20 49,59");
}

TEST_F(CreatureDrawTest, LightOfCreaturesAndThePlayerInTheDark)
{
    struct Case
    {
        const char* what;
        bool local;
        uint8_t z;
        Light light;
        int sources;
        Light shown;
    };
    // The last three rows show how the player's light is filled in. Intensity 0 is raised to 2 and
    // keeps colour 30; colour 0 discards the whole light for 2 and 215, so its intensity of 3 is
    // lost; colour 230 is held at 215 and keeps intensity 3.
    const Case cases[] = {
        {"a dark creature adds nothing", false, 8, Light{0, 0}, 0, {}},
        {"a lit creature", false, 7, Light{4, 100}, 1, Light{4, 100}},
        {"the player in daylight, unlit", true, 7, Light{0, 0}, 0, {}},
        {"the player underground sees a little", true, 8, Light{0, 30}, 1, Light{2, 30}},
        {"a colourless light gives way to the type's: dark", true, 8, Light{3, 0}, 1, Light{2, 215}},
        {"the player's light past the palette", true, 8, Light{3, 230}, 1, Light{3, 215}},
    };
    // The server's world light: full day (the map starts dark).
    g_map.setLight(Light{255, 215});
    for (const Case& c : cases) {
        // Inside this loop the name hides the fixture's at(), which sets the clock.
        const Position at(10, 10, c.z);
        const CreaturePtr creature = c.local ? std::static_pointer_cast<Creature>(DrawTest::creature<LocalPlayer>(1, Plain, at))
                                             : DrawTest::creature(1, Plain, at);
        creature->setLight(c.light);
        // A new view for each row, so the number of sources is that of one creature.
        LightView lights;
        // Lights are kept only in the dark.
        lights.setGlobalLight(Light{0, 215});
        creature->drawLight(Point(64, 32), &lights);
        ASSERT_EQ(static_cast<int>(lights.getSources().size()), c.sources) << c.what;
        if (c.sources == 0)
            continue;
        // The light sits in the middle of the 32-pixel square: 64 + 16 and 32 + 16.
        EXPECT_EQ(lights.getSources()[0].pos, Point(80, 48)) << c.what;
        EXPECT_EQ(lights.getSources()[0].light.intensity, c.shown.intensity) << c.what;
        EXPECT_EQ(lights.getSources()[0].light.color, c.shown.color) << c.what;
    }
}

} // namespace

namespace {

TEST_F(CreatureDrawTest, AHiddenOwnerDrawsNoPaperdollsMountOrOutfit)
{
    const auto c = creature(1, Human);
    Outfit outfit = c->getOutfit();
    outfit.setMount(Horse);
    c->setOutfit(outfit, false);
    const AttachedEffectPtr hider = g_attachedEffects.registerByThing(1, "hider", Spark, ThingCategory::Effect);
    ASSERT_TRUE(hider);
    // Set on the template before the copy is taken, so the copy from getById carries the flag.
    hider->setHideOwner(true);
    c->attachEffect(g_attachedEffects.getById(1));
    ASSERT_TRUE(c->isOwnerHidden());
    c->draw(Point(0, 0));
    // Mount and outfit lines both begin with "creature", so one filter covers the two.
    EXPECT_TRUE(log.only("creature").empty());
    EXPECT_FALSE(log.only("effect1").empty()) << "its attachments still show";
}

} // namespace
