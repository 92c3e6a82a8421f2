// A whole map frame of a 15 x 11 view over 8 floors of about 10 things a
// square, every floor shown, as the frame loop runs it: the view's per-frame
// step, the LIGHT and FOREGROUND_MAP passes recorded on the worker pool while
// this thread records the MAP pass, then the main thread's submission of the
// pools to GL, without waiting for the GPU (BM_MapFrame), against the same
// frame with the light pass off (BM_MapFrameNoLight). Their time is the CPU
// the frame costs on the client's threads (this one and the pool's tasks),
// not the wall time, which on a shared machine is mostly waiting for a core,
// nor the software GL's rasteriser, which stands for the card; wall_ms is
// beside it. And the rebuild of a 151 x 151 view's tile caches, on this
// thread against the worker pool (BM_VisibleTilesLarge/0 and /1), with the
// 15 x 11 rebuild for scale.
// Run under xvfb-run.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "client/game/game.h"
#include "client/map/map.h"
#include "client/map/map_view.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/graphics.h"
#include "support/bench_things.h"
#include "support/bench_window.h"
#include "support/bench_work_dir.h"

namespace {

const Position Camera(1000, 1000, 7);

double threadCpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// Runs a recording on the worker pool; its future gives the CPU it took there.
std::future<double> onPool(std::function<void()> recording)
{
    return g_asyncPool->submitTask([recording = std::move(recording)] {
        const double start = threadCpuSeconds();
        recording();
        return threadCpuSeconds() - start;
    });
}

struct Scene
{
    benchsupport::WorkDir dir{"bench_map_view", 1024};

    Scene()
    {
        // The software GL rasterises on a thread of its own, as a card
        // would, and not inside the submitting thread, where it would count
        // as the client's CPU (on one core it does so unless told).
        setenv("LP_NUM_THREADS", "1", 0);
        benchsupport::openWindow();
        benchsupport::loadMapScene(dir);

        g_map.init();
        g_map.setLight(Light{40, 215});
        rect = Rect(0, 0, 15 * 32, 11 * 32);
        g_graphics.resize(rect.size());
        g_drawPool.init(0);

        // Eight floors of the view's area, each square 2 to 11 things.
        for (int z = 0; z <= 7; ++z) {
            for (int y = -12; y <= 12; ++y) {
                for (int x = -12; x <= 12; ++x) {
                    const TilePtr& tile = g_map.createTile(Position(Camera.x + x, Camera.y + y, static_cast<uint8_t>(z)));
                    tile->addThing(Item::create(100));
                    tile->addThing(Item::create(101));
                    const int k = (x * 7 + y * 3 + z) & 7;
                    for (int i = 0; i <= k; ++i)
                        tile->addThing(Item::create(i % 3 == 2 ? 103 : 102));
                    if ((x + y + z) % 6 == 0)
                        tile->addThing(Item::create(104));
                    if ((x * 3 + y + z) % 17 == 0)
                        tile->addThing(Item::create(105));
                }
            }
        }

        view = std::make_shared<MapView>();
        g_map.addMapView(view);
        view->setFloorViewMode(Ksc::FloorViewAll);
        view->setCameraPosition(Camera);
        view->setDrawLights(true);
        // The first frames build the textures and the light map's.
        for (int i = 0; i < 3; ++i)
            frame();
    }

    // One frame; the CPU seconds it took on the client's threads.
    double frame()
    {
        const double start = threadCpuSeconds();
        view->onMouseMove(rect);
        view->updateVisibleTiles();
        std::vector<std::future<double>> tasks;
        if (view->isDrawingLights())
            tasks.push_back(onPool([this] { g_drawPool.preDraw(DrawPoolType::LIGHT, [&] { view->drawPool(DrawPoolType::LIGHT, rect); }); }));
        tasks.push_back(
            onPool([this] { g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&] { view->drawPool(DrawPoolType::FOREGROUND_MAP, rect); }); }));
        g_drawPool.preDraw(DrawPoolType::MAP, [&] { view->drawPool(DrawPoolType::MAP, rect); }, nullptr, rect, view->getSourceRect());
        double pooled = 0;
        for (auto& task : tasks)
            pooled += task.get();
        g_drawPool.draw();
        return threadCpuSeconds() - start + pooled;
    }

    MapViewPtr view;
    Rect rect;
};

Scene& scene()
{
    static Scene instance;
    return instance;
}

size_t tilesOf(const MapView& view)
{
    size_t n = 0;
    for (const auto& cache : view.getFloorCaches())
        n += cache.tiles.size();
    return n;
}

void mapFrame(benchmark::State& state, bool light)
{
    Scene& s = scene();
    s.view->setDrawLights(light);
    s.frame();
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        state.SetIterationTime(s.frame());
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["wall_ms"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
    state.counters["tiles"] = static_cast<double>(tilesOf(*s.view));
    state.counters["objects"] = static_cast<double>(g_drawPool.get(DrawPoolType::MAP)->getDrawingObjects().size());
    state.counters["lit"] = s.view->isDrawingLights() ? 1 : 0;
}

void BM_MapFrame(benchmark::State& state) { mapFrame(state, true); }
BENCHMARK(BM_MapFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MapFrameNoLight(benchmark::State& state) { mapFrame(state, false); }
BENCHMARK(BM_MapFrameNoLight)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VisibleTiles(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        s.view->requestVisibleTilesUpdate();
        s.view->updateVisibleTilesCache();
    }
    state.counters["tiles"] = static_cast<double>(tilesOf(*s.view));
}
BENCHMARK(BM_VisibleTiles)->Unit(benchmark::kMicrosecond);

// Three floors under a 151 x 151 view, every third square of the two upper
// ones taken.
struct LargeScene
{
    LargeScene()
    {
        scene();
        for (int z = 5; z <= 7; ++z) {
            for (int y = -80; y <= 80; ++y) {
                for (int x = -80; x <= 80; ++x) {
                    if (z < 7 && (x * 7 + y * 13) % 3 != 0)
                        continue;
                    const Position p(5000 + x, 5000 + y, static_cast<uint8_t>(z));
                    const TilePtr& tile = g_map.createTile(p);
                    tile->addThing(Item::create(100));
                    if ((x + y) % 4 == 0)
                        tile->addThing(Item::create(102));
                }
            }
        }
        view = std::make_shared<MapView>();
        view->setLimitVisibleDimension(false);
        view->setVisibleDimension(Size(151, 151));
        view->setCameraPosition(Position(5000, 5000, 7));
        view->onMouseMove(Rect(0, 0, 151 * 16, 151 * 16));
        view->updateVisibleTiles();
    }
    MapViewPtr view;
};

void BM_VisibleTilesLarge(benchmark::State& state)
{
    static LargeScene large;
    large.view->setParallelRebuild(state.range(0) != 0);
    for (auto _ : state) {
        large.view->requestVisibleTilesUpdate();
        large.view->updateVisibleTilesCache();
    }
    state.counters["tiles"] = static_cast<double>(tilesOf(*large.view));
}
BENCHMARK(BM_VisibleTilesLarge)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
