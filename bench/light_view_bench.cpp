// The light map of a 37 x 29 tile view with 64 lights: computing it, and a
// whole light pass whose scene stands still (the map is not recomputed)
// against one whose first light moves every frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "client/things/light_view.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/draw_pool.h"

namespace {

constexpr int MapWidth = 37;
constexpr int MapHeight = 29;
constexpr int TileSize = 32;
constexpr int SourceCount = 64;

struct LightScene
{
    LightScene()
    {
        // The texture is made on this thread, which stands for the main one.
        g_mainDispatcher.init();
        view = std::make_shared<LightView>(Size(-1, -1), &pool);
        view->setGlobalLight(Light{40, 215});
        view->resize(Size(MapWidth, MapHeight), TileSize);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> x(0, MapWidth * TileSize - 1), y(0, MapHeight * TileSize - 1), intensity(1, 6), color(1, 215);
        for (int i = 0; i < SourceCount; ++i)
            sources.push_back({Point(x(random), y(random)), Light{uint8_t(intensity(random)), uint8_t(color(random))}});
    }

    void frame()
    {
        pool.resetState();
        view->clear();
        for (const LightSource& s : sources)
            view->addLightSource(s.pos, s.light);
        view->draw(Rect(0, 0, MapWidth * TileSize, MapHeight * TileSize), Rect(0, 0, MapWidth * TileSize, MapHeight * TileSize));
        pool.release();
    }

    DrawPool pool{DrawPoolType::LIGHT};
    std::shared_ptr<LightView> view;
    std::vector<LightSource> sources;
};

void BM_LightMapUpdate(benchmark::State& state)
{
    LightScene scene;
    scene.frame();
    for (auto _ : state) {
        scene.view->updateShades();
        benchmark::DoNotOptimize(scene.view->getPixels().data());
    }
}
BENCHMARK(BM_LightMapUpdate);

void BM_LightPassStill(benchmark::State& state)
{
    LightScene scene;
    scene.frame();
    for (auto _ : state)
        scene.frame();
    state.counters["recomputed"] = static_cast<double>(scene.view->getShadeUpdateCount());
}
BENCHMARK(BM_LightPassStill);

void BM_LightPassMoving(benchmark::State& state)
{
    LightScene scene;
    scene.frame();
    int step = 0;
    for (auto _ : state) {
        scene.sources[0].pos.x = (step++ & 1) ? 100 : 101;
        scene.frame();
    }
    state.counters["recomputed"] = static_cast<double>(scene.view->getShadeUpdateCount());
}
BENCHMARK(BM_LightPassMoving);

} // namespace
