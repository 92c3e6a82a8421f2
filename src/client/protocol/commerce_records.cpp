#include "client/protocol/commerce_records.h"

#include <array>

#include <lua.hpp>

#include "client/game/game.h"
#include "client/world/item.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"

namespace {

// From this client version on the store sends its newer offer layout.
constexpr uint16_t NewStoreLayout = 1310;

bool olderStoreLayout() { return g_game.getClientVersion() < NewStoreLayout; }

template<typename T>
void setField(lua_State* L, const char* name, const T& value)
{
    luavalue_push(value);
    lua_setfield(L, -2, name);
}

void setBool(lua_State* L, const char* name, bool value)
{
    lua_pushboolean(L, value);
    lua_setfield(L, -2, name);
}

void setItem(lua_State* L, const char* name, const ItemPtr& item)
{
    if (item)
        luavalue_push(item);
    else
        lua_pushnil(L);
    lua_setfield(L, -2, name);
}

void setOutfitColours(lua_State* L, const StoreOffer& offer)
{
    setField(L, "outfitHead", offer.outfitHead);
    setField(L, "outfitBody", offer.outfitBody);
    setField(L, "outfitLegs", offer.outfitLegs);
    setField(L, "outfitFeet", offer.outfitFeet);
}

} // namespace

std::string imbuementGroupName(uint8_t index)
{
    static const std::array<const char*, 3> names = {"Basic", "Intricate", "Powerful"};
    return index < names.size() ? names[index] : "Unknown";
}

int luavalue_push(const StoreSubOffer& offer)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 14);
    setField(L, "id", offer.id);
    setField(L, "count", offer.count);
    setField(L, "price", offer.price);
    setField(L, "coinType", offer.coinType);
    setBool(L, "disabled", offer.disabled);
    if (offer.disabled) {
        setField(L, "disabledReason", offer.disabledReason);
        setField(L, "reasonIdDisable", offer.reasonIdDisable);
    }
    setField(L, "state", offer.state);
    if (offer.state == 2) {
        setField(L, "validUntil", offer.validUntil);
        setField(L, "basePrice", offer.basePrice);
    }
    if (olderStoreLayout()) {
        setField(L, "name", offer.name);
        setField(L, "description", offer.description);
        setField(L, "icons", offer.icons);
        setField(L, "parent", offer.parent);
    }
    return 1;
}

int luavalue_push(const StoreOffer& offer)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 20);
    setField(L, "name", offer.name);
    setField(L, "subOffers", offer.subOffers);
    if (olderStoreLayout()) {
        setField(L, "description", offer.description);
        setField(L, "id", offer.id);
        setField(L, "price", offer.price);
        setField(L, "state", offer.state);
        setField(L, "basePrice", offer.basePrice);
        setBool(L, "disabled", offer.disabled);
        if (offer.disabled)
            setField(L, "reasonIdDisable", offer.reasonIdDisable);
    } else {
        setBool(L, "configurable", offer.configurable);
    }
    setField(L, "type", offer.type);
    switch (offer.type) {
        case 0: setField(L, "icon", offer.icon); break;
        case 1: setField(L, "mountId", offer.mountId); break;
        case 2:
            setField(L, "outfitId", offer.outfitId);
            setOutfitColours(L, offer);
            break;
        case 3: setField(L, "itemId", offer.itemId); break;
        case 4:
            setField(L, "sex", offer.sex);
            setField(L, "maleOutfitId", offer.maleOutfitId);
            setField(L, "femaleOutfitId", offer.femaleOutfitId);
            setOutfitColours(L, offer);
            break;
        default: break;
    }
    setField(L, "tryOnType", offer.tryOnType);
    setField(L, "collection", offer.collection);
    setField(L, "popularityScore", offer.popularityScore);
    setField(L, "stateNewUntil", offer.stateNewUntil);
    setField(L, "productsCapacity", offer.productsCapacity);
    return 1;
}

int luavalue_push(const StoreHomeOffer& offer)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 16);
    setField(L, "name", offer.name);
    setField(L, "unknownByte", offer.unknownByte);
    setField(L, "id", offer.id);
    setField(L, "unknownU16", offer.unknownU16);
    setField(L, "price", offer.price);
    setField(L, "coinType", offer.coinType);
    setField(L, "disabledReasonIndex", offer.disabledReasonIndex);
    setField(L, "unknownByte2", offer.unknownByte2);
    setField(L, "type", offer.type);
    switch (offer.type) {
        case 0: setField(L, "icon", offer.icon); break;
        case 1: setField(L, "mountClientId", offer.mountClientId); break;
        case 2:
            setField(L, "sexId", offer.sexId);
            lua_createtable(L, 0, 4);
            setField(L, "lookHead", offer.lookHead);
            setField(L, "lookBody", offer.lookBody);
            setField(L, "lookLegs", offer.lookLegs);
            setField(L, "lookFeet", offer.lookFeet);
            lua_setfield(L, -2, "outfit");
            break;
        case 3: setField(L, "itemType", offer.itemType); break;
        default: break;
    }
    setField(L, "tryOnType", offer.tryOnType);
    setField(L, "collection", offer.collection);
    setField(L, "popularityScore", offer.popularityScore);
    setField(L, "stateNewUntil", offer.stateNewUntil);
    setField(L, "userConfiguration", offer.userConfiguration);
    setField(L, "productsCapacity", offer.productsCapacity);
    return 1;
}

int luavalue_push(const StoreBanner& banner)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 5);
    setField(L, "image", banner.image);
    setField(L, "bannerType", banner.bannerType);
    setField(L, "offerId", banner.offerId);
    setField(L, "unknownByte1", banner.unknownByte1);
    setField(L, "unknownByte2", banner.unknownByte2);
    return 1;
}

int luavalue_push(const StoreProductsData& data)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 8);
    setField(L, "categoryName", data.categoryName);
    setField(L, "redirectId", data.redirectId);
    setField(L, "menuFilter", data.menuFilter);
    setField(L, "disableReasons", data.disableReasons);
    if (data.homeLayout) {
        setField(L, "offers", data.homeOffers);
        setField(L, "banners", data.banners);
        setField(L, "bannerDelay", data.bannerDelay);
    } else {
        setField(L, "offers", data.offers);
    }
    if (data.categoryName == "Search")
        setBool(L, "tooManyResults", data.tooManyResults);
    return 1;
}

int luavalue_push(const ImbuementSource& source)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 2);
    setItem(L, "item", source.item);
    setField(L, "description", source.description);
    return 1;
}

int luavalue_push(const Imbuement& imbuement)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 11);
    setField(L, "id", imbuement.id);
    setField(L, "name", imbuement.name);
    setField(L, "description", imbuement.description);
    setField(L, "group", imbuement.group);
    setField(L, "imageId", imbuement.imageId);
    setField(L, "duration", imbuement.duration);
    setBool(L, "premiumOnly", imbuement.premiumOnly);
    setField(L, "sources", imbuement.sources);
    setField(L, "cost", imbuement.cost);
    setField(L, "successRate", imbuement.successRate);
    setField(L, "protectionCost", imbuement.protectionCost);
    return 1;
}

int luavalue_push(const ImbuementTrackerEntry& entry)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, 0, 4);
    setField(L, "slot", entry.slot);
    setField(L, "totalSlots", entry.totalSlots);
    setItem(L, "item", entry.item);
    lua_createtable(L, 0, static_cast<int>(entry.slots.size()));
    for (const auto& [index, slot] : entry.slots) {
        lua_createtable(L, 0, 5);
        setField(L, "id", index);
        setField(L, "name", slot.name);
        setField(L, "iconId", slot.iconId);
        setField(L, "duration", slot.duration);
        setBool(L, "state", slot.state);
        lua_rawseti(L, -2, index + 1);
    }
    lua_setfield(L, -2, "slots");
    return 1;
}

namespace {

constexpr std::array<const char*, 7> GemKeys = {"gemID", "locked", "gemDomain", "gemType", "lesserBonus", "regularBonus", "supremeBonus"};

} // namespace

int luavalue_push(const WheelGem& gem)
{
    lua_State* L = g_lua.getLuaState();
    const std::array<int, 7> values = {gem.gemID, gem.locked, gem.gemDomain, gem.gemType, gem.lesserBonus, gem.regularBonus, gem.supremeBonus};
    lua_createtable(L, 0, 7);
    for (size_t i = 0; i < GemKeys.size(); ++i) {
        lua_pushinteger(L, values[i]);
        lua_setfield(L, -2, GemKeys[i]);
    }
    return 1;
}

bool luavalue_cast(int index, WheelGem& gem)
{
    lua_State* L = g_lua.getLuaState();
    if (lua_type(L, index) != LUA_TTABLE)
        return false;
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    std::array<int64_t, 7> values{};
    for (size_t i = 0; i < GemKeys.size(); ++i) {
        lua_getfield(L, table, GemKeys[i]);
        values[i] = lua_type(L, -1) == LUA_TNUMBER ? g_lua.toInteger(-1) : 0;
        lua_pop(L, 1);
    }
    gem.gemID = static_cast<uint16_t>(values[0]);
    gem.locked = static_cast<uint8_t>(values[1]);
    gem.gemDomain = static_cast<uint8_t>(values[2]);
    gem.gemType = static_cast<uint8_t>(values[3]);
    gem.lesserBonus = static_cast<uint8_t>(values[4]);
    gem.regularBonus = static_cast<uint8_t>(values[5]);
    gem.supremeBonus = static_cast<uint8_t>(values[6]);
    return true;
}
