// A tiny generated map shown by a map widget in the root, and an item
// widget beside it, drawn through the real pools on the virtual display,
// read back and compared with a checked-in image.
#include <GL/glew.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type_manager.h"
#include "client/widgets/ui_item.h"
#include "client/widgets/ui_map.h"
#include "client/world/client.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/config_manager.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/png_codec.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/platform_window.h"
#include "framework/ui/ui_manager.h"
#include "graphics_test_helpers.h"
#include "sprite_writer/sprite_writer.h"

namespace {

using Rgb = std::array<int, 3>;

// Builds a small game world from generated sprite and thing files, draws it through a map or item
// widget into an off-screen buffer and checks the pixels. SetUp writes and loads the files and
// gives the drawing surfaces one common size. A test then calls buildMap if it wants tiles, addMap
// for the widget and frame to draw, and reads the result with shot or pixel. The state lives in
// globals such as g_game, g_map and g_drawPool, so each test depends on SetUp and TearDown running
// around it. Map squares are placed relative to Camera, whose floor also decides whether the sea
// shows.
const Position Camera(100, 100, 7);
// The size of both the map widget and the golden image. SmallMap asserts the image's measures, so
// changing either number means rewriting the image.
constexpr int MapWidth = 160;
constexpr int MapHeight = 120;

// A 32 x 32 sprite of one colour with a transparent margin.
std::vector<uint8_t> sprite(uint8_t r, uint8_t g, uint8_t b, int margin = 0)
{
    // The vector starts zeroed, so pixels the loops leave out keep alpha 0. With a margin of 8 the
    // loops fill 8 to 23 both ways, an opaque square of 16 by 16.
    std::vector<uint8_t> p(32 * 32 * 4);
    for (int y = margin; y < 32 - margin; ++y)
        for (int x = margin; x < 32 - margin; ++x) {
            uint8_t* px = &p[(static_cast<size_t>(y) * 32 + x) * 4];
            px[0] = r, px[1] = g, px[2] = b, px[3] = 255;
        }
    return p;
}

// Every test gets its own freshly loaded game data and buffers. The tests differ only in what they
// put on the map and which widget they show.
class UIMapGolden : public GlFilesTest
{
protected:
    void SetUp() override
    {
        GlFilesTest::SetUp();
        // A skip raised in the base SetUp only leaves that function, so it has to be asked for
        // again before anything below is started.
        if (IsSkipped())
            return;
        // The configuration must be on disk and loaded before the pools are set up further down.
        put("config.ini", "[graphics]\nmapAtlasSize = 256\nforegroundAtlasSize = 256\n");
        g_configs.loadPublicConfig("config.ini");
        g_lua.init();
        g_client.registerLuaFunctions();
        // The widget classes' own registration is the client Lua API's.
        g_lua.registerClass("UIWidget");
        // UIWidget is registered first because the two classes here name it as their base.
        g_lua.registerClass("UIMap", "UIWidget");
        g_lua.registerClass("UIItem", "UIWidget");
        // Assigning fresh objects drops what an earlier test left in these globals, such as a
        // changed sea floor.
        g_game = Game();
        g_gameConfig = GameConfig();
        g_things.init();

        // Sprites: two grounds, an item with a clear margin, a creature, and
        // the four quarters of a 64 x 64 item.
        put("sprites.spr", spritewriter::writeSpr({sprite(40, 160, 40), sprite(150, 100, 50), sprite(220, 40, 40, 8), sprite(40, 60, 220, 6),
                                                   sprite(240, 200, 30)},
                                                  false));
        ASSERT_TRUE(g_sprites.loadSpr("sprites"));
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(1000);
        // The byte that stands for an attribute depends on the client version, so it is looked up
        // for 1000, the version set above and used for the file's layout below.
        const uint8_t ground = datwriter::codeFor(1000, static_cast<uint8_t>(ThingAttr::Ground));
        // Builds a record of one sprite, with the given attributes. Sprite ids count from 1 in the
        // order given to writeSpr, so one(3) shows the red sprite with the clear margin.
        const auto one = [](uint32_t spriteId, std::vector<datwriter::Attribute> attributes = {}) {
            datwriter::Record r;
            r.attributes = std::move(attributes);
            r.groups[0].sprites = {spriteId};
            return r;
        };
        datwriter::Record big;
        big.groups[0].width = 2;
        big.groups[0].height = 2;
        big.groups[0].exactSize = 64;
        // Four squares of the same yellow sprite: a quarter that is missing or misplaced shows up
        // as a wrong colour in a corner of the widget.
        big.groups[0].sprites = {5, 5, 5, 5};
        datwriter::DatFile file;
        file.layout = datwriter::Layout{1000};
        // Item ids start at 100 and follow this order: 100 is the green ground, 101 the brown one,
        // 102 the red item and 103 the big one. buildMap and the item widget test use these
        // numbers, so new items belong at the end.
        file.categories[0] = {one(1, {datwriter::withU16(ground, {150})}), one(2, {datwriter::withU16(ground, {150})}), one(3), big};
        file.categories[1] = {one(4)};
        file.categories[2] = {one(3)};
        file.categories[3] = {one(3)};
        put("things.dat", datwriter::writeDat(file));
        std::string name = "things";
        ASSERT_TRUE(g_things.loadDat(name));

        g_map = Map();
        g_map.init();
        // The buffer is never larger than the window. SmallMap checks that what remains still
        // holds the map widget.
        m_size = g_window.getSize().boundedTo(Size(320, 240));
        g_graphics.resize(m_size);
        g_drawPool.init(0);
        // The pools, the screen buffer and the root widget all take the same size, so that a
        // widget coordinate is also a pixel coordinate in the buffer that is read back.
        for (const DrawPoolType type : {DrawPoolType::MAP, DrawPoolType::FOREGROUND, DrawPoolType::FOREGROUND_MAP})
            if (DrawPool* pool = g_drawPool.get(type))
                pool->resize(m_size);
        m_screen = std::make_shared<FrameBuffer>();
        m_screen->resize(m_size);
        g_ui.init();
        g_ui.resize(m_size);
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            // The interface goes first, and the events still queued are run while the pools, the
            // map and the Lua state exist. The loaded data and Lua are taken down after the things
            // that use them.
            g_ui.terminate();
            for (int i = 0; i < 4; ++i)
                g_dispatcher.poll();
            pollMain();
            g_map.clean();
            g_drawPool.terminate();
            m_screen.reset();
            // Undoes the resize from SetUp with an invalid size, so that the test's size does not
            // stay behind in the global graphics object.
            g_graphics.resize(Size(-1, -1));
            g_painter->resetState();
            g_painter->resetTexture();
            g_sprites.unload();
            g_things.terminate();
            g_lua.terminate();
        }
        GlFilesTest::TearDown();
    }

    // West of the camera green ground, east of it brown, the rows south of
    // it left empty; an item east of the camera, a creature west of it.
    static void buildMap()
    {
        // Fills columns 91 to 109 and rows 93 to 102 of floor 7, which makes 19 by 10 squares.
        // From row 103 on there is no tile, and there the background can be seen.
        for (int y = -7; y <= 2; ++y)
            for (int x = -9; x <= 9; ++x) {
                const TilePtr& tile = g_map.createTile(Position(Camera.x + x, Camera.y + y, Camera.z));
                // The camera's own column has x = 0 and so gets the brown ground.
                tile->addThing(Item::create(x < 0 ? 100 : 101));
            }
        g_map.getTile(Position(Camera.x + 1, Camera.y, Camera.z))->addThing(Item::create(102));
        auto creature = std::make_shared<Creature>();
        creature->setId(1);
        Outfit look;
        look.setCategory(ThingCategory::Creature);
        look.setId(1);
        // The outfit's id 1 is the single creature record written in SetUp, which shows the blue
        // sprite.
        creature->setOutfit(look, false);
        creature->setHealthPercent(100);
        g_map.getTile(Position(Camera.x - 2, Camera.y - 1, Camera.z))->addThing(creature);
    }

    std::shared_ptr<UIMap> addMap()
    {
        auto map = std::make_shared<UIMap>();
        map->setId("gameMapPanel");
        g_ui.getRootWidget()->addChild(map);
        map->setRect(Rect(0, 0, MapWidth, MapHeight));
        // Lights, names and bars would change or cover the colours of the sprites. With them off,
        // a checked pixel comes from a sprite or the background.
        map->setDrawLights(false);
        map->setDrawNames(false);
        map->setDrawHealthBars(false);
        map->setDrawManaBar(false);
        map->setCameraPosition(Camera);
        // Runs the events queued while the widget was set up. Several turns are taken because an
        // event may queue another one.
        for (int i = 0; i < 4; ++i)
            g_dispatcher.poll();
        return map;
    }

    // One frame as the frame loop records it, on a thread of its own, then
    // drawn on this, the main thread.
    void frame(const std::shared_ptr<UIMap>& map)
    {
        // The map's two pools are recorded by hand and the rest by the interface. The join matters
        // twice: recording is complete before anything is drawn, and the captured reference to map
        // stays valid for the thread's whole life.
        std::thread([&] {
            map->updateMapView();
            map->draw(DrawPoolType::MAP);
            map->draw(DrawPoolType::FOREGROUND_MAP);
            g_ui.render(DrawPoolType::FOREGROUND);
        }).join();
        // Work the recording left for the main thread has to run before the pools are drawn.
        pollMain();
        // While m_screen is bound the pools draw into it instead of the window, which is where
        // shot and pixel read from.
        m_screen->bind();
        g_drawPool.draw();
        m_screen->release();
    }

    // The top-left width x height RGB pixels of the last frame, top row first.
    std::vector<uint8_t> shot(int width, int height) const
    {
        const std::vector<uint8_t> texels = readTexels(*m_screen->getTexture());
        g_painter->resetTexture();
        std::vector<uint8_t> rgb;
        rgb.reserve(static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The texels come bottom row first, so y is flipped. In a buffer of 320 by 240,
                // the pixel at x 2, y 0 lies in row 239 and starts at byte (239 * 320 + 2) * 4 =
                // 305928.
                const uint8_t* p = &texels[(size_t(m_size.height() - 1 - y) * m_size.width() + x) * 4];
                // Copies three of the four bytes; alpha is left out because the golden image is
                // written with three channels.
                rgb.insert(rgb.end(), p, p + 3);
            }
        return rgb;
    }

    // Reads the whole texture back for a single pixel, which is fine for a few points; shot reads
    // it once for a whole area. The point must lie inside m_size.
    Rgb pixel(int x, int y) const
    {
        const std::vector<uint8_t> texels = readTexels(*m_screen->getTexture());
        g_painter->resetTexture();
        const uint8_t* p = &texels[(size_t(m_size.height() - 1 - y) * m_size.width() + x) * 4];
        return {p[0], p[1], p[2]};
    }

    static void expectNear(const Rgb& got, const Rgb& want, const char* what)
    {
        // Each channel may be off by 3 to allow for rounding while drawing: for a wanted 40,
        // values from 37 to 43 pass.
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(got[i] - want[i]), 3) << what << ", channel " << i << ": " << got[i] << " for " << want[i];
    }

    // The size shared by the pools, the screen buffer and the root widget; the row flip in shot
    // and pixel relies on it matching the texture.
    Size m_size;
    FrameBufferPtr m_screen;
};

TEST_F(UIMapGolden, SmallMap)
{
    // These checks are fatal because shot would otherwise index beyond the texels.
    ASSERT_GE(m_size.width(), MapWidth);
    ASSERT_GE(m_size.height(), MapHeight);
    buildMap();
    auto map = addMap();
    frame(map); // the framebuffers take the view's size
    frame(map);
    const std::vector<uint8_t> got = shot(MapWidth, MapHeight);

    const std::filesystem::path golden = std::filesystem::path(WIDGETS_GOLDEN_DIR) / "ui_map_small.png";
    // Only the exact value 1 rewrites the image. The run then ends as skipped, so that writing an
    // image is never taken for having matched it.
    if (const char* update = std::getenv("ZARET_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::filesystem::create_directories(golden.parent_path());
        std::ofstream out(golden, std::ios::binary);
        writePNG(out, MapWidth, MapHeight, 3, got.data());
        GTEST_SKIP() << "golden image rewritten: " << golden;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << "no golden image at " << golden << " (run once with ZARET_UPDATE_GOLDEN=1)";
    ApngData want;
    ASSERT_EQ(readPNG(in, &want), 0);
    ASSERT_EQ(want.width, static_cast<uint32_t>(MapWidth));
    ASSERT_EQ(want.height, static_cast<uint32_t>(MapHeight));
    // A golden image saved again with an alpha channel is still accepted: the step between its
    // pixels becomes 4, and only the first three channels are compared.
    const int channels = want.bpp == 3 ? 3 : 4;
    int off = 0;
    for (int i = 0; i < MapWidth * MapHeight; ++i) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(got[size_t(i) * 3 + c]) - int(want.pixels[size_t(i) * channels + c])) > 3) {
                ++off;
                // Leaving the channel loop counts a pixel once, however many of its channels
                // differ.
                break;
            }
        }
    }
    // The limit is 19200 / 200 = 96 pixels, half a percent of the image. It is not a fatal check,
    // so the image data is freed after a mismatch too.
    EXPECT_LE(off, MapWidth * MapHeight / 200) << off << " pixels differ from the golden image";
    freeApngData(&want);
}

TEST_F(UIMapGolden, TheMapShowsThroughAFramedHoleOnItsBackground)
{
    buildMap();
    auto map = addMap();
    frame(map);
    frame(map);
    const Rect& r = map->getMapRect();
    // The map rectangle is set in from the widget's edge, so one pixel to its left still belongs
    // to the widget and shows the frame.
    expectNear(pixel(r.left() - 1, (r.top() + r.bottom()) / 2), Rgb{0, 0, 0}, "the frame");
    expectNear(pixel(r.left() + 3, r.top() + 3), Rgb{40, 160, 40}, "green ground north-west");
    expectNear(pixel(r.right() - 3, r.top() + 3), Rgb{150, 100, 50}, "brown ground north-east");
    // No squares south of the camera: the camera floor is the sea floor.
    ASSERT_EQ(Camera.z, g_gameConfig.getMapSeaFloor());
    expectNear(pixel((r.left() + r.right()) / 2, r.bottom() - 2), Rgb{39, 76, 165}, "the sea");

    // A changed sea floor alone changes the background from the next frame.
    g_gameConfig.setMapSeaFloor(8);
    // One frame must do here, unlike the two after the map was made, since no size changes any
    // more.
    frame(map);
    expectNear(pixel((r.left() + r.right()) / 2, r.bottom() - 2), Rgb{0, 0, 0}, "black off the sea floor");
}

// A view with nothing to draw shows its background from its first frame
// on, and a sea-floor change with nothing else changed shows at once and
// stays.
TEST_F(UIMapGolden, AnEmptyViewShowsItsBackground)
{
    auto map = addMap();
    // The map pool's size reaches it on the main thread, before the first
    // frame is recorded, as in the frame loop.
    pollMain();
    const Rect& r = map->getMapRect();
    const Point middle((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
    const Rgb sea{39, 76, 165};
    const Rgb black{0, 0, 0};
    // The rows run in order on one widget. The first row of each floor checks that the colour
    // appears at once, the repeated one that it is still there when nothing changed.
    const struct
    {
        int seaFloor;
        Rgb colour;
        const char* what;
    } frames[] = {
        {7, sea, "the first frame on the sea floor"},
        {7, sea, "the same frame again"},
        {8, black, "the first frame off the sea floor"},
        {8, black, "the same frame again, off the sea floor"},
        {7, sea, "back on the sea floor"},
    };
    for (const auto& f : frames) {
        g_gameConfig.setMapSeaFloor(f.seaFloor);
        frame(map);
        // The middle and a point near the corner are both read, so a background that fills only
        // part of the view fails.
        expectNear(pixel(middle.x, middle.y), f.colour, f.what);
        expectNear(pixel(r.left() + 2, r.top() + 2), f.colour, f.what);
    }
}

TEST_F(UIMapGolden, ABigItemFillsASmallItemWidget)
{
    auto item = std::make_shared<UIItem>();
    g_ui.getRootWidget()->addChild(item);
    // Covers x from 200 to 231 and y from 10 to 41. The points checked below are its four corners
    // and its middle, and the pixels at 199 and 232 lie just outside.
    item->setRect(Rect(200, 10, 32, 32));
    item->setItemId(103);
    for (int i = 0; i < 4; ++i)
        g_dispatcher.poll();
    // No map widget exists here, so recording the interface's own pool is enough.
    std::thread([] { g_ui.render(DrawPoolType::FOREGROUND); }).join();
    pollMain();
    m_screen->bind();
    g_drawPool.draw();
    m_screen->release();
    for (const Point& p : {Point(200, 10), Point(231, 10), Point(200, 41), Point(231, 41), Point(215, 25)})
        expectNear(pixel(p.x, p.y), Rgb{240, 200, 30}, "inside the widget");
    expectNear(pixel(199, 25), Rgb{0, 0, 0}, "left of it");
    expectNear(pixel(232, 25), Rgb{0, 0, 0}, "right of it");
}

} // namespace
