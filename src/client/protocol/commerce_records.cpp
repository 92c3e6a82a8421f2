/*
 * Turns store, imbuement and destiny wheel records into Lua tables, and a wheel gem's table back
 * into a record. A push leaves one table on the Lua stack, and a page's table is built from the
 * tables of the offers and banners it holds. Which store keys appear depends on three things: the
 * client version, the offer's type, and flags such as disabled. A key that is left out reads as
 * nil in scripts, not as 0. The two gem functions share one key list, so a gem survives the trip
 * to a script and back.
 */
#include "client/protocol/commerce_records.h"

#include <array>

#include <lua.hpp>

#include "client/game/game.h"
#include "client/world/item.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "client/protocol/record_table.h"

namespace {

// From this client version on the store sends its newer offer layout.
constexpr uint16_t NewStoreLayout = 1310;

// Asks the game at the moment of conversion: 1309 gives true, 1310 false. It is separate from
// StoreProductsData::olderLayout, which travels with the page and decides only whether that page
// is a home page.
bool olderStoreLayout() { return g_game.getClientVersion() < NewStoreLayout; }

// Shared by offer types 2 and 4, whose colour keys are the same. Handing back the table it was
// given lets a caller go on chaining fields.
RecordTable& outfitColours(RecordTable& table, const StoreOffer& offer)
{
    return table.field("outfitHead", offer.outfitHead)
        .field("outfitBody", offer.outfitBody)
        .field("outfitLegs", offer.outfitLegs)
        .field("outfitFeet", offer.outfitFeet);
}

} // namespace

std::string imbuementGroupName(uint8_t index)
{
    static const std::array<const char*, 3> names = {"Basic", "Intricate", "Powerful"};
    // The index is unsigned, so the upper bound is the only check needed: 2 gives "Powerful", 3
    // already gives "Unknown".
    return index < names.size() ? names[index] : "Unknown";
}

int luavalue_push(const StoreSubOffer& offer)
{
    // 14 is the most keys a sub-offer can set: 5 at the start, 2 when disabled, the state, 2 for
    // state 2 and 4 in the older layout.
    RecordTable table(14);
    table.field("id", offer.id).field("count", offer.count).field("price", offer.price).field("coinType", offer.coinType).field("disabled", offer.disabled);
    if (offer.disabled)
        table.field("disabledReason", offer.disabledReason).field("reasonIdDisable", offer.reasonIdDisable);
    table.field("state", offer.state);
    // Only state 2 carries an end time and a base price; in other states scripts find neither key.
    if (offer.state == 2)
        table.field("validUntil", offer.validUntil).field("basePrice", offer.basePrice);
    if (olderStoreLayout())
        table.field("name", offer.name).field("description", offer.description).field("icons", offer.icons).field("parent", offer.parent);
    return table.done();
}

int luavalue_push(const StoreOffer& offer)
{
    RecordTable table(20);
    table.field("name", offer.name).field("subOffers", offer.subOffers);
    // The older layout describes the offer itself with id, price and state, while the newer one
    // leaves these to the sub-offers and adds only the configurable flag here.
    if (olderStoreLayout()) {
        table.field("description", offer.description)
            .field("id", offer.id)
            .field("price", offer.price)
            .field("state", offer.state)
            .field("basePrice", offer.basePrice)
            .field("disabled", offer.disabled);
        // This reason is a text, whereas the key of the same name in a sub-offer's table is a
        // number.
        if (offer.disabled)
            table.field("reasonIdDisable", offer.reasonIdDisable);
    } else {
        table.field("configurable", offer.configurable);
    }
    table.field("type", offer.type);
    // The type decides which display keys follow. A type outside 0 to 4 adds none, so scripts see
    // the bare type number and the common keys below.
    switch (offer.type) {
        case 0: table.field("icon", offer.icon); break;
        case 1: table.field("mountId", offer.mountId); break;
        case 2: outfitColours(table.field("outfitId", offer.outfitId), offer); break;
        case 3: table.field("itemId", offer.itemId); break;
        // Both outfits share one set of colours; only their ids differ.
        case 4:
            outfitColours(table.field("sex", offer.sex).field("maleOutfitId", offer.maleOutfitId).field("femaleOutfitId", offer.femaleOutfitId), offer);
            break;
        default: break;
    }
    return table.field("tryOnType", offer.tryOnType)
        .field("collection", offer.collection)
        .field("popularityScore", offer.popularityScore)
        .field("stateNewUntil", offer.stateNewUntil)
        .field("productsCapacity", offer.productsCapacity)
        .done();
}

// A home offer's keys differ from an ordinary offer's: mountClientId for mountId, itemType for
// itemId, and the colours in a nested "outfit" table instead of flat keys. Code that reads both
// kinds of page has to tell them apart.
int luavalue_push(const StoreHomeOffer& offer)
{
    RecordTable table(16);
    table.field("name", offer.name)
        .field("unknownByte", offer.unknownByte)
        .field("id", offer.id)
        .field("unknownU16", offer.unknownU16)
        .field("price", offer.price)
        .field("coinType", offer.coinType)
        .field("disabledReasonIndex", offer.disabledReasonIndex)
        .field("unknownByte2", offer.unknownByte2)
        .field("type", offer.type);
    // Type 4 has no case here, unlike in StoreOffer, so such an offer gets no display keys.
    switch (offer.type) {
        case 0: table.field("icon", offer.icon); break;
        case 1: table.field("mountClientId", offer.mountClientId); break;
        case 2:
            table.field("sexId", offer.sexId).table("outfit", 4, [&](RecordTable& outfit) {
                outfit.field("lookHead", offer.lookHead).field("lookBody", offer.lookBody).field("lookLegs", offer.lookLegs).field("lookFeet", offer.lookFeet);
            });
            break;
        case 3: table.field("itemType", offer.itemType); break;
        default: break;
    }
    return table.field("tryOnType", offer.tryOnType)
        .field("collection", offer.collection)
        .field("popularityScore", offer.popularityScore)
        .field("stateNewUntil", offer.stateNewUntil)
        .field("userConfiguration", offer.userConfiguration)
        .field("productsCapacity", offer.productsCapacity)
        .done();
}

int luavalue_push(const StoreBanner& banner)
{
    return RecordTable(5)
        .field("image", banner.image)
        .field("bannerType", banner.bannerType)
        .field("offerId", banner.offerId)
        .field("unknownByte1", banner.unknownByte1)
        .field("unknownByte2", banner.unknownByte2)
        .done();
}

bool StoreProductsData::isHomePage() const { return categoryName == "Home" && !olderLayout; }

int luavalue_push(const StoreProductsData& data)
{
    RecordTable table(8);
    table.field("categoryName", data.categoryName).field("redirectId", data.redirectId).field("menuFilter", data.menuFilter).field("disableReasons", data.disableReasons);
    // Both branches fill the same "offers" key, so one list hides the other: a home page never
    // shows its ordinary offers, and other pages have no banners or bannerDelay.
    if (data.isHomePage())
        table.field("offers", data.homeOffers).field("banners", data.banners).field("bannerDelay", data.bannerDelay);
    else
        table.field("offers", data.offers);
    // Matched by exact name, so on other pages tooManyResults is nil rather than false.
    if (data.categoryName == "Search")
        table.field("tooManyResults", data.tooManyResults);
    return table.done();
}

int luavalue_push(const ImbuementSource& source) { return RecordTable(2).field("item", source.item).field("description", source.description).done(); }

int luavalue_push(const Imbuement& imbuement)
{
    // The group index stays out: scripts read the group by name.
    return RecordTable(11)
        .field("id", imbuement.id)
        .field("name", imbuement.name)
        .field("description", imbuement.description)
        .field("group", imbuement.group)
        .field("imageId", imbuement.imageId)
        .field("duration", imbuement.duration)
        .field("premiumOnly", imbuement.premiumOnly)
        .field("sources", imbuement.sources)
        .field("cost", imbuement.cost)
        .field("successRate", imbuement.successRate)
        .field("protectionCost", imbuement.protectionCost)
        .done();
}

int luavalue_push(const ImbuementTrackerEntry& entry)
{
    return RecordTable(4)
        .field("slot", entry.slot)
        .field("totalSlots", entry.totalSlots)
        .field("item", entry.item)
        .sparse("slots", entry.slots,
            [](uint8_t index, const ImbuementTrackerSlot& slot) {
                // The slot's 0-based index is repeated inside its table as "id", so a script
                // holding just this table still knows which slot it is.
                RecordTable(5).field("id", index).field("name", slot.name).field("iconId", slot.iconId).field("duration", slot.duration).field("state", slot.state);
            })
        .done();
}

namespace {

// The order is a contract: position i here must match position i of the values in both functions
// below. Swapping two names in one place only would swap two fields without a compile error.
constexpr std::array<const char*, 7> GemKeys = {"gemID", "locked", "gemDomain", "gemType", "lesserBonus", "regularBonus", "supremeBonus"};

} // namespace

int luavalue_push(const WheelGem& gem)
{
    lua_State* L = g_lua.getLuaState();
    const std::array<int, 7> values = {gem.gemID, gem.locked, gem.gemDomain, gem.gemType, gem.lesserBonus, gem.regularBonus, gem.supremeBonus};
    lua_createtable(L, 0, 7);
    for (size_t i = 0; i < GemKeys.size(); ++i) {
        // The value goes on top of the table, which is then at -2; lua_setfield pops it, so the
        // table is on top again for the next key.
        lua_pushinteger(L, values[i]);
        lua_setfield(L, -2, GemKeys[i]);
    }
    return 1;
}

bool luavalue_cast(int index, WheelGem& gem)
{
    lua_State* L = g_lua.getLuaState();
    // Checked first because lua_getfield raises a Lua error on values that cannot be indexed, such
    // as nil.
    if (lua_type(L, index) != LUA_TTABLE)
        return false;
    // A relative index becomes absolute, so it names the same table whatever is pushed later: with
    // 5 values on the stack, -1 becomes 5. Pseudo-indices, at or below LUA_REGISTRYINDEX, are no
    // stack positions and stay as they are.
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    std::array<int64_t, 7> values{};
    for (size_t i = 0; i < GemKeys.size(); ++i) {
        lua_getfield(L, table, GemKeys[i]);
        // The type is tested strictly, without Lua's usual conversion: the string "5" reads as 0,
        // the number 5 as 5.
        values[i] = lua_type(L, -1) == LUA_TNUMBER ? g_lua.toInteger(-1) : 0;
        lua_pop(L, 1);
    }
    // The gem is written only after all keys have been read. The casts do not clamp: a gemID of
    // 65537 becomes 1, a locked of 256 becomes 0.
    gem.gemID = static_cast<uint16_t>(values[0]);
    gem.locked = static_cast<uint8_t>(values[1]);
    gem.gemDomain = static_cast<uint8_t>(values[2]);
    gem.gemType = static_cast<uint8_t>(values[3]);
    gem.lesserBonus = static_cast<uint8_t>(values[4]);
    gem.regularBonus = static_cast<uint8_t>(values[5]);
    gem.supremeBonus = static_cast<uint8_t>(values[6]);
    return true;
}
