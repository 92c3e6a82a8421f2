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
// After every conversion it instantiates: their overloads are looked up
// where the templates are defined.
#include "framework/lua/lua_binder.h"

namespace {

constexpr std::string_view MapTable = "g_map";
constexpr std::string_view MinimapTable = "g_minimap";
constexpr std::string_view GameConfigTable = "g_gameConfig";

// M stands for the whole member-pointer type, so const and non-const members bind alike; an
// overloaded member would need a cast at the call, because its bare address does not settle M.
template<typename M>
void bindMap(std::string_view name, M member)
{
    // The address of the global goes with each binding, so scripts pass only the member's own
    // arguments and act on g_map itself, not on a copy.
    g_lua.bindSingletonFunction(MapTable, name, member, &g_map);
}

// The map keeps stack positions, floors and colours in wider or narrower
// integers than scripts pass and read.
void addThing(const ThingPtr& thing, const Position& position, int16_t stackPos) { g_map.addThing(thing, position, stackPos); }
// The types written here are the ones the binder converts Lua values to and from; the step to the
// map's own integer type is then an ordinary C++ conversion inside the wrapper.
ThingPtr getThing(const Position& position, int16_t stackPos) { return g_map.getThing(position, stackPos); }
bool removeThingByPos(const Position& position, int16_t stackPos) { return g_map.removeThingByPos(position, stackPos); }
// int8_t limits a floor to -128..127 before the map sees it.
std::vector<TilePtr> getTiles(int8_t floor) { return g_map.getTiles(floor); }
int32_t getMinimapColor(const Position& position) { return g_map.getMinimapColor(position); }

// A spectator query answered straight into its Lua table: no list of its
// own, and no reference count for a creature Lua already holds.
struct SpectatorQuery
{
    // Held by value: the query is turned into a table only after the function that built it has
    // returned, when a reference to its argument could already dangle.
    Position centre;
    bool multiFloor;
    // Distances to each side of the centre, not coordinates, which is why the minimum and the
    // maximum may be the same positive number.
    int32_t minXRange, maxXRange, minYRange, maxYRange;
};

// Runs the visit and leaves one table on the stack, so the map is searched when the result is
// pushed, not when the query is built. SpectatorQuery lives in the same unnamed namespace, so an
// unqualified call inside a template finds this overload by its argument type, although it is
// declared after lua_binder.h.
int luavalue_push(const SpectatorQuery& query)
{
    // State for the callback below, which captures nothing and gets everything through its context
    // pointer. It lives in this stack frame, so the visit has to be finished before the function
    // returns.
    struct Filling
    {
        lua_State* L;
        // An absolute index, so it still points at the cache after the list and the creatures are
        // pushed above it.
        int cache;
        // The last list slot written; 0 means that the list is still empty.
        int count;
    } filling{g_lua.getLuaState(), 0, 0};
    // Lua does not grow its stack for pushes made from C, so room for the cache, the list and the
    // values handled on top of them is asked for up front.
    lua_checkstack(filling.L, 5);
    // The table of the objects Lua holds stays below the list while it
    // fills, so that a creature Lua holds costs one lookup in it.
    g_lua.pushObjectCache();
    // Has to be read here, while the cache is the topmost value.
    filling.cache = lua_gettop(filling.L);
    // Room for as many as the map knows, as the list it stands for reserves.
    lua_createtable(filling.L, static_cast<int>(g_map.getKnownCreatures().size()), 0);
    // The list keeps the order in which the map visits the creatures.
    g_map.visitSpectatorsInRangeEx(query.centre, query.multiFloor, query.minXRange, query.maxXRange, query.minYRange, query.maxYRange,
                                   [](void* context, const ThingPtr& creature) {
                                       auto& table = *static_cast<Filling*>(context);
                                       // Exactly one value must be on top after these two lines,
                                       // whichever of them pushes it, because the store below
                                       // expects the list right under it.
                                       if (!g_lua.pushCachedObject(creature.get(), table.cache))
                                           g_lua.pushObject(creature);
                                       // Increments first, so the first creature goes to index 1,
                                       // where Lua arrays start. The store also pops the creature,
                                       // which leaves the cache and the list in place for the next
                                       // one.
                                       lua_rawseti(table.L, -2, ++table.count);
                                   },
                                   &filling);
    // Takes the cache out from under the list, which slides down and becomes the single result. If
    // no creature was visited, the script gets an empty table, not nil.
    lua_remove(filling.L, filling.cache);
    return 1;
}

// Reads the aware range anew on each call and passes its four sides separately, so the area need
// not be symmetric around the centre.
SpectatorQuery getSpectators(const Position& centre, bool multiFloor)
{
    const AwareRange& range = g_map.getAwareRange();
    return {centre, multiFloor, range.left, range.right, range.top, range.bottom};
}
// One range serves both sides of an axis: xRange 7 and yRange 5 become 7, 7, 5, 5.
SpectatorQuery getSpectatorsInRange(const Position& centre, bool multiFloor, int32_t xRange, int32_t yRange)
{
    return {centre, multiFloor, xRange, xRange, yRange, yRange};
}
SpectatorQuery getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int32_t minXRange, int32_t maxXRange, int32_t minYRange, int32_t maxYRange)
{
    return {centre, multiFloor, minXRange, maxXRange, minYRange, maxYRange};
}

// Registered under the signature of the map's own query, whose answer it is.
template<typename... A>
void bindSpectators(std::string_view name, SpectatorQuery (*query)(A...))
{
    // Scripts know no SpectatorQuery, so the signature names the list of creatures that they
    // receive. The call carries no function name, so keep it directly ahead of the registration it
    // describes.
    luabinder::noteSignature<std::vector<CreaturePtr>, A...>();
    luabinder::registerTableFunction(MapTable, name, luabinder::functionCall(query));
}

} // namespace

void registerMapTable()
{
    // The table comes first, since everything below is added to it by name.
    g_lua.registerSingletonClass(MapTable);
    bindMap("isLookPossible", &Map::isLookPossible);
    // Bound as a static function because the wrapper reaches g_map by itself; a script calls it
    // just like the members bound through bindMap.
    g_lua.bindClassStaticFunction(MapTable, "addThing", &addThing);
    bindMap("addStaticText", &Map::addStaticText);
    bindMap("addAnimatedText", &Map::addAnimatedText);
    g_lua.bindClassStaticFunction(MapTable, "getThing", &getThing);
    g_lua.bindClassStaticFunction(MapTable, "removeThingByPos", &removeThingByPos);
    bindMap("removeThing", &Map::removeThing);
    bindMap("removeThingColor", &Map::removeThingColor);
    bindMap("colorizeThing", &Map::colorizeThing);
    bindMap("clean", &Map::clean);
    bindMap("cleanTile", &Map::cleanTile);
    bindMap("cleanTexts", &Map::cleanTexts);
    bindMap("getTile", &Map::getTile);
    g_lua.bindClassStaticFunction(MapTable, "getTiles", &getTiles);
    bindMap("setCentralPosition", &Map::setCentralPosition);
    bindMap("getCentralPosition", &Map::getCentralPosition);
    bindMap("getCreatureById", &Map::getCreatureById);
    bindMap("removeCreatureById", &Map::removeCreatureById);
    // These three differ only in how they fill the four ranges; the same luavalue_push answers
    // them all.
    bindSpectators("getSpectators", &getSpectators);
    bindSpectators("getSpectatorsInRange", &getSpectatorsInRange);
    bindSpectators("getSpectatorsInRangeEx", &getSpectatorsInRangeEx);
    // The path and its result code come back as two values.
    bindMap("findPath", &Map::findPath);
    bindMap("createTile", &Map::createTile);
    bindMap("setWidth", &Map::setWidth);
    bindMap("setHeight", &Map::setHeight);
    bindMap("getSize", &Map::getSize);
    bindMap("beginGhostMode", &Map::beginGhostMode);
    bindMap("endGhostMode", &Map::endGhostMode);
    bindMap("findItemsById", &Map::findItemsById);
    bindMap("setFloatingEffect", &Map::setFloatingEffect);
    bindMap("isDrawingFloatingEffects", &Map::isDrawingFloatingEffects);
    g_lua.bindClassStaticFunction(MapTable, "getMinimapColor", &getMinimapColor);
    bindMap("isSightClear", &Map::isSightClear);
    bindMap("findEveryPath", &Map::findEveryPath);
    bindMap("getSpectatorsByPattern", &Map::getSpectatorsByPattern);
}

void registerMinimapTable()
{
    g_lua.registerSingletonClass(MinimapTable);
    g_lua.bindSingletonFunction(MinimapTable, "clean", &Minimap::clean, &g_minimap);
    g_lua.bindSingletonFunction(MinimapTable, "loadImage", &Minimap::loadImage, &g_minimap);
    g_lua.bindSingletonFunction(MinimapTable, "saveImage", &Minimap::saveImage, &g_minimap);
    g_lua.bindSingletonFunction(MinimapTable, "loadKsmm", &Minimap::loadKsmm, &g_minimap);
    g_lua.bindSingletonFunction(MinimapTable, "saveKsmm", &Minimap::saveKsmm, &g_minimap);
}

void registerGameConfigTable()
{
    // The generic lambda takes a member of whatever signature and needs no capture, since the
    // table name and g_gameConfig are both at namespace scope.
    const auto bind = [](std::string_view name, auto member) { g_lua.bindSingletonFunction(GameConfigTable, name, member, &g_gameConfig); };
    g_lua.registerSingletonClass(GameConfigTable);
    bind("loadFonts", &GameConfig::loadFonts);
    bind("getSpriteSize", &GameConfig::getSpriteSize);
    bind("isDrawingInformationByWidget", &GameConfig::isDrawingInformationByWidget);
    bind("isAdjustCreatureInformationBasedCropSize", &GameConfig::isAdjustCreatureInformationBasedCropSize);
    bind("isUseCropSizeForUIDraw", &GameConfig::isUseCropSizeForUIDraw);
    bind("isExtendedViewUI", &GameConfig::isExtendedViewUI);
    bind("getShieldBlinkTicks", &GameConfig::getShieldBlinkTicks);
    bind("getCreatureNameFontName", &GameConfig::getCreatureNameFontName);
    bind("getAnimatedTextFontName", &GameConfig::getAnimatedTextFontName);
    bind("getStaticTextFontName", &GameConfig::getStaticTextFontName);
    bind("getWidgetTextFontName", &GameConfig::getWidgetTextFontName);
    bind("setLastSupportedVersion", &GameConfig::setLastSupportedVersion);
}
