#include "bench_things.h"

#include <stdexcept>
#include <string>

#include "bench_work_dir.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/thing_type_manager.h"
#include "client/world/client.h"
#include "framework/lua/lua_interface.h"

namespace benchsupport {

void loadThings(const WorkDir& dir, const datwriter::DatFile& file)
{
    g_lua.init();
    g_client.registerLuaFunctions();
    g_things.init();
    g_gameConfig.setLastSupportedVersion(65535);
    g_game.setClientVersion(file.layout.version);
    if (file.layout.extendedSprites)
        g_game.enableFeature(Ksc::GameExtendedSprites);
    dir.write("bench-things.dat", datwriter::writeDat(file));
    std::string name = "bench-things";
    if (!g_things.loadDat(name))
        throw std::runtime_error("the generated thing types did not load");
}

std::vector<uint8_t> solidSprite(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> p(32 * 32 * 4);
    for (size_t i = 0; i < p.size(); i += 4)
        p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = 255;
    return p;
}

} // namespace benchsupport
