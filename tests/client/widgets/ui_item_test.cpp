// The item widget: its item, its texts, its style keys and its drawing.
#include <gtest/gtest.h>

#include "client/widgets/ui_item.h"
#include "widget_test_helpers.h"

namespace {

using Kind = drawsupport::Command::Kind;
using namespace widgetthings;

class UIItemTest : public WidgetTest
{
};

// Counts below 10000 keep every digit, with a comma at the thousands. From 10000 on they are cut
// to whole thousands, so 12345 reads 12K and the remaining 345 is dropped, not rounded.
TEST_F(UIItemTest, CountAndDurationTexts)
{
    const struct
    {
        int count;
        const char* text;
    } counts[] = {{2, "2"}, {100, "100"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {9999, "9,999"}, {10000, "10K"}, {12345, "12K"}};
    for (const auto& row : counts)
        EXPECT_EQ(UIItem::formatCount(row.count), row.text);
    // Durations show the two largest units, with the lower one padded to two digits. 3725 seconds
    // are 1 hour, 2 minutes and 5 seconds, and read 1h02m with the seconds left out; 60 reads
    // 1m00.
    const struct
    {
        uint32_t seconds;
        const char* text;
    } durations[] = {{1, "1s"}, {59, "59s"}, {60, "1m00"}, {125, "2m05"}, {3599, "59m59"}, {3600, "1h00m"}, {3725, "1h02m"}};
    for (const auto& row : durations)
        EXPECT_EQ(UIItem::formatDuration(row.seconds), row.text);
}

TEST_F(UIItemTest, TheCountShowsForStacksAboveOneOrADisplayCount)
{
    auto widget = make<UIItem>();
    widget->setItemId(Coins);
    const struct
    {
        int count;
        const char* text;
    } rows[] = {{1, ""}, {2, "2"}, {1000, "1,000"}, {10000, "10K"}};
    // One widget walks all the rows, so each count replaces the one before and the last row's
    // 10000 is still set after the loop. The getter then gives the full number where the text says
    // 10K.
    for (const auto& row : rows) {
        widget->setItemCount(row.count);
        EXPECT_EQ(widget->countText(), row.text) << row.count;
    }
    EXPECT_EQ(widget->getItemCount(), 10000);

    widget->setItemId(Plain);
    widget->setItemCount(5);
    EXPECT_EQ(widget->getItemCount(), 1) << "a plain item counts one";
    EXPECT_EQ(widget->countText(), "");
    // A display count is shown even at 1, where a real count of 1 gives no text. Switching the
    // count off afterwards still wins over it.
    widget->setDisplayCount(1);
    EXPECT_EQ(widget->countText(), "1");
    widget->setShowCount(false);
    EXPECT_EQ(widget->countText(), "");

    // The charges are written straight to the item, so the widget needs no call to learn of them;
    // its text stays empty until showing charges is switched on.
    widget->getItem()->setCharges(7);
    EXPECT_EQ(widget->chargesText(), "");
    widget->setShowCharges(true);
    EXPECT_EQ(widget->chargesText(), "7");
}

TEST_F(UIItemTest, SetItemIdMakesDropsAndAlwaysTells)
{
    auto widget = make<UIItem>();
    logEvent(widget, "onItemChange");
    // The shader is set while there is no item, which must be harmless and must not fire
    // onItemChange.
    widget->setShader("");
    widget->setItemId(Coins);
    ASSERT_NE(widget->getItem(), nullptr);
    EXPECT_EQ(widget->getItemId(), Coins);
    widget->setItemId(0);
    EXPECT_EQ(widget->getItem(), nullptr);
    EXPECT_EQ(widget->getItemId(), 0);
    // The item is already null here and the count has no item to go to, yet both calls still fire
    // the event. With the two id changes above, that makes the four semicolons.
    widget->setItem(nullptr);
    widget->setItemCount(3);
    EXPECT_EQ(events(), ";;;;") << "four changes, each told without arguments";
    EXPECT_TRUE(widget->isDraggable());
    EXPECT_FALSE(widget->hasShader());
}

TEST_F(UIItemTest, StyleKeysApplyInTheirOrder)
{
    auto widget = make<UIItem>();
    // The id comes first because the count is given to the item that the id makes. The count of 7
    // is stored, but always-show-count set to false leaves its text empty.
    applyStyle(widget, {{"item-id", std::to_string(Coins)}, {"item-count", "7"}, {"virtual", "true"}, {"item-visible", "false"},
                        {"always-show-count", "false"}, {"flip-direction", "1"}});
    EXPECT_EQ(widget->getItemId(), Coins);
    EXPECT_EQ(widget->getItemCountOrSubType(), 7);
    EXPECT_TRUE(widget->isVirtual());
    EXPECT_FALSE(widget->isItemVisible());
    EXPECT_EQ(widget->countText(), "");
    EXPECT_EQ(widget->getFlipDirection(), 1);

    // The same two keys the other way round: the 5 is lost, and the item made afterwards reports 0
    // instead of picking it up.
    auto early = make<UIItem>();
    applyStyle(early, {{"item-count", "5"}, {"item-id", std::to_string(Coins)}});
    EXPECT_EQ(early->getItemCountOrSubType(), 0) << "the count before the id had no item to go to";
}

TEST_F(UIItemTest, TheItemGoesThroughOneFramebufferIntoThePaddingRectangle)
{
    auto widget = make<UIItem>();
    widget->setRect(Rect(10, 20, 32, 32));
    widget->setPadding(2);
    widget->setItemId(Plain);
    widget->setFlipDirection(1);
    poll(4);
    // Emptying the log after the setup leaves only what the next drawSelf records, so the empty
    // and exact counts below mean something.
    log.clear();
    widget->drawSelf(DrawPoolType::MAP);
    EXPECT_TRUE(log.commands.empty()) << "only the interface pool";

    widget->drawSelf(DrawPoolType::FOREGROUND);
    const auto binds = commandsOf(Kind::BindFrameBuffer);
    const auto releases = commandsOf(Kind::ReleaseFrameBuffer);
    const auto things = commandsOf(Kind::Thing);
    ASSERT_EQ(binds.size(), 1u);
    ASSERT_EQ(releases.size(), 1u);
    ASSERT_EQ(things.size(), 1u);
    // The framebuffer is 32 by 32 while the release target is 28 by 28, the widget less 2 pixels
    // of padding on each side. The scaling therefore happens at the release, and the item itself
    // is drawn unscaled.
    EXPECT_EQ(binds[0].rect.size(), Size(32, 32));
    EXPECT_EQ(binds[0].color, Color::white);
    EXPECT_EQ(releases[0].rect, widget->getPaddingRect());
    EXPECT_EQ(releases[0].value, 1.0f) << "the flip goes to the release";
    EXPECT_EQ(things[0].point, Point(0, 0)) << "natural size, at its displacement";

    log.clear();
    widget->setItemVisible(false);
    widget->drawSelf(DrawPoolType::FOREGROUND);
    EXPECT_TRUE(commandsOf(Kind::Thing).empty());
}

TEST_F(UIItemTest, ASharedItemIsNeverWrittenByTheDrawing)
{
    const ItemPtr world = Item::create(Coins);
    world->setCount(3);
    auto widget = make<UIItem>();
    // The widget holds the same object as the test does, not a copy, so a write made while drawing
    // would show up in world.
    widget->setItem(world);
    EXPECT_EQ(widget->getItemId(), Coins);
    widget->setColor(Color(255, 0, 0));
    log.clear();
    widget->drawSelf(DrawPoolType::FOREGROUND);
    EXPECT_EQ(world->getColor(), Color::white) << "the tint is the widget's, not the world item's";
    const auto things = commandsOf(Kind::Thing);
    ASSERT_EQ(things.size(), 1u);
    EXPECT_EQ(things[0].color, Color(255, 0, 0));

    // Something re-identifies the world item: the widget still shows its
    // own id, and leaves the world's alone.
    world->setId(Plain);
    log.clear();
    widget->drawSelf(DrawPoolType::FOREGROUND);
    EXPECT_EQ(world->getId(), Plain);
    ASSERT_EQ(commandsOf(Kind::Thing).size(), 1u);
    EXPECT_EQ(commandsOf(Kind::Thing)[0].type->getId(), Coins);

    // A new id from a script gives the widget an item of its own.
    widget->setItemId(Big);
    EXPECT_EQ(world->getId(), Plain);
    EXPECT_NE(widget->getItem(), world);

    // An item the widget owns is simply brought back to what it wants.
    widget->getItem()->setId(Coins);
    widget->drawSelf(DrawPoolType::FOREGROUND);
    EXPECT_EQ(widget->getItem()->getId(), Big);
}

TEST_F(UIItemTest, TheShaderNameOutlivesTheItem)
{
    auto widget = make<UIItem>();
    widget->setItemId(Coins);
    widget->setShader("no such shader");
    // Id 0 drops the item and Plain makes a new one, with the unknown name still the last one set.
    // Neither step may fail on it or leave the widget with a shader.
    widget->setItemId(0);
    widget->setItemId(Plain);
    EXPECT_FALSE(widget->hasShader()) << "an unknown shader name gives none";
    EXPECT_EQ(widget->getItemId(), Plain);
}

} // namespace
