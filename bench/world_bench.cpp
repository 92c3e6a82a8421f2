// The attachment draw every drawn thing makes, on a thing that has none,
// against an empty virtual call; making an item with its count against
// allocating one alone; a tile's add and remove against the flag rebuild a
// removal makes; a creature's cached step duration against computing it.
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/world/creature.h"
#include "client/world/tile.h"
#include "client/things/thing_type_manager.h"
#include "client/world/item.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"
#include "support/bench_things.h"
#include "support/bench_work_dir.h"

namespace {

// Items 100 to 104: a stackable with count patterns, a fluid container, a
// plain item with position patterns, a plain one-pattern item, a ground.
class LoadedThings
{
public:
    LoadedThings()
    {
        using namespace datwriter;
        DatFile file;
        // The codeFor calls below take the same 1000 as this layout, so a change to one needs the
        // others changed too.
        file.layout = Layout{1000, true};
        Record stackable;
        stackable.attributes = {flag(codeFor(1000, 5))};
        stackable.groups[0].patternX = 4;
        stackable.groups[0].patternY = 2;
        Record fluid;
        fluid.attributes = {flag(codeFor(1000, 10))};
        fluid.groups[0].patternX = 4;
        fluid.groups[0].patternY = 4;
        Record plain;
        plain.groups[0].patternX = 2;
        plain.groups[0].patternY = 2;
        Record ground;
        ground.attributes = {withU16(codeFor(1000, 0), {150})};
        // Order matters: a record's place here plus 100 is its item id, so the ground at index 4
        // is item 104. The benchmarks use these ids as literals, so add new items at the end.
        file.categories[0] = {stackable, fluid, plain, Record{}, ground};
        file.categories[1] = {Record{}};
        file.categories[2] = {Record{}};
        file.categories[3] = {Record{}};
        benchsupport::loadThings(m_dir, file);
    }
    // The body runs before m_dir is destroyed, so the managers shut down while their working
    // directory object still exists.
    ~LoadedThings()
    {
        g_things.terminate();
        g_lua.terminate();
        g_resources.terminate();
    }

private:
    benchsupport::WorkDir m_dir{"world-bench"};
};

// Loads on the first call and shares the result until the program exits. Each benchmark that
// creates items calls this before its timed loop, so any of them can run alone and the load is not
// timed.
LoadedThings& things()
{
    static LoadedThings loaded;
    return loaded;
}

struct Drawable
{
    virtual ~Drawable() = default;
    // Out of line, as a kind's draw is: the call itself is measured.
    [[gnu::noinline]] virtual void draw(const Point&) { benchmark::ClobberMemory(); }
};

void BM_EmptyVirtualCall(benchmark::State& state)
{
    Drawable base;
    Drawable* object = &base;
    const Point dest(64, 64);
    for (auto _ : state) {
        // Hides the pointer's value from the optimiser, which could otherwise see that it is a
        // Drawable and call draw directly. The attachment benchmark has the same barriers, so the
        // two differ by the call alone.
        benchmark::DoNotOptimize(object);
        object->draw(dest);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EmptyVirtualCall);

void BM_DrawAttachmentsOfBareObject(benchmark::State& state)
{
    things();
    const ItemPtr item = Item::create(102);
    // A borrowed pointer; item owns the object and outlives the loop.
    AttachableObject* object = item.get();
    const Point dest(64, 64);
    for (auto _ : state) {
        benchmark::DoNotOptimize(object);
        object->drawAttachedEffect(dest, dest, nullptr, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawAttachmentsOfBareObject);

// The allocation baseline: construction and release of a default Item, with no id and no count.
void BM_MakeSharedItem(benchmark::State& state)
{
    things();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::make_shared<Item>());
}
BENCHMARK(BM_MakeSharedItem);

void BM_ItemCreateSetCount(benchmark::State& state)
{
    things();
    // Arguments 0, 1 and 2 choose items 100, 101 and 102: the stackable, the fluid container and
    // the plain one.
    const uint16_t id = static_cast<uint16_t>(100 + state.range(0));
    uint16_t count = 0;
    for (auto _ : state) {
        const ItemPtr item = Item::create(id);
        // The count changes on each pass and stays within 0 to 99: pass 99 sets 99, pass 100 sets
        // 0.
        item->setCount(++count % 100);
        benchmark::DoNotOptimize(item);
    }
}
BENCHMARK(BM_ItemCreateSetCount)->Arg(0)->Arg(1)->Arg(2);

// A ground and nine common items, as a busy square holds.
TilePtr tenThingTile()
{
    const auto tile = std::make_shared<Tile>(Position(100, 100, 7));
    tile->addThing(Item::create(104));
    for (int i = 0; i < 9; ++i)
        tile->addThing(Item::create(103));
    return tile;
}

void BM_TileAddRemove(benchmark::State& state)
{
    things();
    const TilePtr tile = tenThingTile();
    const ItemPtr item = Item::create(102);
    for (auto _ : state) {
        // One pass times both halves. Taking the item off again returns the tile to its ten
        // things, so the stack does not grow with the iteration count.
        tile->addThing(item);
        benchmark::DoNotOptimize(tile->removeThing(item));
    }
}
BENCHMARK(BM_TileAddRemove);

void BM_TileFlagsRebuild(benchmark::State& state)
{
    things();
    const TilePtr tile = tenThingTile();
    // A copy made outside the timing, so the loop walks a fixed list of ten things.
    const std::vector<ThingPtr> stack = tile->getThings();
    for (auto _ : state) {
        for (const ThingPtr& thing : stack)
            tile->updateThingFlags(thing);
        benchmark::DoNotOptimize(tile->getFlags());
    }
}
BENCHMARK(BM_TileFlagsRebuild);

// The game settings and the map tile set here are global and outlive the returned creature. Things
// are loaded first because the tile's ground is created from item 104.
CreaturePtr walker()
{
    things();
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setClientVersion(1098);
    g_game.setServerBeat(50);
    const Position position(200, 200, 7);
    g_map.createTile(position)->addThing(Item::create(104));
    const auto creature = std::make_shared<Creature>();
    // The creature is given the tile's position but is not added to the tile, so it stands over
    // the ground without being in its stack.
    creature->setPosition(position);
    creature->setSpeed(220);
    return creature;
}

// No pass clears the cache, so after the first call the loop times the cached path.
void BM_StepDurationCached(benchmark::State& state)
{
    const CreaturePtr creature = walker();
    for (auto _ : state)
        benchmark::DoNotOptimize(creature->getStepDuration());
}
BENCHMARK(BM_StepDurationCached);

void BM_StepDurationComputed(benchmark::State& state)
{
    const CreaturePtr creature = walker();
    for (auto _ : state) {
        // Clearing is inside the timing, so the result is the clear plus the computation.
        creature->clearStepDurationCache();
        benchmark::DoNotOptimize(creature->getStepDuration());
    }
}
BENCHMARK(BM_StepDurationComputed);

} // namespace
