// What a whole map frame hands to the main thread: the MAP pool's objects
// (their state, vertices and texture coordinates) and the LIGHT pass's
// sources and light map, over several floors of stacked items. The frame's
// drawing code is tuned for speed; this keeps every tuning from changing
// what it draws.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/map_view.h"
#include "client/things/light_view.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_attr.h"
#include "client/things/thing_type_manager.h"
#include "client/world/attached_effect.h"
#include "client/world/client.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/clock.h"
#include "framework/core/globals.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/lua/lua_interface.h"
#include "map_gl_helpers.h"
#include "sprite_writer/sprite_writer.h"

namespace {

using namespace datwriter;

// Centre of the squares that build() fills, on the last of its three floors (5 to 7).
const Position Camera(100, 100, 7);

// Item ids, counted up from 100 in the order of the records in file.categories[0] in SetUp():
// Grass is the first record, Lamp (105) the sixth. A new id needs its record at the same place in
// that list.
enum : uint16_t
{
    Grass = 100,
    Border,
    Plain,
    Raised,
    OnTop,
    Lamp,
};

// A 32 x 32 RGBA sprite of one colour. The first clearRows rows stay all zero and so transparent:
// with 4, filling starts at byte 4 * 32 * 4 = 512 of 4096.
std::vector<uint8_t> solid(uint8_t r, uint8_t g, uint8_t b, int clearRows = 0)
{
    std::vector<uint8_t> p(32 * 32 * 4);
    for (size_t i = static_cast<size_t>(clearRows) * 32 * 4; i < p.size(); i += 4)
        p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = 255;
    return p;
}

// FNV-1a over the dump: the dump itself is printed when it differs.
uint64_t digest(const std::string& text)
{
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Builds a small client around the GL fixture: thing types and sprites written to files and loaded
// back, then a map filled from them. A test records a frame, dumps what was handed over as text
// while it is still waiting, and only then draws it.
class MapFrameGl : public MapGlTest
{
protected:
    void SetUp() override
    {
        MapGlTest::SetUp();
        // The return in a skipped base SetUp() leaves only that function, so the skip has to be
        // tested again here before anything is loaded.
        if (IsSkipped())
            return;
        g_lua.init();
        g_game = Game();
        g_gameConfig = GameConfig();
        g_client.registerLuaFunctions();
        g_things.init();
        g_gameConfig.setLastSupportedVersion(1000);
        g_game.setClientVersion(1000);

        // The attribute codes, the file layout and the client version all have to name the same
        // version, 1000, or the loader would read the records differently from how they were
        // written.
        const auto code = [](ThingAttr attr) { return codeFor(1000, static_cast<uint8_t>(attr)); };
        const auto thing = [](std::vector<Attribute> attributes, uint32_t sprite) {
            Record r;
            r.attributes = std::move(attributes);
            r.groups[0].sprites.assign(1, sprite);
            return r;
        };
        // Sprite numbers in the records count from 1 in the order of the writeSpr() list below, so
        // the ground's 1 is the green sprite and the lamp's 5 the yellow one with 20 clear rows.
        DatFile file;
        file.layout = Layout{1000};
        file.categories[0] = {
            thing({withU16(code(ThingAttr::Ground), {150})}, 1),
            thing({flag(code(ThingAttr::GroundBorder))}, 2),
            thing({}, 3),
            thing({withU16(code(ThingAttr::Elevation), {8})}, 4),
            thing({flag(code(ThingAttr::OnTop))}, 3),
            thing({withU16(code(ThingAttr::Light), {3, 200})}, 5),
        };
        file.categories[1] = {thing({}, 4)};
        file.categories[2] = {thing({withU16(code(ThingAttr::Light), {2, 30})}, 5)};
        file.categories[3] = {thing({}, 5)};
        put("things.dat", writeDat(file));
        std::string name = "things";
        ASSERT_TRUE(g_things.loadDat(name));
        // Sprites with clear rows: the frames' bounds are not their cells.
        put("sprites.spr", spritewriter::writeSpr({solid(40, 160, 40), solid(120, 90, 40, 4), solid(90, 90, 90, 10), solid(200, 40, 40, 2),
                                                   solid(240, 220, 60, 20)},
                                                  false));
        ASSERT_TRUE(g_sprites.loadSpr("sprites"));

        g_map = Map();
        g_map.init();
        g_map.setLight(Light{40, 215});
    }

    // Undoes SetUp() in reverse: map, sprites, thing types, Lua, and last the base fixture. The
    // map goes first because its items were created from the loaded thing types.
    void TearDown() override
    {
        if (!IsSkipped()) {
            g_map.clean();
            g_sprites.unload();
            g_things.terminate();
            g_lua.terminate();
        }
        MapGlTest::TearDown();
    }

    // Three floors, each square a ground and a varied stack over it.
    static void build()
    {
        for (int z = 5; z <= 7; ++z) {
            for (int y = -6; y <= 6; ++y) {
                for (int x = -8; x <= 8; ++x) {
                    const TilePtr& tile = g_map.createTile(Position(Camera.x + x, Camera.y + y, static_cast<uint8_t>(z)));
                    // Squares whose sum is a multiple of 5 get no ground, which leaves gaps in
                    // each floor. Comparing a remainder with 0 also works for the negative sums
                    // that occur here.
                    if ((x + y + z) % 5 != 0)
                        tile->addThing(Item::create(Grass));
                    if ((x + z) % 3 == 0)
                        tile->addThing(Item::create(Border));
                    // The mask gives 0 to 3 for negative sums too, where % could give a negative
                    // count. At x = -8, y = -6, z = 5 the sum is -69 and k is 3, so the square
                    // gets Plain, Raised, Plain.
                    const int k = (x * 7 + y * 3 + z) & 3;
                    for (int i = 0; i < k; ++i)
                        tile->addThing(Item::create(i % 2 ? Raised : Plain));
                    if ((x * 3 + y) % 4 == 0)
                        tile->addThing(Item::create(OnTop));
                    if ((x + 2 * y + z) % 7 == 0)
                        tile->addThing(Item::create(Lamp));
                    if ((x - y + z) % 11 == 0) {
                        const ItemPtr marked = Item::create(Plain);
                        marked->setMarkedColor(Color(255, 0, 0, 255));
                        tile->addThing(marked);
                    }
                    // One square per floor carries an item with an attached effect, so that path
                    // is part of the dump as well.
                    if (x == 2 && y == -1) {
                        const ItemPtr carrier = Item::create(Plain);
                        carrier->attachEffect(AttachedEffect::create(1, ThingCategory::Effect));
                        tile->addThing(carrier);
                    }
                }
            }
        }
    }

    // Records both passes on the thread that record() starts, after the view has refreshed its
    // visible tiles. On return the frame is ready but not yet drawn, which is the state the dumps
    // need.
    void recordFrame(const MapViewPtr& view)
    {
        const Rect rect(0, 0, m_size.width(), m_size.height());
        record([&] {
            view->onMouseMove(rect);
            view->updateVisibleTiles();
            g_drawPool.preDraw(DrawPoolType::MAP, [&] { view->drawPool(DrawPoolType::MAP, rect); }, nullptr, rect, view->getSourceRect());
            g_drawPool.preDraw(DrawPoolType::LIGHT, [&] { view->drawPool(DrawPoolType::LIGHT, rect); });
        });
        // Work the recording gave to the pool must finish before pollMain(), so that whatever it
        // posts to the main thread is run now and not in some later frame.
        if (g_asyncPool)
            g_asyncPool->waitIdle();
        pollMain();
    }

    // The handed-over MAP objects, textures named in order of appearance
    // (their GL names and hashes depend on what ran before).
    static std::string dumpMap()
    {
        std::ostringstream out;
        std::unordered_map<const void*, int> names;
        // The size is taken before the insertion, so the first texture is named 0, the next new
        // one 1, and a repeated one keeps its number.
        const auto nameOf = [&](const void* texture) { return names.try_emplace(texture, static_cast<int>(names.size())).first->second; };
        const auto floats = [&](const VertexArray& array) {
            for (size_t i = 0; i < array.size(); ++i)
                out << ' ' << array.vertices()[i];
        };
        for (const DrawPool::DrawObject& object : g_drawPool.get(DrawPoolType::MAP)->getReadyObjects()) {
            // An object without coordinates has no vertices to print; a fixed word still records
            // its place in the order.
            if (object.action || !object.coords) {
                out << "action\n";
                continue;
            }
            const DrawPool::State& s = object.state;
            // The shader is written only as set or not set, and a missing texture as -1, since
            // addresses would change the digest from run to run. The layer's id is cast to a
            // pointer to share the same name table.
            out << "draw color " << s.color.rgba() << " opacity " << s.opacity << " composition " << static_cast<int>(s.compositionMode) << " shader "
                << (s.shaderProgram != nullptr) << " clip " << s.clipRect.left() << ',' << s.clipRect.top() << ',' << s.clipRect.width() << ','
                << s.clipRect.height() << " texture " << (s.texture ? nameOf(s.texture.get()) : -1) << " layer "
                << (s.textureId != 0 ? nameOf(reinterpret_cast<const void*>(static_cast<uintptr_t>(s.textureId))) : -1) << "\n v";
            floats(object.coords->getVertexArray());
            out << "\n t";
            floats(object.coords->getTextureCoordArray());
            out << '\n';
        }
        return out.str();
    }

    static std::string dumpLight(LightView& light)
    {
        std::ostringstream out;
        for (const LightSource& s : light.getSources())
            out << "source " << s.pos.x << ',' << s.pos.y << ' ' << int(s.light.intensity) << ' ' << int(s.light.color) << ' ' << s.brightness << '\n';
        // Brings the pixels up to date with the sources just listed before they are read. The int
        // casts here and above print numbers, where a uint8_t would be written as a character.
        light.updateShades();
        out << "pixels";
        for (const uint8_t v : light.getPixels())
            out << ' ' << int(v);
        out << '\n';
        return out.str();
    }
};

TEST_F(MapFrameGl, TheFrameDrawsWhatItDrew)
{
    build();
    auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    view->setFloorViewMode(Ksc::FloorViewAll);
    view->setCameraPosition(Camera);
    view->setDrawLights(true);
    pollMain(); // the framebuffer and the light map's texture
    // The first frames build the phase textures and place them in the atlas.
    for (int i = 0; i < 3; ++i) {
        recordFrame(view);
        drawFrame();
    }
    // An unchanged frame is not handed over: the camera steps away and back.
    view->setCameraPosition(Position(Camera.x + 1, Camera.y, Camera.z));
    recordFrame(view);
    drawFrame();
    view->setCameraPosition(Camera);
    // The marks pulse with the clock: a whole second ahead, 250 ms into it.
    g_clock.set((g_clock.realMicros() / 1'000'000 + 1) * 1'000'000 + 250'000);
    recordFrame(view);
    // The dump reads the objects waiting in the pool, so it needs a frame that was really handed
    // over and not yet drawn.
    ASSERT_TRUE(g_drawPool.get(DrawPoolType::MAP)->hasFrame());
    const std::string map = dumpMap();
    LightView* light = view->getLightView();
    ASSERT_NE(light, nullptr);
    const std::string lights = dumpLight(*light);
    drawFrame();

    // A digest cannot tell a rich frame from an empty one; these two checks make sure the scene
    // was there before its digest is compared.
    EXPECT_GT(map.size(), 1000u) << "the frame drew hardly anything:\n" << map;
    EXPECT_NE(lights.find("source"), std::string::npos) << lights;
    // Any change to the scene, the draw order, the state or the text format of the dumps alters
    // these numbers. Replace them only when the printed dump shows a change that is meant.
    EXPECT_EQ(digest(map), 9536891435675000348u) << map;
    EXPECT_EQ(digest(lights), 17350803864894434606u) << lights;
}

} // namespace
