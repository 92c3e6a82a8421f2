// The store's purchase status, coins, category tree, offer texts and errors.
#include <lua.hpp>

#include "client/game/game.h"
#include "client/protocol/periphery_records.h"
#include "framework/lua/lua_interface.h"
#include "framework/stdext/exception.h"
#include "periphery_message_helpers.h"

namespace {

using Events = std::vector<std::string>;

class StoreCategoryMessageTest : public PeripheryMessageTest
{};

struct Category
{
    const char* name;
    const char* parent;
};

// A categories message of 1332 without feature 74: no description, no
// state, two trailing bytes.
Wire categories(const std::vector<Category>& list)
{
    Wire w = Wire(251).u16(static_cast<uint16_t>(list.size()));
    for (const Category& c : list)
        w.str(c.name).u8(0).str(c.parent);
    return w.u8(0).u8(0);
}

TEST_F(StoreCategoryMessageTest, CategoryTreeIsOneLevelDeep)
{
    useVersion(1332, {74});
    ASSERT_TRUE(parsesExactly(Wire(251)
                                  .u16(3)
                                  .str("A").u8(1).u8(1).str("a.png").str("")
                                  .str("B").u8(0).u8(0).str("A")
                                  .str("C").u8(0).u8(0).str("B")
                                  .u8(0).u8(0)));
    EXPECT_EQ(events(), (Events{"onParseStoreGetCategories({1={icons={1=a.png} name=A state=1 subCategories={1={icons={} name=B parent=A "
                                "state=0 subCategories={}}}} 2={icons={} name=B parent=A state=0 subCategories={}}})"}));

    useVersion(1332);
    // Each entry's name in brackets, followed by its children's names; a
    // parent follows the name it names after "<".
    const std::string shape = R"lua(
        (function(list)
          local function named(c) return c.parent and (c.name .. '<' .. c.parent) or c.name end
          local parts = {}
          for _, c in ipairs(list) do
            local children = {}
            for _, s in ipairs(c.subCategories) do children[#children + 1] = named(s) end
            parts[#parts + 1] = '[' .. named(c) .. ']' .. table.concat(children, '+')
          end
          return table.concat(parts, ' ')
        end)(args[1]))lua";
    struct Row
    {
        const char* name;
        std::vector<Category> list;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"empty list", {}, ""},
        {"a child before its parent", {{"B", "A"}, {"A", ""}}, "[A]B<A [B<A]"},
        {"two tops of the same name", {{"A", ""}, {"B", "A"}, {"A", ""}}, "[A]B<A [B<A] [A]B<A [B<A]"},
        {"two lists of children", {{"A", ""}, {"B", ""}, {"C", "B"}, {"D", "A"}, {"E", "B"}}, "[A]D<A [D<A] [B]C<B+E<B [C<B] [E<B]"},
        {"an empty name collects every top", {{"", ""}, {"X", ""}}, "[]+X [] [X] [X]"},
        {"an empty name collects the tops before it", {{"X", ""}, {"", ""}}, "[X] []X+ [X] []"},
        {"children on both sides of their parent", {{"B", "A"}, {"A", ""}, {"C", "A"}}, "[A]B<A+C<A [B<A] [C<A]"},
        {"a parent that names nothing", {{"A", ""}, {"B", "Z"}}, "[A]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        clearEvents();
        ASSERT_TRUE(parsesExactly(categories(row.list)));
        ASSERT_EQ(events().size(), 1u);
        EXPECT_EQ(arg(shape), row.expected);
    }
}

TEST_F(StoreCategoryMessageTest, OldCategoriesCarryDescriptionsAndTheCoinBlock)
{
    // Up to 1100 the coin balances at the head are applied first.
    useVersion(1100);
    ASSERT_TRUE(parsesExactly(Wire(251).u8(1).u32(50).u32(20).u16(1).str("A").str("desc").u8(0).str("")));
    EXPECT_EQ(m_player->getResourceBalance(90), 50u);
    EXPECT_EQ(m_player->getResourceBalance(91), 20u);
    EXPECT_EQ(events().back(), "onParseStoreGetCategories({1={icons={} name=A state=0 subCategories={}}})");
    useVersion(1290);
    ASSERT_TRUE(parsesExactly(Wire(251).u16(1).str("A").str("desc").u8(0).str("")));
    useVersion(1331);
    ASSERT_TRUE(parsesExactly(Wire(251).u16(1).str("A").u8(0).str("")));
}

TEST_F(StoreCategoryMessageTest, TreeTooLargeIsRefused)
{
    // Each empty-named top collects all the others: the tree grows with the
    // square of the list.
    useVersion(1332);
    ASSERT_TRUE(parsesExactly(categories(std::vector<Category>(100, Category{"", ""}))));
    EXPECT_EQ(arg("#args[1]"), "10100");
    clearEvents();
    // 300 tops of 301 entries each: past the bound.
    parse(categories(std::vector<Category>(300, Category{"", ""})));
    EXPECT_EQ(events(), Events{});
    EXPECT_NE(lastProblem().find("category tree of more than 65536 entries"), std::string::npos) << lastProblem();

    // A list longer than any message holds is refused whole.
    std::vector<StoreCategory> orphans(StoreCategoryTree::MaxCategories + 1);
    for (StoreCategory& orphan : orphans)
        orphan.parent = "nobody";
    EXPECT_THROW(StoreCategoryTree::assemble(orphans), stdext::exception);
    orphans.pop_back();
    EXPECT_EQ(StoreCategoryTree::assemble(std::move(orphans)).categories.size(), 13106u);
}

TEST_F(StoreCategoryMessageTest, EachCategoryIsOneTableHoweverOftenTheTreeNamesIt)
{
    useVersion(1332);
    // Two tops named "A" and one child "B" under them: before, every top
    // held a copy of B and was followed by another, so a large child named
    // by many tops filled gigabytes from one message.
    const std::string message = std::string("\xFB"       // opcode 251: store categories
                                            "\x03\x00", 3) // category count 3
                                + std::string("\x01\x00" "A"   // name "A"
                                              "\x00"           // icon count 0
                                              "\x00\x00", 6)   // parent "" (top level)
                                + std::string("\x01\x00" "B"   // name "B"
                                              "\x01"           // icon count 1
                                              "\x05\x00" "b.png" // icon "b.png"
                                              "\x01\x00" "A", 14) // parent "A"
                                + std::string("\x01\x00" "A"   // name "A"
                                              "\x00"           // icon count 0
                                              "\x00\x00", 6)   // parent ""
                                + std::string("\x00\x00", 2);  // two trailing bytes
    ASSERT_TRUE(parsesExactly(Wire().bytes(message)));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(arg("#args[1]"), "4");
    EXPECT_EQ(arg("args[1][1].name .. args[1][2].name .. args[1][3].name .. args[1][4].name"), "ABAB");
    EXPECT_EQ(arg("args[1][2].icons[1] .. args[1][2].parent"), "b.pngA");
    // B under the first top, B after it and B after the second top are one
    // table; both tops share their list of children.
    EXPECT_EQ(arg("rawequal(args[1][1].subCategories[1], args[1][2]) and rawequal(args[1][2], args[1][4])"), "true");
    EXPECT_EQ(arg("rawequal(args[1][1].subCategories, args[1][3].subCategories)"), "true");
    EXPECT_EQ(arg("rawequal(args[1][1], args[1][3])"), "false");
}

TEST_F(StoreCategoryMessageTest, TreeLeavesTheCollectorAsItFoundIt)
{
    // The collector is held still while the tree is built; one left stopped
    // would let the heap grow for good, one restarted would undo a stop that
    // is not the tree's.
    useVersion(1332);
    lua_State* L = g_lua.getLuaState();
    struct Restart
    {
        lua_State* L;
        ~Restart() { lua_gc(L, LUA_GCRESTART, 0); }
    } restart{L};
    const Wire message = categories({{"A", ""}, {"B", "A"}, {"C", ""}});
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "running" : "stopped");
        lua_gc(L, running ? LUA_GCRESTART : LUA_GCSTOP, 0);
        clearEvents();
        ASSERT_TRUE(parsesExactly(message));
        EXPECT_EQ(arg("#args[1]"), "3");
        EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0) != 0, running);
    }
}

TEST_F(StoreCategoryMessageTest, StatusCoinsOffersAndErrors)
{
    useVersion(1290);
    ASSERT_TRUE(parsesExactly(Wire(254).u8(0).str("Bought").u32(10).u32(20)));
    ASSERT_TRUE(parsesExactly(Wire(242).u8(1)));
    EXPECT_EQ(events(), (Events{"onParseStoreGetCoin(10,20)", "onParseStoreGetPurchaseStatus(Bought)"}));

    useVersion(1291, {92});
    ASSERT_TRUE(parsesExactly(Wire(254).u8(0).str("Bought")));
    ASSERT_TRUE(parsesExactly(Wire(242).u8(0)));
    ASSERT_TRUE(parsesExactly(Wire(242).u8(1).u8(0).u8(0).u32(100).u32(40).u32(0).u32(0)));
    EXPECT_EQ(events(), (Events{"onParseStoreGetPurchaseStatus(Bought)", "onParseStoreGetCoin(100,40)"}));
    useVersion(1291);
    ASSERT_TRUE(parsesExactly(Wire(242).u8(1).u8(0).u8(0).u32(101).u32(41).u32(0)));
    ASSERT_TRUE(parsesExactly(Wire(234).u32(9).str("text")));
    ASSERT_TRUE(parsesExactly(Wire(224).u8(3).str("oops")));
    EXPECT_EQ(events(), (Events{"onParseStoreGetCoin(101,41)", "onParseStoreOfferDescriptions(9,text)", "onParseStoreError(oops,3)"}));
}

} // namespace
