// Lit things leave one light per square in the light view, at the centre of
// what they draw.
#include <gtest/gtest.h>

#include "client/game/game_config.h"
#include "client/things/sprite_manager.h"
#include "client/world/item.h"
#include "client/things/light_view.h"
#include "sprite_writer/sprite_writer.h"
#include "world_test_helpers.h"

namespace {

using namespace datwriter;

TEST(LightViewTest, LightsOnOneSquareMergeIntoTheBrightest)
{
    struct Row
    {
        Point pos;
        uint8_t intensity;
    };
    // Squares of 32 pixels: rows 1 and 2 share a square, 3 and 4 another;
    // row 5 is back on the first square but follows another one.
    const std::vector<Row> rows = {{{10, 10}, 3}, {{20, 20}, 5}, {{40, 10}, 2}, {{63, 31}, 1}, {{10, 10}, 1}, {{-5, 10}, 4}};
    LightView view(32);
    for (const Row& row : rows)
        view.addLightSource(row.pos, Light{row.intensity, 180});
    const auto& sources = view.getSources();
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[0].pos, Point(20, 20));
    EXPECT_EQ(sources[0].light.intensity, 5);
    EXPECT_EQ(sources[1].pos, Point(40, 10));
    EXPECT_EQ(sources[1].light.intensity, 2) << "the dimmer light on the same square is dropped";
    EXPECT_EQ(sources[2].light.intensity, 1);
    EXPECT_EQ(sources[3].pos, Point(-5, 10)) << "left of the view is another square";
    view.clear();
    EXPECT_TRUE(view.getSources().empty());
}

class ThingLightTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        std::vector<uint8_t> solid(32 * 32 * 4, 255);
        put("sprites.spr", spritewriter::writeSpr({solid}, false));
        ASSERT_TRUE(g_sprites.loadSpr("sprites"));
        DatFile file;
        file.layout = Layout{1000};
        Record lamp;
        lamp.attributes = {withU16(codeFor(1000, static_cast<uint8_t>(ThingAttr::Light)), {4, 180})};
        lamp.groups[0].sprites = {1};
        Record stone;
        stone.groups[0].sprites = {1};
        file.categories[0] = {lamp, stone};
        ASSERT_TRUE(load(file));
    }
    void TearDown() override
    {
        g_sprites.unload();
        WorldTest::TearDown();
    }
};

TEST_F(ThingLightTest, LitItemsAddTheirLightAtTheCentreOfTheirFrame)
{
    LightView view(g_gameConfig.getSpriteSize());
    const ItemPtr lamp = Item::create(100);
    lamp->drawLight(Point(100, 50), &view);
    ASSERT_EQ(view.getSources().size(), 1u);
    EXPECT_EQ(view.getSources()[0].pos, Point(115, 65));
    EXPECT_EQ(view.getSources()[0].light, (Light{4, 180}));

    // Drawing the sprite adds the light as well; an unlit item adds none.
    lamp->draw(Point(200, 50), true, &view);
    Item::create(101)->draw(Point(300, 50), true, &view);
    Item::create(101)->drawLight(Point(300, 50), &view);
    ASSERT_EQ(view.getSources().size(), 2u);
    EXPECT_EQ(view.getSources()[1].pos, Point(215, 65));
}

} // namespace
