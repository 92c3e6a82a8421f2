/*
 * Checks that a cache of per-id states tells three cases apart: never recorded, recorded as absent
 * and recorded as present. The first two tests drive cache objects through set, copy, move, clear
 * and reset, reading the state back after each step. The last one covers the name-to-id functions,
 * whose table is shared by the whole process, so it depends on what earlier runs left there.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "framework/lua/lua_field_cache.h"

namespace {

// Ids on both sides of the bit sets' edges and far beyond them behave alike.
TEST(LuaFieldCacheTest, StatesOfIdsInsideAndBeyondTheBitSets)
{
    for (const uint32_t id : {0u, 63u, 64u, 127u, 128u, 129u, 4000u}) {
        SCOPED_TRACE(id);
        LuaFieldCache cache;
        EXPECT_TRUE(cache.empty());
        EXPECT_FALSE(cache.known(id));
        EXPECT_FALSE(cache.absent(id));

        cache.set(id, false);
        EXPECT_TRUE(cache.known(id));
        EXPECT_TRUE(cache.absent(id));
        EXPECT_FALSE(cache.present(id));
        // Recording an id must not spill onto its neighbour, for example 64 when 63 is set.
        EXPECT_FALSE(cache.known(id + 1));
        EXPECT_FALSE(cache.empty());
        cache.set(id, true);
        EXPECT_TRUE(cache.present(id));
        EXPECT_FALSE(cache.absent(id));

        LuaFieldCache copy = cache;
        cache.set(id, false);
        EXPECT_TRUE(copy.present(id)) << "a copy owns its entries";
        LuaFieldCache moved = std::move(copy);
        EXPECT_TRUE(moved.present(id));
        // Reading the moved-from object is deliberate: being empty is part of the class's contract
        // here, and the assignment below shows it can be filled again.
        EXPECT_TRUE(copy.empty()) << "a moved-from cache is empty";
        copy = moved;
        EXPECT_TRUE(copy.present(id));

        cache.setGeneration(5);
        cache.clear();
        EXPECT_FALSE(cache.known(id));
        EXPECT_TRUE(cache.empty());
        EXPECT_EQ(cache.generation(), 5) << "clearing keeps the generation";
        cache.set(id, false);
        EXPECT_TRUE(cache.absent(id)) << "a cleared cache records again";
        cache.reset();
        EXPECT_TRUE(cache.empty());
        EXPECT_EQ(cache.generation(), 0);
    }
}

TEST(LuaFieldCacheTest, IdsBeyondTheBitSetsKeepTheirOwnStatesInAnyOrder)
{
    LuaFieldCache cache;
    const std::pair<uint32_t, bool> entries[] = {{900, true}, {300, false}, {128, true}, {600, false}, {5, true}};
    for (const auto& [id, present] : entries)
        cache.set(id, present);
    // Overwrites the false recorded for 600, which is why the loop below makes an exception for
    // that id.
    cache.set(600, true);
    for (const auto& [id, present] : entries) {
        SCOPED_TRACE(id);
        EXPECT_EQ(cache.present(id), present || id == 600);
        EXPECT_EQ(cache.absent(id), !present && id != 600);
    }
    // Direct neighbours of stored ids, plus the "no id" value, must not match a nearby entry.
    for (const uint32_t id : {129u, 299u, 301u, 901u, NoLuaFieldId})
        EXPECT_FALSE(cache.known(id)) << id;
}

TEST(LuaFieldCacheTest, NamesKeepOneIdAndTheirText)
{
    // A name of its own for every run in the process: names stay interned.
    static int runs = 0;
    const std::string name = "tFieldCacheName" + std::to_string(runs++);
    // Has to come before luaFieldId, which gives the name its id for good.
    EXPECT_EQ(findLuaFieldId(name), NoLuaFieldId) << "looking for a name gives it no id";
    const uint32_t id = luaFieldId(name);
    EXPECT_NE(id, NoLuaFieldId);
    EXPECT_EQ(luaFieldId(std::string(name)), id) << "the id belongs to the text, not where it lives";
    EXPECT_EQ(findLuaFieldId(name), id);
    EXPECT_EQ(luaFieldName(id), name);
    EXPECT_NE(luaFieldId(name + "2"), id);
}

} // namespace
