// A creature widget drawn through the real interface pool on the virtual
// display and read back, over game data put together byte by byte: the
// outfit stands where its own size puts it in the widget.
#include <GL/glew.h>

#include <array>
#include <thread>

#include "../../hand_data.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type_manager.h"
#include "client/widgets/ui_creature.h"
#include "client/world/client.h"
#include "framework/core/config_manager.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/platform_window.h"
#include "framework/ui/ui_manager.h"
#include "graphics_test_helpers.h"

namespace {

using Rgb = std::array<int, 3>;

constexpr handdata::Rgb Red{200, 30, 30};
// Creature looks, each facing the four directions: 1 two by two squares
// (exact size 64), 2 one square.
constexpr uint16_t Big = 1;
constexpr uint16_t Small = 2;

class UICreatureGl : public GlFilesTest
{
protected:
    void SetUp() override
    {
        GlFilesTest::SetUp();
        if (IsSkipped())
            return;
        put("config.ini", "[graphics]\nmapAtlasSize = 256\nforegroundAtlasSize = 256\n");
        g_configs.loadPublicConfig("config.ini");
        g_lua.init();
        g_client.registerLuaFunctions();
        g_lua.registerClass("UIWidget");
        g_lua.registerClass("UICreature", "UIWidget");
        g_game = Game();
        g_gameConfig = GameConfig();
        g_things.init();
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(1057);
        // The data's layout: 32-bit sprite counts, frame groups, animation
        // blocks.
        for (const Ksc::GameFeature feature : {Ksc::GameExtendedSprites, Ksc::GameEnhancedAnimations, Ksc::GameIdleAnimations})
            g_game.enableFeature(feature);

        put("sprites.spr", handdata::sprFile({handdata::solid(Red)}));
        ASSERT_TRUE(g_sprites.loadSpr("sprites"));
        handdata::Group big;
        big.width = big.height = 2;
        big.exactSize = 64;
        big.patternX = 4;
        big.sprites.assign(16, 1);
        handdata::Group small;
        small.patternX = 4;
        small.sprites.assign(4, 1);
        const std::vector<handdata::Record> creatures{handdata::Record{"", {{0, big}}}, handdata::Record{"", {{0, small}}}};
        put("things.dat", handdata::datFile({handdata::single(1)}, creatures));
        std::string name = "things";
        ASSERT_TRUE(g_things.loadDat(name));

        m_size = g_window.getSize().boundedTo(Size(320, 240));
        g_graphics.resize(m_size);
        g_drawPool.init(0);
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(m_size);
        m_screen = std::make_shared<FrameBuffer>();
        m_screen->resize(m_size);
        g_ui.init();
        g_ui.resize(m_size);
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            g_ui.terminate();
            for (int i = 0; i < 4; ++i)
                g_dispatcher.poll();
            pollMain();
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

    // One frame of the interface, recorded on a thread of its own as the
    // frame loop does, drawn here.
    void frame()
    {
        std::thread([] { g_ui.render(DrawPoolType::FOREGROUND); }).join();
        pollMain();
        m_screen->bind();
        g_drawPool.draw();
        m_screen->release();
    }

    Rgb pixel(int x, int y) const
    {
        const std::vector<uint8_t> texels = readTexels(*m_screen->getTexture());
        const uint8_t* p = &texels[(size_t(m_size.height() - 1 - y) * m_size.width() + x) * 4];
        g_painter->resetTexture();
        return {p[0], p[1], p[2]};
    }

    Size m_size;
    FrameBufferPtr m_screen;
};

// An outfit of two by two squares fills a widget of its own size, and a
// larger one scaled; a one-square outfit stands in the middle of its
// widget's two by two squares.
TEST_F(UICreatureGl, TheOutfitStandsWhereItsSizePutsIt)
{
    const Rgb red{Red[0], Red[1], Red[2]};
    const Rgb black{0, 0, 0};
    const struct
    {
        const char* what;
        uint16_t look;
        int side;
        bool center;
        Rgb corners, middle;
    } rows[] = {
        {"two by two, centred, 64 pixels", Big, 64, true, red, red},
        {"two by two, not centred, 64 pixels", Big, 64, false, red, red},
        {"two by two, centred, 96 pixels", Big, 96, true, red, red},
        {"one square, centred, 64 pixels", Small, 64, true, black, red},
    };
    for (const auto& row : rows) {
        auto widget = std::make_shared<UICreature>();
        g_ui.getRootWidget()->addChild(widget);
        widget->setRect(Rect(100, 20, row.side, row.side));
        widget->setCenter(row.center);
        Outfit look;
        look.setCategory(ThingCategory::Creature);
        look.setId(row.look);
        widget->setOutfit(look);
        for (int i = 0; i < 4; ++i)
            g_dispatcher.poll();
        frame();
        const int last = row.side - 1;
        for (const Point& corner : {Point(100, 20), Point(100 + last, 20), Point(100, 20 + last), Point(100 + last, 20 + last)})
            EXPECT_EQ(pixel(corner.x, corner.y), row.corners) << row.what << ", corner " << corner.x << "," << corner.y;
        EXPECT_EQ(pixel(100 + row.side / 2, 20 + row.side / 2), row.middle) << row.what << ", the middle";
        EXPECT_EQ(pixel(99, 20 + row.side / 2), black) << row.what << ", left of the widget";
        EXPECT_EQ(pixel(100 + row.side, 20 + row.side / 2), black) << row.what << ", right of it";
        widget->destroy();
    }
}

} // namespace
