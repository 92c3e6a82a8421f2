// Loading a DAT file against a raw walk of the same bytes, and an animator's
// phase query against the plain division that a fixed-period animation needs.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/thing_type_manager.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/clock.h"
#include "framework/core/file_stream.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"

namespace {

constexpr uint16_t Version = 1098;
constexpr int ItemCount = 40000;

// 40,000 items of four kinds, about 9 MB: small grounds, lit walls with a
// market entry, animated 2x2 objects with four patterns, stackables.
datwriter::DatFile benchFile()
{
    using namespace datwriter;
    DatFile file;
    file.signature = 0x4E5A0001;
    file.layout = Layout{Version, true, true, false};
    file.categories[0].reserve(ItemCount);
    for (int i = 0; i < ItemCount; ++i) {
        Record record;
        FrameGroup& group = record.groups[0];
        switch (i % 4) {
            case 0:
                record.attributes = {withU16(0, {static_cast<uint16_t>(100 + i % 50)}), flag(codeFor(Version, 30))};
                group.patternX = 4;
                group.patternY = 4;
                group.patternZ = 2;
                break;
            case 1:
                record.attributes = {flag(codeFor(Version, 12)), withU16(codeFor(Version, 21), {3, 215}),
                                     market(codeFor(Version, 33), 1, static_cast<uint16_t>(i), 0, "wall", 0, 0)};
                group.width = 2;
                group.height = 2;
                group.exactSize = 64;
                group.layers = 2;
                group.patternX = 4;
                break;
            case 2:
                record.attributes = {flag(codeFor(Version, 27)), withU16(codeFor(Version, 24), {8, 8})};
                group.width = 2;
                group.height = 2;
                group.exactSize = 64;
                group.patternX = 2;
                group.patternY = 2;
                group.phases = 8;
                group.animation = Animation{0, 0, -1, {}};
                break;
            default:
                record.attributes = {flag(codeFor(Version, 5)), flag(codeFor(Version, 16))};
                group.layers = 2;
                group.patternX = 4;
                group.patternY = 4;
                break;
        }
        file.categories[0].push_back(std::move(record));
    }
    file.categories[1].resize(500);
    file.categories[2].resize(200);
    file.categories[3].resize(100);
    return file;
}

// The bench file in a temporary directory mounted as the file system's root.
class BenchData
{
public:
    BenchData()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zaret-bench-things-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        const std::string dat = datwriter::writeDat(benchFile());
        m_size = dat.size();
        std::ofstream(m_root + "/bench.dat", std::ios::binary).write(dat.data(), static_cast<std::streamsize>(dat.size()));
        g_resources.init("bench-things");
        g_resources.addSearchPath(m_root);
        g_lua.init();
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(Version);
        g_game.enableFeature(Ksc::GameExtendedSprites);
        g_game.enableFeature(Ksc::GameEnhancedAnimations);
        g_things.init();
    }
    ~BenchData()
    {
        g_things.terminate();
        g_lua.terminate();
        g_resources.terminate();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    size_t size() const { return m_size; }

private:
    std::string m_root;
    size_t m_size = 0;
};

BenchData& benchData()
{
    static BenchData data;
    return data;
}

// A reload: the previous load's thing types are released inside it, as when
// scripts switch the client version.
void BM_LoadDat(benchmark::State& state)
{
    BenchData& data = benchData();
    for (auto _ : state) {
        std::string name = "/bench.dat";
        if (!g_things.loadDat(name))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(g_things.getThingTypes(ThingCategory::Item).size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_LoadDat)->Unit(benchmark::kMillisecond);

// A first load, into empty lists: the previous load's thing types are
// released outside the timing.
void BM_LoadDatFresh(benchmark::State& state)
{
    BenchData& data = benchData();
    for (auto _ : state) {
        state.PauseTiming();
        g_things.terminate();
        g_things.init();
        state.ResumeTiming();
        std::string name = "/bench.dat";
        if (!g_things.loadDat(name))
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_LoadDatFresh)->Unit(benchmark::kMillisecond);

// The same file read whole, then walked field by field with a pointer: the
// codes translated, the payloads skipped, the layouts read and every sprite
// id summed; nothing is kept.
uint64_t rawWalk(const std::string& bytes)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto u8 = [&] { return *p++; };
    const auto u16 = [&] {
        uint16_t v;
        std::memcpy(&v, p, 2);
        p += 2;
        return v;
    };
    uint64_t sum = 0;
    p += 4;
    uint32_t counts[4];
    for (uint32_t& count : counts)
        count = u16();
    for (int category = 0; category < 4; ++category) {
        for (uint32_t id = category == 0 ? 100 : 1; id <= counts[category]; ++id) {
            for (uint8_t code = u8(); code != 255; code = u8()) {
                const uint8_t attr = code == 16 ? 253 : code == 35 ? 251 : code == 254 ? 34 : code > 15 ? code - 1 : code;
                if (attr == 0 || attr == 8 || attr == 9 || attr == 25 || attr == 28 || attr == 29 || attr == 32 || attr == 251)
                    p += 2;
                else if (attr == 21 || attr == 24)
                    p += 4;
                else if (attr == 33) {
                    p += 6;
                    p += u16();
                    p += 4;
                }
            }
            const uint8_t width = u8();
            const uint8_t height = u8();
            if (width > 1 || height > 1)
                ++p;
            const uint32_t cells = width * height * u8() * u8() * u8() * u8();
            const uint8_t phases = u8();
            if (phases > 1)
                p += 6 + 8 * phases;
            for (uint32_t i = 0; i < cells * phases; ++i) {
                uint32_t sprite;
                std::memcpy(&sprite, p, 4);
                p += 4;
                sum += sprite;
            }
        }
    }
    return sum;
}

void BM_RawWalk(benchmark::State& state)
{
    BenchData& data = benchData();
    for (auto _ : state) {
        const std::string bytes = g_resources.readFileContents("/bench.dat");
        benchmark::DoNotOptimize(rawWalk(bytes));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_RawWalk)->Unit(benchmark::kMillisecond);

std::unique_ptr<Animator> benchAnimator(uint8_t synchronous)
{
    datwriter::Animation animation{synchronous, 0, 0, {}};
    for (int i = 0; i < 8; ++i)
        animation.durations.emplace_back(100, 100);
    FileStream fin("animation", datwriter::writeAnimation(animation, 8));
    auto animator = std::make_unique<Animator>();
    animator->unserialize(8, fin);
    return animator;
}

// arg 0: the clock moves by a millisecond between every two queries (the
// worst case: every query advances the state); arg 1: one clock step per 100
// queries, as when many things of one type are drawn in a frame.
void BM_AnimatorGetPhase(benchmark::State& state)
{
    auto animator = benchAnimator(0);
    const int64_t queriesPerTick = state.range(0) == 0 ? 1 : 100;
    int64_t ms = 0;
    int64_t n = 0;
    for (auto _ : state) {
        if (++n == queriesPerTick) {
            n = 0;
            g_clock.set(++ms * 1000);
        }
        benchmark::DoNotOptimize(animator->getPhase());
    }
}
BENCHMARK(BM_AnimatorGetPhase)->Arg(0)->Arg(1);

void BM_PlainPhase(benchmark::State& state)
{
    const int64_t queriesPerTick = state.range(0) == 0 ? 1 : 100;
    int64_t duration = 100;
    int64_t phases = 8;
    benchmark::DoNotOptimize(duration);
    benchmark::DoNotOptimize(phases);
    int64_t ms = 0;
    int64_t n = 0;
    for (auto _ : state) {
        if (++n == queriesPerTick) {
            n = 0;
            g_clock.set(++ms * 1000);
        }
        benchmark::DoNotOptimize((g_clock.millis() / duration) % phases);
    }
}
BENCHMARK(BM_PlainPhase)->Arg(0)->Arg(1);

} // namespace
