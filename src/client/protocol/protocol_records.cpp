#include "client/protocol/protocol_records.h"

#include <algorithm>
#include <string>

#include <lua.hpp>

#include "client/things/race_type.h"
#include "client/things/thing_category.h"
#include "client/world/item.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"

namespace {

template<typename T>
void setField(lua_State* L, const char* name, const T& value)
{
    luavalue_push(value);
    lua_setfield(L, -2, name);
}

void setIntegerField(lua_State* L, const char* name, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, name);
}

void setDescriptions(lua_State* L, const char* name, const std::vector<InspectionDescription>& descriptions)
{
    lua_createtable(L, static_cast<int>(descriptions.size()), 0);
    for (size_t i = 0; i < descriptions.size(); ++i) {
        lua_createtable(L, 0, 2);
        g_lua.pushString(descriptions[i].first);
        lua_setfield(L, -2, "key");
        g_lua.pushString(descriptions[i].second);
        lua_setfield(L, -2, "value");
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, name);
}

template<typename T>
void setRecordList(lua_State* L, const char* name, const std::vector<T>& records)
{
    lua_createtable(L, static_cast<int>(records.size()), 0);
    for (size_t i = 0; i < records.size(); ++i) {
        luavalue_push(records[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, name);
}

void setItemField(lua_State* L, const char* name, const ItemPtr& item)
{
    if (item)
        luavalue_push(item);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, name);
}

} // namespace

SoulsealEntry makeSoulsealEntry(uint16_t raceId, const RaceType& race, bool done)
{
    SoulsealEntry entry;
    entry.name = race.name.empty() ? std::to_string(raceId) : race.name;
    entry.raceId = raceId;
    if (race.hasCategory) {
        entry.category = static_cast<uint8_t>(std::min<uint32_t>(race.category, 255));
        const uint32_t points = (race.category * 5 + 5) * 2;
        entry.soulsealPoints = static_cast<uint16_t>(std::min<uint32_t>(points, 65535));
    }
    entry.done = done;
    const RaceOutfit& look = race.outfit;
    if (look.type != 0) {
        entry.outfit.setCategory(ThingCategory::Creature);
        entry.outfit.setId(look.type);
    } else {
        entry.outfit.setCategory(ThingCategory::Item);
        entry.outfit.setAuxId(look.auxType);
    }
    entry.outfit.setHead(look.head);
    entry.outfit.setBody(look.body);
    entry.outfit.setLegs(look.legs);
    entry.outfit.setFeet(look.feet);
    entry.outfit.setAddons(look.addons);
    return entry;
}

int luavalue_push(const NpcChatButton& button)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 2);
    setIntegerField(L, "id", button.id);
    setField(L, "text", button.text);
    return 1;
}

int luavalue_push(const NpcChatWindowData& data)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 2);
    setField(L, "npcIds", data.npcIds);
    setRecordList(L, "buttons", data.buttons);
    return 1;
}

int luavalue_push(const ImbuementSlotDetail& detail)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 5);
    setIntegerField(L, "slot", detail.slot);
    setField(L, "name", detail.name);
    setItemField(L, "item", detail.item);
    setField(L, "imbuements", detail.imbuements);
    setDescriptions(L, "descriptions", detail.descriptions);
    return 1;
}

int luavalue_push(const CharacterInspectionData& data)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 6);
    setIntegerField(L, "inspectionType", data.inspectionType);
    setIntegerField(L, "creatureId", data.creatureId);
    setRecordList(L, "inventoryItems", data.inventoryItems);
    setField(L, "playerName", data.playerName);
    setField(L, "outfit", data.outfit);
    setDescriptions(L, "playerDescriptions", data.playerDescriptions);
    return 1;
}

int luavalue_push(const ItemDetailData& data)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 6);
    setIntegerField(L, "inspectionType", data.inspectionType);
    setIntegerField(L, "creatureId", data.creatureId);
    setField(L, "name", data.name);
    setItemField(L, "item", data.item);
    setField(L, "imbuements", data.imbuements);
    setDescriptions(L, "descriptions", data.descriptions);
    return 1;
}

int luavalue_push(const SoulsealEntry& entry)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 6);
    setField(L, "name", entry.name);
    setIntegerField(L, "raceId", entry.raceId);
    setIntegerField(L, "soulsealPoints", entry.soulsealPoints);
    setIntegerField(L, "category", entry.category);
    lua_pushboolean(L, entry.done);
    lua_setfield(L, -2, "done");
    setField(L, "outfit", entry.outfit);
    return 1;
}
