// Record forms against hand-written Lua C code building the same tables: a
// store page of 500 offers (each with one variant, newer layout) and a full
// offence page, each raw twin presized and keyed exactly as the form.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/protocol/character_records.h"
#include "client/protocol/commerce_records.h"
#include "framework/lua/lua_interface.h"

namespace {

// storePage builds this many offers and the store benchmarks multiply by it for their item rate,
// so the two stay in step. The benchmark names spell out 500 and have to be changed by hand.
constexpr int Offers = 500;

// Holds the global Lua state and client version for one benchmark run. It must be the first local,
// since the state pointer is fetched from g_lua after init(), and two must not overlap because
// both would work on the same globals.
struct RecordLuaState
{
    RecordLuaState()
    {
        g_lua.init();
        g_gameConfig.setLastSupportedVersion(1600);
        g_game.setClientVersion(1310);
    }
    ~RecordLuaState()
    {
        // Undoes the constructor in reverse: the version goes back to 0 while Lua is still up,
        // then the state is closed.
        g_game.setClientVersion(0);
        g_lua.terminate();
    }
};

StoreProductsData storePage()
{
    // Builds the same page on each call. Fields left unassigned, such as a variant's disabled and
    // state, keep the struct's defaults and still get a key in the raw table.
    StoreProductsData page;
    page.categoryName = "Consumables";
    page.redirectId = 7;
    page.menuFilter = {"all", "potions"};
    page.disableReasons = {"too poor"};
    for (int i = 0; i < Offers; ++i) {
        StoreOffer offer;
        offer.name = "Offer " + std::to_string(i);
        StoreSubOffer sub;
        // Ids run from 3000000000 to 3000000499, which fits an unsigned 32-bit value but not a
        // signed one. The raw twin therefore writes them as doubles, which hold them exactly.
        sub.id = 3000000000u + i;
        sub.count = 1;
        sub.price = 250;
        sub.coinType = 1;
        offer.subOffers = {sub};
        offer.type = 3;
        offer.itemId = static_cast<uint16_t>(3000 + i);
        offer.tryOnType = 1;
        offer.collection = 2;
        offer.popularityScore = static_cast<uint16_t>(i);
        offer.stateNewUntil = 3000000000u;
        offer.configurable = true;
        offer.productsCapacity = 1;
        page.offers.push_back(std::move(offer));
    }
    return page;
}

void setString(lua_State* L, const char* key, const std::string& value)
{
    // Like the setters below, expects the target table on top of the stack. The push moves that
    // table to -2, and lua_setfield pops the value, so the table is on top again afterwards. The
    // explicit length keeps any zero bytes inside the string.
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

void setInteger(lua_State* L, const char* key, lua_Integer value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

void setNumber(lua_State* L, const char* key, double value)
{
    // Choosing between this and setInteger matters on Lua versions that have an integer subtype:
    // there tostring gives 7.0 for a double and 7 for an integer, and the comparison of dumps
    // would see the difference.
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

void setBoolean(lua_State* L, const char* key, bool value)
{
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

void setStrings(lua_State* L, const char* key, const std::vector<std::string>& values)
{
    // An empty vector still produces an empty table under the key, not a missing field.
    lua_createtable(L, static_cast<int>(values.size()), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        lua_pushlstring(L, values[i].data(), values[i].size());
        // Lua arrays start at 1, so {"all", "potions"} lands at indices 1 and 2.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, key);
}

void rawStorePage(lua_State* L, const StoreProductsData& page)
{
    // Leaves exactly one new table on the stack for the caller to pop. The size arguments here and
    // below are hints, not limits: five keys go into this table of 8, and they should change only
    // together with the form's own sizes, or the two sides no longer do equal allocation work.
    lua_createtable(L, 0, 8);
    setString(L, "categoryName", page.categoryName);
    setNumber(L, "redirectId", page.redirectId);
    setStrings(L, "menuFilter", page.menuFilter);
    setStrings(L, "disableReasons", page.disableReasons);
    lua_createtable(L, static_cast<int>(page.offers.size()), 0);
    for (size_t i = 0; i < page.offers.size(); ++i) {
        const StoreOffer& offer = page.offers[i];
        // Ten keys are set in a table presized for 20. Lua rounds the hash part up to a power of
        // two, 32 here, so filling it causes no rehash.
        lua_createtable(L, 0, 20);
        setString(L, "name", offer.name);
        lua_createtable(L, static_cast<int>(offer.subOffers.size()), 0);
        for (size_t s = 0; s < offer.subOffers.size(); ++s) {
            const StoreSubOffer& sub = offer.subOffers[s];
            lua_createtable(L, 0, 14);
            setNumber(L, "id", sub.id);
            setInteger(L, "count", sub.count);
            setNumber(L, "price", sub.price);
            setInteger(L, "coinType", sub.coinType);
            setBoolean(L, "disabled", sub.disabled);
            setInteger(L, "state", sub.state);
            // Pops the finished variant into the subOffers array, which leaves that array on top
            // for the next one. The deepest point is six slots: page, offers, offer, subOffers,
            // variant and value, well within the 20 that Lua guarantees.
            lua_rawseti(L, -2, static_cast<int>(s + 1));
        }
        lua_setfield(L, -2, "subOffers");
        setBoolean(L, "configurable", offer.configurable);
        setInteger(L, "type", offer.type);
        setInteger(L, "itemId", offer.itemId);
        setInteger(L, "tryOnType", offer.tryOnType);
        setInteger(L, "collection", offer.collection);
        setInteger(L, "popularityScore", offer.popularityScore);
        setNumber(L, "stateNewUntil", offer.stateNewUntil);
        setInteger(L, "productsCapacity", offer.productsCapacity);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    // By now each offer has been popped into the array, so the array is on top and the page is
    // right below it, at -2.
    lua_setfield(L, -2, "offers");
}

CyclopediaCharacterOffenceStats offencePage()
{
    // Gives each list at least one entry, so the comparison covers the layout of list elements as
    // well as the scalar keys. Scalars not named here keep their defaults.
    CyclopediaCharacterOffenceStats s;
    s.critChanceTotal = 10.5;
    s.weaponElementDamage = 4.25;
    s.flatDamage = 20;
    s.weaponAttack = 50;
    s.perfectShotDamage = {10, 20, 30, 40, 50};
    s.weaponAccuracy = {{1, 90.5}, {2, 85.25}, {3, 80}, {4, 75}, {5, 70}};
    s.damageSpecificTargets = {{"Dragon", 12.5}, {"Demon", 8}};
    s.damageElements = {{0, 1.5}, {1, 2.5}, {2, 3.5}};
    s.critDamageElements = {{0, 4.5}, {1, 5.5}};
    s.extraDamageSkills = {{1, 2.5, 3.5}};
    s.extraDamageSpells = {{2, 4.5, 5.5}, {3, 6.5, 7.5}};
    s.extraHealingSpells = {{4, 8.5, 9.5}};
    s.elementalPierce = {{0, 1}, {3, 2}};
    return s;
}

template<typename T, typename Set>
void rawList(lua_State* L, const char* key, const std::vector<T>& items, int fields, Set&& set)
{
    // The shared shape for lists of small records: an array presized to the item count, holding
    // one table per item.
    lua_createtable(L, static_cast<int>(items.size()), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        // set runs with this new table on top and must leave the stack as it found it. One extra
        // value left behind would be stored as the item by lua_rawseti in place of the table. The
        // fields argument is the number of keys set writes, 2 or 3 in the calls below.
        lua_createtable(L, 0, fields);
        set(items[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, key);
}

void rawOffencePage(lua_State* L, const CyclopediaCharacterOffenceStats& s)
{
    // These two writers serve three lists each, so a change to the keys of an element or skill
    // entry reaches all of them at once.
    const auto element = [L](const ElementValueEntry& e) {
        setInteger(L, "element", e.element);
        setNumber(L, "value", e.value);
    };
    const auto skill = [L](const SkillBonusEntry& e) {
        setInteger(L, "skillId", e.skillId);
        setNumber(L, "valueA", e.valueA);
        setNumber(L, "valueB", e.valueB);
    };
    // The hint equals the number of keys written below, 60, and rounds up to 64 hash slots, so the
    // table does not grow while it is filled. A new field needs the hint reconsidered along with
    // the form's.
    lua_createtable(L, 0, 60);
    setNumber(L, "critChanceTotal", s.critChanceTotal);
    // The spelling of the key is part of the table being compared. Correcting it on this side
    // alone would make the dumps differ and stop the program.
    setNumber(L, "critChanceEquipament", s.critChanceEquipament);
    setNumber(L, "critChanceFlat", s.critChanceFlat);
    setNumber(L, "critChanceImbuement", s.critChanceImbuement);
    setNumber(L, "critChanceWheel", s.critChanceWheel);
    setNumber(L, "critChanceConcoction", s.critChanceConcoction);
    setNumber(L, "critDamageTotal", s.critDamageTotal);
    setNumber(L, "critDamageEquipament", s.critDamageEquipament);
    setNumber(L, "critDamageFlat", s.critDamageFlat);
    setNumber(L, "critDamageImbuement", s.critDamageImbuement);
    setNumber(L, "critDamageWheel", s.critDamageWheel);
    setNumber(L, "critDamageConcoction", s.critDamageConcoction);
    setNumber(L, "lifeLeechTotal", s.lifeLeechTotal);
    setNumber(L, "lifeLeechEquipament", s.lifeLeechEquipament);
    setNumber(L, "lifeLeechImbuement", s.lifeLeechImbuement);
    setNumber(L, "lifeLeechWheel", s.lifeLeechWheel);
    setNumber(L, "lifeLeechEventBonus", s.lifeLeechEventBonus);
    setNumber(L, "manaLeechTotal", s.manaLeechTotal);
    setNumber(L, "manaLeechEquipament", s.manaLeechEquipament);
    setNumber(L, "manaLeechImbuement", s.manaLeechImbuement);
    setNumber(L, "manaLeechWheel", s.manaLeechWheel);
    setNumber(L, "manaLeechEventBonus", s.manaLeechEventBonus);
    setNumber(L, "onslaught", s.onslaught);
    setNumber(L, "onslaughtBase", s.onslaughtBase);
    setNumber(L, "onslaughtBonus", s.onslaughtBonus);
    setNumber(L, "onslaughtEventBonus", s.onslaughtEventBonus);
    setNumber(L, "cleavePercent", s.cleavePercent);
    // Written out here because its items are bare integers, while rawList would wrap each one in a
    // table. The sample page gives 10 at index 1 up to 50 at index 5.
    lua_createtable(L, static_cast<int>(s.perfectShotDamage.size()), 0);
    for (size_t i = 0; i < s.perfectShotDamage.size(); ++i) {
        lua_pushinteger(L, s.perfectShotDamage[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, "perfectShotDamage");
    setInteger(L, "flatDamage", s.flatDamage);
    setInteger(L, "flatDamageBase", s.flatDamageBase);
    setInteger(L, "flatDamageWheel", s.flatDamageWheel);
    setInteger(L, "weaponAttack", s.weaponAttack);
    setInteger(L, "weaponFlatModifier", s.weaponFlatModifier);
    setInteger(L, "weaponDamage", s.weaponDamage);
    setInteger(L, "weaponSkillType", s.weaponSkillType);
    setInteger(L, "weaponSkillLevel", s.weaponSkillLevel);
    setInteger(L, "weaponSkillModifier", s.weaponSkillModifier);
    setInteger(L, "weaponElement", s.weaponElement);
    setNumber(L, "weaponElementDamage", s.weaponElementDamage);
    setInteger(L, "weaponElementType", s.weaponElementType);
    rawList(L, "weaponAccuracy", s.weaponAccuracy, 2, [L](const WeaponAccuracyEntry& e) {
        setInteger(L, "range", e.range);
        setNumber(L, "chance", e.chance);
    });
    setNumber(L, "damagePowerfulFoes", s.damagePowerfulFoes);
    rawList(L, "damageSpecificTargets", s.damageSpecificTargets, 2, [L](const SpecificTargetEntry& e) {
        setString(L, "name", e.name);
        setNumber(L, "value", e.value);
    });
    rawList(L, "damageElements", s.damageElements, 2, element);
    setNumber(L, "offensiveRuneDamage", s.offensiveRuneDamage);
    setNumber(L, "autoAttackDamage", s.autoAttackDamage);
    rawList(L, "critDamageElements", s.critDamageElements, 2, element);
    setNumber(L, "critDamageOffensiveRunes", s.critDamageOffensiveRunes);
    setNumber(L, "critDamageAutoAttack", s.critDamageAutoAttack);
    setInteger(L, "lifeGainHit", s.lifeGainHit);
    setInteger(L, "manaGainHit", s.manaGainHit);
    setInteger(L, "lifeGainKill", s.lifeGainKill);
    setInteger(L, "manaGainKill", s.manaGainKill);
    rawList(L, "extraDamageSkills", s.extraDamageSkills, 3, skill);
    rawList(L, "extraDamageSpells", s.extraDamageSpells, 3, skill);
    rawList(L, "extraHealingSpells", s.extraHealingSpells, 3, skill);
    setNumber(L, "damageHighHp", s.damageHighHp);
    setNumber(L, "damageLowHp", s.damageLowHp);
    setNumber(L, "armorPenetration", s.armorPenetration);
    rawList(L, "elementalPierce", s.elementalPierce, 2, element);
}

// The twins must build the same tables, or the comparison means nothing:
// both are dumped once, keys sorted, and compared before timing starts.
constexpr const char* SameTables = R"lua(
local function dump(v)
  if type(v) ~= 'table' then return type(v) .. ':' .. tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) if type(a) ~= type(b) then return type(a) == 'number' end return a < b end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. dump(v[k]) end
  return '{' .. table.concat(parts, ',') .. '}'
end
return dump(...)
)lua";

template<typename Form, typename Raw>
void requireSameTables(const char* what, Form&& form, Raw&& raw)
{
    // form and raw must each push exactly one table onto this same state, since lua_call is told
    // to take one argument.
    lua_State* L = g_lua.getLuaState();
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        // The chunk goes on the stack first because lua_call expects the function below its
        // argument. The call consumes both, so the chunk is loaded again for the second pass. For
        // a menuFilter of all and potions it returns {1=string:all,2=string:potions}; sorting the
        // keys matters because pairs() promises no order.
        luaL_loadstring(L, SameTables);
        if (i == 0)
            form();
        else
            raw();
        lua_call(L, 1, 1);
        // Copied into a std::string before the pop, as Lua keeps the characters valid only while
        // the value is still referenced.
        texts[i] = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    // A mismatch aborts the whole program, not just this benchmark, so no timings of unequal
    // tables follow.
    if (texts[0] != texts[1]) {
        std::fprintf(stderr, "%s: the form and its hand-written twin differ\n", what);
        std::abort();
    }
}

// Builds the table once per iteration and drops it again.
template<typename Build>
void timeTables(benchmark::State& state, Build&& build)
{
    lua_State* L = g_lua.getLuaState();
    for (auto _ : state) {
        build();
        // Keeps the stack at the same depth from one iteration to the next; without it the stack
        // would grow by one table each time. Popped tables become garbage, and any collection Lua
        // does during the loop is part of the measured time for form and twin alike.
        lua_pop(L, 1);
    }
}

void BM_PushStoreProducts500(benchmark::State& state)
{
    RecordLuaState lua;
    const StoreProductsData page = storePage();
    // Runs before the timed loop, so its cost stays out of the result. The raw benchmark does not
    // repeat it: when a filter selects that one alone, nothing is compared.
    requireSameTables("store page", [&] { luavalue_push(page); }, [&] { rawStorePage(g_lua.getLuaState(), page); });
    timeTables(state, [&] { luavalue_push(page); });
    // Reported as offers per second, the same unit as the raw twin, so the rates can be read side
    // by side.
    state.SetItemsProcessed(state.iterations() * Offers);
}
BENCHMARK(BM_PushStoreProducts500);

void BM_RawStoreProducts500(benchmark::State& state)
{
    RecordLuaState lua;
    const StoreProductsData page = storePage();
    // Valid only while lua is alive, so it is fetched after that object is constructed. Fetching
    // it once also keeps the lookup out of the timed loop.
    lua_State* L = g_lua.getLuaState();
    timeTables(state, [&] { rawStorePage(L, page); });
    state.SetItemsProcessed(state.iterations() * Offers);
}
BENCHMARK(BM_RawStoreProducts500);

void BM_PushOffenceStats(benchmark::State& state)
{
    RecordLuaState lua;
    const CyclopediaCharacterOffenceStats stats = offencePage();
    // The same comparison for the offence page, whose one table mixes scalars, a plain integer
    // array and lists of records.
    requireSameTables("offence page", [&] { luavalue_push(stats); }, [&] { rawOffencePage(g_lua.getLuaState(), stats); });
    timeTables(state, [&] { luavalue_push(stats); });
}
BENCHMARK(BM_PushOffenceStats);

void BM_RawOffenceStats(benchmark::State& state)
{
    RecordLuaState lua;
    const CyclopediaCharacterOffenceStats stats = offencePage();
    lua_State* L = g_lua.getLuaState();
    // No item count is set for the offence pair, so the figure to compare is the time per page.
    timeTables(state, [&] { rawOffencePage(L, stats); });
}
BENCHMARK(BM_RawOffenceStats);

} // namespace
