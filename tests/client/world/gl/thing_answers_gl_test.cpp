// What things answer from their types once the textures are built (exact
// size, opacity, loading), and the frames a walk shows, over game data put
// together byte by byte.
#include <GL/glew.h>

#include <array>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "../../hand_data.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type_manager.h"
#include "client/world/client.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "framework/core/clock.h"
#include "framework/core/config_manager.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/graphical_application.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/platform_window.h"
#include "graphics_test_helpers.h"

namespace {

using Rgb = std::array<int, 3>;
using handdata::Group;
using handdata::Record;

constexpr handdata::Rgb Red{200, 30, 30};
constexpr handdata::Rgb Grey{90, 90, 90};
// The eight walk frames, each a colour of its own.
constexpr std::array<handdata::Rgb, 8> WalkColours{{{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {250, 250, 0}, {0, 250, 250}, {250, 0, 250}, {250, 130, 0}, {130, 0, 250}}};

// Items: 100 one solid square, 101 the same with its top 8 rows and left 12
// columns clear, 102 two by two solid squares with an exact size of 64.
// Creatures: 1 two by two solid, 2 the cleared square, 3 a walker of four
// directions, standing on one grey frame and walking on eight.
class ThingAnswersGl : public GlFilesTest
{
protected:
    void SetUp() override
    {
        GlFilesTest::SetUp();
        if (IsSkipped())
            return;
        put("config.ini", "[graphics]\nmapAtlasSize = 256\n");
        g_configs.loadPublicConfig("config.ini");
        g_lua.init();
        g_client.registerLuaFunctions();
        g_game = Game();
        g_gameConfig = GameConfig();
        g_things.init();
        g_dispatcher.init();
        g_map = Map();
        g_map.init();

        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(1057);
        for (const Ksc::GameFeature feature : {Ksc::GameExtendedSprites, Ksc::GameEnhancedAnimations, Ksc::GameIdleAnimations})
            g_game.enableFeature(feature);

        std::vector<std::vector<handdata::Run>> sprites{handdata::solid(Red), handdata::clearedTopLeft(Red, 8, 12), handdata::solid(Grey)};
        for (const handdata::Rgb& colour : WalkColours)
            sprites.push_back(handdata::solid(colour));
        put("sprites.spr", handdata::sprFile(sprites));
        ASSERT_TRUE(g_sprites.loadSpr("sprites"));

        Group square2x2;
        square2x2.width = square2x2.height = 2;
        square2x2.exactSize = 64;
        square2x2.sprites = {1, 1, 1, 1};
        Group standing;
        standing.patternX = 4;
        standing.sprites = {3, 3, 3, 3};
        Group walking;
        walking.patternX = 4;
        walking.phases = 8;
        for (uint32_t phase = 0; phase < 8; ++phase)
            walking.sprites.insert(walking.sprites.end(), 4, 4 + phase);
        const std::vector<Record> items{handdata::single(1), handdata::single(2), Record{"", {{0, square2x2}}}};
        const std::vector<Record> creatures{Record{"", {{0, square2x2}}}, handdata::single(2), Record{"", {{0, standing}, {1, walking}}}};
        put("things.dat", handdata::datFile(items, creatures));
        std::string name = "things";
        ASSERT_TRUE(g_things.loadDat(name));

        m_size = g_window.getSize().boundedTo(Size(320, 240));
        g_graphics.resize(m_size);
        g_drawPool.init(0);
        g_drawPool.get(DrawPoolType::MAP)->resize(m_size);
        m_screen = std::make_shared<FrameBuffer>();
        m_screen->resize(m_size);
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            g_app.setLoadingAsyncTexture(false);
            if (g_asyncPool)
                g_asyncPool->waitIdle();
            g_map.cleanAll();
            for (int i = 0; i < 4; ++i)
                g_dispatcher.poll();
            g_dispatcher.shutdown();
            g_drawPool.terminate();
            m_screen.reset();
            g_graphics.resize(Size(-1, -1));
            g_painter->resetState();
            g_painter->resetTexture();
            g_sprites.unload();
            g_things.terminate();
            g_lua.terminate();
        }
        GlFilesTest::TearDown();
    }

    static std::string eval(const std::string& expression)
    {
        g_lua.evaluateExpression("tostring(" + expression + ")");
        return g_lua.popString();
    }

    void drawMap(const std::function<void()>& recording)
    {
        std::thread([&] { g_drawPool.preDraw(DrawPoolType::MAP, recording, nullptr, Rect(0, 0, m_size.width(), m_size.height()), Rect()); }).join();
        m_screen->bind();
        g_drawPool.draw();
        m_screen->release();
    }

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

// A script asks a thing for its exact size and a tile whether it is fully
// opaque: both come from the type's built texture. A creature's is at least
// the sprite size.
TEST_F(ThingAnswersGl, ThingsAnswerWithTheirTypesSizeAndOpacity)
{
    const struct
    {
        const char* what;
        const char* make; // Lua that sets the global `thing`
        const char* exactSize;
        const char* fullyOpaque; // of a tile holding the thing alone; "-" for creatures
    } rows[] = {
        {"a solid square", "thing = Item.create(100)", "32", "true"},
        {"a square cleared at its top left", "thing = Item.create(101)", "24", "false"},
        {"two by two squares", "thing = Item.create(102)", "64", "true"},
        {"a two by two outfit", "thing = Creature.create() thing:setOutfit({type = 1})", "64", "-"},
        {"an outfit smaller than a square", "thing = Creature.create() thing:setOutfit({type = 2})", "32", "-"},
    };
    int column = 0;
    for (const auto& row : rows) {
        ASSERT_NO_THROW(g_lua.runBuffer(row.make, "=row")) << row.what;
        EXPECT_EQ(eval("thing:getExactSize()"), row.exactSize) << row.what;
        if (std::string(row.fullyOpaque) == "-")
            continue;
        const Position where(100 + column++, 100, 7);
        ASSERT_NO_THROW(g_lua.runBuffer("g_map.addThing(thing, {x = " + std::to_string(where.x) + ", y = 100, z = 7}, -1)", "=row")) << row.what;
        EXPECT_EQ(eval("g_map.getTile({x = " + std::to_string(where.x) + ", y = 100, z = 7}):isFullyOpaque()"), row.fullyOpaque) << row.what;
    }
}

// While the type's texture is still being built on a worker the thing is
// loading and its exact size is 0; once built, neither.
TEST_F(ThingAnswersGl, AThingIsLoadingUntilItsTextureIsBuilt)
{
    g_asyncPool = std::make_unique<WorkerPool>(1);
    g_app.setLoadingAsyncTexture(true);
    // Opened again, as the client does when the loading mode changes: a
    // read handle for the worker.
    ASSERT_TRUE(g_sprites.loadSpr("sprites"));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    g_asyncPool->detachTask([released] { released.wait(); });

    const ItemPtr item = Item::create(100);
    const Position where(120, 100, 7);
    g_map.addThing(item, where, -1);
    EXPECT_EQ(item->getExactSize(), 0);
    EXPECT_TRUE(item->isLoading());
    EXPECT_TRUE(g_map.getTile(where)->hasLoadingThing());
    EXPECT_FALSE(item->isOpaque()) << "not known yet";

    release.set_value();
    g_asyncPool->waitIdle();
    EXPECT_FALSE(item->isLoading());
    EXPECT_FALSE(g_map.getTile(where)->hasLoadingThing());
    EXPECT_EQ(item->getExactSize(), 32);
    EXPECT_TRUE(item->isOpaque());
}

// A walk shows the walking frames after the standing one, each in its own
// colour: the last of the eight as well, not the standing frame again.
TEST_F(ThingAnswersGl, AWalkShowsEachOfItsFrames)
{
    const auto walker = std::make_shared<Creature>();
    Outfit look;
    look.setCategory(ThingCategory::Creature);
    look.setId(3);
    walker->setOutfit(look, false);
    walker->setSpeed(40);
    walker->setPosition(Position(101, 100, 7));
    g_clock.set(10'000'000);
    walker->walk(Position(100, 100, 7), Position(101, 100, 7));
    ASSERT_TRUE(walker->isWalking());

    const Point dest(96, 64);
    std::map<int, Rgb> shown;
    for (int i = 0; i < 1000 && walker->isWalking() && shown.size() < 8; ++i) {
        g_clock.set(g_clock.micros() + 5'000);
        g_dispatcher.poll();
        const int phase = walker->getCurrentAnimationPhase();
        if (phase == 0 || shown.contains(phase))
            continue;
        const Point body = dest + walker->getWalkOffset() + Point(16, 16);
        drawMap([&] { walker->draw(dest); });
        shown[phase] = screen(body.x, body.y);
    }
    walker->stopWalk();
    ASSERT_EQ(shown.size(), 8u) << "the walk did not go through its eight frames";
    for (const auto& [phase, colour] : shown) {
        const handdata::Rgb& want = WalkColours[static_cast<size_t>(phase - 1)];
        EXPECT_EQ(colour, (Rgb{want[0], want[1], want[2]})) << "walk frame " << phase;
    }
}

} // namespace
