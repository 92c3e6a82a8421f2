/*
 * Generates thing types and sprites in memory, writes them to the work directory and loads them
 * through the client's own managers. loadMapScene describes a small set of things, hands it to
 * loadThings, which starts Lua and sets the client version, and then adds the sprites those things
 * refer to. A failed load throws, so a benchmark does not go on with missing data.
 */
#include "bench_things.h"

#include <stdexcept>
#include <string>

#include "bench_work_dir.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_attr.h"
#include "client/things/thing_type_manager.h"
#include "client/world/client.h"
#include "framework/lua/lua_interface.h"
#include "sprite_writer/sprite_writer.h"

namespace benchsupport {

void loadThings(const WorkDir& dir, const datwriter::DatFile& file)
{
    g_lua.init();
    g_client.registerLuaFunctions();
    g_things.init();
    g_gameConfig.setLastSupportedVersion(65535);
    // The version and the sprite feature have to match the layout that writeDat encodes, since the
    // loader reads the same bytes back under these settings.
    g_game.setClientVersion(file.layout.version);
    if (file.layout.extendedSprites)
        g_game.enableFeature(Ksc::GameExtendedSprites);
    dir.write("bench-things.dat", datwriter::writeDat(file));
    std::string name = "bench-things";
    if (!g_things.loadDat(name))
        throw std::runtime_error("the generated thing types did not load");
}

void loadMapScene(const WorkDir& dir)
{
    // Attribute codes depend on the client version, so each one is translated for 1000, the
    // version of the layout below.
    const auto code = [](ThingAttr attr) { return datwriter::codeFor(1000, static_cast<uint8_t>(attr)); };
    const auto record = [](std::vector<datwriter::Attribute> attributes, uint32_t spriteId) {
        datwriter::Record r;
        r.attributes = std::move(attributes);
        r.groups[0].sprites.assign(1, spriteId);
        return r;
    };
    datwriter::DatFile file;
    file.layout = datwriter::Layout{1000};
    // The position in this list gives the item id, starting at 100: inserting a record before the
    // end shifts the ids of those after it.
    file.categories[0] = {
        record({datwriter::withU16(code(ThingAttr::Ground), {150})}, 1),
        record({datwriter::flag(code(ThingAttr::GroundBorder))}, 2),
        record({}, 3),
        record({datwriter::withU16(code(ThingAttr::Elevation), {2})}, 2),
        record({datwriter::flag(code(ThingAttr::OnTop))}, 3),
        record({datwriter::withU16(code(ThingAttr::Light), {3, 200})}, 5),
    };
    file.categories[1] = {record({}, 4)};
    file.categories[2] = {record({}, 5)};
    file.categories[3] = {record({}, 5)};
    loadThings(dir, file);
    dir.write("sprites.spr", spritewriter::writeSpr({solidSprite(40, 160, 40), solidSprite(120, 90, 40), solidSprite(90, 90, 90),
                                                      solidSprite(200, 40, 40), solidSprite(240, 220, 60)},
                                                     false));
    if (!g_sprites.loadSpr("sprites"))
        throw std::runtime_error("the generated sprites did not load");
}

std::vector<uint8_t> solidSprite(uint8_t r, uint8_t g, uint8_t b)
{
    // Four bytes a pixel make 4096 in all; the loop steps by whole pixels.
    std::vector<uint8_t> p(32 * 32 * 4);
    for (size_t i = 0; i < p.size(); i += 4)
        p[i] = r, p[i + 1] = g, p[i + 2] = b, p[i + 3] = 255;
    return p;
}

} // namespace benchsupport
