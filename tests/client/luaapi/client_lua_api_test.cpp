// The client's Lua API as scripts see it: g_things, ThingType and the
// outfit palette, over a generated DAT file.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/luaapi/thing_lua_values.h"
#include "client/things/market_data.h"
#include "client/things/thing_type_manager.h"
#include "client/world/client.h"
#include "dat_writer/dat_writer.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "opacity_scope.h"

using namespace datwriter;

namespace {

// Gives each test a fresh Lua state with the client's functions registered, and a temporary
// directory as search path. Tests write data files with put, run statements with run and compare
// results as text with eval. No server or login is involved.
class ClientLuaApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zaret-luaapi-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        g_resources.init("luaapi-tests");
        g_resources.addSearchPath(m_root);
        // The Lua state has to exist before the client's functions are registered in it.
        g_lua.init();
        g_game = Game();
        g_client.registerLuaFunctions();
        g_things.init();
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, the directory last, when nothing reads from it
        // any more.
        g_things.terminate();
        g_lua.terminate();
        g_resources.terminate();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    void put(const std::string& name, const std::string& contents)
    {
        // Binary mode keeps the bytes as given, and the temporary stream is closed on return, so
        // the file can be loaded at once. Writing the same name again replaces the contents.
        std::ofstream(m_root + "/" + name, std::ios::binary) << contents;
    }

    std::string eval(const std::string& expression)
    {
        // tostring turns booleans and numbers into text, so one comparison serves all types. It
        // takes the first value only, and popString removes the result from the stack again.
        g_lua.evaluateExpression("tostring(" + expression + ")");
        return g_lua.popString();
    }
    // Globals set here stay in the state, so a later eval in the same test can use them.
    void run(const std::string& code) { g_lua.runBuffer(code, "=test"); }

    // Items 100 (a lit ground with a market entry) and 101 (a container),
    // a creature, at version 1000 with 32-bit sprite ids.
    void putThings()
    {
        g_gameConfig.setLastSupportedVersion(65535);
        g_game.setClientVersion(1000);
        g_game.enableFeature(Ksc::GameExtendedSprites);
        DatFile file;
        // The top bit is set, so a signature read as a signed number would come out negative. The
        // low 16 bits, 0x0102, are what getContentRevision is expected to return.
        file.signature = 0xCAFE0102;
        file.layout = Layout{1000, true};
        Record ground;
        // Ground speed 150, light of intensity 7 and colour 200, the market entry, and default
        // action 3; the member test reads each of them back.
        ground.attributes = {withU16(0, {150}), withU16(22, {7, 200}), market(34, 2, 100, 101, "stone", 1, 8), withU16(35, {3})};
        // Two squares wide, one high, with two x patterns: 2 x 1 x 2 makes the four sprites
        // listed. The id 70000 does not fit in 16 bits, so it survives only when ids are read as
        // 32-bit values.
        ground.groups[0] = FrameGroup{0, 2, 1, 64, 1, 2, 1, 1, 1, std::nullopt, {70000, 2, 3, 4}};
        Record container;
        // 65535 is the largest 16-bit value and must not come back as -1.
        container.attributes = {flag(4), withU16(25, {65535, 4})};
        file.categories[0] = {ground, container};
        file.categories[1] = {Record{}};
        put("things.dat", writeDat(file));
    }

private:
    std::string m_root;
};

TEST_F(ClientLuaApiTest, OutfitColours)
{
    EXPECT_EQ(eval("getOutfitColor(80).r .. ',' .. getOutfitColor(80).g .. ',' .. getOutfitColor(80).b .. ',' .. getOutfitColor(80).a"),
              "169,255,0,255");
    EXPECT_EQ(eval("getOutfitColor(19).r .. ',' .. getOutfitColor(19).b"), "218,218");
    EXPECT_EQ(eval("getOutfitColor(133).g .. ',' .. getOutfitColor(255).b"), "255,255");
    // A table is no colour index: the call raises a Lua error, which pcall turns into false.
    EXPECT_EQ(eval("select(1, pcall(getOutfitColor, {}))"), "false");
}

TEST_F(ClientLuaApiTest, CreatedThingTypesAreNull)
{
    // Called once with a dot and stray arguments, once with a colon, which passes the ThingType
    // table itself; both forms have to work.
    run("a = ThingType.create(1, 2) b = ThingType:create()");
    // Category 4 and width -1 mark a type that was never loaded; the arguments 1 and 2 leave no
    // trace.
    EXPECT_EQ(eval("a:getCategory() .. ',' .. a:getWidth() .. ',' .. tostring(a:isGround()) .. ',' .. #a:getSprites()"), "4,-1,false,0");
    EXPECT_EQ(eval("a:getClassName() .. ',' .. b:getClassName()"), "ThingType,ThingType");
    EXPECT_EQ(eval("a ~= b"), "true");
    EXPECT_EQ(eval("a:getLight().color .. ',' .. a:getLight().intensity"), "215,0");
}

TEST_F(ClientLuaApiTest, ThingsTableAndThingTypeMembers)
{
    putThings();
    // Set before loading, since loadDat is what calls it. The handler receives the name with its
    // extension, though the script gave none.
    run("g_things.onLoadDat = function(name) loadedName = name end");
    EXPECT_EQ(eval("g_things.loadDat('things')"), "true");
    EXPECT_EQ(eval("loadedName"), "things.dat");
    EXPECT_EQ(eval("g_things.isDatLoaded()"), "true");
    EXPECT_EQ(eval("g_things.getDatSignature()"), std::to_string(0xCAFE0102u)) << "unsigned, as a number";
    EXPECT_EQ(eval("g_things.getContentRevision()"), std::to_string(0x0102));

    run("t = g_things.getThingType(100, 0)");
    EXPECT_EQ(eval("t:getId() .. ',' .. t:getCategory() .. ',' .. t:getGroundSpeed() .. ',' .. t:getWidth() .. 'x' .. t:getHeight()"),
              "100,0,150,2x1");
    // The real size is the 64 written in the frame group.
    EXPECT_EQ(eval("t:getSize().width .. ',' .. t:getSize().height .. ',' .. t:getRealSize() .. ',' .. t:getNumPatternX()"), "2,1,64,2");
    EXPECT_EQ(eval("t:getLight().intensity .. ',' .. t:getLight().color"), "7,200");
    EXPECT_EQ(eval("table.concat(t:getSprites(), ',')"), "70000,2,3,4");
    EXPECT_EQ(eval("t:getMarketData().name .. ',' .. t:getMarketData().category .. ',' .. t:getMarketData().tradeAs .. ',' .. "
                   "t:getMarketData().showAs .. ',' .. t:getMarketData().restrictVocation .. ',' .. t:getMarketData().requiredLevel"),
              "stone,2,100,101,1,8");
    // These come from elsewhere than the market entry: its restrictVocation is 1, yet the list
    // from getRestrictVocation is empty.
    EXPECT_EQ(eval("t:getDefaultAction() .. ',' .. t:getMeanPrice() .. ',' .. #t:getNpcSaleData() .. ',' .. #t:getRestrictVocation()"),
              "3,0,0,0");
    EXPECT_EQ(eval("tostring(t:isGround()) .. tostring(t:hasLight()) .. tostring(t:isMarketable()) .. tostring(t:isContainer())"),
              "truetruetruefalse");
    EXPECT_EQ(eval("tostring(t:hasAttribute(0)) .. tostring(t:hasAttribute(255)) .. tostring(t:hasAttribute(38))"), "truefalsefalse");
    // Changes the type itself, so the same t shows it on the next call.
    run("t:setPathable(false)");
    EXPECT_EQ(eval("t:isNotPathable()"), "true");

    run("c = g_things.getThingType(101, 0)");
    EXPECT_EQ(eval("c:getDisplacementX() .. ',' .. c:getDisplacementY() .. ',' .. c:getDisplacement().x"), "65535,4,65535");
    // Lists include the slots below the first id: items 0 to 101 make 102, and the single creature
    // has id 1 behind slot 0, which makes 2.
    EXPECT_EQ(eval("#g_things.getThingTypes(0) .. ',' .. #g_things.getThingTypes(1)"), "102,2");
    EXPECT_EQ(eval("g_things.getThingTypes(0)[101]:getId()"), "100") << "a Lua array from 1: slot 0 first";
    // Only the container carries attribute 4, so the search finds item 101 alone.
    EXPECT_EQ(eval("#g_things.findThingTypeByAttr(4, 0) .. ',' .. g_things.findThingTypeByAttr(4, 0)[1]:getId()"), "1,101");
    EXPECT_EQ(eval("#g_things.findThingTypeByAttr(255, 0)"), "0");
    EXPECT_EQ(eval("g_things.getThingType(500, 0):getCategory()"), "4") << "the null thing type";

    // Categories end at 3 here. Result and message are kept in globals because eval returns one
    // value at a time.
    run("ok, message = pcall(g_things.getThingTypes, 4)");
    EXPECT_EQ(eval("ok"), "false");
    EXPECT_NE(eval("message").find("invalid thing type category 4"), std::string::npos) << eval("message");

    // Overrides are keyed by category, then id, then property. The opacity is read in C++ to
    // compare it as a float.
    put("over.ksml", "items\n  100\n    opacity: 0.5\n");
    EXPECT_EQ(eval("g_things.loadKsml('over')"), "true");
    EXPECT_FLOAT_EQ(g_things.getThingType(100, ThingCategory::Item)->getOpacity(), 0.5f);
    // A failed load also gives up the data loaded before, so this check has to come after those
    // that use it.
    EXPECT_EQ(eval("g_things.loadDat('missing')"), "false");
    EXPECT_EQ(eval("g_things.isDatLoaded()"), "false");
}

TEST_F(ClientLuaApiTest, TradeRecordsAsTables)
{
    // 2147483648 is one more than a signed 32-bit number holds and 4294967295 the most an unsigned
    // one does; both must reach Lua unchanged.
    std::vector<NPCData> npcs{{"Ann", "Town", 2147483648u, 3, 4294967295u, "coins"}, {"Bo", "", 1, 2, 3, ""}};
    luavalue_push(npcs);
    g_lua.setGlobal("npcs");
    EXPECT_EQ(eval("#npcs .. ',' .. npcs[1].name .. ',' .. npcs[1].location .. ',' .. npcs[1].currencyQuestFlagDisplayName"), "2,Ann,Town,coins");
    // The format prints every digit, so the comparison does not depend on how tostring writes
    // large numbers.
    EXPECT_EQ(eval("string.format('%.0f %.0f', npcs[1].salePrice, npcs[1].currencyObjectTypeId)"), "2147483648 4294967295");

    // Two tables among four values. The second table swaps types on purpose: the number 9 is to
    // become the text "9" and the text '12' the number 12.
    g_lua.evaluateExpression("{ {name = 'A', buyPrice = 7}, 5, 'x', {name = 9, salePrice = '12'} }");
    std::vector<NPCData> read;
    // The cast reads the value on top of the stack and leaves it there, hence the pop after it.
    ASSERT_TRUE(luavalue_cast(-1, read));
    g_lua.pop();
    ASSERT_EQ(read.size(), 2u) << "values that are no table are skipped";
    EXPECT_EQ(read[0].name, "A");
    EXPECT_EQ(read[0].buyPrice, 7u);
    EXPECT_EQ(read[1].name, "9");
    EXPECT_EQ(read[1].salePrice, 12u);
    g_lua.pushInteger(5);
    // Single entries that are no table are passed over, but a value that is no table as a whole
    // makes the cast fail.
    EXPECT_FALSE(luavalue_cast(-1, read));
    g_lua.pop();

    // Every field has a different value, so two fields swapped on the way to Lua or back would
    // show.
    const MarketData market{"gem", 0x7, 300, 2, 11, 12};
    luavalue_push(market);
    MarketData back;
    ASSERT_TRUE(luavalue_cast(-1, back));
    g_lua.pop();
    EXPECT_EQ(back, market);
}

} // namespace

namespace {

TEST_F(ClientLuaApiTest, SpritesAndClientAlphas)
{
    EXPECT_EQ(eval("g_sprites.loadSpr('none')"), "false");
    EXPECT_EQ(eval("g_sprites.isLoaded()"), "false");
    EXPECT_EQ(eval("g_sprites.getSpritesCount()"), "0");
    // Four bytes of signature, a count of 0.
    put("empty.spr", std::string("\x01\x00\x00\x00\x00\x00", 6));
    // A file without a single sprite still counts as loaded.
    EXPECT_EQ(eval("g_sprites.loadSpr('empty')"), "true");
    EXPECT_EQ(eval("g_sprites.getSprSignature()"), "1");
    run("g_sprites.unload()");
    EXPECT_EQ(eval("g_sprites.isLoaded()"), "true");

    const OpacityScope opacities;
    run("g_client.setEffectAlpha(0.5) g_client.setCreatureSpellEffectAlpha(0.25) g_client.setMissileAlpha(0.75)");
    // The argument picks the setting: 0 follows setEffectAlpha, 3 the creature spell value, and 1
    // stays at 1 because nothing here sets it. The fractions are exact in binary, so plain
    // equality holds.
    EXPECT_EQ(g_client.getEffectAlpha(0), 0.5f);
    EXPECT_EQ(g_client.getEffectAlpha(1), 1.0f);
    EXPECT_EQ(g_client.getEffectAlpha(3), 0.25f);
    EXPECT_EQ(g_client.getMissileAlpha(), 0.75f);
    // Checks only that the function is registered; it is not called.
    EXPECT_EQ(eval("type(g_spriteAppearances.saveSpriteToFile)"), "function");
}

} // namespace
