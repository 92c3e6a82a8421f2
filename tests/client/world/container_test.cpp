// Containers page through the server's slots, fire their events in order
// and survive slots the window cannot hold.
#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/world/container.h"
#include "client/world/item.h"
#include "world_test_helpers.h"

namespace {

class ContainerTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        ASSERT_TRUE(loadStandardThings());
    }

    // Opens container 3 the way the server describes it: size is the total number of items,
    // firstIndex the slot where the window begins, and shown how many items the window holds. The
    // items get counts 1, 2, 3 and so on, so a count tells which item is meant.
    ContainerPtr open(uint8_t capacity, bool pages, uint16_t size, uint16_t firstIndex, int shown)
    {
        auto container = std::make_shared<Container>(3, capacity, "bag", Item::create(things::Statue), false, true, pages, size, firstIndex);
        std::vector<ItemPtr> items;
        for (int i = 0; i < shown; ++i) {
            items.push_back(Item::create(things::Coins));
            items.back()->setCount(static_cast<uint16_t>(i + 1));
        }
        // Filled before the handlers are set, so the event list starts out empty.
        container->onAddItems(items);
        expose("c", container);
        // Items are written as "item" and their count, other values as plain text. ipairs stops at
        // the first nil, so a nil argument would end its line early.
        run(R"(
            events = {}
            local function note(...) local t = {} for i, v in ipairs({...}) do
                t[i] = type(v) == 'userdata' and ('item' .. v:getCount()) or tostring(v) end
                table.insert(events, table.concat(t, ' ')) end
            c.onSizeChange = function(self, size) note('size', size) end
            c.onAddItem = function(self, slot, item) note('add', slot, item) end
            c.onRemoveItem = function(self, slot, item) note('remove', slot, item) end
            c.onUpdateItem = function(self, slot, item, old) note('update', slot, item, old) end
        )");
        return container;
    }
    std::string events() { return eval("table.concat(events, '; ')"); }
    static void expectSlotPositions(const ContainerPtr& container)
    {
        for (int i = 0; i < container->getItemsCount(); ++i)
            EXPECT_EQ(container->getItem(i)->getPosition(), Position(65535, 0x40 | 3, static_cast<uint8_t>(i)));
    }
    static ItemPtr coins(uint16_t count)
    {
        ItemPtr item = Item::create(things::Coins);
        item->setCount(count);
        return item;
    }
};

TEST_F(ContainerTest, QueriesAndSlotPositions)
{
    const ContainerPtr c = open(20, false, 3, 0, 3);
    EXPECT_EQ(c->getItem(-1), nullptr);
    EXPECT_EQ(c->getItem(3), nullptr);
    EXPECT_EQ(c->getItem(1)->getCount(), 2);
    // The position follows from the slot number alone, so slot 5 has one although three items are
    // shown. 0x43 is 0x40 with container id 3, the 67 that the script reads below.
    EXPECT_EQ(c->getSlotPosition(5), Position(65535, 0x43, 5));
    expectSlotPositions(c);
    // -1 accepts any subtype, and the first match wins.
    EXPECT_EQ(c->findItemById(things::Coins, -1, 0), c->getItem(0));
    EXPECT_EQ(c->findItemById(things::Coins, 0, 1), nullptr) << "tier must match";
    EXPECT_EQ(eval("c:getItemsCount() .. ' ' .. c:getName() .. ' ' .. c:getSlotPosition(2).y"), "3 bag 67");
}

TEST_F(ContainerTest, ItemsFindTheOpenContainerTheyLieIn)
{
    const ContainerPtr c = open(20, false, 2, 0, 2);
    const ItemPtr held = c->getItem(1);
    EXPECT_EQ(held->getParentContainer(), nullptr) << "not open in the game";
    // An item does not point to its container. It finds it through the id in its position and the
    // game's list of open containers, so the same item answers differently before and after this
    // call.
    g_game.setContainer(3, c);
    EXPECT_EQ(held->getParentContainer(), c);
    expose("held", held);
    EXPECT_EQ(eval("held:getParentContainer():getId()"), "3");

    const ItemPtr worn = coins(1);
    // y is 3 without the 0x40 bit, so this 3 is an inventory slot and not container 3.
    worn->setPosition(Position(65535, 3, 0));
    EXPECT_EQ(worn->getParentContainer(), nullptr) << "an inventory slot";
    const ItemPtr lying = coins(1);
    lying->setPosition(Position(100, 0x43, 7));
    EXPECT_EQ(lying->getParentContainer(), nullptr) << "on the map";
    g_game.setContainer(3, nullptr);
    EXPECT_EQ(held->getParentContainer(), nullptr);
}

TEST_F(ContainerTest, AddingToAFullPagePushesTheLastOut)
{
    const ContainerPtr c = open(20, false, 20, 0, 20);
    c->onAddItem(coins(99), 0);
    // The item in slot 19 goes first, which takes the size from 20 to 19; the size then jumps to
    // 21, counting both the pushed-out item and the new one.
    EXPECT_EQ(events(), "size 19; remove 19 item20; size 21; add 0 item99");
    EXPECT_EQ(c->getSize(), 21);
    EXPECT_EQ(c->getItemsCount(), 20);
    expectSlotPositions(c);
}

TEST_F(ContainerTest, LaterPagesOnlyChangeTheSize)
{
    // The window covers slots 20 to 39, so 45 lies beyond it, and so does 40 further down.
    const ContainerPtr c = open(20, true, 60, 20, 20);
    c->onAddItem(coins(1), 45);
    EXPECT_EQ(c->getSize(), 61);
    c->onRemoveItem(45, nullptr);
    EXPECT_EQ(c->getSize(), 60);
    EXPECT_EQ(events(), "size 61; size 60");
    EXPECT_EQ(c->getItemsCount(), 20);
    c->onAddItem(coins(1), 40);
    EXPECT_EQ(c->getSize(), 61) << "the slot just past the window is a later page";
}

TEST_F(ContainerTest, RemovingWithAnItemFromTheNextPage)
{
    const ContainerPtr c = open(3, true, 5, 0, 3);
    c->onRemoveItem(1, coins(42));
    EXPECT_EQ(c->getSize(), 4);
    EXPECT_EQ(c->getItemsCount(), 3);
    // Items 1 and 3 close up into slots 0 and 1, and the item supplied with the removal fills slot
    // 2.
    EXPECT_EQ(c->getItem(2)->getCount(), 42);
    expectSlotPositions(c);
}

TEST_F(ContainerTest, BadServerSlotsNeverCrash)
{
    const ContainerPtr c = open(20, false, 3, 0, 3);
    c->onRemoveItem(5, nullptr);
    c->onRemoveItem(-4, nullptr);
    c->onUpdateItem(3, coins(1));
    c->onUpdateItem(-1, coins(1));
    EXPECT_EQ(countLogged("slot not found"), 4);
    EXPECT_EQ(c->getSize(), 3);
    EXPECT_EQ(c->getItemsCount(), 3);

    for (int slot : {9, -2, 500, 70000}) {
        c->onAddItem(coins(1), slot);
        EXPECT_EQ(c->getItemsCount(), 3) << slot;
    }
    EXPECT_EQ(countLogged("slot not found"), 8);
    // Four adds raise the size from 3 to 7, although none of their items is shown.
    EXPECT_EQ(c->getSize(), 7) << "only the total follows a slot the window cannot hold";

    // The server counts three items but the window shows one, so slot 1 is valid for the container
    // and empty in the window.
    const ContainerPtr paged = open(3, true, 3, 0, 1);
    paged->onRemoveItem(1, coins(5));
    EXPECT_EQ(paged->getSize(), 2) << "past the shown items: a later page";
    paged->onRemoveItem(0, coins(6));
    EXPECT_EQ(paged->getItemsCount(), 1);
    EXPECT_EQ(paged->getItem(0)->getCount(), 6) << "the item from the next page lands at the end of a short list";
}

TEST_F(ContainerTest, UpdateOpenAndClose)
{
    const ContainerPtr c = open(20, false, 3, 0, 3);
    c->onUpdateItem(1, coins(77));
    // The handler gets the new item before the one it replaced.
    EXPECT_EQ(events(), "update 1 item77 item2");
    EXPECT_EQ(c->getItem(1)->getPosition(), Position(65535, 0x43, 1));
    // onClose reads isClosed itself, so this checks that the container already counts as closed
    // when the event runs.
    run("c.onOpen = function(self, previous) opened = tostring(previous) end c.onClose = function(self) closed = self:isClosed() end");
    c->onOpen(nullptr);
    c->onClose();
    EXPECT_EQ(eval("opened"), "nil");
    EXPECT_EQ(eval("closed"), "true");
}

} // namespace
