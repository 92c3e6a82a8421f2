// Loading an appearances file: the protobuf parse alone (into an arena, as
// the loader parses) against the parse with the conversion into thing
// types, in memory and as the whole load of an asset directory.
#include <cstdlib>
#include <malloc.h>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "client/game/game.h"
#include "client/things/appearances.pb.h"
#include "client/things/sprite_appearances.h"
#include "client/things/thing_type_arena.h"
#include "client/things/thing_type_manager.h"
#include "framework/core/resource_manager.h"

namespace pb = koravel::protobuf::appearances;

namespace {

// Object ids are 100 + i, so they end at 40099 and fit the 16 bits the conversions cast them to. A
// larger count has to keep 100 + i within 65535.
constexpr int ObjectCount = 40000;
constexpr int OutfitCount = 1500;
constexpr int SpritesPerSheet = 144;

// Phase p lasts from 100 + p to 200 + p, so with 8 phases the last one states 107 and 207. The
// animation message comes into being with the first phase; a count of zero leaves it unset.
void addAnimation(pb::SpriteInfo* info, int phases)
{
    for (int p = 0; p < phases; ++p) {
        pb::SpritePhase* phase = info->mutable_animation()->add_sprite_phase();
        phase->set_duration_min(100 + p);
        phase->set_duration_max(200 + p);
    }
}

// Objects of four kinds (grounds, lit walls with a market entry and traders,
// animated 2x2 patterns, stackables) and outfits with an idle group and a
// moving group of four directions, two layers and eight phases.
struct BenchData
{
    std::string bytes;
    // One past the last sprite id in use, since ids start at 1. The objects list 10000 * (16 + 2 +
    // 32 + 8) = 580000 ids and the outfits 1500 * 68 = 102000, which makes this 682001.
    uint32_t spriteCount = 0;
};

BenchData makeBenchData()
{
    pb::Appearances appearances;
    uint32_t sprite = 1;
    for (int i = 0; i < ObjectCount; ++i) {
        pb::Appearance* object = appearances.add_object();
        object->set_id(100 + i);
        object->set_name("object " + std::to_string(i));
        pb::AppearanceFlags* flags = object->mutable_flags();
        pb::SpriteInfo* info = object->add_frame_group()->mutable_sprite_info();
        // Index 0 is the group added on the line before, so info stays a pointer into this same
        // message.
        object->mutable_frame_group(0)->set_fixed_frame_group(pb::FIXED_FRAME_GROUP_OBJECT_INITIAL);
        // How many sprite ids the object lists. Each case sets it to the product of the pattern
        // sides, layers and phases it states; a change to one of these needs the same change here.
        int ids = 1;
        switch (i % 4) {
            case 0:
                flags->mutable_bank()->set_waypoints(150);
                flags->set_fullbank(true);
                info->set_pattern_width(4);
                info->set_pattern_height(4);
                // 4 wide by 4 high, with one layer and one phase.
                ids = 16;
                break;
            case 1: {
                flags->set_unpass(true);
                flags->set_bottom(true);
                flags->mutable_light()->set_brightness(3);
                flags->mutable_light()->set_color(215);
                flags->mutable_market()->set_category(pb::ITEM_CATEGORY_DECORATION);
                flags->mutable_market()->set_trade_as_object_id(100 + i);
                pb::AppearanceFlagNPC* npc = flags->add_npcsaledata();
                npc->set_name("trader");
                npc->set_location("town");
                npc->set_buy_price(50);
                info->set_layers(2);
                ids = 2;
                break;
            }
            case 2:
                flags->set_animate_always(true);
                flags->mutable_shift()->set_x(8);
                flags->mutable_shift()->set_y(8);
                info->set_pattern_width(2);
                info->set_pattern_height(2);
                addAnimation(info, 8);
                // 2 * 2 pattern cells in each of 8 phases.
                ids = 32;
                break;
            default:
                flags->set_cumulative(true);
                flags->set_take(true);
                info->set_pattern_width(4);
                info->set_pattern_height(2);
                ids = 8;
                break;
        }
        // Since 3 and 4 share no factor, the opaque flag falls on all four kinds alike, and the
        // combination repeats after 12 objects.
        info->set_is_opaque(i % 3 == 0);
        for (int k = 0; k < ids; ++k)
            info->add_sprite_id(sprite++);
    }
    for (int i = 0; i < OutfitCount; ++i) {
        pb::Appearance* outfit = appearances.add_outfit();
        outfit->set_id(1 + i);
        pb::FrameGroup* idle = outfit->add_frame_group();
        idle->set_fixed_frame_group(pb::FIXED_FRAME_GROUP_OUTFIT_IDLE);
        idle->mutable_sprite_info()->set_pattern_width(4);
        for (int k = 0; k < 4; ++k)
            idle->mutable_sprite_info()->add_sprite_id(sprite++);
        pb::FrameGroup* moving = outfit->add_frame_group();
        moving->set_fixed_frame_group(pb::FIXED_FRAME_GROUP_OUTFIT_MOVING);
        pb::SpriteInfo* info = moving->mutable_sprite_info();
        info->set_pattern_width(4);
        info->set_layers(2);
        addAnimation(info, 8);
        // 4 directions * 2 layers * 8 phases = 64 ids.
        for (int k = 0; k < 64; ++k)
            info->add_sprite_id(sprite++);
    }
    return {appearances.SerializeAsString(), sprite};
}

// Built on the first call and shared from then on. The benchmarks fetch it ahead of their timed
// loops, so generating and serialising the data is not in their figures.
const BenchData& benchData()
{
    static const BenchData data = makeBenchData();
    return data;
}

// The sheets a set of this many sprites fills, 144 to a sheet.
void listSheets(uint32_t spriteCount)
{
    // The library may call a benchmark several times while it settles the iteration count, and
    // each call lists the same sheets again, so the old list goes first.
    g_spriteAppearances.unload();
    // spriteCount is one past the last id, hence the strict comparison. The 682000 ids take 4737
    // sheets, and the range of the last one runs on past the ids in use.
    for (uint32_t first = 1; first < spriteCount; first += SpritesPerSheet)
        g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(static_cast<int>(first), static_cast<int>(first + SpritesPerSheet - 1), 0,
                                                                         "sheet-" + std::to_string(first)));
}

void BM_ParseAppearances(benchmark::State& state)
{
    const std::string& bytes = benchData().bytes;
    for (auto _ : state) {
        // A new arena for each iteration. It owns the message, which is therefore not deleted by
        // hand, and freeing it at the end of the loop body is part of the time.
        google::protobuf::Arena arena;
        auto* appearances = google::protobuf::Arena::CreateMessage<pb::Appearances>(&arena);
        benchmark::DoNotOptimize(appearances->ParseFromString(bytes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseAppearances)->Unit(benchmark::kMillisecond);

void BM_ParseAndConvertAppearances(benchmark::State& state)
{
    const BenchData& data = benchData();
    listSheets(data.spriteCount);
    // Starts the conversion from a default-constructed game, whatever ran before in this process.
    g_game = Game();
    for (auto _ : state) {
        google::protobuf::Arena arena;
        auto& appearances = *google::protobuf::Arena::CreateMessage<pb::Appearances>(&arena);
        benchmark::DoNotOptimize(appearances.ParseFromString(data.bytes));
        // Placed as the loader places them.
        const ThingTypeAllocator<ThingType> allocator(std::make_shared<ThingTypeArena>());
        // Indexed by object id: the highest is 40099, so 40100 slots are needed, and slots 0 to 99
        // are not filled. The lists are declared after the allocator and the message arena, so
        // they are destroyed before them, within the timed body.
        ThingTypeList items(static_cast<size_t>(ObjectCount) + 100);
        for (const pb::Appearance& object : appearances.object()) {
            auto type = std::allocate_shared<ThingType>(allocator);
            type->unserializeAppearance(static_cast<uint16_t>(object.id()), ThingCategory::Item, object);
            items[object.id()] = std::move(type);
        }
        // Outfit ids run from 1 to 1500, so slot 0 stays unfilled and the extra slot holds the
        // last id.
        ThingTypeList outfits(OutfitCount + 1);
        for (const pb::Appearance& outfit : appearances.outfit()) {
            auto type = std::allocate_shared<ThingType>(allocator);
            type->unserializeAppearance(static_cast<uint16_t>(outfit.id()), ThingCategory::Creature, outfit);
            outfits[outfit.id()] = std::move(type);
        }
        benchmark::DoNotOptimize(items.data());
        benchmark::DoNotOptimize(outfits.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.bytes.size()));
}
BENCHMARK(BM_ParseAndConvertAppearances)->Unit(benchmark::kMillisecond);

// The whole load of an asset directory: hash, the sheet list of the
// catalogue, the file read through the virtual file system, parse and
// conversion, and the drop of the previous load's types.
void BM_LoadAppearances(benchmark::State& state)
{
    const BenchData& data = benchData();
    std::string root = (std::filesystem::temp_directory_path() / "zaret-appearances-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why root is a mutable string.
    // Nothing has been initialised yet at this point, so a plain return is enough.
    if (!mkdtemp(root.data())) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::filesystem::create_directories(root + "/assets");
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the load reads it.
    std::ofstream(root + "/assets/appearances.dat", std::ios::binary) << data.bytes;
    std::ofstream(root + "/assets/assets.json.sha256") << "bench";
    {
        // The enclosing block closes the catalogue, and so flushes it, before the load.
        std::ofstream catalogue(root + "/assets/catalog-content.json");
        catalogue << "[{\"type\":\"appearances\",\"file\":\"appearances.dat\"}";
        // The same id ranges as in listSheets. Each sprite entry brings its own leading comma
        // after the appearances entry, so the JSON array has no trailing one.
        for (uint32_t first = 1; first < data.spriteCount; first += SpritesPerSheet)
            catalogue << ",{\"type\":\"sprite\",\"file\":\"sheet-" << first << "\",\"spritetype\":0,\"firstspriteid\":" << first
                      << ",\"lastspriteid\":" << first + SpritesPerSheet - 1 << "}";
        catalogue << "]";
    }
    g_resources.init("appearances-bench");
    g_resources.addSearchPath(root);
    g_game = Game();
    g_things.init();
    for (auto _ : state) {
        if (!g_things.loadAppearances("/assets/")) {
            // Leaves the loop but not the function, so the managers are still shut down and the
            // directory removed below.
            state.SkipWithError("the load failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.bytes.size()));
    g_things.terminate();
    g_spriteAppearances.unload();
    g_resources.terminate();
    std::error_code ec;
    // The overload with an error code does not throw if the removal fails; the result is ignored.
    std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_LoadAppearances)->Unit(benchmark::kMillisecond);

} // namespace

// N objects each stating a 16x16x16 grid and listing no sprite id, converted
// as the loader converts them. The heap the converted types hold, per
// object, stays the same at every size: a grid is held by the ids it lists.
void BM_ConvertStatedGrids(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    pb::Appearances appearances;
    for (int i = 0; i < count; ++i) {
        pb::Appearance* object = appearances.add_object();
        // Ids wrap to stay within 1 to 65535: i = 65534 gives 65535 and i = 65535 gives 1 again.
        // Only the largest size repeats an id, and the items are kept in order of arrival, so
        // nothing is overwritten.
        object->set_id(static_cast<uint32_t>(1 + i % 65535));
        pb::SpriteInfo* info = object->add_frame_group()->mutable_sprite_info();
        info->set_pattern_width(16);
        info->set_pattern_height(16);
        // 16 * 16 * 16 states 4096 cells per object, yet no id is added.
        info->set_pattern_depth(16);
    }
    g_game = Game();
    double heldPerObject = 0;
    for (auto _ : state) {
        // Read before the iteration allocates its types. The difference taken below counts bytes
        // still in use, so temporaries freed during the conversion drop out of it.
        const size_t before = mallinfo2().uordblks;
        std::vector<ThingTypePtr> items;
        items.reserve(static_cast<size_t>(count));
        for (const pb::Appearance& object : appearances.object()) {
            // Allocated one by one on the heap instead of from a ThingTypeArena, so the heap
            // counter sees each type.
            auto type = std::make_shared<ThingType>();
            type->unserializeAppearance(static_cast<uint16_t>(object.id()), ThingCategory::Item, object);
            items.push_back(std::move(type));
        }
        // Has to be read while items is alive. The counter reports the last iteration's value.
        heldPerObject = static_cast<double>(mallinfo2().uordblks - before) / count;
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["held_bytes_per_object"] = heldPerObject;
    state.SetComplexityN(count);
}
// Doubles from 1024 to 65536 objects, seven sizes, and lets the library fit the growth curve to
// the times.
BENCHMARK(BM_ConvertStatedGrids)->RangeMultiplier(2)->Range(1 << 10, 1 << 16)->Complexity()->Unit(benchmark::kMillisecond);
