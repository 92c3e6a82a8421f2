// One frame of "gameMapPanel" as the frame loop records and draws it (the
// widget's per-frame update, the MAP, LIGHT and FOREGROUND_MAP pools and
// the interface pool with the widget in it; BM_UIMapFrame) against the same
// map view recorded and drawn directly (BM_MapViewFrame); the recording of
// 200 item widgets and 50 creature widgets in one interface pass
// (BM_ThingWidgets); and a graph widget of 4 graphs of 1,000 samples
// recomputed and recorded (BM_UIGraph). Run under xvfb-run.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/map_view.h"
#include "client/things/thing_type_manager.h"
#include "client/widgets/ui_creature.h"
#include "client/widgets/ui_graph.h"
#include "client/widgets/ui_item.h"
#include "client/widgets/ui_map.h"
#include "client/world/client.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "framework/core/config_manager.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/platform_window.h"
#include "framework/ui/ui_manager.h"
#include "support/bench_things.h"
#include "support/bench_window.h"
#include "support/bench_work_dir.h"

namespace {

// The middle of the 25 by 25 tiles that Scene lays on each floor, so the view has map on every
// side.
const Position Camera(1000, 1000, 7);

// An event may post another one, so several polls run short chains to their end before the main
// dispatcher gets its turn.
void pump()
{
    for (int i = 0; i < 4; ++i)
        g_dispatcher.poll();
    g_mainDispatcher.poll();
}

// The window, map and widget that the benchmarks share. Both kinds of frame draw the same view
// into the same rectangle, so their times differ by the widget's path and the interface pass.
struct Scene
{
    benchsupport::WorkDir dir{"bench_game_widgets", 1024};

    Scene()
    {
        benchsupport::openWindow();
        benchsupport::loadMapScene(dir);
        // The widget classes' own registration is the client Lua API's.
        g_lua.registerClass("UIWidget");
        // The base class is registered above, before the classes that name it as their parent.
        for (const char* name : {"UIMap", "UIItem", "UICreature", "UIGraph"})
            g_lua.registerClass(name, "UIWidget");

        g_map.init();
        g_map.setLight(Light{40, 215});
        // 15 by 11 tiles of 32 pixels, 480 by 352; the surfaces below get one more pixel on each
        // side.
        rect = Rect(0, 0, 15 * 32, 11 * 32);
        g_graphics.resize(Size(rect.width() + 2, rect.height() + 2));
        g_drawPool.init(0);
        g_ui.init();
        g_ui.resize(Size(rect.width() + 2, rect.height() + 2));

        // Eight floors of 625 tiles, 5,000 in all, with the stack height varied by position so
        // that neighbouring tiles differ.
        for (int z = 0; z <= 7; ++z) {
            for (int y = -12; y <= 12; ++y) {
                for (int x = -12; x <= 12; ++x) {
                    const TilePtr& tile = g_map.createTile(Position(Camera.x + x, Camera.y + y, static_cast<uint8_t>(z)));
                    tile->addThing(Item::create(100));
                    tile->addThing(Item::create(101));
                    // The mask keeps k within 0 to 7 for negative sums too, where % 8 could go
                    // below zero: x = -1, y = 0, z = 0 gives -7 and so k = 1. The loop then adds k
                    // + 1 items, every third a 103: k = 7 adds six of 102 and two of 103.
                    const int k = (x * 7 + y * 3 + z) & 7;
                    for (int i = 0; i <= k; ++i)
                        tile->addThing(Item::create(i % 3 == 2 ? 103 : 102));
                    // The remainder is only compared with zero, so negative coordinates need no
                    // special care here.
                    if ((x + y + z) % 6 == 0)
                        tile->addThing(Item::create(104));
                    if ((x * 3 + y + z) % 17 == 0)
                        tile->addThing(Item::create(105));
                }
            }
        }

        // The widget's map rectangle is the view's: its padding rectangle
        // one pixel larger each way for the frame.
        map = std::make_shared<UIMap>();
        map->setId("gameMapPanel");
        g_ui.getRootWidget()->addChild(map);
        map->setRect(Rect(0, 0, rect.width() + 2, rect.height() + 2));
        map->setFloorViewMode(Ksc::FloorViewAll);
        map->setCameraPosition(Camera);
        map->setDrawLights(true);
        // Lets events queued by the widget set-up run before the view and its rectangle are read
        // back.
        pump();
        view = map->getMapView();
        // From here on rect is the widget's own map rectangle, which viewFrame needs to match what
        // widgetFrame draws.
        rect = map->getMapViewRect();
        // A few untimed frames of both kinds, so that first-use work stays out of the timed loops.
        for (int i = 0; i < 3; ++i) {
            viewFrame();
            widgetFrame();
        }
    }
    // Updates the view, records the map pools and then draws them. The visible tiles are brought
    // up to date before any pool is recorded from them.
    void viewFrame()
    {
        view->onMouseMove(rect);
        view->updateVisibleTiles();
        g_drawPool.preDraw(DrawPoolType::MAP, [&] { view->drawPool(DrawPoolType::MAP, rect); }, nullptr, rect, view->getSourceRect());
        if (view->isDrawingLights())
            g_drawPool.preDraw(DrawPoolType::LIGHT, [&] { view->drawPool(DrawPoolType::LIGHT, rect); });
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] { view->drawPool(DrawPoolType::FOREGROUND_MAP, rect); });
        g_drawPool.draw();
    }

    // The same order as viewFrame, but through the widget, with the interface pass recorded last
    // before everything is drawn.
    void widgetFrame()
    {
        map->updateMapView();
        map->draw(DrawPoolType::MAP);
        if (map->isDrawingLights())
            map->draw(DrawPoolType::LIGHT);
        map->draw(DrawPoolType::FOREGROUND_MAP);
        g_ui.render(DrawPoolType::FOREGROUND);
        g_drawPool.draw();
    }

    MapViewPtr view;
    UIMapPtr map;
    // The plain tile area during construction, afterwards the rectangle reported by the widget.
    Rect rect;
};

// Built on the first call and kept until the program ends. Each benchmark calls it before its
// loop, so the set-up is never timed and is not repeated when the library calls a benchmark again.
Scene& scene()
{
    static Scene instance;
    return instance;
}

void BM_MapViewFrame(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state)
        s.viewFrame();
}
BENCHMARK(BM_MapViewFrame)->Unit(benchmark::kMillisecond);

void BM_UIMapFrame(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state)
        s.widgetFrame();
    state.counters["visible_w"] = s.map->getVisibleDimension().width();
    state.counters["visible_h"] = s.map->getVisibleDimension().height();
}
BENCHMARK(BM_UIMapFrame)->Unit(benchmark::kMillisecond);

// Hides the map so that the pass records the panel's widgets without it. The panel is destroyed
// and the map shown again at the end, because the scene is shared and this function may be called
// several times.
void BM_ThingWidgets(benchmark::State& state)
{
    Scene& s = scene();
    s.map->setVisible(false);
    auto panel = std::make_shared<UIWidget>();
    g_ui.getRootWidget()->addChild(panel);
    panel->setRect(Rect(0, 0, 480, 352));
    for (int i = 0; i < 200; ++i) {
        auto item = std::make_shared<UIItem>();
        panel->addChild(item);
        // 20 columns by 10 rows of 24 pixels fill 480 by 240: item 45 sits in column 5, row 2, at
        // (120, 48).
        item->setRect(Rect((i % 20) * 24, (i / 20) * 24, 24, 24));
        item->setItemId(102 + i % 4);
        item->setItemCount(1 + i % 50);
    }
    for (int i = 0; i < 50; ++i) {
        auto creature = std::make_shared<UICreature>();
        panel->addChild(creature);
        // Starts below the items. The rows are 20 pixels apart but 32 high, so they overlap, and
        // the last one ends at 320 + 32 = 352, the panel's height.
        creature->setRect(Rect((i % 10) * 48, 240 + (i / 10) * 20, 32, 32));
        Outfit look;
        look.setCategory(ThingCategory::Creature);
        look.setId(1);
        creature->setOutfit(look);
    }
    pump();
    // One untimed pass, recorded and drawn, before the timed ones.
    g_ui.render(DrawPoolType::FOREGROUND);
    g_drawPool.draw();
    // Only the recording is timed; drawing waits until after the loop.
    for (auto _ : state)
        g_ui.render(DrawPoolType::FOREGROUND);
    // Read after the last recording and before that is drawn, so it tells how many objects one
    // pass leaves in the pool.
    state.counters["objects"] = static_cast<double>(g_drawPool.get(DrawPoolType::FOREGROUND)->getReadyObjects().size());
    g_drawPool.draw();
    panel->destroy();
    pump();
    s.map->setVisible(true);
}
BENCHMARK(BM_ThingWidgets)->Unit(benchmark::kMicrosecond);

// Needs the scene only for its window and pools: the graph is never added to the widget tree, and
// its drawSelf is called directly.
void BM_UIGraph(benchmark::State& state)
{
    scene();
    auto graph = std::make_shared<UIGraph>();
    graph->setRect(Rect(50, 50, 300, 200));
    for (int g = 0; g < 4; ++g) {
        graph->createGraph();
        graph->setCapacity(1000);
        // Gives each graph a sawtooth of its own steepness with values from 0 to 996: in the
        // first, i = 332 gives 996 and i = 333 gives 2. Graph numbers start at 1, hence g + 1.
        for (int i = 0; i < 1000; ++i)
            graph->addValue(static_cast<size_t>(g + 1), (i * (g + 3)) % 997);
    }
    pump();
    for (auto _ : state) {
        // The capacity stays the same; the call is repeated so that each timed pass includes
        // recomputing the graphs as well as recording them.
        graph->setCapacity(1000);
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { graph->drawSelf(DrawPoolType::FOREGROUND); });
    }
    state.counters["graphs"] = static_cast<double>(graph->getGraphsCount());
    g_drawPool.draw();
}
BENCHMARK(BM_UIGraph)->Unit(benchmark::kMicrosecond);

} // namespace
