/*
 * Checks the rectangles that the anchor, horizontal and grid layouts give their children, and how
 * many passes they need to get there. Most tests are tables: each row builds a fresh parent,
 * applies one set-up, runs the layout, and compares rectangles as text. A pass runs at once on
 * update() or on a changed setting, unless updates are suspended, while follow-up work such as
 * resizing the parent waits for pump(). Tests therefore suspend updates while building a tree,
 * resume, call update() themselves, and pump when the result depends on deferred work. Passes are
 * counted through a Lua handler on the parent.
 */
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_grid_layout.h"
#include "framework/ui/ui_horizontal_layout.h"
#include "framework/ui/ui_manager.h"
#include "ui_manager_helpers.h"
#include "ui_test_helpers.h"

namespace {

// Parses a style text and returns its "layout" node, ready for applyStyle. The text must have that
// node at its top level; the path is only a name, as the content comes from the stream.
KSMLNodePtr styleOf(const std::string& text)
{
    std::istringstream in(text);
    return KSMLDocument::parse(in, "/style.ksui")->at("layout");
}

// Prints the edges, not the size. Right and bottom are the last pixels inside, so Rect(0, 0, 10,
// 10) reads "(0,0)-(9,9)", and a widget anchored to such a bottom edge starts at 9, sharing that
// pixel row.
std::string rectText(const Rect& r) { return "(" + std::to_string(r.left()) + "," + std::to_string(r.top()) + ")-(" + std::to_string(r.right()) + "," + std::to_string(r.bottom()) + ")"; }

// A subclass's anchor, as the minimap's: it hooks the parent and gives a
// point of its own, whatever its id says.
class FixedPointAnchor : public UIAnchor
{
public:
    // The id matches no widget, so a lookup by id would leave the axis alone. A widget that does
    // land on the point proves that the overrides below were used.
    FixedPointAnchor(Fw::AnchorEdge anchoredEdge, int32_t point) : UIAnchor(anchoredEdge, "nobody", Fw::AnchorTop), m_point(point) {}
    UIWidgetPtr getHookedWidget(const UIWidgetPtr&, const UIWidgetPtr& parentWidget) const override { return parentWidget; }
    int32_t getHookedPoint(const UIWidgetPtr&, const UIWidgetPtr&) const override { return m_point; }

private:
    int32_t m_point;
};

// Counts the placements of a layout through its parent's "onLayoutUpdate".
class LayoutTest : public UITest
{
protected:
    // Gives the parent an empty anchor layout with updates enabled: an anchor added afterwards
    // places its widget straight away unless the caller suspends the layout first.
    UIAnchorLayoutPtr anchors(const UIWidgetPtr& parent)
    {
        auto layout = std::make_shared<UIAnchorLayout>(nullptr);
        parent->setLayout(layout);
        return layout;
    }
    // Starts the count again from zero, so passes made before the call are left out. The counter
    // is one Lua global, so only the parent given last should be counted.
    void countUpdates(const UIWidgetPtr& parent)
    {
        setGlobal("p", parent);
        run("updates = 0 function p:onLayoutUpdate() updates = updates + 1 end");
    }
    static int updates() { return std::stoi(eval("updates")); }
};

TEST_F(LayoutTest, SuspensionsNestDeeperThanEightBitsWithoutComingBack)
{
    const UIWidgetPtr parent = make("p");
    const auto layout = anchors(parent);
    countUpdates(parent);
    // 300 is more than eight bits can hold: a counter of that width would wrap to 44 and run out
    // long before the 299 calls that follow.
    for (int i = 0; i < 300; ++i)
        layout->disableUpdates();
    layout->update();
    EXPECT_TRUE(layout->isUpdateDisabled());
    EXPECT_EQ(updates(), 0);
    for (int i = 0; i < 299; ++i)
        layout->enableUpdates();
    EXPECT_TRUE(layout->isUpdateDisabled());
    layout->enableUpdates();
    // One call more than there were suspensions. The count must stop at zero, or the layout would
    // not be enabled afterwards.
    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
    layout->update();
    // Exactly one pass, from the explicit update(). Neither the update asked for while suspended
    // nor the resuming itself has run one.
    EXPECT_EQ(updates(), 1);
}

TEST_F(LayoutTest, AnchorPlacementRows)
{
    struct Row
    {
        const char* name;
        // Runs with updates enabled on a parent of 200 by 300, with a at (0,0) and b at (50,50),
        // both 10 by 10 and without anchors. An axis the row does not anchor keeps its start
        // value, hence the many 50s in the results.
        std::function<void(UIWidget& parent, UIAnchorLayout&, const UIWidgetPtr& a, const UIWidgetPtr& b)> setUp;
        const char* expected; // b's rectangle
    };
    const std::vector<Row> rows = {
        {"fill inside the padding, with margins", [](UIWidget& p, UIAnchorLayout& l, auto&, const UIWidgetPtr& b) {
             // The padding leaves x 10 to 109 and y 20 to 219. The margins then take 4 from the
             // left, 1 from the top, 2 from the right and 3 from the bottom, giving
             // (14,21)-(107,216).
             p.setPaddingLeft(10), p.setPaddingTop(20), p.setPaddingRight(90), p.setPaddingBottom(80);
             b->setMarginTop(1), b->setMarginRight(2), b->setMarginBottom(3), b->setMarginLeft(4);
             l.fill(b, "parent");
         }, "(14,21)-(107,216)"},
        {"top to the parent under padding and scroll", [](UIWidget& p, UIAnchorLayout& l, auto&, const UIWidgetPtr& b) {
             // The top comes to 0 + 5 padding - 20 scroll + 2 margin = -13.
             p.setPaddingTop(5), p.setVirtualOffset(Point(0, 20)), b->setMarginTop(2);
             l.addAnchor(b, Fw::AnchorTop, "parent", Fw::AnchorTop);
         }, "(50,-13)-(59,-4)"},
        {"left to the previous sibling's right", [](UIWidget&, UIAnchorLayout& l, auto&, const UIWidgetPtr& b) {
             l.addAnchor(b, Fw::AnchorLeft, "prev", Fw::AnchorRight);
         }, "(9,50)-(18,59)"},
        {"by id, across a chain", [](UIWidget&, UIAnchorLayout& l, const UIWidgetPtr& a, const UIWidgetPtr& b) {
             // b is anchored before the widget it hangs on is, so the result may not depend on the
             // order in which anchors are added.
             l.addAnchor(b, Fw::AnchorTop, "a", Fw::AnchorBottom);
             l.addAnchor(a, Fw::AnchorTop, "parent", Fw::AnchorTop);
         }, "(50,9)-(59,18)"},
        {"top to the next sibling's bottom", [](UIWidget& p, UIAnchorLayout& l, auto&, const UIWidgetPtr& b) {
             // Puts b before a among the children, which makes a its next sibling.
             p.lowerChild(b);
             l.addAnchor(b, Fw::AnchorTop, "next", Fw::AnchorBottom);
         }, "(50,9)-(59,18)"},
        {"a hook changed in place follows the new one", [](UIWidget&, UIAnchorLayout& l, auto&, const UIWidgetPtr& b) {
             l.addAnchor(b, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
             l.addAnchor(b, Fw::AnchorLeft, "prev", Fw::AnchorRight);
         }, "(9,50)-(18,59)"},
        {"an unknown id leaves the axis alone", [](UIWidget&, UIAnchorLayout& l, auto&, const UIWidgetPtr& b) {
             l.addAnchor(b, Fw::AnchorTop, "nobody", Fw::AnchorTop);
         }, "(50,50)-(59,59)"},
        {"a horizontal centre keeps width and y", [](UIWidget&, UIAnchorLayout& l, auto&, const UIWidgetPtr& b) {
             // Centring a width of 10 in 200 gives (200 - 10) / 2 = 95; the width is not
             // stretched, as only one horizontal anchor is set.
             l.addAnchor(b, Fw::AnchorHorizontalCenter, "parent", Fw::AnchorHorizontalCenter);
         }, "(95,50)-(104,59)"},
        {"a ready-made anchor takes the place of the one on its edge", [](UIWidget&, UIAnchorLayout& l, const UIWidgetPtr& a, const UIWidgetPtr& b) {
             l.addAnchor(b, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
             l.addAnchor(b, Fw::AnchorTop, "parent", Fw::AnchorTop);
             l.addAnchor(b, std::make_shared<UIAnchor>(Fw::AnchorTop, "a", Fw::AnchorBottom));
             a->setRect(Rect(0, 0, 10, 10));
             const auto& list = l.getAnchorGroup(b)->getAnchors();
             // Still two anchors: the ready-made one has replaced the one on the same edge and
             // kept its place in the list, behind the left anchor.
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[1]->getHookedWidgetId(), "a");
         }, "(0,9)-(9,18)"},
        {"a subclass's anchor places through its own steps", [](UIWidget&, UIAnchorLayout& l, auto&, const UIWidgetPtr& b) {
             l.addAnchor(b, Fw::AnchorTop, "parent", Fw::AnchorTop);
             l.addAnchor(b, std::make_shared<FixedPointAnchor>(Fw::AnchorTop, 33));
         }, "(50,33)-(59,42)"},
        {"a subclass's anchor given a new hook by id stays its own", [](UIWidget&, UIAnchorLayout& l, auto&, const UIWidgetPtr& b) {
             l.addAnchor(b, std::make_shared<FixedPointAnchor>(Fw::AnchorTop, 33));
             // Re-hooking by id changes the hook held by the existing anchor object, whose
             // overrides still answer with 33. The next row passes a new object instead, and there
             // the old overrides are gone.
             l.addAnchor(b, Fw::AnchorTop, "prev", Fw::AnchorBottom);
         }, "(50,33)-(59,42)"},
        {"a plain anchor replacing a subclass's one places by its hook", [](UIWidget&, UIAnchorLayout& l, auto&, const UIWidgetPtr& b) {
             l.addAnchor(b, std::make_shared<FixedPointAnchor>(Fw::AnchorTop, 33));
             l.addAnchor(b, std::make_shared<UIAnchor>(Fw::AnchorTop, "prev", Fw::AnchorBottom));
         }, "(50,9)-(59,18)"},
        {"a removed anchor stays and is skipped", [](UIWidget&, UIAnchorLayout& l, auto&, const UIWidgetPtr& b) {
             l.addAnchor(b, Fw::AnchorTop, "parent", Fw::AnchorTop);
             l.addAnchor(b, Fw::AnchorTop, "none", Fw::AnchorNone);
             // The first anchor has already moved b to the top, so b is put back by hand. The
             // update after it would move b again if the emptied anchor still counted.
             b->setRect(Rect(50, 50, 10, 10));
             l.update();
             EXPECT_EQ(l.getAnchorGroup(b)->getAnchors().size(), 1u);
             EXPECT_EQ(l.getAnchorGroup(b)->getAnchors()[0]->getHookedEdge(), Fw::AnchorNone);
         }, "(50,50)-(59,59)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<UIWidgetPtr> c;
        const UIWidgetPtr parent = make("parent");
        parent->setRect(Rect(0, 0, 200, 300));
        const auto layout = anchors(parent);
        const UIWidgetPtr a = make("a");
        const UIWidgetPtr b = make("b");
        parent->addChild(a);
        parent->addChild(b);
        a->setRect(Rect(0, 0, 10, 10));
        b->setRect(Rect(50, 50, 10, 10));
        row.setUp(*parent, *layout, a, b);
        // Lets deferred updates finish, so that rows whose set-up ends in a postponed pass are
        // read in their final state.
        pump();
        EXPECT_EQ(rectText(b->getRect()), row.expected);
    }
}

TEST_F(LayoutTest, TheSameAnchorTwiceUpdatesOnceAndAChangedOneInPlace)
{
    const UIWidgetPtr parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    const auto layout = anchors(parent);
    const UIWidgetPtr child = make("child");
    parent->addChild(child);
    layout->addAnchor(child, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    // Counting starts after the first anchor, whose own pass is thus not included.
    countUpdates(parent);
    layout->addAnchor(child, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    // An anchor on no edge is ignored: it neither runs a pass nor, as the list size below shows,
    // takes a slot.
    layout->addAnchor(child, Fw::AnchorNone, "none", Fw::AnchorNone);
    EXPECT_EQ(updates(), 0);
    layout->addAnchor(child, Fw::AnchorLeft, "parent", Fw::AnchorRight);
    EXPECT_EQ(updates(), 1);
    const auto& list = layout->getAnchorGroup(child)->getAnchors();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->getHookedEdge(), Fw::AnchorRight);
    layout->removeAnchors(child);
    EXPECT_FALSE(layout->hasAnchors(child));
    EXPECT_EQ(updates(), 2);
    // There is nothing left to remove, so no pass is run and the count stays at 2.
    layout->removeAnchors(child);
    EXPECT_EQ(updates(), 2);
}

TEST_F(LayoutTest, AnchorLoopsAreReportedOncePerPassAndThePassesSettle)
{
    const std::string message = "is recursively anchored to itself, please fix this";
    struct Loop
    {
        const char* name;
        // In the second row a only leads into the loop between b and c without being part of it,
        // so the loop has to be found away from the widget where the walk began. Widgets not named
        // here stay without anchors.
        std::vector<std::pair<std::string, std::string>> hooks; // widget -> hooked id
    };
    const std::vector<Loop> loops = {
        {"two widgets on each other", {{"a", "b"}, {"b", "a"}}},
        {"a loop past the first widget", {{"a", "b"}, {"b", "c"}, {"c", "b"}}},
        {"a widget on itself", {{"a", "a"}}},
    };
    for (const Loop& loop : loops) {
        SCOPED_TRACE(loop.name);
        // The log is shared by the rows, so each one measures its own messages as a difference.
        const size_t before = logged(message);
        const UIWidgetPtr parent = make("parent");
        parent->setRect(Rect(0, 0, 100, 100));
        const auto layout = anchors(parent);
        // The loop comes into being one anchor at a time; suspended updates keep passes from
        // seeing it half built.
        layout->disableUpdates();
        for (const char* id : {"a", "b", "c"}) {
            const UIWidgetPtr w = make(id);
            parent->addChild(w);
            w->setRect(Rect(0, 0, 10, 10));
        }
        for (const auto& [widget, hooked] : loop.hooks)
            layout->addAnchor(parent->getChildById(widget), Fw::AnchorTop, hooked, Fw::AnchorBottom);
        layout->enableUpdates();
        layout->update();
        // A pump that never settled would end here after its bounded passes
        // with the loop still moving.
        pump(8);
        EXPECT_EQ(logged(message) - before, 1u);
        const Rect settled = parent->getChildById("a")->getRect();
        // A further pass over the same loop must move nothing and add no message, which the
        // repeated checks confirm.
        layout->update();
        pump(8);
        EXPECT_EQ(parent->getChildById("a")->getRect(), settled);
        EXPECT_EQ(logged(message) - before, 1u);
    }
}

// Layout files loaded into the started manager's root.
using LayoutFileTest = UIManagerTest;

// A loop from a layout file: every widget of the loop is still placed by its
// other anchors in the pass that finds it, and stays there in later passes.
TEST_F(LayoutFileTest, WidgetsOfALoopTakeTheirOtherAnchors)
{
    const struct
    {
        const char* name;
        // Pasted into the layout text at the depth of a's other keys, so a second line has to
        // bring its own four spaces.
        std::string anchorsOfA;
        std::string anchorsOfB;
        // The parent is 200 wide and a is 10, which gives 0 at the left, 190 at the right and 95
        // in the centre. The file's x of 50 would remain if the loop cost a its horizontal anchor.
        int x; // where a ends, its top on b's bottom (on its own for a lone loop)
    } rows[] = {
        {"left edge, two widgets", "anchors.left: parent.left\n    anchors.top: b.bottom", "anchors.top: a.bottom", 0},
        {"right edge, two widgets", "anchors.right: parent.right\n    anchors.top: b.bottom", "anchors.top: a.bottom", 190},
        {"centre, two widgets", "anchors.horizontalCenter: parent.horizontalCenter\n    anchors.top: b.bottom", "anchors.top: a.bottom", 95},
        {"left edge, on itself", "anchors.left: parent.left\n    anchors.top: a.bottom", "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = logged("is recursively anchored to itself");
        const std::string text = "UIWidget\n  id: parent\n  rect: 0 0 200 200\n"
                                 "  UIWidget\n    id: a\n    x: 50\n    size: 10 20\n    " +
                                 row.anchorsOfA + "\n  UIWidget\n    id: b\n    size: 10 20\n" + (row.anchorsOfB.empty() ? "" : "    " + row.anchorsOfB + "\n");
        const UIWidgetPtr parent = g_ui.loadUIFromString(text, g_ui.getRootWidget());
        ASSERT_TRUE(parent);
        pump(8);
        const UIWidgetPtr a = parent->getChildById("a");
        const UIWidgetPtr b = parent->getChildById("b");
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->getX(), row.x);
        // A widget hooked to its own bottom has no second widget to compare with, so only its x
        // and its settling are checked.
        const bool alone = row.anchorsOfB.empty();
        if (!alone)
            EXPECT_EQ(a->getY(), b->getRect().bottom());
        EXPECT_EQ(logged("is recursively anchored to itself") - before, 1u);
        const Rect settled = a->getRect();
        parent->getLayout()->update();
        pump(8);
        EXPECT_EQ(a->getRect(), settled);
        EXPECT_EQ(logged("is recursively anchored to itself") - before, 1u);
        // The manager's root outlives the row, so the loaded tree has to be taken out before the
        // next one brings in the same ids.
        parent->destroy();
    }
}

TEST_F(LayoutTest, ALongPrevChainIsPlacedInOnePass)
{
    const UIWidgetPtr parent = make("parent");
    parent->setRect(Rect(0, 0, 100, 100));
    const auto layout = anchors(parent);
    // Without this each added anchor would run a pass over the chain built so far.
    layout->disableUpdates();
    constexpr int Count = 10000;
    for (int i = 0; i < Count; ++i) {
        const UIWidgetPtr w = make();
        parent->addChild(w);
        w->setRect(Rect(0, 0, 10, 2));
        layout->addAnchor(w, Fw::AnchorTop, i == 0 ? "parent" : "prev", i == 0 ? Fw::AnchorTop : Fw::AnchorBottom);
    }
    layout->enableUpdates();
    layout->update();
    // Each widget is 2 high and starts on the last pixel row of the one before, so it lies only 1
    // lower: 19998 - 9999 = 9999 for the last. No pump comes first, so the single update() must
    // have placed them all.
    EXPECT_EQ(parent->getChildren().back()->getY(), (Count - 1) * 2 - (Count - 1));
}

// A layout of a child's own whose next placement runs a step given by the
// test: the one way handlers run in the middle of its parent's pass.
class StepOnceLayout : public UILayout
{
public:
    using UILayout::UILayout;
    std::function<void()> step;

protected:
    bool internalUpdate() override
    {
        // Empties the member before running the step, so a placement set off by the step itself
        // cannot run it again. The local copy keeps the function alive while it runs.
        if (const auto run = std::exchange(step, nullptr))
            run();
        return false;
    }
};

// What runs while the pass places one widget may take that widget, its
// neighbours or the layout's parent out of the pass; the pass goes on with
// what is left. Widgets made here are held by the tree alone, so that one
// taken out is gone unless the pass holds it.
TEST_F(LayoutTest, APassGoesOnWhenAWidgetsOwnLayoutChangesTheTree)
{
    // In the first four rows c hangs on the sibling before it. When b goes, that sibling is a, so
    // c moves up to 9; when c loses its anchors or the layout is replaced before its turn, c stays
    // at its starting (50,50).
    struct Case
    {
        const char* name;
        // The step b's own layout runs as b is placed.
        std::function<void(const UIWidgetPtr& parent, UIWidget* a, UIWidget* b, UIWidget* c)> step;
        // b hangs on c, after it, instead of on a.
        bool hangOnNext;
        const char* expected; // the children left, id and rectangle
    };
    const Case cases[] = {
        {"b takes itself out", [](const UIWidgetPtr&, UIWidget*, UIWidget* b, UIWidget*) { b->destroy(); }, false,
         "a (0,0)-(9,9) c (0,9)-(9,18)"},
        {"b takes c out", [](const UIWidgetPtr&, UIWidget*, UIWidget*, UIWidget* c) { c->destroy(); }, false, "a (0,0)-(9,9) b (0,9)-(9,18)"},
        {"b takes away the anchors of c", [](const UIWidgetPtr&, UIWidget*, UIWidget*, UIWidget* c) { c->breakAnchors(); }, false,
         "a (0,0)-(9,9) b (0,9)-(9,18) c (50,50)-(59,59)"},
        {"b gives the parent another layout", [](const UIWidgetPtr& p, UIWidget*, UIWidget*, UIWidget*) { p->setLayout(std::make_shared<UIAnchorLayout>(nullptr)); }, false,
         "a (0,0)-(9,9) b (0,9)-(9,18) c (50,50)-(59,59)"},
        {"c, placed first for b, takes b out", [](const UIWidgetPtr&, UIWidget*, UIWidget* b, UIWidget*) { b->destroy(); }, true, "a (0,0)-(9,9) c (0,9)-(9,18)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr parent = make("parent");
        parent->setRect(Rect(0, 0, 200, 300));
        const auto layout = anchors(parent);
        layout->disableUpdates();
        // Plain pointers, so that the test does not keep the widgets alive. After the pass some of
        // them may point to destroyed widgets, which is why the results are read from the parent's
        // children.
        UIWidget* made[3];
        for (int i = 0; i < 3; ++i) {
            const auto w = std::make_shared<UIWidget>();
            w->setId(std::string(1, static_cast<char>('a' + i)));
            w->setRect(Rect(50, 50, 10, 10));
            parent->addChild(w);
            made[i] = w.get();
        }
        UIWidget* const a = made[0];
        UIWidget* const b = made[1];
        UIWidget* const cc = made[2];
        const auto own = [&](UIWidget* w) {
            const auto stepper = std::make_shared<StepOnceLayout>(nullptr);
            w->setLayout(stepper);
            return stepper;
        };
        // The step belongs to whichever widget is placed first of the pair: normally b, but c when
        // b hangs on it, because c must then be placed before b.
        const auto stepper = own(c.hangOnNext ? cc : b);
        for (UIWidget* w : made) {
            const UIWidgetPtr self = parent->getChildById(w->getId());
            layout->addAnchor(self, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        }
        layout->addAnchor(parent->getChildById("a"), Fw::AnchorTop, "parent", Fw::AnchorTop);
        layout->addAnchor(parent->getChildById("b"), Fw::AnchorTop, c.hangOnNext ? "next" : "prev", Fw::AnchorBottom);
        layout->addAnchor(parent->getChildById("c"), Fw::AnchorTop, c.hangOnNext ? "a" : "prev", Fw::AnchorBottom);
        // Set only after the tree and its anchors are complete, so that no placement during the
        // set-up can use up the step.
        stepper->step = [&] { c.step(parent, a, b, cc); };
        layout->enableUpdates();
        layout->update();
        pump();
        // An empty step shows that it really ran; otherwise a row could pass without testing
        // anything. The test holds the stepper itself, so this can be read even when its widget is
        // gone.
        EXPECT_EQ(stepper->step, nullptr);
        std::string left;
        for (const UIWidgetPtr& child : parent->getChildren())
            left += (left.empty() ? "" : " ") + child->getId() + " " + rectText(child->getRect());
        EXPECT_EQ(left, c.expected);
    }
}

// Children are placed after everything they hang on, so a pass that only
// moves them settles the layout; a child whose size changes asks for one
// more pass.
TEST_F(LayoutTest, AParentChangeSettlesInOnePassUnlessAChildChangesSize)
{
    struct Case
    {
        const char* name;
        bool stretched;
        // Passes caused by the change alone, as counting starts once the layout has settled.
        // Moving keeps the sizes and needs one; stretching from 100 to 120 changes the children's
        // widths and costs a second.
        int passes;
        // Five widgets of height 2 overlap by one row each, so the last starts at 4. A top padding
        // of 3 brings it to 7, while the wider parent moves only its right edge, to 119.
        const char* last;
    };
    const Case cases[] = {
        {"moved", false, 1, "(0,7)-(9,8)"},
        {"stretched", true, 2, "(0,4)-(119,5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UIWidgetPtr parent = make("parent");
        parent->setRect(Rect(0, 0, 100, 100));
        const auto layout = anchors(parent);
        layout->disableUpdates();
        for (int i = 0; i < 5; ++i) {
            const UIWidgetPtr w = make();
            parent->addChild(w);
            w->setRect(Rect(0, 0, 10, 2));
            layout->addAnchor(w, Fw::AnchorTop, i == 0 ? "parent" : "prev", i == 0 ? Fw::AnchorTop : Fw::AnchorBottom);
            layout->addAnchor(w, Fw::AnchorLeft, "parent", Fw::AnchorLeft);
            if (c.stretched)
                layout->addAnchor(w, Fw::AnchorRight, "parent", Fw::AnchorRight);
        }
        layout->enableUpdates();
        layout->update();
        pump(8);
        countUpdates(parent);
        if (c.stretched)
            parent->resize(120, 100);
        else
            parent->setPaddingTop(3);
        pump(8);
        EXPECT_EQ(updates(), c.passes);
        EXPECT_EQ(rectText(parent->getChildren().back()->getRect()), c.last);
    }
}

std::string rects(const std::vector<UIWidgetPtr>& children)
{
    std::string out;
    for (const UIWidgetPtr& child : children)
        out += (out.empty() ? "" : " ") + rectText(child->getRect());
    return out;
}

TEST_F(LayoutTest, HorizontalPlacementRows)
{
    struct Row
    {
        const char* name;
        std::function<void(UIHorizontalLayout&, std::vector<UIWidgetPtr>&)> setUp;
        const char* expected;
    };
    // Takes a child out of the stretching across the row: it keeps the given height, and its text
    // alignment decides where it sits vertically.
    const auto fixed = [](const UIWidgetPtr& w, int height, Fw::AlignmentFlag align) {
        w->setFixedSize(true);
        w->resize(w->getWidth(), height);
        w->setTextAlign(align);
    };
    // The row spans x 100 to 299 and y 0 to 49, with children 10 and 20 wide. A top margin of 3 on
    // a stretched child leaves 47 rows and is split over both sides, so it starts at 3 / 2 = 1. A
    // fixed child centres at (50 - 10) / 2 = 20. Aligning right keeps the order of the children
    // and moves the pair to the other end.
    const std::vector<Row> rows = {
        {"stacked with spacing", [](auto& l, auto&) { l.setSpacing(5); }, "(100,0)-(109,49) (115,0)-(134,49)"},
        {"margins across are shared", [](auto&, auto& c) { c[0]->setMarginTop(3); }, "(100,1)-(109,47) (110,0)-(129,49)"},
        {"fixed at the top", [&](auto&, auto& c) { fixed(c[0], 10, Fw::AlignTop), c[0]->setMarginTop(2); }, "(100,2)-(109,11) (110,0)-(129,49)"},
        {"fixed at the bottom ends inside", [&](auto&, auto& c) { fixed(c[0], 10, Fw::AlignBottom); }, "(100,39)-(109,48) (110,0)-(129,49)"},
        {"fixed and centred", [&](auto&, auto& c) { fixed(c[0], 10, Fw::AlignCenter); }, "(100,20)-(109,29) (110,0)-(129,49)"},
        {"from the right", [](auto& l, auto&) { l.setAlignRight(true); }, "(269,0)-(278,49) (279,0)-(298,49)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UIWidgetPtr parent = make("row");
        parent->setRect(Rect(100, 0, 200, 50));
        auto layout = std::make_shared<UIHorizontalLayout>(nullptr);
        parent->setLayout(layout);
        std::vector<UIWidgetPtr> c;
        for (int width : {10, 20}) {
            c.push_back(make());
            c.back()->setRect(Rect(0, 0, width, 5));
            parent->addChild(c.back());
        }
        row.setUp(*layout, c);
        layout->update();
        EXPECT_EQ(rects(c), row.expected);
    }
}

TEST_F(LayoutTest, HorizontalFitChildrenAndStyleKeys)
{
    const UIWidgetPtr parent = make("row");
    parent->setRect(Rect(0, 0, 200, 50));
    auto layout = std::make_shared<UIHorizontalLayout>(nullptr);
    parent->setLayout(layout);
    for (int width : {10, 20}) {
        const UIWidgetPtr w = make();
        w->setRect(Rect(0, 0, width, 5));
        parent->addChild(w);
    }
    parent->setPaddingLeft(3);
    parent->setPaddingRight(4);
    layout->applyStyle(styleOf("layout\n  spacing: 5\n  fit-children: true\n  align-right: false\n"));
    // Fitting changes the parent's width, which is deferred work, so it has to be pumped before
    // the width is read.
    pump();
    EXPECT_EQ(parent->getWidth(), 10 + 5 + 20 + 3 + 4);
    // A value that is no boolean is refused with an exception instead of being read as false.
    EXPECT_THROW(layout->applyStyle(styleOf("layout\n  align-right: sideways\n")), KSMLException);
    EXPECT_TRUE(layout->isUIHorizontalLayout());
    EXPECT_TRUE(layout->isUIBoxLayout());
    EXPECT_FALSE(layout->isUIVerticalLayout());
}

class GridTest : public LayoutTest
{
protected:
    // Builds a new parent, layout and children, replacing those of an earlier call, so references
    // to the old children must not be used afterwards. Updates are suspended only while the
    // children are added, and the caller has to start the first pass.
    std::shared_ptr<UIGridLayout> grid(int width, size_t count)
    {
        parent = make("grid");
        parent->setRect(Rect(0, 0, width, 400));
        layout = std::make_shared<UIGridLayout>(nullptr);
        parent->setLayout(layout);
        layout->disableUpdates();
        children.clear();
        for (size_t i = 0; i < count; ++i) {
            children.push_back(make());
            // A place no cell can give: a child still reading "(-100,-100)-(-100,-100)" was not
            // placed.
            children.back()->setRect(Rect(-100, -100, 1, 1));
            parent->addChild(children.back());
        }
        layout->enableUpdates();
        return layout;
    }
    UIWidgetPtr parent;
    std::shared_ptr<UIGridLayout> layout;
    std::vector<UIWidgetPtr> children;
};

TEST_F(GridTest, PlacementRows)
{
    struct Row
    {
        const char* name;
        int width;
        size_t count;
        // Setters can run a pass at once, so the order matters. The row with a line limit suspends
        // updates, as a pass between its two setters could place child 6 before the limit exists,
        // and nothing would move it back. The row with a hidden child resets that child's
        // rectangle after hiding it for the same reason.
        std::function<void(UIGridLayout&, std::vector<UIWidgetPtr>&)> setUp;
        // rectangles of the children named by index
        std::vector<std::pair<size_t, const char*>> expected;
    };
    // Default cells are 16 by 16. In the flow row five cells of 32 with four gaps of 4 need 176 of
    // the 200 pixels, and a sixth would need 212. Auto-spacing shares the 200 - 5 * 32 = 40 spare
    // pixels over four gaps, 10 each, so child 1 starts at 42 and the second line at 20 + 10 = 30.
    // With one column there is no gap to share over, and the spacing stays 0.
    const std::vector<Row> rows = {
        {"one column of default cells", 100, 3, [](auto&, auto& c) { c[1]->setMarginLeft(2); }, {{0, "(0,0)-(15,15)"}, {1, "(2,16)-(15,31)"}, {2, "(0,32)-(15,47)"}}},
        {"flow takes the columns from the width", 200, 12, [](auto& l, auto&) { l.setCellSize(Size(32, 32)), l.setCellSpacing(4), l.setFlow(true); },
         {{4, "(144,0)-(175,31)"}, {5, "(0,36)-(31,67)"}}},
        {"auto-spacing spreads the columns, rows too", 200, 6, [](auto& l, auto&) { l.setCellSize(Size(32, 20)), l.setNumColumns(5), l.setAutoSpacing(true); },
         {{1, "(42,0)-(73,19)"}, {4, "(168,0)-(199,19)"}, {5, "(0,30)-(31,49)"}}},
        {"lines limit the placed children", 200, 10, [](auto& l, auto&) { l.disableUpdates(), l.setNumColumns(3), l.setNumLines(2), l.enableUpdates(); }, {{5, "(32,16)-(47,31)"}, {6, "(-100,-100)-(-100,-100)"}}},
        {"flow narrower than a cell keeps one column", 20, 3, [](auto& l, auto&) { l.setCellSize(Size(32, 10)), l.setAutoSpacing(true), l.setFlow(true); },
         {{1, "(0,10)-(31,19)"}}},
        {"a hidden child takes no cell", 100, 3, [](auto&, auto& c) { c[1]->hide(), c[1]->setRect(Rect(-100, -100, 1, 1)); }, {{1, "(-100,-100)-(-100,-100)"}, {2, "(0,16)-(15,31)"}}},
        // 300 columns keep only eight bits (44) when stored; the limit
        // counts the columns in use.
        {"a wide flow with a line limit", 300, 301, [](auto& l, auto&) { l.setCellSize(Size(1, 1)), l.setFlow(true); }, {{300, "(0,1)-(0,1)"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto l = grid(row.width, row.count);
        row.setUp(*l, children);
        l->update();
        for (const auto& [index, text] : row.expected)
            EXPECT_EQ(rectText(children[index]->getRect()), text) << index;
    }
}

TEST_F(GridTest, FlowWritesBackTheCountsAndFitChildrenResizesLater)
{
    auto l = grid(200, 12);
    l->setCellSize(Size(32, 32));
    l->setCellSpacing(4);
    l->setFlow(true);
    // Flow stores the five columns it worked out and the three lines that twelve children fill.
    // Turning it off leaves the last column count in place.
    EXPECT_EQ(l->getNumColumns(), 5);
    EXPECT_EQ(l->getNumLines(), 3);
    l->setFlow(false);
    EXPECT_EQ(l->getNumColumns(), 5);

    l = grid(200, 7);
    parent->setPaddingTop(5);
    parent->setPaddingBottom(5);
    l->applyStyle(styleOf("layout\n  num-columns: 3\n  cell-size: 20 20\n  cell-spacing: 2\n  fit-children: true\n"));
    EXPECT_EQ(parent->getHeight(), 400);
    pump();
    // Seven children in three columns make three lines: 3 * 20 + 2 * 2 = 64, plus 5 + 5 padding.
    // The height was still 400 before the pump, because the resize is deferred.
    EXPECT_EQ(parent->getHeight(), 74);

    l->applyStyle(styleOf("layout\n  num-columns: 300\n  num-lines: 70000\n  cell-width: 9\n  cell-height: 7\n  auto-spacing: false\n  flow: false\n"));
    // Counts too large for their fields wrap: columns keep eight bits, 300 - 256 = 44, and lines
    // sixteen, 70000 - 65536 = 4464.
    EXPECT_EQ(l->getNumColumns(), 44);
    EXPECT_EQ(l->getNumLines(), 70000 - 65536);
    EXPECT_EQ(l->getCellSize(), Size(9, 7));
    EXPECT_THROW(l->applyStyle(styleOf("layout\n  cell-spacing: 3\n  flow: often\n")), KSMLException);
    // Keys take effect one by one, so the spacing read before the bad value stays set even though
    // applyStyle threw.
    EXPECT_EQ(l->getCellSpacing(), 3);
    EXPECT_TRUE(l->isUIGridLayout());
    EXPECT_FALSE(l->isUIBoxLayout());
}

} // namespace
