// Sprite decoding against a plain run-length loop, sheet loading against
// the raw LZMA1 decoder on the same bytes, and an outfit's phase atlas
// against the same number of image blits.
#include <lzma.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/sprite_appearances.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type_manager.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/image.h"
#include "framework/lua/lua_interface.h"
#include "sprite_writer/sprite_writer.h"

namespace {

// A 32 x 32 sprite of short coloured runs between gaps, as drawn sprites have.
std::vector<uint8_t> busySprite(int seed)
{
    // The buffer starts as zeros, so a pixel the loop skips stays fully transparent.
    std::vector<uint8_t> p(32 * 32 * 4);
    for (int i = 0; i < 32 * 32; ++i) {
        // 7 and 11 share no factor, so any 11 pixels in a row hold exactly three gaps, and the
        // seed only shifts them. With seed 0 the gaps are pixels 0, 5 and 8, which leaves coloured
        // runs of 4, 2 and 2 pixels.
        if ((i * 7 + seed) % 11 < 3)
            continue;
        p[i * 4] = static_cast<uint8_t>(i + seed);
        p[i * 4 + 1] = static_cast<uint8_t>(i * 3);
        p[i * 4 + 2] = static_cast<uint8_t>(seed * 5);
        p[i * 4 + 3] = 255;
    }
    return p;
}

// A whole sheet of 384 x 384 RGBA pixels: 384 * 384 * 4 = 589824 bytes.
std::vector<uint8_t> sheetPixels()
{
    std::vector<uint8_t> p(589824);
    for (size_t i = 0; i < p.size(); i += 4) {
        const size_t px = i / 4;
        p[i] = static_cast<uint8_t>(px % 384);
        p[i + 1] = static_cast<uint8_t>(px / 384);
        p[i + 2] = static_cast<uint8_t>((px % 384) / 8 * 8);
        // The top 4 rows of each 32-row band are transparent, so every 32-pixel tile has both
        // empty and opaque parts.
        p[i + 3] = (px / 384) % 32 < 4 ? 0 : 255;
    }
    return p;
}

// Writes the fixture files to a fresh temporary directory and starts the global managers on them.
// It also keeps the encoded sprite and sheet bytes, so the plain decoders work on the same input
// as the client's loaders.
class BenchData
{
public:
    BenchData()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zaret-bench-sprites-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern names the real directory only after this
        // call.
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        std::vector<std::vector<uint8_t>> sprites;
        for (int i = 0; i < 64; ++i)
            sprites.push_back(busySprite(i));
        m_runs = spritewriter::encodeSprite(sprites[0], false);
        write("bench.spr", spritewriter::writeSpr(sprites, false));
        m_sheet = spritewriter::writeSheet(sheetPixels());
        write("sheet.lzma", m_sheet);

        g_resources.init("bench-sprites");
        // The loads below find their files by name through this search path, so it has to be added
        // before them.
        g_resources.addSearchPath(m_root);
        g_lua.init();
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(1098);
        g_things.init();
        if (!g_sprites.loadSpr("bench"))
            std::abort();

        // A 2 x 2 outfit: 4 directions, 3 addon rows, 2 layers (5 slots).
        datwriter::DatFile file;
        file.layout = datwriter::Layout{1098};
        datwriter::Record outfit;
        outfit.groups[0].width = 2;
        outfit.groups[0].height = 2;
        outfit.groups[0].exactSize = 64;
        outfit.groups[0].layers = 2;
        outfit.groups[0].patternX = 4;
        outfit.groups[0].patternY = 3;
        // 2 x 2 tiles, 2 layers, 4 directions and 3 addon rows need 96 ids. The modulo wraps them
        // into 1 to 64, the number of sprites written above.
        for (uint32_t i = 0; i < 2 * 2 * 2 * 4 * 3; ++i)
            outfit.groups[0].sprites.push_back(1 + i % 64);
        file.categories[1] = {outfit};
        write("outfit.dat", datwriter::writeDat(file));
        std::string name = "/outfit.dat";
        if (!g_things.loadDat(name))
            std::abort();
    }
    ~BenchData()
    {
        // Taken down in the reverse order of the set-up. The directory goes last, and the error
        // code keeps a failed removal from throwing out of the destructor.
        g_sprites.unload();
        g_things.terminate();
        g_lua.terminate();
        g_resources.terminate();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    const std::string& runs() const { return m_runs; }
    const std::string& sheet() const { return m_sheet; }

private:
    void write(const std::string& name, const std::string& data) const
    {
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before a loader opens it.
        std::ofstream(m_root + "/" + name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::string m_root;
    std::string m_runs;
    std::string m_sheet;
};

// Built on the first call and shared by the benchmarks, which call it before their timed loops to
// keep the set-up out of the figures.
BenchData& benchData()
{
    static BenchData data;
    return data;
}

void BM_GetSpriteImage(benchmark::State& state)
{
    benchData();
    for (auto _ : state) {
        bool busy = false;
        benchmark::DoNotOptimize(g_sprites.getSpriteImageAny(1, busy));
    }
}
BENCHMARK(BM_GetSpriteImage);

// The same runs into a ready buffer: no file, no image.
void BM_PlainRleLoop(benchmark::State& state)
{
    const std::string& runs = benchData().runs();
    std::vector<uint8_t> out(32 * 32 * 4);
    for (auto _ : state) {
        // Gaps are stepped over and never written, so the last pass has to be cleared first.
        std::memset(out.data(), 0, out.size());
        const auto* in = reinterpret_cast<const uint8_t*>(runs.data());
        size_t r = 0, p = 0;
        // Each chunk is a 16-bit gap length, a 16-bit count of coloured pixels, both low byte
        // first, then 3 bytes per coloured pixel. For a gap of 1 and a run of 4, p goes from 0 to
        // 4 and then to 20, and r moves on by 4 + 12 = 16.
        while (r + 4 <= runs.size()) {
            const size_t t = in[r] | (in[r + 1] << 8);
            const size_t c = in[r + 2] | (in[r + 3] << 8);
            p += t * 4;
            for (size_t i = 0; i < c; ++i, p += 4) {
                std::memcpy(&out[p], in + r + 4 + i * 3, 3);
                out[p + 3] = 255;
            }
            r += 4 + c * 3;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainRleLoop);

void BM_LoadSpriteSheet(benchmark::State& state)
{
    benchData();
    g_spriteAppearances.setPath("/");
    auto sheet = std::make_shared<SpriteSheet>(1, 144, 0, "sheet.lzma");
    for (auto _ : state) {
        // Puts the shared sheet object back to its unloaded state, so that every pass decodes the
        // file again.
        sheet->pixels.reset();
        sheet->state = 0;
        if (!g_spriteAppearances.loadSpriteSheet(sheet))
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadSpriteSheet)->Unit(benchmark::kMillisecond);

// liblzma alone on the stream of the same file.
void BM_RawLzmaDecode(benchmark::State& state)
{
    const std::string& file = benchData().sheet();
    // Header: 3 zero bytes, marker, 4 skipped, 3-byte length, properties, 4 + 8.
    const size_t start = 4 + 4 + 3 + 1 + 4 + 8;
    // One byte packs three settings as (pb * 5 + lp) * 9 + lc; 93, for example, gives lc 3, lp 0
    // and pb 2.
    const auto props = static_cast<uint8_t>(file[11]);
    uint32_t dict = 0;
    std::memcpy(&dict, file.data() + 12, 4);
    // Holds the 589824 pixel bytes and 122 more. With too little room the decoder would stop
    // before the end of the stream, and the check below would fail.
    std::vector<uint8_t> out(589946);
    for (auto _ : state) {
        lzma_options_lzma options{};
        options.lc = props % 9;
        options.lp = (props / 9) % 5;
        options.pb = props / 45;
        options.dict_size = dict;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
            state.SkipWithError("decoder set-up failed");
            break;
        }
        stream.next_in = reinterpret_cast<const uint8_t*>(file.data() + start);
        stream.avail_in = file.size() - start;
        stream.next_out = out.data();
        stream.avail_out = out.size();
        if (lzma_code(&stream, LZMA_RUN) != LZMA_STREAM_END)
            state.SkipWithError("decode failed");
        // Frees the decoder's memory; each pass sets up a new one, so that cost is part of the
        // time.
        lzma_end(&stream);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RawLzmaDecode)->Unit(benchmark::kMillisecond);

void BM_BuildOutfitAtlas(benchmark::State& state)
{
    benchData();
    const ThingTypePtr outfit = g_things.getThingTypes(ThingCategory::Creature)[1];
    for (auto _ : state) {
        std::vector<TextureFrame> frames;
        bool transparent = false;
        benchmark::DoNotOptimize(outfit->composeAtlas(0, frames, transparent));
    }
}
BENCHMARK(BM_BuildOutfitAtlas)->Unit(benchmark::kMicrosecond);

// The blits that atlas takes, of ready images into an atlas of the same size:
// 60 cells of 2 x 2 tiles.
void BM_SameImageBlits(benchmark::State& state)
{
    benchData();
    const auto sprite = std::make_shared<Image>(Size(32, 32), 4, busySprite(3).data());
    for (auto _ : state) {
        // Created inside the loop, so allocating the atlas is timed along with the 240 blits.
        Image atlas(Size(16 * 32, 16 * 32), 4);
        // Eight cells of 64 pixels fill the 512-pixel width. The last cell, 59, is column 3 of row
        // 7, and its last tile lands at (224, 480), still inside the atlas.
        for (int cell = 0; cell < 60; ++cell)
            for (int tile = 0; tile < 4; ++tile)
                atlas.blit(Point((cell % 8) * 64 + (tile % 2) * 32, (cell / 8) * 64 + (tile / 2) * 32), sprite);
        benchmark::DoNotOptimize(atlas.getPixels().data());
    }
}
BENCHMARK(BM_SameImageBlits)->Unit(benchmark::kMicrosecond);

} // namespace
