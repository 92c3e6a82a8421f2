#include <GL/glew.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type_manager.h"
#include "client/world/attached_effect.h"
#include "client/world/client.h"
#include "client/world/creature.h"
#include "client/world/tile.h"
#include "client/world/effect.h"
#include "client/world/item.h"
#include "client/things/light_view.h"
#include "client/world/map_widget.h"
#include "client/world/missile.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/clock.h"
#include "framework/core/config_manager.h"
#include "framework/core/globals.h"
#include "framework/core/resource_manager.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/platform_window.h"
#include "framework/ui/ui_widget.h"
#include "graphics_test_helpers.h"
#include "sprite_writer/sprite_writer.h"

namespace {

using Rgb = std::array<int, 3>;

// A 32 x 32 sprite of one colour whose left `clear` columns are transparent.
std::vector<uint8_t> sprite(uint8_t r, uint8_t g, uint8_t b, int clear = 0)
{
    std::vector<uint8_t> p(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = clear; x < 32; ++x) {
            uint8_t* px = &p[(static_cast<size_t>(y) * 32 + x) * 4];
            px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
        }
    return p;
}

class FakeMap : public UIWidget, public MapWidget
{
public:
    void drawPool(DrawPoolType) override {}
    bool isDrawingLights() const override { return false; }
    void updateMapView() override {}
};

// Item 100 (patterns red, green) and effect 1 (red) from a generated sprite
// file, drawn into the map pool by a recording thread and composed into a
// framebuffer of the window's size: under the virtual display's software GL
// plain draws into the window's own back buffer come back channel-swapped.
class WorldDrawGl : public GlFilesTest
{
protected:
    void SetUp() override
    {
        GlFilesTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.string()));
        put("config.ini", "[graphics]\nmapAtlasSize = 256\n");
        g_configs.loadPublicConfig("config.ini");
        g_lua.init();
        g_client.registerLuaFunctions();
        g_game = Game();
        g_gameConfig = GameConfig();
        g_things.init();

        put("sprites.spr", spritewriter::writeSpr({sprite(255, 0, 0, 8), sprite(0, 255, 0)}, false));
        ASSERT_TRUE(g_sprites.loadSpr("sprites"));
        const datwriter::Layout layout{1000};
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(layout.version);
        datwriter::DatFile file;
        file.layout = layout;
        datwriter::Record item;
        item.groups[0].patternX = 2;
        item.groups[0].sprites = {1, 2};
        datwriter::Record effect;
        effect.groups[0].sprites = {1};
        // Missiles choose their pattern by direction: 3 x 3, all green.
        datwriter::Record missile;
        missile.groups[0].patternX = 3;
        missile.groups[0].patternY = 3;
        missile.groups[0].sprites.assign(9, 2);
        // A creature look of one green sprite.
        datwriter::Record look;
        look.groups[0].sprites = {2};
        file.categories[0] = {item};
        file.categories[1] = {look};
        file.categories[2] = {effect};
        file.categories[3] = {missile};
        put("things.dat", datwriter::writeDat(file));
        std::string name = "things";
        ASSERT_TRUE(g_things.loadDat(name));

        m_size = g_window.getSize().boundedTo(Size(320, 240));
        g_graphics.resize(m_size);
        g_drawPool.init(0);
        g_drawPool.get(DrawPoolType::MAP)->resize(m_size);
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(m_size);
        m_screen = std::make_shared<FrameBuffer>();
        m_screen->resize(m_size);
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            g_client.setMapWidget(nullptr);
            g_client.setEffectAlpha(0, 1.0f);
            g_client.setMissileAlpha(1.0f);
            g_drawPool.terminate();
            m_screen.reset();
            g_graphics.resize(Size(-1, -1));
            g_painter->resetState();
            g_painter->resetTexture();
            g_sprites.unload();
            g_things.terminate();
            g_lua.terminate();
            g_asyncPool.reset();
        }
        GlFilesTest::TearDown();
    }

    // Records the map pool (and the user interface's, when given) on a
    // thread of its own, as the logic thread does, then draws the frame on
    // this, the main thread.
    void drawMap(const std::function<void()>& recording, const std::function<void()>& ui = nullptr)
    {
        std::thread([&] {
            g_drawPool.preDraw(DrawPoolType::MAP, recording, nullptr, Rect(0, 0, m_size.width(), m_size.height()), Rect());
            if (ui)
                g_drawPool.preDraw(DrawPoolType::FOREGROUND, ui);
        }).join();
        m_screen->bind();
        g_drawPool.draw();
        m_screen->release();
    }

    // A pixel of the last frame, top row first.
    Rgb screen(int x, int y) const
    {
        const std::vector<uint8_t> texels = readTexels(*m_screen->getTexture());
        const uint8_t* p = &texels[(size_t(m_size.height() - 1 - y) * m_size.width() + x) * 4];
        g_painter->resetTexture();
        return {p[0], p[1], p[2]};
    }

    Size m_size;
    FrameBufferPtr m_screen;
};

TEST_F(WorldDrawGl, ThingTypesDrawTheirCellTrimmedToItsBounds)
{
    const ThingTypePtr type = g_things.getThingTypes(ThingCategory::Item)[100];
    const ItemPtr item = Item::create(100);
    item->setPosition(Position(100, 100, 7));
    drawMap([&] {
        item->draw(Point(64, 32));
        type->draw(Point(160, 32), 0, 1, 0, 0, 0);
    });
    // The item's pattern 0: red, its transparent left columns trimmed off.
    EXPECT_EQ(screen(64 + 8, 32), (Rgb{255, 0, 0}));
    EXPECT_EQ(screen(64 + 31, 32 + 31), (Rgb{255, 0, 0}));
    EXPECT_EQ(screen(64 + 7, 40), (Rgb{0, 0, 0}));
    EXPECT_EQ(screen(64 + 32, 40), (Rgb{0, 0, 0}));
    EXPECT_EQ(screen(64 + 16, 32 + 32), (Rgb{0, 0, 0}));
    // Pattern 1 of the same atlas: green, whole.
    EXPECT_EQ(screen(160, 32), (Rgb{0, 255, 0}));
    EXPECT_EQ(screen(160 + 31, 32 + 31), (Rgb{0, 255, 0}));
    EXPECT_EQ(screen(160 + 32, 40), (Rgb{0, 0, 0}));
}

// A marked item shows its own frame and, over it, its shape in the mark's
// colour: where the sprite has pixels only, whatever colour they are.
TEST_F(WorldDrawGl, AMarkedItemGetsASilhouetteOverItself)
{
    const int64_t savedClock = g_clock.micros();
    g_clock.set(1000 * 1000); // the pulse is at its strongest, 0.6
    const ItemPtr item = Item::create(100);
    item->setPosition(Position(100, 100, 7));
    item->setMarkedColor(Color(255, 255, 0));
    drawMap([&] { item->draw(Point(64, 32)); });
    g_clock.set(savedClock);
    // 0.6 of yellow over the red sprite.
    const Rgb over = screen(64 + 16, 48);
    EXPECT_EQ(over[0], 255);
    EXPECT_NEAR(over[1], 153, 2);
    EXPECT_EQ(over[2], 0);
    EXPECT_EQ(screen(64 + 2, 48), (Rgb{0, 0, 0})) << "the sprite's transparent columns stay clear";
}

TEST_F(WorldDrawGl, EffectAlphaDimsEffectsOnTheMap)
{
    const auto plain = std::make_shared<Effect>();
    plain->setId(1);
    const auto spell = std::make_shared<Effect>();
    spell->setId(1);
    spell->setAlphaKind(1);
    g_client.setEffectAlpha(0, 0.5f);
    drawMap(
        [&] {
            plain->draw(Point(32, 32));
            spell->draw(Point(96, 32));
        },
        [&] { plain->draw(Point(160, 32)); });
    const Rgb dimmed = screen(48, 48);
    EXPECT_NEAR(dimmed[0], 128, 2);
    EXPECT_EQ(dimmed[1], 0);
    EXPECT_EQ(screen(112, 48), (Rgb{255, 0, 0})) << "an own spell keeps its own alpha";
    EXPECT_EQ(screen(176, 48), (Rgb{255, 0, 0})) << "the user interface shows effects undimmed";
}

TEST_F(WorldDrawGl, MissilesDrawOverThingsDrawnAfterThemAtTheirAlpha)
{
    const auto missile = std::make_shared<Missile>();
    missile->setId(1);
    missile->setDirection(Ksc::North);
    const ItemPtr item = Item::create(100);
    item->setPosition(Position(100, 100, 7));
    g_client.setMissileAlpha(0.5f);
    DrawOrder after = LAST_DRAW_ORDER;
    drawMap([&] {
        missile->draw(Point(64, 64));
        after = g_drawPool.getCurrentPool()->getDrawOrder();
        item->draw(Point(64, 64));
    });
    EXPECT_EQ(after, FIRST) << "the missile's order ends with it";
    // Half green over the red item, drawn later but in an earlier order;
    // half green over the black where the item is transparent.
    const Rgb over = screen(64 + 16, 64 + 16);
    EXPECT_NEAR(over[0], 128, 2);
    EXPECT_NEAR(over[1], 128, 2);
    const Rgb alone = screen(64 + 2, 64 + 16);
    EXPECT_EQ(alone[0], 0);
    EXPECT_NEAR(alone[1], 128, 2);
}

TEST_F(WorldDrawGl, AttachedEffectsDrawAtTheirOpacityOrderAndLight)
{
    const ItemPtr item = Item::create(100);
    item->setPosition(Position(100, 100, 7));
    const AttachedEffectPtr glow = AttachedEffect::create(1, ThingCategory::Missile);
    ASSERT_TRUE(glow);
    glow->setOpacity(0.5f);
    glow->setLight(Light{6, 200});
    item->attachEffect(glow);
    drawMap([&] { item->draw(Point(64, 64)); });
    // Behind the item in the code, above it in its draw order.
    const Rgb over = screen(64 + 16, 64 + 16);
    EXPECT_NEAR(over[0], 128, 2);
    EXPECT_NEAR(over[1], 128, 2);
    const Rgb alone = screen(64 + 2, 64 + 16);
    EXPECT_EQ(alone[0], 0);
    EXPECT_NEAR(alone[1], 128, 2);

    // The light pass leaves the effect's light on the owner's point.
    LightView view;
    view.setGlobalLight(Light{0, 215});
    item->drawLight(Point(64, 64), &view);
    ASSERT_EQ(view.getSources().size(), 1u);
    EXPECT_EQ(view.getSources()[0].pos, Point(64, 64));
    EXPECT_EQ(view.getSources()[0].light, (Light{6, 200}));
}

TEST_F(WorldDrawGl, MapScreenshotsAreWrittenFromTheMapPool)
{
    g_asyncPool = std::make_unique<WorkerPool>(1);
    const ItemPtr item = Item::create(100);
    item->setPosition(Position(100, 100, 7));
    drawMap([&] { item->draw(Point(128, 128)); });

    g_client.doMapScreenshot("");
    pollMain();
    g_asyncPool->waitIdle();
    EXPECT_FALSE(std::ifstream(m_dir / "screenshot_map.png")) << "no map widget, no screenshot";

    // A game that is not online has no map to take, widget or not.
    g_client.setMapWidget(std::make_shared<FakeMap>());
    g_client.doMapScreenshot("");
    pollMain();
    g_asyncPool->waitIdle();
    EXPECT_FALSE(std::ifstream(m_dir / "screenshot_map.png")) << "offline, no screenshot";
    EXPECT_FALSE(g_client.getMapWidget()) << "and the widget is let go";

    g_game.setOnline(true);
    g_client.setMapWidget(std::make_shared<FakeMap>());
    g_client.doMapScreenshot("");
    g_client.setMapWidget(nullptr);
    g_game.setOnline(false);
    pollMain();
    g_asyncPool->waitIdle();
    std::ifstream file(m_dir / "screenshot_map.png", std::ios::binary);
    ASSERT_TRUE(file);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const ImagePtr image = Image::loadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(image);
    // Cropped by three sprites in each direction.
    const int crop = 3 * g_gameConfig.getSpriteSize();
    ASSERT_EQ(image->getSize(), Size(m_size.width() - crop, m_size.height() - crop));
    bool red = false;
    for (size_t i = 0; i + 3 < image->getPixels().size(); i += 4) {
        const uint8_t* p = &image->getPixels()[i];
        red |= p[0] == 255 && p[1] == 0 && p[2] == 0;
    }
    EXPECT_TRUE(red) << "the drawn item is in the picture";
}

} // namespace

// Three squares through the tile's own floor pass: an item under a
// creature, an item alone, and a filled square.
TEST_F(WorldDrawGl, TilesDrawTheirStacksIntoTheMap)
{
    const auto covered = std::make_shared<Tile>(Position(100, 100, 7));
    // Even squares: the item shows its red pattern there.
    const auto plain = std::make_shared<Tile>(Position(102, 100, 7));
    const auto filled = std::make_shared<Tile>(Position(104, 100, 7));
    covered->addThing(Item::create(100));
    plain->addThing(Item::create(100));
    filled->addThing(Item::create(100));
    filled->setFill(Color(0, 0, 255));
    const auto creature = std::make_shared<Creature>();
    creature->setId(1);
    Outfit outfit;
    outfit.setCategory(ThingCategory::Creature);
    outfit.setId(1);
    creature->setOutfit(outfit, false);
    covered->addThing(creature);

    MapPosInfo view;
    view.rect = Rect(0, 0, m_size.width(), m_size.height());
    drawMap([&] {
        covered->draw(view, Point(32, 32), Tile::DRAW_THINGS);
        plain->draw(view, Point(96, 32), Tile::DRAW_THINGS);
        filled->draw(view, Point(160, 32), Tile::DRAW_THINGS);
    });
    EXPECT_EQ(screen(40, 40), (Rgb{0, 255, 0})) << "the creature over its square's item";
    EXPECT_EQ(screen(96 + 20, 40), (Rgb{255, 0, 0}));
    EXPECT_EQ(screen(96 + 2, 40), (Rgb{0, 0, 0})) << "the item's transparent columns";
    EXPECT_EQ(screen(160 + 16, 48), (Rgb{0, 0, 255})) << "a filled square shows its fill only";
    EXPECT_EQ(screen(160 + 31, 63), (Rgb{0, 0, 255}));
    EXPECT_EQ(screen(160 + 32, 48), (Rgb{0, 0, 0}));
}
