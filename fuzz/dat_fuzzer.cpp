// Thing-type DAT files read by the thing-type manager, in every version
// band. The first byte is the game the file is read for (the client version
// and four features, see fuzz_support.h); the rest is the file, read from
// the private scratch directory as the client reads it.
#include <filesystem>
#include <fstream>

#include "client/game/game.h"
#include "client/things/thing_type_manager.h"
#include "framework/lua/lua_interface.h"
#include "fuzz_support.h"

namespace {

// The scripts' state, which loadDat tells through g_things.onLoadDat; closed
// at exit after the types that live in it, so nothing it holds is lost.
struct LuaState
{
    LuaState()
    {
        fuzz::startLua();
        g_things.init();
    }
    ~LuaState()
    {
        g_things.terminate();
        g_lua.terminate();
    }
};

void readAll(const ThingTypeList& list)
{
    for (const ThingTypePtr& type : list) {
        // Every slot holds a type, also after a load that failed half-way.
        if (!type)
            __builtin_trap();
        if (type->isNull())
            continue;
        (void)type->getMeanPrice();
        (void)type->getIdleAnimationPhases();
        (void)type->getAnimationPhases();
        (void)type->isTall(true);
        for (Animator* animator : { type->getAnimator(), type->getIdleAnimator() }) {
            if (!animator)
                continue;
            (void)animator->getTotalDuration();
            for (int phase = 0; phase < animator->getAnimationPhases(); ++phase)
                (void)animator->getPhaseDuration(phase);
            (void)animator->getPhase();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& scratch = [] () -> const std::string& {
        fuzz::quietLogger();
        const std::string& dir = fuzz::startFileSystem();
        static LuaState lua;
        return dir;
    }();
    if (size < 1)
        return 0;

    g_game = Game();
    g_game.setDataClientVersion(fuzz::DatVersions[data[0] & 7]);
    if (data[0] & fuzz::ExtendedSpritesBit)
        g_game.enableFeature(Ksc::GameExtendedSprites);
    if (data[0] & fuzz::EnhancedAnimationsBit)
        g_game.enableFeature(Ksc::GameEnhancedAnimations);
    if (data[0] & fuzz::IdleAnimationsBit)
        g_game.enableFeature(Ksc::GameIdleAnimations);
    if (data[0] & fuzz::SignedDisplacementBit)
        g_game.enableFeature(Ksc::GameSignedDisplacement);

    const std::filesystem::path file = std::filesystem::path(scratch) / "fuzz.dat";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    std::string name = "/fuzz";
    const bool loaded = g_things.loadDat(name);
    if (loaded != g_things.isDatLoaded())
        __builtin_trap();
    for (size_t category = 0; category < ThingTypeManager::CategoryCount; ++category)
        readAll(g_things.getThingTypes(static_cast<ThingCategory>(category)));

    std::error_code ec;
    std::filesystem::remove(file, ec);
    return 0;
}
