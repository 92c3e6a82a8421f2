#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/core/resource_manager.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/png_codec.h"
#include "framework/graphics/texture_manager.h"

namespace {

// A name as scripts pass it: absolute, so it resolves without a script.
const std::string CachedName = "/images/ui/button";

// One small PNG in a temporary search path, loaded once into the cache.
struct CachedTexture
{
    CachedTexture()
    {
        dir = std::filesystem::temp_directory_path() / ("zaret-bench-textures-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "images/ui");
        const std::vector<uint8_t> pixels(16 * 16 * 4, 0x80);
        std::ofstream file(dir / "images/ui/button.png", std::ios::binary);
        writePNG(file, 16, 16, 4, pixels.data());
        file.close();
        g_resources.init("bench_textures");
        g_resources.addSearchPath(dir.string());
        g_graphics.setMaxTextureSize(1024);
        texture = g_textures.getTexture(CachedName);
        if (!texture)
            throw std::runtime_error("the benchmark texture did not load");
    }
    ~CachedTexture()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path dir;
    TexturePtr texture;
};

CachedTexture& cached()
{
    static CachedTexture instance;
    return instance;
}

void BM_GetTextureCached(benchmark::State& state)
{
    cached();
    for (auto _ : state)
        benchmark::DoNotOptimize(g_textures.getTexture(CachedName));
}
BENCHMARK(BM_GetTextureCached)->Threads(1)->Threads(4)->UseRealTime();

// The floor: a shared-locked hash-map lookup of the resolved path that hands
// out the texture, as the cache does.
void BM_CacheLookupBaseline(benchmark::State& state)
{
    static std::shared_mutex mutex;
    static const absl::flat_hash_map<std::string, TexturePtr> map = {{g_resources.resolvePath(CachedName), cached().texture}};
    const std::string path = g_resources.resolvePath(CachedName);
    for (auto _ : state) {
        std::shared_lock lock(mutex);
        const auto it = map.find(path);
        TexturePtr texture = it == map.end() ? nullptr : it->second;
        benchmark::DoNotOptimize(texture);
    }
}
BENCHMARK(BM_CacheLookupBaseline)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
