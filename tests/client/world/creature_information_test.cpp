// Where a creature's name, bars and rows land above it, and when they are
// left out; the shield's blink.
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "../../framework/graphics/text_fixtures.h"
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/world/monster.h"
#include "client/world/player.h"
#include "draw_test_helpers.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/png_codec.h"
#include "client/game/game_config.h"

using namespace drawthings;

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t Bars = Tile::DRAW_BARS;
constexpr uint32_t Names = Tile::DRAW_NAMES;

// Names in the creature-text font of 6 x 12 pixel glyphs: "Ann" is 18 x
// 12; counts in the static-text font of 4 x 8. The widget font, 9 x 20,
// is not theirs.
class CreatureInformationTest : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        g_fonts.setDefaultWidgetFont(unitFont(9, 20));
        g_gameConfig.setCreatureNameFont(unitFont(6, 12));
        g_gameConfig.setStaticTextFont(unitFont(4, 8));
    }
    void TearDown() override
    {
        g_fonts.setDefaultWidgetFont(nullptr);
        g_gameConfig.setCreatureNameFont(nullptr);
        g_gameConfig.setStaticTextFont(nullptr);
        DrawTest::TearDown();
    }
    // The square's point in the view: squares 3 .. 17 across and 5 .. 15
    // down are shown, 32 pixels each.
    static Point squarePoint(const Position& p) { return Point((p.x - 3) * 32, (p.y - 5) * 32); }
    template<class C = Monster>
    std::shared_ptr<C> named(uint8_t health = 50, const Position& at = Position(10, 10, 7))
    {
        auto c = creature<C>(1, Plain, at);
        c->setName("Ann");
        c->setHealthPercent(health);
        return c;
    }
};

// The tile's point (160, 160) puts the anchor at (176, 158).
TEST_F(CreatureInformationTest, NameAboveTheBarAndHealthFill)
{
    named()->drawInformation(view(), Point(160, 160), Tile::DRAW_THINGS | Bars | Names);
    EXPECT_EQ(log.lines, (Lines{"pool 1", "fill 160,159 190,162 #ff000000", "fill 161,160 174,161 #ff00a1a1", "order 1", "text 'Ann' 167,146 184,157",
                                "order 0", "pool 0"}));
}

TEST_F(CreatureInformationTest, FillsStayInsideTheBar)
{
    const struct
    {
        uint8_t health;
        const char* fill;
    } cases[] = {{100, "fill 161,160 189,161"}, {1, "fill 161,160 160,161"}, {200, "fill 161,160 189,161"}};
    for (const auto& c : cases) {
        log.clear();
        named(c.health)->drawInformation(view(), Point(160, 160), Bars);
        ASSERT_EQ(log.only("fill").size(), 2u);
        EXPECT_EQ(log.only("fill")[1].substr(0, std::string(c.fill).size()), c.fill) << int(c.health);
    }
}

TEST_F(CreatureInformationTest, LeftOutWhenNothingOrNoOneIsToShow)
{
    struct Case
    {
        const char* what;
        CreaturePtr creature;
        uint32_t flags;
    };
    const auto invisible = [](CreaturePtr c) {
        Outfit outfit;
        outfit.setCategory(ThingCategory::Effect);
        outfit.setAuxId(13);
        c->setOutfit(outfit, false);
        return c;
    };
    const auto ofType5 = named();
    ofType5->setType(5);
    const Case hidden[] = {
        {"only the things flag", named(), Tile::DRAW_THINGS},
        {"dead", named(0), Bars},
        {"type 5", ofType5, Bars},
        {"invisible monster", invisible(named()), Bars},
        {"another floor", named(50, Position(10, 10, 6)), Bars},
        {"past the right edge", named(50, Position(18, 10, 7)), Bars},
        {"past the left edge", named(50, Position(2, 10, 7)), Bars},
        {"past the bottom edge", named(50, Position(10, 16, 7)), Bars},
    };
    for (const Case& c : hidden) {
        log.clear();
        c.creature->drawInformation(view(), squarePoint(c.creature->getPosition()), c.flags);
        EXPECT_TRUE(log.lines.empty()) << c.what;
    }
    for (const CreaturePtr& shown : std::vector<CreaturePtr>{invisible(named<Player>()), named(50, Position(17, 10, 7)), named(50, Position(3, 10, 7)),
                                                             named(50, Position(10, 15, 7))}) {
        log.clear();
        shown->drawInformation(view(), squarePoint(shown->getPosition()), Bars);
        EXPECT_FALSE(log.lines.empty()) << shown->getPosition().toString();
    }
}

// The name and bars go with the body: a creature stepping out past an edge
// keeps them while the centre of its body is still shown, and one stepping
// in gets them once the centre of its body is (16 of the 32 pixels).
TEST_F(CreatureInformationTest, ShownWithTheBodyAtTheViewsEdge)
{
    const struct
    {
        const char* what;
        Position from, to;
        bool shown[4]; // at the start, a quarter, three quarters, the end
    } rows[] = {
        {"out to the east", Position(17, 10, 7), Position(18, 10, 7), {true, true, false, false}},
        {"in from the east", Position(18, 10, 7), Position(17, 10, 7), {false, false, true, true}},
        {"out to the west", Position(3, 10, 7), Position(2, 10, 7), {true, true, false, false}},
        {"in from the south", Position(10, 16, 7), Position(10, 15, 7), {false, false, true, true}},
        {"along the edge", Position(17, 9, 7), Position(17, 10, 7), {true, true, true, true}},
    };
    for (const auto& row : rows) {
        const CreaturePtr c = named(50, row.to);
        c->setSpeed(220);
        c->walk(row.from, row.to);
        ASSERT_TRUE(c->isWalking()) << row.what;
        const int64_t start = g_clock.millis();
        const int64_t duration = c->getStepDuration();
        const int64_t times[4] = {start, start + duration / 4, start + duration * 3 / 4, start + duration + 100};
        for (int i = 0; i < 4; ++i) {
            at(times[i]);
            poll(3);
            log.clear();
            c->drawInformation(view(), squarePoint(row.to), Bars);
            EXPECT_EQ(!log.lines.empty(), row.shown[i]) << row.what << " at " << i << "/4, offset " << c->getWalkOffset().x << "," << c->getWalkOffset().y;
        }
        EXPECT_EQ(c->getWalkOffset(), Point(0, 0)) << row.what;
        c->stopWalk();
    }
}

TEST_F(CreatureInformationTest, NamePushedIntoTheViewMovesTheBarsBelowIt)
{
    struct Case
    {
        bool local;
        Lines lines;
    };
    // Anchor y 5: the name would start at -7 and is moved down to 0.
    const Case cases[] = {
        {false, {"fill 160,12 190,15", "text 'Ann' 167,0 184,11"}},
        {true, {"fill 160,24 190,27", "text 'Ann' 167,0 184,11"}},
    };
    for (const Case& c : cases) {
        const CreaturePtr creature = c.local ? std::static_pointer_cast<Creature>(named<LocalPlayer>()) : named();
        log.clear();
        creature->drawInformation(view(), Point(160, 7), Bars | Names);
        // The black bar, then its fill: compare the bar's place.
        const Lines fills = log.only("fill");
        ASSERT_EQ(fills.size(), 2u);
        EXPECT_EQ(fills[0].substr(0, 18), c.lines[0].substr(0, 18)) << c.local;
        EXPECT_EQ(log.only("text"), (Lines{c.lines[1]})) << c.local;
    }
}

TEST_F(CreatureInformationTest, ThePlayersManaRowBelowTheBar)
{
    const auto player = named<LocalPlayer>();
    player->setVocation(4);
    player->drawInformation(view(), Point(160, 160), Bars | Tile::DRAW_MANA);
    // No mana shield maximum: no shield row; no mana maximum: a full row.
    EXPECT_EQ(log.only("fill"), (Lines{"fill 160,159 190,162 #ff000000", "fill 161,160 174,161 #ff00a1a1", "fill 160,162 190,165 #ff000000",
                                       "fill 161,163 189,164 #ffff0000"}));
    log.clear();
    named()->drawInformation(view(), Point(160, 160), Bars | Tile::DRAW_MANA);
    EXPECT_EQ(log.only("fill").size(), 2u) << "only the local player has a mana row";
}

TEST_F(CreatureInformationTest, ShieldBlinkStopsOnceTheShieldIsGone)
{
    const auto c = named();
    c->setShield(1);
    c->setShieldTexture("/shield", true);
    EXPECT_TRUE(c->isShowingShieldTexture());
    at(1500);
    poll();
    EXPECT_FALSE(c->isShowingShieldTexture());
    at(2000);
    poll();
    EXPECT_TRUE(c->isShowingShieldTexture());
    c->setShield(0);
    at(2500);
    poll();
    EXPECT_FALSE(c->isShowingShieldTexture()) << "the last toggle stays";
    at(4000);
    poll(3);
    EXPECT_FALSE(c->isShowingShieldTexture());
}

} // namespace

namespace {

// Marks and icons need images: a small PNG written by the test.
class CreatureMarksTest : public CreatureInformationTest
{
protected:
    void SetUp() override
    {
        CreatureInformationTest::SetUp();
        std::vector<uint8_t> pixels(10 * 8 * 4, 255);
        std::ostringstream png;
        writePNG(png, 10, 8, 4, pixels.data());
        put("icon.png", png.str());
    }
};

TEST_F(CreatureMarksTest, IconsOnlyAboveVersion1280FourteenPixelsApart)
{
    const auto c = named();
    c->setIconsTexture("/icon", Rect(0, 0, 10, 8), 0);
    c->setIconsTexture("/missing", Rect(0, 0, 10, 8), 0);
    c->setIconsTexture("/icon", Rect(0, 0, 10, 8), 3);
    c->drawInformation(view(), Point(160, 160), Bars);
    EXPECT_TRUE(log.only("image").empty()) << "version 1000";

    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setClientVersion(1281);
    log.clear();
    c->drawInformation(view(), Point(160, 160), Bars);
    // Bar left 160, top 159: icons from (187, 164), the missing one skipped.
    EXPECT_EQ(log.only("image"), (Lines{"image /icon 187,164", "image /icon 187,178"}));
    // Right of the icon's right edge (196) by 2; (8 + 1 - 8) / 2 = 0 below its top.
    EXPECT_EQ(log.only("text"), (Lines{"text '3' 198,178 201,185"})) << "the count beside its icon, centred on it";
}

TEST_F(CreatureMarksTest, MarksAtTheirPlacesAndTheTypingIconNeedsBothSwitches)
{
    const auto c = named();
    c->setSkull(1);
    c->setSkullTexture("/icon");
    c->setEmblem(2);
    c->setEmblemTexture("/icon");
    c->setType(3);
    c->setTypeTexture("/icon");
    c->setTypingIconTexture("/icon");
    c->setTyping(true);
    c->drawInformation(view(), Point(160, 160), Bars | Names);
    EXPECT_EQ(log.only("image"), (Lines{"image /icon 187,164", "image /icon 187,175", "image /icon 199,175"}));
    g_gameConfig.setDrawTyping(true);
    log.clear();
    c->drawInformation(view(), Point(160, 160), Bars | Names);
    EXPECT_EQ(log.only("image").back(), "image /icon 187,142") << "beside the name, above its top";
}

} // namespace
