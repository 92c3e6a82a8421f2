// Sprite files of the older data set: the first byte's low bit picks a
// run-length encoded SPR file (0) or a CWM table of PNG images (1), bit 1
// turns on 32-bit sprite counts; the rest is the file, read from the private
// scratch directory as the client reads it, then its first sprites decoded.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/sprite_manager.h"
#include "framework/graphics/image.h"
#include "framework/lua/lua_interface.h"
#include "fuzz_support.h"

namespace {

constexpr int DecodedSprites = 64;

struct LuaState
{
    LuaState() { fuzz::startLua(); }
    ~LuaState()
    {
        g_sprites.unload();
        g_lua.terminate();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& scratch = []() -> const std::string& {
        fuzz::quietLogger();
        const std::string& dir = fuzz::startFileSystem();
        static LuaState lua;
        return dir;
    }();
    if (size < 1)
        return 0;

    const bool cwm = data[0] & 1;
    g_game = Game();
    if (data[0] & 2)
        g_game.enableFeature(Ksc::GameExtendedSprites);
    // CWM images are 64 x 64 or larger.
    g_gameConfig.setSpriteSize(cwm ? 64 : 32);

    const std::filesystem::path dir(scratch);
    std::error_code ec;
    std::filesystem::remove(dir / "fuzz.spr", ec);
    std::filesystem::remove(dir / "fuzz.cwm", ec);
    const std::filesystem::path file = dir / (cwm ? "fuzz.cwm" : "fuzz.spr");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    if (g_sprites.loadSpr("/fuzz")) {
        const int count = std::min(g_sprites.getSpritesCount(), DecodedSprites);
        for (int id = 0; id <= count + 1; ++id) {
            bool busy = false;
            const ImagePtr image = g_sprites.getSpriteImageAny(id, busy);
            if (image && image->getPixels().size() != static_cast<size_t>(image->getWidth()) * image->getHeight() * image->getBpp())
                __builtin_trap();
        }
    }
    g_sprites.unload();
    std::filesystem::remove(file, ec);
    return 0;
}
