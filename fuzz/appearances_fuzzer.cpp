// Asset directories read by the thing-type manager: the catalogue, the
// appearances file with its conversion into thing types, and the static
// data. The first byte is the game (bit 0 the sprite-file feature, bit 1
// weapon proficiencies); then the catalogue text up to a NUL byte; the rest
// is the data file, which every name the catalogue may give holds.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "client/game/game.h"
#include "client/things/sprite_appearances.h"
#include "client/things/thing_type_manager.h"
#include "fuzz_support.h"

namespace {

void write(const std::filesystem::path& file, const uint8_t* data, size_t size)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void readAll(const ThingTypeList& list)
{
    for (const ThingTypePtr& type : list) {
        if (!type)
            __builtin_trap();
        if (type->isNull())
            continue;
        const int phases = type->getAnimationPhases();
        // The last place of the grid names a sprite or none, within the
        // sprite limit, read through what the type holds (not a list the
        // size of its grid, which a file may state without its ids).
        if (phases > 0) {
            const int last = type->getSpriteIndex(-1, -1, type->getLayers() - 1, type->getNumPatternX() - 1, type->getNumPatternY() - 1,
                                                  type->getNumPatternZ() - 1, phases - 1);
            if (last < 0 || last >= 4096)
                __builtin_trap();
            (void)type->getSpriteId(-1, -1, type->getLayers() - 1, type->getNumPatternX() - 1, type->getNumPatternY() - 1,
                                    type->getNumPatternZ() - 1, phases - 1);
        }
        for (Animator* animator : {type->getAnimator(), type->getIdleAnimator()}) {
            if (animator)
                (void)animator->getTotalDuration();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& scratch = []() -> const std::string& {
        fuzz::quietLogger();
        const std::string& dir = fuzz::startFileSystem();
        std::filesystem::create_directories(std::filesystem::path(dir) / "assets");
        return dir;
    }();
    if (size < 1)
        return 0;
    const auto* end = static_cast<const uint8_t*>(std::memchr(data + 1, 0, size - 1));
    const size_t catalogueSize = end ? static_cast<size_t>(end - data - 1) : size - 1;
    const uint8_t* payload = end ? end + 1 : data + size;
    const size_t payloadSize = static_cast<size_t>(data + size - payload);

    const std::filesystem::path dir = std::filesystem::path(scratch) / "assets";
    write(dir / "catalog-content.json", data + 1, catalogueSize);
    for (const char* name : {"appearances.dat", "staticdata.dat", ".dat"})
        write(dir / name, payload, payloadSize);

    g_game = Game();
    if (data[0] & 1)
        g_game.enableFeature(Ksc::GameLoadSprInsteadProtobuf);
    if (data[0] & 2)
        g_game.enableFeature(static_cast<Ksc::GameFeature>(135));

    // A fresh manager each time, so the catalogue is read anew.
    g_things.init();
    (void)g_things.loadAppearances("/assets/");
    for (size_t category = 0; category < ThingTypeManager::CategoryCount; ++category)
        readAll(g_things.getThingTypes(static_cast<ThingCategory>(category)));
    (void)g_things.getProficiencyThings();
    for (uint16_t id = 0; id < 8; ++id)
        (void)g_things.getCyclopediaItemName(static_cast<uint16_t>(100 + id));
    (void)g_things.loadStaticData("/assets/");
    (void)g_things.getRacesByName("a");
    (void)g_things.resolveProficienciesFile("/assets/");
    g_things.terminate();
    g_spriteAppearances.unload();
    return 0;
}
