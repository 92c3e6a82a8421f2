/*
 * Turns command-line arguments into dump options, loads one DAT file through the global thing-type
 * manager and writes its types as JSON. Control runs from runDatDumpFromArguments through
 * parseDatDumpOptions to writeDatJson, and exceptions from either become exit status 1. The client
 * version and its features are set before the file is loaded. The Lua interface and the manager
 * are set up for the length of the dump and torn down afterwards.
 */
#include "client/things/dat_dump.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/thing_type_manager.h"
#include "framework/lua/lua_interface.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view DumpOption = "--dump-dat-to-json";
constexpr std::string_view OutputOption = "--dump-dat-output";
constexpr std::string_view CompactOption = "--dump-dat-compact";

// The value of an option at a position: the next argument (taken out of the
// list) after the bare name, the rest after "name=".
std::optional<std::string> optionValue(std::vector<std::string>& args, size_t at, std::string_view name)
{
    const std::string& arg = args[at];
    if (arg == name) {
        if (at + 1 >= args.size())
            return std::nullopt;
        std::string value = std::move(args[at + 1]);
        // Only the value is removed; the option itself stays at its place for the caller to erase.
        // From "prog --dump-dat-output out.json" at 1, "out.json" is returned and "prog
        // --dump-dat-output" remains.
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(at) + 1);
        return value;
    }
    // The length test comes first so that the character after the name exists.
    // "--dump-dat-output=" yields an empty text, while "--dump-dat-outputs" yields nothing.
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
        return arg.substr(name.size() + 1);
    return std::nullopt;
}

// The flag keys of the dump, in the order they are written.
constexpr std::pair<const char*, ThingAttr> FlagKeys[] = {
    {"floorChange", ThingAttr::FloorChange}, {"ground", ThingAttr::Ground}, {"groundBorder", ThingAttr::GroundBorder},
    {"onTop", ThingAttr::OnTop}, {"onBottom", ThingAttr::OnBottom}, {"fullGround", ThingAttr::FullGround},
    {"notWalkable", ThingAttr::NotWalkable}, {"notPathable", ThingAttr::NotPathable}, {"blockProjectile", ThingAttr::BlockProjectile},
    {"container", ThingAttr::Container}, {"stackable", ThingAttr::Stackable}, {"forceUse", ThingAttr::ForceUse},
    {"multiUse", ThingAttr::MultiUse}, {"writable", ThingAttr::Writable}, {"writableOnce", ThingAttr::WritableOnce},
    {"chargeable", ThingAttr::Chargeable}, {"fluidContainer", ThingAttr::FluidContainer}, {"splash", ThingAttr::Splash},
    {"hasElevation", ThingAttr::Elevation}, {"hasDisplacement", ThingAttr::Displacement}, {"hasLight", ThingAttr::Light},
    {"notMoveable", ThingAttr::NotMoveable}, {"pickupable", ThingAttr::Pickupable}, {"hangable", ThingAttr::Hangable},
    {"hookSouth", ThingAttr::HookSouth}, {"hookEast", ThingAttr::HookEast}, {"rotateable", ThingAttr::Rotateable},
    {"dontHide", ThingAttr::DontHide}, {"translucent", ThingAttr::Translucent}, {"lyingCorpse", ThingAttr::LyingCorpse},
    {"animateAlways", ThingAttr::AnimateAlways}, {"ignoreLook", ThingAttr::IgnoreLook}, {"cloth", ThingAttr::Cloth},
    {"market", ThingAttr::Market}, {"usable", ThingAttr::Usable}, {"wrapable", ThingAttr::Wrapable},
    {"unwrapable", ThingAttr::Unwrapable}, {"wearOut", ThingAttr::WearOut}, {"clockExpire", ThingAttr::ClockExpire},
    {"expire", ThingAttr::Expire}, {"expireStop", ThingAttr::ExpireStop}, {"podium", ThingAttr::Podium},
    {"topEffect", ThingAttr::TopEffect}, {"defaultAction", ThingAttr::DefaultAction}, {"decoKit", ThingAttr::DecoKit}};

// Writes "none" instead of dropping the key, so readers find the same keys on each thing. The
// value argument is built before the call, even when it is then discarded.
Json valueOrNone(bool present, Json value) { return present ? std::move(value) : Json("none"); }

// Builds the object in two parts: what each category has, then the item-only keys. The ordered
// Json type keeps keys in the order they are assigned here, so moving a line changes the output.
Json thingJson(const ThingType& type)
{
    const ThingCategory category = type.getCategory();
    Json thing;
    thing["id"] = type.getId();
    thing["category"] = dumpCategoryName(category);
    thing["name"] = type.getName();
    // Unlike the other keys, the description is left out when there is none.
    if (!type.getDescription().empty())
        thing["description"] = type.getDescription();
    thing["size"] = {{"width", type.getWidth()}, {"height", type.getHeight()}, {"layers", type.getLayers()}};
    thing["patterns"] = {{"x", type.getNumPatternX()}, {"y", type.getNumPatternY()}, {"z", type.getNumPatternZ()}};
    thing["animationPhases"] = type.getAnimationPhases();
    thing["displacement"] =
        valueOrNone(type.hasDisplacement(), Json{{"x", type.getDisplacementX()}, {"y", type.getDisplacementY()}});
    if (category != ThingCategory::Item)
        return thing;

    thing["groundSpeed"] = valueOrNone(type.isGround(), type.getGroundSpeed());
    thing["elevation"] = valueOrNone(type.hasElevation(), type.getElevation());
    thing["light"] = valueOrNone(type.hasLight(), Json{{"intensity", type.getLight().intensity}, {"color", type.getLight().color}});
    thing["minimapColor"] = valueOrNone(type.hasMiniMapColor(), type.getMinimapColor());
    thing["lensHelp"] = valueOrNone(type.hasLensHelp(), type.getLensHelp());
    Json flags = Json::object();
    // An attribute that is not set reads "none", not false.
    for (const auto& [key, attr] : FlagKeys)
        flags[key] = valueOrNone(type.hasAttribute(attr), true);
    thing["flags"] = std::move(flags);
    return thing;
}

// Releases what the dump set up, also when it throws.
struct DumpScope
{
    DumpScope()
    {
        // Lua comes up before the things and goes down after them; the destructor mirrors this
        // order.
        g_lua.init();
        g_things.init();
    }
    ~DumpScope()
    {
        g_things.terminate();
        g_lua.terminate();
    }
    // A copy would run both terminate calls a second time.
    DumpScope(const DumpScope&) = delete;
    DumpScope& operator=(const DumpScope&) = delete;
};

} // namespace

// The names serve as keys of the "categories" object as well as each thing's "category", so two
// categories must not share one.
std::string dumpCategoryName(ThingCategory category)
{
    switch (category) {
        case ThingCategory::Item:
            return "items";
        case ThingCategory::Creature:
            return "creatures";
        case ThingCategory::Effect:
            return "effects";
        case ThingCategory::Missile:
            return "missiles";
        default:
            return "unknown (fixme bug in the source code!)";
    }
}

// Finds the dump option anywhere after the program name, then requires the remaining arguments to
// be dump options too. On success only the program name is left in the list.
std::optional<DatDumpOptions> parseDatDumpOptions(std::vector<std::string>& args)
{
    if (args.size() < 2)
        return std::nullopt;
    size_t at = 1;
    // The prefix match accepts both the bare and the "=" form. A longer word with this prefix also
    // stops here, gets no value and throws.
    while (at < args.size() && !args[at].starts_with(DumpOption))
        ++at;
    if (at == args.size())
        return std::nullopt;

    const std::optional<std::string> value = optionValue(args, at, DumpOption);
    if (!value)
        throw std::runtime_error("--dump-dat-to-json requires an argument (e.g. --dump-dat-to-json=version)");
    DatDumpOptions options;
    // A value of 1098 gives "data/things/1098/Zaret.dat" and client version 1098.
    options.datPath = "data/things/" + *value + "/Zaret.dat";
    // Throws for text that does not start with a number or does not fit an int;
    // runDatDumpFromArguments reports it.
    options.clientVersion = std::stoi(*value);
    // Removes the option itself; a value given as a separate argument is already gone.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(at));

    // Each pass erases the argument at 1 or throws, so the loop ends.
    while (args.size() >= 2) {
        // An output option with nothing after it gives no value and ends in the unknown-argument
        // error below.
        if (std::optional<std::string> output = optionValue(args, 1, OutputOption)) {
            options.outputPath = std::move(*output);
            args.erase(args.begin() + 1);
        } else if (args[1] == CompactOption) {
            options.compact = true;
            args.erase(args.begin() + 1);
        } else {
            throw std::runtime_error("unknown datdump argument: " + args[1]);
        }
    }
    return options;
}

bool writeDatJson(const DatDumpOptions& options)
{
    if (options.datPath.empty())
        throw std::invalid_argument("--dump-dat-to-json requires a DAT file path (e.g. --dump-dat-to-json=data/Zaret.dat)");

    // Must precede the version setup and the load, and must outlive the walk over the type lists,
    // which belong to the manager.
    DumpScope scope;
    // Version 0, the default of the options, leaves the game's version and features as they are.
    if (options.clientVersion > 0) {
        // Checked before the cast, which would turn 70000 into 4464.
        if (options.clientVersion > 0xFFFF)
            throw std::invalid_argument("unsupported client version: " + std::to_string(options.clientVersion));
        // The game state refuses what it does not support (below 740). Its
        // upper bound comes from a setup the dump never reads, so it is
        // raised to the asked version while the version is set.
        const auto version = static_cast<uint16_t>(options.clientVersion);
        const uint16_t lastSupported = g_gameConfig.getLastSupportedVersion();
        // The maximum keeps a bound that is already higher. The old bound is put back on both the
        // normal and the throwing way out.
        g_gameConfig.setLastSupportedVersion(std::max(lastSupported, version));
        try {
            g_game.setClientVersion(version);
        } catch (...) {
            g_gameConfig.setLastSupportedVersion(lastSupported);
            throw;
        }
        g_gameConfig.setLastSupportedVersion(lastSupported);
        // Separate tests rather than a chain, so a later version collects the features of the
        // earlier ones. They follow setClientVersion and precede loadDat.
        if (options.clientVersion >= Ksc::Version960)
            g_game.enableFeature(Ksc::GameExtendedSprites);
        if (options.clientVersion >= Ksc::Version1050)
            g_game.enableFeature(Ksc::GameEnhancedAnimations);
        if (options.clientVersion >= Ksc::Version1057)
            g_game.enableFeature(Ksc::GameIdleAnimations);
    }

    std::string path = options.datPath;
    if (!g_things.loadDat(path))
        throw std::runtime_error("unable to load DAT file: " + options.datPath);

    Json document;
    document["datSignature"] = g_things.getDatSignature();
    document["contentRevision"] = g_things.getContentRevision();
    document["clientVersion"] = g_game.getClientVersion();
    Json categories = Json::object();
    for (size_t index = 0; index < ThingTypeManager::CategoryCount; ++index) {
        const auto category = static_cast<ThingCategory>(index);
        const std::string name = dumpCategoryName(category);
        const ThingTypeList& list = g_things.getThingTypes(category);
        // Ids are slot positions, so 65536 slots are the ids 0 to 65535, the full range of
        // uint16_t.
        if (list.size() > 65536)
            throw std::runtime_error("thing list for category " + name + " exceeds uint16_t range (" + std::to_string(list.size() - 1) +
                                     " entries)");
        Json things = Json::array();
        // Slot 0 is passed over, as are empty slots and null types. Positions in the array
        // therefore differ from ids, and readers must use "id".
        for (size_t id = 1; id < list.size(); ++id) {
            if (list[id] && !list[id]->isNull())
                things.push_back(thingJson(*list[id]));
        }
        categories[name] = std::move(things);
    }
    document["categories"] = std::move(categories);

    // Serialised before the output file is opened: text that is not valid UTF-8 makes dump()
    // throw, and an existing file is then not truncated.
    const std::string text = options.compact ? document.dump() : document.dump(2);
    if (options.outputPath.empty()) {
        std::cout << text << '\n';
        std::cout.flush();
    } else {
        // Binary mode keeps '\n' from becoming "\r\n" on Windows.
        std::ofstream out(options.outputPath, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("unable to open output file: " + options.outputPath);
        out << text << '\n';
        // Closing flushes the buffer, so a write error such as a full disk may show only now; the
        // stream is tested afterwards for that reason.
        out.close();
        if (!out)
            throw std::runtime_error("unable to write output file: " + options.outputPath);
    }
    return true;
}

// An empty result lets start-up go on, so it must stay distinct from status 0. Parse errors are
// caught here as well and give 1.
std::optional<int> runDatDumpFromArguments(std::vector<std::string>& args)
{
    try {
        std::optional<DatDumpOptions> options = parseDatDumpOptions(args);
        if (!options)
            return std::nullopt;
        return writeDatJson(*options) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "DAT dump failed: %s\n", e.what());
        return 1;
    }
}
