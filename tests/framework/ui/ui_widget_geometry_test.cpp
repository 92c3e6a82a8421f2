/*
 * Checks how a widget's rect is stored, when its changes are announced, and how visibility,
 * enabling, focus, padding and layouts act on parents and children. A rect changes at once, while
 * its events wait for a deferred pass that pump() runs, so the event tests change rects first,
 * pump, and then compare. The fixture hooks Lua handlers onto a widget and reads back what they
 * recorded as one string. The pass order test uses a file-level list instead, filled by free
 * functions that Lua and deferred events both call.
 */
#include <string>
#include <vector>

#include "framework/core/event_dispatcher.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/stdext/exception.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_vertical_layout.h"
#include "ui_test_helpers.h"

namespace {

class WidgetGeometryTest : public UITest
{
protected:
    // Records the geometry events of the widget as Lua text.
    void watch(const UIWidgetPtr& widget)
    {
        // The handlers attach through the global w, so a second call rebinds w and empties the
        // events list. Tests pump before calling this, or the events of their setup would be
        // recorded too.
        setGlobal("w", widget);
        // onResize gets the old rect first, while the other handlers get the new value first. The
        // texts put width and height as new<old and resize as old>new.
        run("events = {}"
            "local function r(rect) return rect.x .. ',' .. rect.y .. ',' .. rect.width .. 'x' .. rect.height end "
            "function w:onWidthChange(new, old) events[#events + 1] = 'width ' .. new .. '<' .. old end "
            "function w:onHeightChange(new, old) events[#events + 1] = 'height ' .. new .. '<' .. old end "
            "function w:onResize(old, new) events[#events + 1] = 'resize ' .. r(old) .. '>' .. r(new) end "
            "function w:onGeometryChange(new, old) events[#events + 1] = 'geometry' end");
    }
    static std::string events() { return eval("table.concat(events, '; ')"); }
};

// Bounds apply per axis, and -1 leaves an axis unbounded. The minimum raises a size first and the
// maximum has the last word: with minimum 20 and maximum 5, a width of 10 ends as 5.
TEST_F(WidgetGeometryTest, SizeBoundsClampTheRect)
{
    struct Row
    {
        Size minSize, maxSize;
        Rect given;
        Rect stored;
    };
    // Corners are inclusive, so the fourth row is 5 - 10 + 1 = -4 wide and 12 - 10 + 1 = 3 high.
    // Its minimum width of 0 lifts the -4 to 0 and leaves the height alone.
    const std::vector<Row> rows = {
        {{20, -1}, {-1, -1}, Rect(5, 5, 10, 10), Rect(5, 5, 20, 10)},
        {{20, -1}, {5, -1}, Rect(5, 5, 10, 10), Rect(5, 5, 5, 10)},
        {{-1, -1}, {-1, 50}, Rect(0, 0, 10, 80), Rect(0, 0, 10, 50)},
        {{0, -1}, {-1, -1}, Rect(Point(10, 10), Point(5, 12)), Rect(10, 10, 0, 3)},
        // Without any bound an inverted rect is kept as given.
        {{-1, -1}, {-1, -1}, Rect(Point(10, 10), Point(5, 2)), Rect(Point(10, 10), Point(5, 2))},
    };
    for (const Row& row : rows) {
        const UIWidgetPtr widget = make();
        widget->setMinSize(row.minSize);
        widget->setMaxSize(row.maxSize);
        widget->setRect(row.given);
        EXPECT_EQ(widget->getRect(), row.stored) << row.stored.width() << "x" << row.stored.height();
    }
}

TEST_F(WidgetGeometryTest, RectChangesInOneTurnGiveOneNotification)
{
    const UIWidgetPtr widget = make();
    widget->setRect(Rect(0, 0, 10, 10));
    pump();
    watch(widget);

    // setRect returns whether the stored rect changed, so the repeated call below returns false.
    EXPECT_TRUE(widget->setRect(Rect(0, 0, 20, 10)));
    EXPECT_TRUE(widget->setRect(Rect(5, 0, 30, 15)));
    EXPECT_FALSE(widget->setRect(Rect(5, 0, 30, 15)));
    EXPECT_EQ(events(), "");
    pump();
    // The old values are those from before the first change of the turn; the width of 20 in
    // between is not reported.
    EXPECT_EQ(events(), "width 30<10; height 15<10; resize 0,0,10x10>5,0,30x15; geometry");

    run("events = {}");
    widget->setRect(Rect(0, 0, 50, 50));
    // This is the rect the turn started with, so the pass finds no difference and stays silent.
    widget->setRect(Rect(5, 0, 30, 15));
    pump();
    EXPECT_EQ(events(), "");
}

// Kept outside the fixture because note and noteLater are bound to Lua as plain functions. The
// test clears it before the part it measures.
std::vector<std::string> s_order;
void note(const std::string& text) { s_order.push_back(text); }
void noteLater(const std::string& text)
{
    // The text is captured by value, since the caller's string may be gone when the event runs.
    g_dispatcher.deferEvent([text] { note(text); });
}

// Passes queued one after another share a deferred event; what is deferred
// between them, and what their handlers queue, keeps its place as if every
// pass were an event of its own.
TEST_F(WidgetGeometryTest, GeometryPassesRunInTheOrderTheyWereQueued)
{
    // Makes setRect callable from Lua, so that a handler can move other widgets during a pass.
    g_lua.bindClassMemberFunction<UIWidget>("setRect", &UIWidget::setRect);
    g_lua.bindGlobalFunction("note", &note);
    g_lua.bindGlobalFunction("noteLater", &noteLater);
    std::vector<UIWidgetPtr> w;
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        w.push_back(make(id));
        w.back()->setRect(Rect(0, 0, 10, 10));
    }
    pump();
    for (const UIWidgetPtr& widget : w) {
        // Each widget gets a lasting global named after its id, which the handler of a uses below,
        // and w for a moment so that the shared handler text can attach to it.
        setGlobal(widget->getId(), widget);
        setGlobal("w", widget);
        // Notes the y the widget has when its pass runs, which tells a rect set by a handler from
        // the one that queued the pass.
        run("function w:onGeometryChange(new) note(self:getId() .. ' ' .. new.y) end");
    }
    // a's handler moves b and d, whose passes are still to come and see
    // where they end, and e after deferring more work, which e's pass
    // follows.
    run("local function at(y) return {x = 0, y = y, width = 10, height = 10} end "
        "function a:onGeometryChange(new) note('a ' .. new.y); b:setRect(at(30)); d:setRect(at(40)); noteLater('later'); e:setRect(at(50)) end");

    s_order.clear();
    w[0]->setRect(Rect(0, 1, 10, 10));
    w[1]->setRect(Rect(0, 2, 10, 10));
    noteLater("between");
    w[2]->setRect(Rect(0, 3, 10, 10));
    w[3]->setRect(Rect(0, 4, 10, 10));
    pump();
    // The pass of b was queued at y 2 but runs after a's handler moved it to 30, so it reports 30
    // in its old place. e had no pass waiting, so its pass is queued behind the work that
    // noteLater deferred.
    EXPECT_EQ(s_order, (std::vector<std::string>{"a 1", "b 30", "between", "c 3", "d 40", "later", "e 50"}));
}

TEST_F(WidgetGeometryTest, AMoveReportsTheEmptyRectAsTheOldOne)
{
    const UIWidgetPtr widget = make();
    widget->setRect(Rect(0, 0, 10, 10));
    pump();
    watch(widget);

    // The widget is already at 0,0, so nothing is queued.
    widget->move(0, 0);
    EXPECT_FALSE(widget->hasProp(PropMovePending));
    widget->move(4, 4);
    widget->move(6, 7);
    // The rect moves at once, the notification follows in the deferred pass.
    EXPECT_EQ(widget->getRect(), Rect(6, 7, 10, 10));
    pump();
    // Both moves end in one pass with the last position. As the old rect counts as empty, width
    // and height are reported as changed from 0 although the size stayed 10x10.
    EXPECT_EQ(events(), "width 10<0; height 10<0; resize 0,0,0x0>6,7,10x10; geometry");

    // A pass pending by the time the move is carried out keeps its old rect.
    run("events = {}");
    widget->move(1, 1);
    widget->setRect(Rect(1, 1, 12, 10));
    pump();
    // The move had already put the widget at 1,1 when setRect queued its pass, so that is the old
    // position. The height is 10 in both rects and gives no event.
    EXPECT_EQ(events(), "width 12<10; resize 1,1,10x10>1,1,12x10; geometry");
}

TEST_F(WidgetGeometryTest, BindingToTheParentMovesButNeverResizes)
{
    const UIWidgetPtr parent = make("parent");
    parent->setRect(Rect(0, 0, 40, 40));
    parent->setPadding(5);
    const UIWidgetPtr wide = make("wide");
    const UIWidgetPtr low = make("low");
    parent->addChild(wide);
    parent->addChild(low);

    wide->setRect(Rect(20, 10, 50, 10));
    wide->bindRectToParent();
    // The padding rect spans 5 to 34. A width of 50 cannot fit in it, so the left edge is lined up
    // at 5, while y 10 already fits and stays.
    EXPECT_EQ(wide->getRect(), Rect(5, 10, 50, 10));

    low->setRect(Rect(30, 30, 10, 10));
    low->bindRectToParent();
    // From 30 the widget would end at 39, so it moves back until it ends at 34, which gives 34 -
    // 10 + 1 = 25.
    EXPECT_EQ(low->getRect(), Rect(25, 25, 10, 10));

    // An empty rect is left as it is.
    low->setRect(Rect());
    low->bindRectToParent();
    EXPECT_TRUE(low->getRect().isNull());
}

TEST_F(WidgetGeometryTest, AParentsGeometryChangeBindsItsShownChildren)
{
    const UIWidgetPtr parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    const UIWidgetPtr child = make("child");
    parent->addChild(child);
    child->setRect(Rect(80, 80, 20, 20));
    // The child ends at 99, exactly on the parent's edge, so this first pass has nothing to move.
    // The shrunk parent later pulls it back to 50 - 20 = 30.
    pump();
    parent->setRect(Rect(0, 0, 50, 50));
    pump();
    EXPECT_EQ(child->getRect(), Rect(30, 30, 20, 20));
}

TEST_F(WidgetGeometryTest, ReplacingTheLayoutMovesTheChildrenAndTheSameLayoutIsKept)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr child = make("child");
    parent->addChild(child);
    const auto anchors = std::dynamic_pointer_cast<UIAnchorLayout>(parent->getLayout());
    ASSERT_TRUE(anchors);
    anchors->addAnchor(child, Fw::AnchorTop, "parent", Fw::AnchorTop);
    ASSERT_TRUE(anchors->hasAnchors(child));

    // Created without a parent widget; setLayout makes the connection and releases the old layout
    // along with its anchors.
    const auto layout = std::make_shared<UIVerticalLayout>(nullptr);
    parent->setLayout(layout);
    EXPECT_EQ(parent->getLayout(), layout);
    EXPECT_EQ(layout->getParentWidget(), parent);
    EXPECT_EQ(anchors->getParentWidget(), nullptr);
    EXPECT_FALSE(anchors->hasAnchors(child));
    EXPECT_FALSE(layout->isUpdateDisabled());

    parent->setLayout(layout);
    EXPECT_EQ(layout->getParentWidget(), parent);
    // The vertical layout places the child without a pump, which shows that it still works after
    // being set twice.
    parent->setPaddingTop(7);
    EXPECT_EQ(child->getY(), 7);

    EXPECT_THROW(parent->setLayout(nullptr), stdext::exception);
    EXPECT_EQ(parent->getLayout(), layout);
}

TEST_F(WidgetGeometryTest, AnchorsOnOneEdgeReplaceEachOther)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr child = make("child");
    parent->addChild(child);
    const auto anchors = std::static_pointer_cast<UIAnchorLayout>(parent->getLayout());

    anchors->addAnchor(child, Fw::AnchorTop, "parent", Fw::AnchorTop);
    anchors->addAnchor(child, Fw::AnchorLeft, "none", Fw::AnchorNone);
    anchors->addAnchor(child, Fw::AnchorTop, "prev", Fw::AnchorBottom);
    anchors->fill(child, "parent");
    // An edge keeps the place where it was first added: Top was set three times and is still
    // listed first. The hook comes from the last call, so fill replaces the bottom of prev with
    // the parent's top.
    EXPECT_EQ(child->getAnchors(), (std::vector<Fw::AnchorEdge>{Fw::AnchorTop, Fw::AnchorLeft, Fw::AnchorRight, Fw::AnchorBottom}));
    EXPECT_EQ(child->getAnchorType(Fw::AnchorTop), Fw::AnchorTop);
    // Removing an anchor keeps its entry with no hooked edge.
    anchors->addAnchor(child, Fw::AnchorLeft, "none", Fw::AnchorNone);
    EXPECT_EQ(child->getAnchorType(Fw::AnchorLeft), Fw::AnchorNone);
    EXPECT_EQ(child->getAnchors().size(), 4u);

    child->breakAnchors();
    EXPECT_TRUE(child->getAnchors().empty());
    // The anchored layout depends on where the child sits and not on whether it has anchors left.
    EXPECT_EQ(child->getAnchoredLayout(), anchors);
    EXPECT_EQ(parent->getAnchoredLayout(), nullptr);
}

TEST_F(WidgetGeometryTest, HidingAndDisablingReachTheDescendantsOnly)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr child = make("child");
    const UIWidgetPtr grandchild = make("grandchild");
    const UIWidgetPtr hiddenAlready = make("hiddenAlready");
    parent->addChild(child);
    child->addChild(grandchild);
    child->addChild(hiddenAlready);
    hiddenAlready->hide();
    setGlobal("p", parent);
    setGlobal("c", child);
    setGlobal("g", grandchild);
    setGlobal("h", hiddenAlready);
    run("seen = {}"
        "local function vis(self, v) seen[#seen + 1] = self:getId() .. '=' .. tostring(v) end "
        "local function en(self, v) seen[#seen + 1] = 'enabled ' .. self:getId() .. '=' .. tostring(v) end "
        "for _, w in ipairs({p, c, g, h}) do w.onVisibilityChange = vis w.onEnabled = en end");

    parent->hide();
    // Descendants are told before the widget itself. hiddenAlready gets no event, as it was hidden
    // before and stays so.
    EXPECT_EQ(eval("table.concat(seen, ' ')"), "grandchild=false child=false parent=false");
    EXPECT_TRUE(grandchild->isHidden());
    // isHidden takes the ancestors into account, while the explicit flag is the widget's own and
    // is left alone. That is how show() can bring back the children without showing hiddenAlready.
    EXPECT_TRUE(grandchild->isExplicitlyVisible());
    EXPECT_TRUE(child->isExplicitlyVisible());

    run("seen = {}");
    parent->show();
    EXPECT_EQ(eval("table.concat(seen, ' ')"), "grandchild=true child=true parent=true");
    EXPECT_TRUE(hiddenAlready->isHidden());

    run("seen = {}");
    child->disable();
    // Unlike visibility, disabling sends an event to the widget itself only, though isDisabled on
    // the grandchild follows at once.
    EXPECT_EQ(eval("table.concat(seen, ' ')"), "enabled child=false");
    EXPECT_TRUE(grandchild->isDisabled());
    EXPECT_TRUE(grandchild->isExplicitlyEnabled());
    EXPECT_FALSE(parent->isDisabled());
    child->setDisabled(false);
    EXPECT_FALSE(grandchild->isDisabled());

    child->hideChildren();
    EXPECT_FALSE(grandchild->isExplicitlyVisible());
    // showChildren sets the own flag of each direct child, so it also shows hiddenAlready, which
    // was hidden by itself and not by hideChildren.
    child->showChildren();
    EXPECT_TRUE(grandchild->isExplicitlyVisible());
    EXPECT_TRUE(hiddenAlready->isVisible());
}

TEST_F(WidgetGeometryTest, HidingTheFocusedChildMovesTheFocus)
{
    std::vector<UIWidgetPtr> c;
    const UIWidgetPtr parent = makeTree(3, c);
    parent->focusChild(c[2], Fw::ActiveFocusReason);
    c[2]->hide();
    EXPECT_EQ(parent->getFocusedChild(), c[1]);
    parent->hideChildren();
    // Hiding all children together does not pass the focus on, so it stays on c[1].
    EXPECT_EQ(parent->getFocusedChild(), c[1]);
    EXPECT_TRUE(c[0]->isHidden());
}

TEST_F(WidgetGeometryTest, TheChildrenRectIsAtLeastThePaddingRect)
{
    const UIWidgetPtr parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    parent->setPadding(10);
    EXPECT_EQ(parent->getChildrenRect(), Rect(10, 10, 80, 80));

    const UIWidgetPtr a = make("a");
    const UIWidgetPtr b = make("b");
    const UIWidgetPtr inverted = make("inverted");
    parent->addChild(a);
    parent->addChild(b);
    parent->addChild(inverted);
    a->setRect(Rect(20, 20, 10, 10));
    a->setMargin(2);
    b->setRect(Rect(40, 300, 10, 10));
    inverted->setRect(Rect(Point(500, 500), Point(400, 400)));
    // The margin rect of a starts at 18,18 and b ends at 49,309. The 32 columns between 18 and 49
    // are fewer than the padding rect's 80, so the right edge becomes 18 + 80 - 1 = 97, while the
    // height already exceeds 80. The inverted child does not count.
    EXPECT_EQ(parent->getChildrenRect(), Rect(Point(18, 18), Point(97, 309)));
    EXPECT_EQ(a->getMarginRect(), Rect(18, 18, 14, 14));
    EXPECT_EQ(parent->getPaddingRect(), Rect(10, 10, 80, 80));
}

} // namespace
