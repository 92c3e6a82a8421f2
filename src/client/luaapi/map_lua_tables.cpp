// The Lua tables of the world map and the game configuration: g_map,
// g_minimap and g_gameConfig.
#include <map>
#include <string>
#include <vector>

#include <lua.hpp>

#include "client/game/game_config.h"
#include "client/luaapi/client_lua_registration.h"
#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/world/animated_text.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/static_text.h"
#include "client/world/thing.h"
#include "client/world/tile.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"

namespace {

bool given(LuaInterface* lua, int index) { return lua->stackSize() >= index && !lua->isNil(index); }

template<typename T>
T optionalArg(LuaInterface* lua, int index, T fallback)
{
    return given(lua, index) ? lua->castValue<T>(index) : fallback;
}

void bind(std::string_view table, std::string_view name, LuaCppFunction function) { g_lua.registerClassStaticFunction(table, name, function); }

template<typename T>
int pushed(const T& value)
{
    return luavalue_push(value);
}

int none() { return 0; }

std::vector<int> directionNumbers(const std::vector<Ksc::Direction>& path) { return {path.begin(), path.end()}; }

} // namespace

void registerMapTable()
{
    g_lua.registerSingletonClass("g_map");
    bind("g_map", "getTile", [](LuaInterface* lua) { return pushed(g_map.getTile(lua->castValue<Position>(1))); });
    bind("g_map", "createTile", [](LuaInterface* lua) { return pushed(g_map.createTile(lua->castValue<Position>(1))); });
    bind("g_map", "getTiles", [](LuaInterface* lua) { return pushed(g_map.getTiles(lua->castValue<int>(1))); });
    bind("g_map", "addThing", [](LuaInterface* lua) {
        g_map.addThing(lua->castValue<ThingPtr>(1), lua->castValue<Position>(2), optionalArg<int>(lua, 3, -1));
        return none();
    });
    bind("g_map", "removeThing", [](LuaInterface* lua) { return pushed(g_map.removeThing(lua->castValue<ThingPtr>(1))); });
    bind("g_map", "removeThingByPos", [](LuaInterface* lua) { return pushed(g_map.removeThingByPos(lua->castValue<Position>(1), lua->castValue<int>(2))); });
    bind("g_map", "getThing", [](LuaInterface* lua) { return pushed(g_map.getThing(lua->castValue<Position>(1), lua->castValue<int>(2))); });
    bind("g_map", "cleanTile", [](LuaInterface* lua) {
        g_map.cleanTile(lua->castValue<Position>(1));
        return none();
    });
    bind("g_map", "getCreatureById", [](LuaInterface* lua) { return pushed(g_map.getCreatureById(lua->castValue<uint32_t>(1))); });
    bind("g_map", "removeCreatureById", [](LuaInterface* lua) {
        g_map.removeCreatureById(lua->castValue<uint32_t>(1));
        return none();
    });
    bind("g_map", "clean", [](LuaInterface*) {
        g_map.clean();
        return none();
    });
    bind("g_map", "getCentralPosition", [](LuaInterface*) { return pushed(g_map.getCentralPosition()); });
    bind("g_map", "setCentralPosition", [](LuaInterface* lua) {
        g_map.setCentralPosition(lua->castValue<Position>(1));
        return none();
    });
    bind("g_map", "getSpectators", [](LuaInterface* lua) { return pushed(g_map.getSpectators(lua->castValue<Position>(1), lua->castValue<bool>(2))); });
    bind("g_map", "getSpectatorsInRange", [](LuaInterface* lua) {
        return pushed(g_map.getSpectatorsInRange(lua->castValue<Position>(1), lua->castValue<bool>(2), lua->castValue<int>(3), lua->castValue<int>(4)));
    });
    bind("g_map", "getSpectatorsInRangeEx", [](LuaInterface* lua) {
        return pushed(g_map.getSpectatorsInRangeEx(lua->castValue<Position>(1), lua->castValue<bool>(2), lua->castValue<int>(3), lua->castValue<int>(4),
                                                   lua->castValue<int>(5), lua->castValue<int>(6)));
    });
    bind("g_map", "getSpectatorsByPattern", [](LuaInterface* lua) {
        return pushed(g_map.getSpectatorsByPattern(lua->castValue<Position>(1), lua->castValue<std::string>(2),
                                                   static_cast<Ksc::Direction>(lua->castValue<int>(3))));
    });
    bind("g_map", "isLookPossible", [](LuaInterface* lua) { return pushed(g_map.isLookPossible(lua->castValue<Position>(1))); });
    bind("g_map", "isSightClear", [](LuaInterface* lua) { return pushed(g_map.isSightClear(lua->castValue<Position>(1), lua->castValue<Position>(2))); });
    bind("g_map", "findItemsById", [](LuaInterface* lua) {
        const auto found = g_map.findItemsById(lua->castValue<uint16_t>(1), lua->castValue<uint32_t>(2));
        lua_State* L = lua->getLuaState();
        lua_createtable(L, 0, static_cast<int>(found.size()));
        for (const auto& [position, item] : found) {
            luavalue_push(position);
            luavalue_push(item);
            lua_settable(L, -3);
        }
        return 1;
    });
    bind("g_map", "addStaticText", [](LuaInterface* lua) {
        g_map.addStaticText(lua->castValue<StaticTextPtr>(1), lua->castValue<Position>(2));
        return none();
    });
    bind("g_map", "addAnimatedText", [](LuaInterface* lua) {
        g_map.addAnimatedText(lua->castValue<AnimatedTextPtr>(1), lua->castValue<Position>(2));
        return none();
    });
    bind("g_map", "cleanTexts", [](LuaInterface*) {
        g_map.cleanTexts();
        return none();
    });
    bind("g_map", "colorizeThing", [](LuaInterface* lua) {
        g_map.colorizeThing(lua->castValue<ThingPtr>(1), lua->castValue<Color>(2));
        return none();
    });
    bind("g_map", "removeThingColor", [](LuaInterface* lua) {
        g_map.removeThingColor(lua->castValue<ThingPtr>(1));
        return none();
    });
    bind("g_map", "beginGhostMode", [](LuaInterface* lua) {
        g_map.beginGhostMode(lua->castValue<float>(1));
        return none();
    });
    bind("g_map", "endGhostMode", [](LuaInterface*) {
        g_map.endGhostMode();
        return none();
    });
    bind("g_map", "setFloatingEffect", [](LuaInterface* lua) {
        g_map.setFloatingEffect(lua->castValue<bool>(1));
        return none();
    });
    bind("g_map", "isDrawingFloatingEffects", [](LuaInterface*) { return pushed(g_map.isDrawingFloatingEffects()); });
    bind("g_map", "setWidth", [](LuaInterface* lua) {
        g_map.setWidth(lua->castValue<uint16_t>(1));
        return none();
    });
    bind("g_map", "setHeight", [](LuaInterface* lua) {
        g_map.setHeight(lua->castValue<uint16_t>(1));
        return none();
    });
    bind("g_map", "getSize", [](LuaInterface*) { return pushed(g_map.getSize()); });
    bind("g_map", "getMinimapColor", [](LuaInterface* lua) { return pushed(g_map.getMinimapColor(lua->castValue<Position>(1))); });
    bind("g_map", "findPath", [](LuaInterface* lua) {
        const auto [path, result] = g_map.findPath(lua->castValue<Position>(1), lua->castValue<Position>(2), lua->castValue<int>(3), lua->castValue<int>(4));
        luavalue_push(directionNumbers(path));
        luavalue_push(static_cast<int>(result));
        return 2;
    });
    bind("g_map", "findEveryPath", [](LuaInterface* lua) {
        return pushed(g_map.findEveryPath(lua->castValue<Position>(1), lua->castValue<int>(2), lua->castValue<std::map<std::string, std::string>>(3)));
    });
}

void registerMinimapTable()
{
    g_lua.registerSingletonClass("g_minimap");
    bind("g_minimap", "clean", [](LuaInterface*) {
        g_minimap.clean();
        return none();
    });
    bind("g_minimap", "loadImage", [](LuaInterface* lua) {
        return pushed(g_minimap.loadImage(lua->castValue<std::string>(1), lua->castValue<Position>(2), lua->castValue<float>(3)));
    });
    bind("g_minimap", "saveImage", [](LuaInterface* lua) {
        g_minimap.saveImage(lua->castValue<std::string>(1), lua->castValue<Rect>(2));
        return none();
    });
    bind("g_minimap", "loadKsmm", [](LuaInterface* lua) { return pushed(g_minimap.loadKsmm(lua->castValue<std::string>(1))); });
    bind("g_minimap", "saveKsmm", [](LuaInterface* lua) {
        g_minimap.saveKsmm(lua->castValue<std::string>(1));
        return none();
    });
}

void registerGameConfigTable()
{
    g_lua.registerSingletonClass("g_gameConfig");
    bind("g_gameConfig", "loadFonts", [](LuaInterface*) {
        g_gameConfig.loadFonts();
        return none();
    });
    bind("g_gameConfig", "getSpriteSize", [](LuaInterface*) { return pushed(g_gameConfig.getSpriteSize()); });
    bind("g_gameConfig", "isDrawingInformationByWidget", [](LuaInterface*) { return pushed(g_gameConfig.isDrawingInformationByWidget()); });
    bind("g_gameConfig", "isAdjustCreatureInformationBasedCropSize", [](LuaInterface*) { return pushed(g_gameConfig.isAdjustCreatureInformationBasedCropSize()); });
    bind("g_gameConfig", "isUseCropSizeForUIDraw", [](LuaInterface*) { return pushed(g_gameConfig.isUseCropSizeForUIDraw()); });
    bind("g_gameConfig", "isExtendedViewUI", [](LuaInterface*) { return pushed(g_gameConfig.isExtendedViewUI()); });
    bind("g_gameConfig", "getShieldBlinkTicks", [](LuaInterface*) { return pushed(g_gameConfig.getShieldBlinkTicks()); });
    bind("g_gameConfig", "getCreatureNameFontName", [](LuaInterface*) { return pushed(g_gameConfig.getCreatureNameFontName()); });
    bind("g_gameConfig", "getAnimatedTextFontName", [](LuaInterface*) { return pushed(g_gameConfig.getAnimatedTextFontName()); });
    bind("g_gameConfig", "getStaticTextFontName", [](LuaInterface*) { return pushed(g_gameConfig.getStaticTextFontName()); });
    bind("g_gameConfig", "getWidgetTextFontName", [](LuaInterface*) { return pushed(g_gameConfig.getWidgetTextFontName()); });
    bind("g_gameConfig", "setLastSupportedVersion", [](LuaInterface* lua) {
        g_gameConfig.setLastSupportedVersion(lua->castValue<uint16_t>(1));
        return none();
    });
}
