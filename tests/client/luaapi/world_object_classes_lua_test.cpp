// The world-object and creature classes as scripts see them: factories,
// global functions, the outfit form, and class rows that pin their quirks,
// over the standard generated things.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/things/thing_attr.h"
#include "client/world/monster.h"
#include "client/world/npc.h"
#include "client/world/player.h"
#include "client/luaapi/thing_lua_values.h"
#include "client/things/market_data.h"
#include "client/world/outfit.h"
#include "client/world/tile.h"
#include "client/world/world_lua_values.h"
#include "dat_writer/dat_writer.h"
#include "framework/lua/lua_interface.h"
#include "world/world_test_helpers.h"

using namespace datwriter;

namespace {

// Each of these features adds keys to the outfit form: 12 mount, 44 addons, 118 auras, effects,
// shaders and wings, and 123 familiar.
constexpr int OutfitFeatures[] = {12, 44, 118, 123};

// Loads the standard things and switches the outfit features off, so each test starts from the
// smallest outfit form and turns on what it needs.
class WorldObjectClassesTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ASSERT_TRUE(loadStandardThings());
        // Done after the base setup and the loading, so that neither can leave one of these
        // features on for the test.
        for (const int feature : OutfitFeatures)
            g_game.disableFeature(static_cast<Ksc::GameFeature>(feature));
    }

    // The keys of a table, sorted, as one text.
    std::string keysOf(const std::string& expression)
    {
        // Building the list takes statements, while eval reads back an expression, so the text
        // passes through the global testKeys. The keys must all be strings, as `table.sort` fails
        // on a mix of strings and numbers.
        run("local t, keys = " + expression + ", {} for k in pairs(t) do keys[#keys + 1] = k end table.sort(keys) testKeys = table.concat(keys, ' ')");
        return eval("testKeys");
    }
};

TEST_F(WorldObjectClassesTest, FactoriesMakeNewObjectsOfTheirClass)
{
    // The calls mix the dot and the colon form and pass needless arguments. `Creature:create(1, 2,
    // 3)` hands the class table over as the first argument, and the factory still has to give a
    // plain new creature.
    const struct
    {
        const char* call;
        const char* className;
    } rows[] = {
        {"Creature.create()", "Creature"},       {"Creature:create(1, 2, 3)", "Creature"}, {"ThingType.create()", "ThingType"},
        {"Effect.create()", "Effect"},           {"Missile:create()", "Missile"},          {"StaticText.create(5)", "StaticText"},
        {"ProtocolGame.create()", "ProtocolGame"}, {"Item.create(0)", "Item"},
    };
    for (const auto& row : rows) {
        // The call is made twice in one statement, so that the next check can prove two separate
        // objects rather than one shared object.
        run(std::string("factoryA, factoryB = ") + row.call + ", " + row.call);
        EXPECT_EQ(eval("getmetatable(factoryA).__index ~= nil and factoryA ~= factoryB"), "true") << row.call;
        // `rawequal` skips any `__eq` and proves that the object carries the very metatable kept
        // in the global, such as `Creature_mt`.
        EXPECT_EQ(eval("rawequal(getmetatable(factoryA), " + std::string(row.className) + "_mt)"), "true") << row.call;
    }
}

TEST_F(WorldObjectClassesTest, ItemAndAttachedEffectFactoriesCheckTheirIds)
{
    // Id 101 is among the standard things and is kept, while 111 is not and becomes 0. Only the
    // low 16 bits of an id count: 65536 + 101 gives 101. None of this may be logged.
    EXPECT_EQ(eval("Item.create(0):getId()"), "0");
    EXPECT_EQ(eval("Item.create(101):getId()"), "101");
    EXPECT_EQ(eval("Item.create(111):getId()"), "0");
    EXPECT_EQ(eval("Item.create(65536 + 101):getId()"), "101");
    EXPECT_EQ(countLogged("Item"), 0);

    // A refused pair gives nil and a logged message with both numbers. Category 4 is refused for
    // id 1 while category 2 is accepted, and the effect made from it has id 0, not 1.
    EXPECT_EQ(eval("AttachedEffect.create(0, 0)"), "nil");
    EXPECT_TRUE(logged("AttachedEffectManager::getInstance(0, 0): invalid thing with id or category."));
    EXPECT_EQ(eval("AttachedEffect.create(1, 4)"), "nil");
    EXPECT_TRUE(logged("AttachedEffectManager::getInstance(1, 4): invalid thing with id or category."));
    EXPECT_EQ(eval("AttachedEffect.create(1, 2):getId()"), "0");
}

// Objects straight from a factory answer every entry that takes no
// argument without harm: nothing is attached or connected yet.
TEST_F(WorldObjectClassesTest, NewObjectsAnswerEveryEntryWithoutArguments)
{
    // For each object the walk starts at the methods of its metatable and climbs through the
    // classes by `__baseName` until LuaObject, a missing class or eight levels. Each function is
    // called with the object alone, except `create` and names that begin with `connect`. Errors
    // with "attempt to cast" are let through, since they come from an argument that wasn't given;
    // any other error is noted with its class and entry name.
    run(R"(
        local made = {Creature.create(), ThingType.create(), Item.create(0), Effect.create(), Missile.create(),
                      StaticText.create(), ProtocolGame.create()}
        testFailures = {}
        for _, object in ipairs(made) do
            local class = getmetatable(object).methods
            for depth = 1, 8 do
                if not class or class.__name == 'LuaObject' then break end
                for name, entry in pairs(class) do
                    if type(entry) == 'function' and name ~= 'create' and not name:match('^connect') then
                        local ok, err = pcall(entry, object)
                        if not ok and not tostring(err):match('attempt to cast') then
                            testFailures[#testFailures + 1] = class.__name .. '.' .. name .. ': ' .. tostring(err)
                        end
                    end
                end
                class = rawget(_G, class.__baseName or '')
            end
        end
        testFailureText = table.concat(testFailures, '\n')
    )");
    // The failures are joined into one text, so a single run names every entry that broke.
    EXPECT_EQ(eval("testFailureText"), "");
    // The walk above passes no arguments, so this call gives real ones to a protocol that has no
    // connection.
    run("ProtocolGame.create():sendExtendedOpcode(1, 'hello')");
}

TEST_F(WorldObjectClassesTest, BearingsOfPositions)
{
    // y grows downwards, so y = 99 seen from y = 100 is direction 0, and 1 and 2 follow clockwise.
    // The diagonals have their own numbers: 4 is up and right, 6 is down and left. A target that
    // differs only in its floor answers 1.
    const struct
    {
        const char* to;
        const char* direction;
    } rows[] = {
        {"{x = 100, y = 99, z = 7}", "0"},  {"{x = 101, y = 99, z = 7}", "4"}, {"{x = 101, y = 100, z = 7}", "1"},
        {"{x = 99, y = 101, z = 7}", "6"},  {"{x = 100, y = 101, z = 7}", "2"}, {"{x = 100, y = 100, z = 6}", "1"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(eval(std::string("getDirectionFromPos({x = 100, y = 100, z = 7}, ") + row.to + ")"), row.direction) << row.to;

    // One step down the map gives three quarters of a turn, about 4.712. The full turn here is 2π
    // rounded to a float and widened again, about 1.7e-7 more than the double value. With the
    // tolerance of 1e-12, writing `2 * M_PI` instead would fail.
    g_lua.evaluateExpression("getAngleFromPos({x = 100, y = 100, z = 7}, {x = 100, y = 101, z = 7})");
    EXPECT_NEAR(g_lua.popNumber(), 6.2831854820251465 - M_PI / 2, 1e-12);
    // With equal x and y there is no bearing, so the answer is -1 even though the floors differ.
    EXPECT_EQ(eval("getAngleFromPos({x = 100, y = 100, z = 7}, {x = 100, y = 100, z = 3})"), "-1");
    // The widest differences scripts can give: no overflow, the plain bearing.
    EXPECT_EQ(eval("getAngleFromPos({x = -2147483648, y = 0, z = 7}, {x = 2147483647, y = 0, z = 7})"), "0");
    // The difference in y is -4294967295. Wrapped to 32 bits it would be 1 and point down the map,
    // which is direction 2 instead of 0.
    EXPECT_EQ(eval("getDirectionFromPos({x = 0, y = 2147483647, z = 7}, {x = 0, y = -2147483648, z = 7})"), "0");

    // The colour table goes in as the argument of a small Lua function, so all four channels are
    // read from one call of getOutfitColor.
    const auto colour = [&](int index) {
        return eval("(function(c) return c.r .. ' ' .. c.g .. ' ' .. c.b .. ' ' .. c.a end)(getOutfitColor(" + std::to_string(index) + "))");
    };
    // A row of the colour table has 19 columns. Index 19 is thus column 0 of row 1, a grey, and 77
    // = 4 * 19 + 1. Index 133 = 7 * 19 lies past the last row and gives white. For 77, the hue of
    // 1/18 is a third of the way from red to yellow, so green is 255 / 3 = 85.
    EXPECT_EQ(colour(0), "255 255 255 255");
    EXPECT_EQ(colour(133), "255 255 255 255");
    EXPECT_EQ(colour(19), "218 218 218 255");
    // Column 1, row 4: hue 1/18 at full saturation and value.
    EXPECT_EQ(colour(77), "255 85 0 255");
}

TEST_F(WorldObjectClassesTest, OutfitKeysFollowTheFeatures)
{
    // Kept as an expression rather than an object: each use makes a new creature and builds its
    // outfit table under the features enabled at that moment.
    const char* outfit = "Creature.create():getOutfit()";
    EXPECT_EQ(keysOf(outfit), "auxType body feet head legs type");
    const struct
    {
        int feature;
        const char* keys;
    } rows[] = {
        {12, "auxType body feet head legs mount type"},
        {44, "addons auxType body feet head legs type"},
        {118, "auras auxType body effects feet head legs shaders type wings"},
        {123, "auxType body familiar feet head legs type"},
    };
    // One feature at a time, switched off again before the next, so each row shows just the keys
    // which that feature adds. A failed comparison doesn't end the loop, so the feature is still
    // switched off.
    for (const auto& row : rows) {
        const auto feature = static_cast<Ksc::GameFeature>(row.feature);
        g_game.enableFeature(feature);
        EXPECT_EQ(keysOf(outfit), row.keys) << row.feature;
        g_game.disableFeature(feature);
    }
    g_game.enableFeature(Ksc::GameWingsAurasEffectsShader);
    // No shader has been set on this creature, and the key must still hold text rather than nil.
    EXPECT_EQ(eval("type(" + std::string(outfit) + ".shaders)"), "string");
}

TEST_F(WorldObjectClassesTest, OutfitCastsKeepTheFieldWidths)
{
    // The handler keeps each change as a pair, the new look at 1 and the old look at 2, which the
    // checks further down index into.
    run("testCreature = Creature.create() testChanges = {}"
        "function testCreature.onOutfitChange(c, new, old) testChanges[#testChanges + 1] = {new, old} end");
    // The type keeps 16 bits and the head 8: 70000 - 65536 = 4464 and 300 - 256 = 44. A head of
    // 200 fits and is kept although no colour has that index. Numeric text is converted, a boolean
    // reads as 0, and 1.75 loses its fraction.
    const struct
    {
        const char* table;
        const char* key;
        const char* value;
    } rows[] = {
        {"{type = 70000, head = 300}", "type", "4464"}, {"{type = 70000, head = 300}", "head", "44"},
        {"{type = '128'}", "type", "128"},               {"{type = true}", "type", "0"},
        {"{type = 1, head = 200}", "head", "200"},       {"{type = 1.75}", "type", "1"},
    };
    for (const auto& row : rows) {
        g_lua.evaluateExpression(row.table);
        Outfit outfit;
        // The cast reads the value and leaves it on the stack, hence the pop after each one.
        ASSERT_TRUE(luavalue_cast(-1, outfit)) << row.table;
        g_lua.pop();
        luavalue_push(outfit);
        g_lua.setGlobal("testOutfit");
        EXPECT_EQ(eval(std::string("testOutfit.") + row.key), row.value) << row.table;
    }
    // A head index past the table shows white.
    g_lua.evaluateExpression("{head = 200}");
    Outfit white;
    ASSERT_TRUE(luavalue_cast(-1, white));
    g_lua.pop();
    EXPECT_EQ(white.getHeadColor(), Color::white);

    // Addons are neither read nor written while their feature is off.
    Outfit dressed;
    // The cast fills an existing outfit. Starting from 2 shows that the 3 in the table is ignored;
    // a new outfit couldn't tell an ignored value from one reset to the default.
    dressed.setAddons(2);
    g_lua.evaluateExpression("{addons = 3}");
    ASSERT_TRUE(luavalue_cast(-1, dressed));
    g_lua.pop();
    EXPECT_EQ(dressed.getAddons(), 2);

    // The second argument is what makes the change reach the handler; without it the look changes
    // silently. The old look of the second call is the new look of the first, so the pair of heads
    // is 5 and 7.
    run("testCreature:setOutfit({type = 1, head = 7}, true) testCreature:setOutfit({type = 1, head = 5}, true)");
    // A change reaches the creature's handler with the new and the old look.
    EXPECT_EQ(eval("#testChanges"), "2");
    EXPECT_EQ(eval("testChanges[2][1].head .. ' ' .. testChanges[2][2].head"), "5 7");

    // A number is no outfit and raises the cast error. The head checked next is still 5, so the
    // failed call changed nothing on the creature.
    EXPECT_EQ(eval("select(2, pcall(testCreature.setOutfit, testCreature, 5)):match('attempt to cast') ~= nil"), "true");
    EXPECT_EQ(eval("testCreature:getOutfit().head"), "5");
}

TEST_F(WorldObjectClassesTest, OutfitsRoundTripWithEveryFeature)
{
    // With a feature off, its fields would be neither written to the table nor read back, so all
    // four must be on for a full round trip.
    for (const int feature : OutfitFeatures)
        g_game.enableFeature(static_cast<Ksc::GameFeature>(feature));
    // All the numbers differ, so two fields swapped on the way out or back can't cancel out
    // unseen. 132 is the last index of the colour table.
    Outfit outfit;
    outfit.setId(128);
    outfit.setAuxId(7);
    outfit.setAddons(3);
    outfit.setHead(10);
    outfit.setBody(20);
    outfit.setLegs(30);
    outfit.setFeet(132);
    outfit.setMount(368);
    outfit.setFamiliar(2);
    outfit.setWing(4);
    outfit.setEffect(5);
    outfit.setAura(6);
    outfit.setShader("glow");
    luavalue_push(outfit);
    Outfit back;
    ASSERT_TRUE(luavalue_cast(-1, back));
    g_lua.pop();
    EXPECT_EQ(back.getId(), 128);
    EXPECT_EQ(back.getAuxId(), 7);
    EXPECT_EQ(back.getAddons(), 3);
    EXPECT_EQ(back.getHead(), 10);
    EXPECT_EQ(back.getBody(), 20);
    EXPECT_EQ(back.getLegs(), 30);
    EXPECT_EQ(back.getFeet(), 132);
    EXPECT_EQ(back.getMount(), 368);
    EXPECT_EQ(back.getFamiliar(), 2);
    EXPECT_EQ(back.getWing(), 4);
    EXPECT_EQ(back.getEffect(), 5);
    EXPECT_EQ(back.getAura(), 6);
    EXPECT_EQ(back.getShader(), "glow");
    // The table holds only the colour's index, so the colour itself has to be worked out again
    // when the outfit is read back.
    EXPECT_EQ(back.getFeetColor(), outfit.getFeetColor());

    // An empty table changes no index, so the default colours stay.
    g_lua.newTable();
    Outfit fromEmpty;
    const Outfit fresh;
    ASSERT_TRUE(luavalue_cast(-1, fromEmpty));
    g_lua.pop();
    EXPECT_EQ(fromEmpty.getHeadColor(), fresh.getHeadColor());
    EXPECT_EQ(fromEmpty.getShader(), "");
}

TEST_F(WorldObjectClassesTest, NameShaderIsTheCreaturesOwnText)
{
    run("testCreature = Creature.create()");
    // The rows run in order on one creature. Each expected empty text follows a call that set
    // something, "12" or "Glow", so it proves that the shader was cleared and not merely left
    // alone. A number becomes its text, a table or a missing argument counts as empty text, and
    // further arguments are ignored.
    const struct
    {
        const char* call;
        const char* shader;
    } rows[] = {
        {"testCreature:setNameShader('Outline')", "Outline"},
        {"testCreature:setNameShader(12)", "12"},
        {"testCreature:setNameShader('')", ""},
        {"testCreature:setNameShader('Glow', 'extra', 3)", "Glow"},
        {"testCreature:setNameShader({})", ""},
        {"testCreature:setNameShader('Glow') testCreature:setNameShader()", ""},
    };
    EXPECT_EQ(eval("testCreature:getNameShader()"), "");
    for (const auto& row : rows) {
        run(row.call);
        EXPECT_EQ(eval("testCreature:getNameShader()"), row.shader) << row.call;
        // The getter ignores surplus arguments as well.
        EXPECT_EQ(eval("type(testCreature:getNameShader(1, 2))"), "string");
    }

    // With nil as the object, the getter gives its default, an empty text, and the setter does
    // nothing. Each logs one warning, which makes the exact count of 2 below.
    EXPECT_EQ(eval("Creature.getNameShader(nil)"), "");
    run("Creature.setNameShader(nil, 'x')");
    EXPECT_EQ(countLogged("member function call skipped because the passed object is nil"), 2);
    // A number as the object is an error instead of a warning. The dots in the pattern stand for
    // the quotes around the type name.
    EXPECT_EQ(eval("select(2, pcall(Creature.setNameShader, 5, 'x')):match('attempt to cast a .number. lua value to') ~= nil"), "true");
}

TEST_F(WorldObjectClassesTest, CreatureKindsAnswerCreatureEntries)
{
    // Each kind is made in C++ and handed to Lua under a global name. All three must answer
    // getName, which belongs to creatures in general, besides the test for their own kind.
    expose("testPlayer", std::make_shared<Player>());
    expose("testNpc", std::make_shared<Npc>());
    expose("testMonster", std::make_shared<Monster>());
    for (const char* name : {"testPlayer", "testNpc", "testMonster"})
        EXPECT_EQ(eval(std::string("type(") + name + ":getName())"), "string") << name;
    EXPECT_EQ(eval("testNpc:isNpc()"), "true");
    EXPECT_EQ(eval("testMonster:isMonster()"), "true");
    EXPECT_EQ(eval("testPlayer:isPlayer()"), "true");

    const auto player = std::make_shared<LocalPlayer>();
    expose("testLocal", player);
    // A local player has two vocations. This call sets the one its own getVocation reads, while
    // setVocation in Lua sets the one kept by the creature part. So the same object answers 4
    // through its own entry and 9 through Creature's.
    player->setPlayerVocation(4);
    run("testLocal:setVocation(9)");
    EXPECT_EQ(eval("testLocal:getVocation()"), "4");
    EXPECT_EQ(eval("Creature.getVocation(testLocal)"), "9");
    // Past the signed 32-bit range: a signed conversion would make the health negative and fail
    // the first half of the check.
    player->setHealth(3000000000u, 3000000000u);
    EXPECT_EQ(eval("testLocal:getHealth() > 0 and testLocal:getMaxHealth() == 3e9"), "true");
}

TEST_F(WorldObjectClassesTest, ClassRows)
{
    // A tile is no thing: a Thing member skips it with the warning and its
    // default; an AttachableObject member takes both.
    expose("testTile", std::make_shared<Tile>(Position(100, 100, 7)));
    // The wrong object isn't an error here: the call is skipped and gives 0, the default for a
    // number.
    EXPECT_EQ(eval("Thing.getId(testTile)"), "0");
    EXPECT_TRUE(logged("member function call skipped because the passed object is nil"));
    EXPECT_EQ(eval("#testTile:getAttachedEffects() .. ' ' .. #Item.create(100):getAttachedEffects()"), "0 0");

    // Entries of Item only.
    EXPECT_EQ(eval("Effect.create().isFluidContainer"), "nil");
    // The name is looked up without being called, so nil shows that the class has no such entry at
    // all.
    EXPECT_EQ(eval("Missile.create().isDualWield"), "nil");
    EXPECT_EQ(eval("Item.create(101):isFluidContainer()"), "true");

    // The add-on test answers numbers, 1 for an empty mask.
    run("testDoll = g_paperdolls.register(1, 1) testDoll:setAddons(1)");
    EXPECT_EQ(eval("type(testDoll:hasAddon(0)) .. ' ' .. testDoll:hasAddon(0) .. ' ' .. testDoll:hasAddon(1) .. ' ' .. testDoll:hasAddon(2)"), "number 1 1 0");

    // Icons: an array of 3-arrays, empty without icons.
    EXPECT_EQ(eval("#Creature.create():getIcons()"), "0");
}

// The Tile and Creature members that take arguments, and getId of Item,
// read the object and their arguments as every bound member does: nil or
// an object of another class as the object gives the warning and the
// default result, a number the cast error naming the class, and a missing
// argument reads as nil reads for its type.
TEST_F(WorldObjectClassesTest, MembersReadTheirObjectAndArgumentsAsTheTemplateDoes)
{
    expose("testTile", std::make_shared<Tile>(Position(100, 100, 7)));
    const auto creature = std::make_shared<Creature>();
    // An id of its own lets the getId cases show that the answer came from this creature and not
    // from a default of 0.
    creature->setId(77);
    expose("testCreature", creature);
    // The handler only counts its calls, so a case can tell whether setting an outfit reached it.
    run("testItem = Item.create(102) testChanges = 0 function testCreature:onOutfitChange() testChanges = testChanges + 1 end");
    struct Case
    {
        const char* call;
        // The shown result, or the start of the error text.
        const char* expected;
        // Whether the call must log the warning about a skipped call. The error cases must not: a
        // call either warns and gives its default, or raises.
        bool warns;
    };
    // The cases share one tile, one creature and one item and run in this order. The tile is still
    // empty when isWalkable and getTopCreature are asked. Of the two addThing cases, the second
    // finds its own item 100 at position 0, where the first had put 101. The outfit cases expect
    // the change count to be 0 after a silent change and 1 after the next, so moving or adding
    // rows can alter what later ones see.
    const Case cases[] = {
        // Nil, a foreign object and a number as the object.
        {"Tile.addThing(nil, testItem, 1)", "", true},
        {"Tile.addThing(testCreature, testItem, 1)", "", true},
        {"Tile.addThing(5, testItem, 1)", "error: attempt to cast a 'number' lua value to 'std::shared_ptr<Tile>'", false},
        {"Tile.getTopCreature(nil, true)", "nil", true},
        {"Tile.getTopCreature(testItem)", "nil", true},
        {"Tile.getTopCreature(5)", "error: attempt to cast a 'number' lua value to 'std::shared_ptr<Tile>'", false},
        {"Tile.isWalkable()", "false", true},
        {"Tile.isWalkable(testCreature, true)", "false", true},
        {"Tile.isWalkable('x')", "error: attempt to cast a 'string' lua value to 'std::shared_ptr<Tile>'", false},
        {"Tile.hasElevation(nil, 1)", "false", true},
        {"Tile.hasElevation(testItem, 0)", "false", true},
        {"Tile.hasElevation(5)", "error: attempt to cast a 'number' lua value to 'std::shared_ptr<Tile>'", false},
        {"Tile.isCompletelyCovered(nil, 7, true)", "false", true},
        {"Tile.isCompletelyCovered(testCreature)", "false", true},
        {"Tile.isCompletelyCovered(5, 7)", "error: attempt to cast a 'number' lua value to 'std::shared_ptr<Tile>'", false},
        {"Tile.select(nil, 2)", "", true},
        {"Tile.select(testItem, 2)", "", true},
        {"Tile.select(5, 2)", "error: attempt to cast a 'number' lua value to 'std::shared_ptr<Tile>'", false},
        {"Creature.setOutfit(nil, {type = 1}, true)", "", true},
        {"Creature.setOutfit(testItem, {type = 1}, true)", "", true},
        {"Creature.setOutfit(5, {type = 1})", "error: attempt to cast a 'number' lua value to 'std::shared_ptr<Creature>'", false},
        // The outfit is read before the object.
        {"Creature.setOutfit(5, 5)", "error: attempt to cast a 'number' lua value to 'Outfit'", false},
        {"Creature.setOutfit(testCreature)", "error: attempt to cast a 'nil' lua value to 'Outfit'", false},
        {"Creature.getStepDuration(nil, true, 1)", "0", true},
        {"Creature.getStepDuration(testTile)", "0", true},
        {"Creature.getStepDuration(5)", "error: attempt to cast a 'number' lua value to 'std::shared_ptr<Creature>'", false},
        // getId is Thing's: a creature answers through Item's entry too.
        {"Item.getId(testCreature)", "77", false},
        {"Thing.getId(testCreature)", "77", false},
        {"Item.getId(testItem)", "102", false},
        {"Item.getId(nil)", "0", true},
        {"Item.getId(testTile)", "0", true},
        {"Item.getId(5)", "error: attempt to cast a 'number' lua value to 'std::shared_ptr<Thing>'", false},
        // Each argument missing reads as nil: 0, false, stack position 0.
        {"testTile:hasElevation()", "true", false},
        {"testTile:isWalkable()", "false", false},
        {"testTile:getTopCreature()", "nil", false},
        {"testTile:isCompletelyCovered()", "false", false},
        {"(function() testTile:select() return testTile:isSelected() end)()", "false", false},
        {"(function() testTile:addThing(Item.create(101)) return testTile:getThing(0):getId() end)()", "101", false},
        {"(function() testTile:addThing(Item.create(100)) return testTile:getThing(0):getId() end)()", "100", false},
        {"(function() testCreature:setOutfit({type = 1}) return testChanges .. ' ' .. testCreature:getOutfit().type end)()", "0 1", false},
        {"(function() testCreature:setOutfit({type = 1, head = 3}, true) return testChanges .. ' ' .. testCreature:getOutfit().head end)()", "1 3", false},
        {"testCreature:getStepDuration() == testCreature:getStepDuration(false, 0)", "true", false},
    };
    // `select('#', ...)` counts results even when they are nil. The first is pcall's own flag, so
    // a count of 1 means that the call returned nothing and shows as an empty text, while a
    // returned nil makes the count 2 and shows as "nil". That is how the table tells addThing from
    // getTopCreature.
    run(R"(
        local function pack(...) return select('#', ...), {...} end
        -- The shown result of the call: '' for none, or 'error: ' and its text.
        function testTry(code)
            local count, results = pack(pcall(assert(loadstring('return ' .. code))))
            if not results[1] then return 'error: ' .. tostring(results[2]) end
            return count == 1 and '' or tostring(results[2])
        end
    )");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The log keeps the warnings of earlier cases, so only a rise in the count belongs to this
        // one.
        const int warningsBefore = countLogged("member function call skipped because the passed object is nil");
        // The long brackets carry the call over as it is, so quotes inside it, as in
        // `Tile.isWalkable('x')`, need no escaping.
        run(std::string("testResult = testTry([==[") + c.call + "]==])");
        const std::string result = eval("testResult");
        const std::string expected = c.expected;
        // For an error, the expected text only has to occur in the message, which leaves room for
        // a position in front and more words behind. 7 is the length of "error: ".
        if (expected.starts_with("error: "))
            EXPECT_TRUE(result.starts_with("error: ") && result.find(expected.substr(7)) != std::string::npos) << result;
        else
            EXPECT_EQ(result, expected);
        EXPECT_EQ(countLogged("member function call skipped because the passed object is nil") > warningsBefore, c.warns);
    }
}

// The Thing entries hasExpireStop and hasWearout answer the type's own
// expire-stop and wear-out flags, and false without a type.
TEST_F(WorldObjectClassesTest, ThingFlagEntriesAnswerTheirOwnFlags)
{
    // The standard things don't serve here: this test writes its own data file, in which each flag
    // sits alone on one item.
    DatFile file;
    file.signature = 0x57040002;
    file.layout = Layout{1000, true};
    Record wearing, stopping;
    wearing.attributes = {flag(codeFor(1000, static_cast<uint8_t>(ThingAttr::WearOut)))};
    stopping.attributes = {flag(codeFor(1000, static_cast<uint8_t>(ThingAttr::ExpireStop)))};
    // Items are numbered from 100 in this order, so 100 wears out and 101 stops its expiry.
    // Swapping the two would turn the expected rows around.
    file.categories[0] = {wearing, stopping};
    file.categories[1] = {Record{}};
    file.categories[2] = {Record{}};
    file.categories[3] = {Record{}};
    ASSERT_TRUE(load(file));
    // Confirms that the flag came through the loading. Without it, a wrong attribute code would
    // look like a fault of the Thing entries.
    ASSERT_EQ(eval("g_things.getThingType(100, 0):hasWearOut()"), "true");

    // The three words are the answers of hasWearout, hasExpireStop and isAmmo, in that order. Item
    // 0 and the new effect have no flagged type behind them. The last word is false in each row,
    // so neither flag may show up as ammunition.
    const struct
    {
        const char* thing;
        const char* flags;
    } rows[] = {
        {"Item.create(100)", "true false false"},
        {"Item.create(101)", "false true false"},
        {"Item.create(0)", "false false false"},
        {"Effect.create()", "false false false"},
    };
    for (const auto& row : rows) {
        // The checks call the entries through `Thing` by name, since an item has entries of the
        // same name that would answer first in a method call.
        run(std::string("testThing = ") + row.thing);
        EXPECT_EQ(eval("tostring(Thing.hasWearout(testThing)) .. ' ' .. tostring(Thing.hasExpireStop(testThing)) .. ' ' .. tostring(testThing:isAmmo())"),
                  row.flags)
            << row.thing;
    }
    // The item's own entries, capital O among them, agree.
    EXPECT_EQ(eval("Item.create(100):hasWearOut() and Item.create(101):hasExpireStop() and Item.create(100):hasWearout()"), "true");
}

TEST_F(WorldObjectClassesTest, RecordFormsReadBack)
{
    // Floors keep their low 8 bits; x and y alone give floor 0.
    const struct
    {
        const char* table;
        const char* position;
    } rows[] = {
        {"{x = 1, y = 2, z = 263}", "1 2 7"},
        {"{x = 1, y = 2, z = 256}", "1 2 0"},
        {"{x = 1, y = 2}", "1 2 0"},
        {"{x = 4294967295, y = -1, z = 7}", "-1 -1 7"},
    };
    run("testThing = Creature.create()");
    for (const auto& row : rows) {
        run(std::string("testThing:setPosition(") + row.table + ")");
        EXPECT_EQ(eval("(function(p) return p.x .. ' ' .. p.y .. ' ' .. p.z end)(testThing:getPosition())"), row.position) << row.table;
    }
    // nil is no position: the call raises the cast error instead of quietly using a default.
    EXPECT_EQ(eval("select(2, pcall(testThing.setPosition, testThing, nil)):match('attempt to cast') ~= nil"), "true");

    // A trade list skips what is no table.
    run("testList = {{name = 'Ann', salePrice = 2^31}, 5, 's', {name = 'Bob'}}");
    g_lua.getGlobal("testList");
    std::vector<NPCData> npcs;
    ASSERT_TRUE(luavalue_cast(-1, npcs));
    g_lua.pop();
    ASSERT_EQ(npcs.size(), 2u);
    // The second entry has no price and must read as 0, so the sum is exactly the first one's
    // 2^31.
    EXPECT_EQ(npcs[0].salePrice + npcs[1].salePrice, 2147483648u);
    // A value that is no table at all makes the whole cast fail, unlike a stray element inside the
    // list.
    g_lua.pushInteger(5);
    EXPECT_FALSE(luavalue_cast(-1, npcs));
    g_lua.pop();
}

} // namespace
