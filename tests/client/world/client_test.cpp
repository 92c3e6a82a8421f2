#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/world/client.h"
#include "client/world/map_widget.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"

namespace {

// The game-map widget as the client sees it: it counts what it is asked.
class FakeMap : public UIWidget, public MapWidget
{
public:
    void drawPool(DrawPoolType pool) override { drawn.push_back(pool); }
    bool isDrawingLights() const override { return lights; }
    void updateMapView() override { ++updates; }

    std::vector<DrawPoolType> drawn;
    bool lights = false;
    int updates = 0;
};

class ClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_game = Game();
        g_ui.init();
    }
    void TearDown() override
    {
        // Offline, a foreground draw drops the cached widget.
        g_game.setOnline(false);
        client.draw(DrawPoolType::FOREGROUND);
        g_ui.terminate();
    }
    std::shared_ptr<FakeMap> addMap()
    {
        auto panel = std::make_shared<UIWidget>();
        g_ui.getRootWidget()->addChild(panel);
        auto map = std::make_shared<FakeMap>();
        map->setId("gameMapPanel");
        panel->addChild(map);
        return map;
    }
    Client client;
};

TEST_F(ClientTest, GatesPoolsByTheGameAndTheMapWidget)
{
    // Without pools no repaint check passes: offline only the map-free
    // answers remain, all false.
    for (auto type : {DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP, DrawPoolType::FOREGROUND,
                      DrawPoolType::LAST})
        EXPECT_FALSE(client.canDraw(type)) << static_cast<int>(type);

    g_game.setOnline(true);
    EXPECT_TRUE(client.canDraw(DrawPoolType::MAP));
    EXPECT_FALSE(client.canDraw(DrawPoolType::LIGHT)) << "no map widget yet";

    // Online without "gameMapPanel" nothing is drawn; the search repeats at
    // each frame's preload, before the pools are recorded side by side.
    client.preLoad();
    client.draw(DrawPoolType::MAP);
    EXPECT_FALSE(client.getMapWidget());
    const auto map = addMap();
    client.draw(DrawPoolType::MAP);
    EXPECT_FALSE(client.getMapWidget()) << "drawing only reads the widget";
    client.preLoad();
    ASSERT_EQ(client.getMapWidget(), map);
    EXPECT_EQ(map->updates, 1);
    client.draw(DrawPoolType::MAP);
    client.draw(DrawPoolType::FOREGROUND_MAP);
    client.draw(DrawPoolType::LIGHT);
    EXPECT_EQ(map->drawn, std::vector<DrawPoolType>({DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP,
                                                     DrawPoolType::LIGHT}));
    map->lights = true;
    EXPECT_TRUE(client.canDraw(DrawPoolType::LIGHT));

    // A destroyed widget is dropped by the next frame.
    map->destroy();
    client.preLoad();
    EXPECT_FALSE(client.getMapWidget());
    EXPECT_EQ(map->updates, 1);

    // Going offline drops it too.
    const auto second = addMap();
    client.preLoad();
    ASSERT_EQ(client.getMapWidget(), second);
    g_game.setOnline(false);
    client.draw(DrawPoolType::MAP);
    EXPECT_FALSE(client.getMapWidget());
}

TEST_F(ClientTest, AlphasAndScreenshotsWithoutAWidget)
{
    client.setEffectAlpha(0, 0.5f);
    EXPECT_EQ(client.getEffectAlpha(0), 0.5f);
    EXPECT_EQ(client.getEffectAlpha(1), 1.0f);
    client.setEffectAlpha(9, 0.1f);
    EXPECT_EQ(client.getEffectAlpha(9), 1.0f);
    client.setMissileAlpha(0.25f);
    EXPECT_EQ(client.getMissileAlpha(), 0.25f);
    // Nothing to take without a map widget; no crash, no file.
    client.doMapScreenshot("");

    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setProtocolVersion(1300);
    EXPECT_TRUE(client.isLoadingAsyncTexture());
    g_game.enableFeature(Ksc::GameLoadSprInsteadProtobuf);
    EXPECT_FALSE(client.isUsingProtobuf());
}

} // namespace
