// Recording a full map view: 18 x 14 squares on 3 floors with grounds,
// borders, items, elevation and 20 named creatures with bars, through the
// tiles' floor pass and the creatures' information, into the real pools
// (BM_TileViewRecord), against the same walk with every pool call
// stubbed out (BM_TileViewWalk). Run under xvfb-run.
#include <GL/glew.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/game/game.h"
#include "client/things/sprite_manager.h"
#include "client/world/creature.h"
#include "client/world/draw_support.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/graphics.h"
#include "sprite_writer/sprite_writer.h"
#include "support/bench_things.h"
#include "support/bench_window.h"
#include "support/bench_work_dir.h"

namespace {

constexpr int Width = 18;
constexpr int Height = 14;
constexpr int Floors = 3;
// An upper limit: 21 squares of the floor pass the placement test, and the last of them, at x 9
// and y 13, stays empty of a creature.
constexpr int CreatureCount = 20;

uint8_t code(ThingAttr attr) { return datwriter::codeFor(1000, static_cast<uint8_t>(attr)); }

// Makes a record with one sprite id per layer, all the same: the creature, with two layers and
// sprite 4, gets the list {4, 4}.
datwriter::Record record(std::vector<datwriter::Attribute> attributes, uint32_t spriteId, uint8_t layers = 1)
{
    datwriter::Record r;
    r.attributes = std::move(attributes);
    r.groups[0].layers = layers;
    r.groups[0].sprites.assign(layers, spriteId);
    return r;
}

// Holds the loaded things, the tiles and the view that both benchmarks walk. Construction does all
// the setup, in an order that matters: work directory, window, thing types, sprites, pools, then
// the tiles made from those things.
struct Scene
{
    // As the first member it is built before the constructor body runs, so its config.ini is
    // already loaded when the graphics start, and it is destroyed after the tiles.
    benchsupport::WorkDir dir{"bench_tile_view", 1024};

    Scene()
    {
        benchsupport::openWindow();
        datwriter::DatFile file;
        file.layout = datwriter::Layout{1000};
        file.categories[0] = {
            record({datwriter::withU16(code(ThingAttr::Ground), {150})}, 1),
            record({datwriter::flag(code(ThingAttr::GroundBorder))}, 2),
            record({}, 3),
            record({datwriter::withU16(code(ThingAttr::Elevation), {8})}, 2),
            record({datwriter::flag(code(ThingAttr::OnTop))}, 3),
        };
        file.categories[1] = {record({}, 4, 2)};
        file.categories[2] = {record({}, 5)};
        file.categories[3] = {record({}, 5)};
        benchsupport::loadThings(dir, file);
        dir.write("sprites.spr", spritewriter::writeSpr(
            {benchsupport::solidSprite(40, 160, 40), benchsupport::solidSprite(120, 90, 40), benchsupport::solidSprite(90, 90, 90), benchsupport::solidSprite(200, 40, 40), benchsupport::solidSprite(40, 40, 200)}, false));
        if (!g_sprites.loadSpr("sprites"))
            throw std::runtime_error("the generated sprites did not load");

        // 18 x 14 squares of 32 pixels give 576 x 448, used for the graphics, the map pool and the
        // view rectangle alike.
        const Size size(Width * 32, Height * 32);
        g_graphics.resize(size);
        g_drawPool.init(0);
        g_drawPool.get(DrawPoolType::MAP)->resize(size);

        int made = 0;
        // Floor 7 comes last, and walk() draws the tiles in the order they are added here.
        for (int z = 5; z < 5 + Floors; ++z) {
            for (int y = 0; y < Height; ++y) {
                for (int x = 0; x < Width; ++x) {
                    const auto tile = std::make_shared<Tile>(Position(100 + x, 100 + y, z));
                    tile->addThing(Item::create(100));
                    // The remainder tests here and below scatter things in a fixed pattern, so
                    // each run draws the same scene. This one picks 84 of a floor's 252 squares;
                    // the square at 0, 0 passes every test and gets one of each item.
                    if ((x + y) % 3 == 0)
                        tile->addThing(Item::create(101));
                    if ((x * 7 + y) % 4 == 0)
                        tile->addThing(Item::create(102));
                    if ((x + 2 * y) % 9 == 0)
                        tile->addThing(Item::create(103));
                    if ((x * 3 + y) % 11 == 0)
                        tile->addThing(Item::create(104));
                    if (z == 7 && made < CreatureCount && (x * 5 + y * 3) % 12 == 0) {
                        auto c = std::make_shared<Creature>();
                        c->setId(static_cast<uint32_t>(1000 + made));
                        Outfit outfit;
                        outfit.setCategory(ThingCategory::Creature);
                        outfit.setId(1);
                        c->setOutfit(outfit, false);
                        c->setName("Creature " + std::to_string(made));
                        // Health runs from 30 to 87 percent, so the bars differ in length.
                        c->setHealthPercent(static_cast<uint8_t>(30 + made * 3));
                        tile->addThing(c);
                        ++made;
                    }
                    // Each floor above 7 is shifted 32 pixels right and down. On floor 5 the shift
                    // is 64, which puts column 17 at 608, past the 576-pixel view.
                    tiles.push_back({tile, Point(x * 32 + (7 - z) * 32, y * 32 + (7 - z) * 32)});
                }
            }
        }
        view.rect = Rect(0, 0, size.width(), size.height());
        // The camera stands at 109, 107, 7, with 9 columns to its left and 8 to its right.
        view.camera = Position(100 + Width / 2, 100 + Height / 2, 7);
        view.awareRange = {static_cast<uint8_t>(Width / 2 + 1), static_cast<uint8_t>(Height / 2 + 1), static_cast<uint8_t>(Width / 2 + 2),
                           static_cast<uint8_t>(Height / 2 + 2)};
        // The first frame builds the textures.
        walk();
    }

    // Draws the scene once into whatever currently takes the draw calls: the pools, or a recorder
    // set through drawsupport. Analysing the things is repeated for each tile on each walk, so
    // both benchmarks include its cost.
    void walk()
    {
        for (const auto& [tile, dest] : tiles) {
            tile->analyzeThings();
            tile->draw(view, dest, Tile::DRAW_THINGS | Tile::DRAW_BARS | Tile::DRAW_NAMES);
        }
    }

    struct Placed
    {
        TilePtr tile;
        Point dest;
    };
    std::vector<Placed> tiles;
    MapPosInfo view;
};

// The scene is built on the first call and shared from then on. The benchmarks call this ahead of
// their loops, which keeps the setup out of the timing.
Scene& scene()
{
    static Scene instance;
    return instance;
}

// Takes the draw commands in place of the pools and only counts them, leaving the cost of the walk
// itself.
class NullRecorder : public drawsupport::Recorder
{
public:
    void record(const drawsupport::Command&) override { ++count; }
    size_t count = 0;
};

void BM_TileViewRecord(benchmark::State& state)
{
    Scene& s = scene();
    DrawPool* information = g_drawPool.get(DrawPoolType::CREATURE_INFORMATION);
    for (auto _ : state) {
        g_drawPool.preDraw(DrawPoolType::MAP, [&] { s.walk(); });
        // The information pass's own pool goes out with the frame too.
        g_drawPool.select(DrawPoolType::CREATURE_INFORMATION);
        // Without a release in each iteration, the names and bars recorded by the walk would not
        // be handed on with their frame. The selection is reset afterwards so that the next
        // iteration does not start on this pool.
        information->release();
        g_drawPool.resetSelection();
    }
    state.counters["objects"] = static_cast<double>(g_drawPool.get(DrawPoolType::MAP)->getReadyObjects().size());
}
BENCHMARK(BM_TileViewRecord)->Unit(benchmark::kMillisecond);

void BM_TileViewWalk(benchmark::State& state)
{
    Scene& s = scene();
    NullRecorder stub;
    // The recorder is a pointer to a local object, so it has to be cleared before this function
    // returns.
    drawsupport::setRecorder(&stub);
    for (auto _ : state)
        s.walk();
    drawsupport::setRecorder(nullptr);
    // An average per walk; the lower bound of 1 avoids a division by zero.
    state.counters["calls"] = static_cast<double>(stub.count) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_TileViewWalk)->Unit(benchmark::kMillisecond);

} // namespace

