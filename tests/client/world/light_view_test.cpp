// Lit things leave their light in the light view, at the centre of what
// they draw.
#include <gtest/gtest.h>

#include "client/async_textures.h"
#include "client/game/game_config.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type_manager.h"
#include "client/world/item.h"
#include "client/things/light_view.h"
#include "sprite_writer/sprite_writer.h"
#include "world_test_helpers.h"

namespace {

using namespace datwriter;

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
        // Textures build on the workers: the frames the lights centre on are
        // there before the tests ask for them.
        for (const uint16_t id : {100, 101})
            g_things.getThingType(id, ThingCategory::Item)->getTexture(0);
        asynctextures::settle();
    }
    void TearDown() override
    {
        g_sprites.unload();
        WorldTest::TearDown();
    }
};

TEST_F(ThingLightTest, LitItemsAddTheirLightAtTheCentreOfTheirFrame)
{
    LightView view;
    // Lights are kept only in the dark.
    view.setGlobalLight(Light{0, 215});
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
