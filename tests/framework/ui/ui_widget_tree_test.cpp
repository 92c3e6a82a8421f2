/*
 * Checks how a UIWidget parent keeps its children: their order and 1-based indexes, the id lookup,
 * locks, focus, and the position, state and style searches. The fixture gives every test a parent
 * holding c1, c2 and c3, and keeps its own references to them so that they can still be inspected
 * after leaving the tree. Order is mostly compared as a string of ids, callbacks are recorded in
 * Lua globals and read back with eval, and refused calls are recognised by counting log messages.
 * Several tests are sequences in which each step relies on the tree left by the one before, so
 * their statements cannot be reordered freely.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_layout.h"
#include "framework/ui/ui_manager.h"
#include "ui_test_helpers.h"

// Leaves for another parent from inside its old parent's removal, which
// runs while the parent it is being added to has already listed it.
class TRunawayWidget : public UIWidget
{
public:
    // Armed by a test just before the move it wants to disturb. While it is null the widget
    // behaves like a plain UIWidget.
    UIWidgetPtr refuge;
    void onFocusChange(bool focused, Fw::FocusReason reason) override
    {
        // The base handler runs first, so the focus change is handled there before the widget
        // starts moving itself.
        UIWidget::onFocusChange(focused, reason);
        // The exchange empties refuge before addChild runs, so a second focus loss during that
        // call finds null and cannot start another escape.
        if (!focused && refuge)
            std::exchange(refuge, nullptr)->addChild(static_self_cast<UIWidget>());
    }
};

namespace {

// Holds the three-child tree that the tests change. The vector position is one less than the
// initial child index: c[0] is c1 at index 1.
class WidgetTreeTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        parent = makeTree(3, c);
    }

    UIWidgetPtr parent;
    // Owning references in creation order. They do not follow later reordering, so c[0] stays c1
    // wherever the parent puts it.
    std::vector<UIWidgetPtr> c;
};

TEST_F(WidgetTreeTest, IndexesCountFromOneOrBackFromTheEnd)
{
    // With three children, -1 is c3 and -3 is c1, while -4 runs past the front. Zero names no
    // child, and neither does 4.
    const std::vector<std::pair<int32_t, const char*>> rows = {
        {0, "null"}, {1, "c1"}, {3, "c3"}, {4, "null"}, {-1, "c3"}, {-3, "c1"}, {-4, "null"},
    };
    for (const auto& [index, id] : rows) {
        SCOPED_TRACE(index);
        const UIWidgetPtr child = parent->getChildByIndex(index);
        // A null result is turned into the word null, so found and absent children share one
        // comparison and a null pointer is not dereferenced.
        EXPECT_EQ(child ? child->getId() : "null", id);
    }
    // Removal takes 1-based indexes only.
    parent->removeChildByIndex(0);
    // One past the count of three. Like index 0 above it, this must leave the list as it was.
    parent->removeChildByIndex(4);
    EXPECT_EQ(childIds(parent), "c1 c2 c3");
    parent->removeChildByIndex(1);
    EXPECT_EQ(childIds(parent), "c2 c3");
}

TEST_F(WidgetTreeTest, InsertPositionsAreClampedAndNumbered)
{
    // Zero appends here, whereas it finds nothing in getChildByIndex. A negative position counts
    // places before the end, so -1 puts n before c3 rather than after it. 100 and -100 run out of
    // range and end up at the back and the front.
    const std::vector<std::pair<int32_t, const char*>> rows = {
        {0, "c1 c2 c3 n"}, {-1, "c1 c2 n c3"}, {1, "n c1 c2 c3"}, {2, "c1 n c2 c3"}, {100, "c1 c2 c3 n"}, {-100, "n c1 c2 c3"},
    };
    for (const auto& [index, order] : rows) {
        SCOPED_TRACE(index);
        // Each row gets a fresh tree, because the insertion of one row would shift the positions
        // of the next.
        std::vector<UIWidgetPtr> children;
        const UIWidgetPtr target = makeTree(3, children);
        const UIWidgetPtr inserted = make("n");
        target->insertChild(index, inserted);
        EXPECT_EQ(childIds(target), order);
        // Inserting at the front moves the three existing children, so all four stored indexes are
        // checked, not just that of n.
        for (int32_t i = 1; i <= 4; ++i)
            EXPECT_EQ(target->getChildByIndex(i)->getChildIndex(), i);
        EXPECT_EQ(inserted->getParent(), target);
        EXPECT_EQ(target->getChildById("n"), inserted);
    }
}

TEST_F(WidgetTreeTest, InsertTakesAChildOfAnotherParentAtItsOldIndexAndRefusesDestroyedOnes)
{
    std::vector<UIWidgetPtr> others;
    const UIWidgetPtr other = makeTree(3, others);
    ASSERT_EQ(others[1]->getChildIndex(), 2);
    // The child's old index equals the requested position. The index of 2 checked below therefore
    // has to belong to the new parent, and the order string confirms it: the first c2 is the
    // newcomer, the second the original.
    parent->insertChild(2, others[1]);
    EXPECT_EQ(childIds(parent), "c1 c2 c2 c3");
    EXPECT_EQ(parent->getChildByIndex(2), others[1]);
    EXPECT_EQ(others[1]->getChildIndex(), 2);
    EXPECT_EQ(childIds(other), "c1 c3");

    const UIWidgetPtr dead = make("dead");
    dead->destroy();
    // Destroyed, null and already present children are each offered to both insertChild and
    // addChild. The destroyed one logs the same text twice; the other two have separate wording
    // for each call, hence counts of 2, 1, 1, 1 and 1.
    parent->insertChild(1, dead);
    parent->addChild(dead);
    parent->addChild(nullptr);
    parent->insertChild(1, nullptr);
    parent->addChild(c[0]);
    parent->insertChild(1, c[0]);
    EXPECT_EQ(childIds(parent), "c1 c2 c2 c3");
    EXPECT_EQ(logged("attempt to add a destroyed child into a UIWidget"), 2u);
    EXPECT_EQ(logged("attempt to add a null child into a UIWidget"), 1u);
    EXPECT_EQ(logged("attempt to insert a null child into a UIWidget"), 1u);
    EXPECT_EQ(logged("attempt to add a child again into a UIWidget"), 1u);
    EXPECT_EQ(logged("attempt to insert a child again into a UIWidget"), 1u);
}

TEST_F(WidgetTreeTest, ReparentingRunsTheOldParentsFullRemoval)
{
    const UIWidgetPtr target = make("target");
    target->addChild(make("t1"));
    c[1]->setId("moved");
    // The moving child is given everything a removal has to undo: an id entry, the focus and a
    // lock that disables its siblings.
    parent->focusChild(c[1], Fw::ActiveFocusReason);
    parent->lockChild(c[1]);
    setGlobal("p", parent);
    setGlobal("m", c[1]);
    // Installed after the child has gained the focus, so the list starts empty and records just
    // what the move causes.
    run("focus = {} function m:onFocusChange(focused) focus[#focus + 1] = tostring(focused) end");
    // Confirms that the parent exposes the child to Lua under its id, without which the later nil
    // check would prove nothing.
    ASSERT_EQ(eval("p.moved:getId()"), "moved");

    target->addChild(c[1]);
    pump();
    EXPECT_EQ(childIds(parent), "c1 c3");
    EXPECT_EQ(childIds(target), "t1 moved");
    EXPECT_EQ(c[1]->getParent(), target);
    EXPECT_EQ(c[1]->getChildIndex(), 2);
    // The position states are refreshed as well: the child was in the middle of three and is now
    // the second of two.
    EXPECT_TRUE(c[1]->hasState(Fw::LastState));
    EXPECT_FALSE(parent->isChildLocked(c[1]));
    // c1 was disabled by the lock on its sibling, so being enabled again shows that the lock was
    // really released and not just forgotten.
    EXPECT_TRUE(c[0]->isExplicitlyEnabled());
    EXPECT_EQ(parent->getChildById("moved"), nullptr);
    EXPECT_EQ(eval("p.moved"), "nil");
    // The old parent's auto focus picked the last candidate after the
    // focused child left.
    EXPECT_EQ(parent->getFocusedChild(), c[2]);
    // A single entry means that the old parent took the focus away once and that the new parent
    // did not hand it out again.
    EXPECT_EQ(eval("table.concat(focus, ' ')"), "false");
    EXPECT_TRUE(target->getLayout() != nullptr);
}

TEST_F(WidgetTreeTest, MembershipFollowsTheChildThroughMoves)
{
    const UIWidgetPtr other = make("other");
    // Going back and forth twice makes each parent both gain and lose the same child more than
    // once, so an entry left over from an earlier stay would show up.
    const std::vector<const char*> hops = {"other", "parent", "other", "parent"};
    for (const char* hop : hops) {
        SCOPED_TRACE(hop);
        const UIWidgetPtr& to = std::string_view(hop) == "other" ? other : parent;
        const UIWidgetPtr& from = to == other ? parent : other;
        to->addChild(c[1]);
        EXPECT_TRUE(to->hasChild(c[1]));
        EXPECT_FALSE(from->hasChild(c[1]));
        EXPECT_EQ(c[1]->getParent(), to);
        EXPECT_EQ(to->getChildById("c2"), c[1]);
        EXPECT_EQ(from->getChildById("c2"), nullptr);
    }
    parent->removeChild(c[1]);
    EXPECT_FALSE(parent->hasChild(c[1]));
    // The last hop took the child away from other, so the list holds c2 alone afterwards.
    other->insertChild(1, c[1]);
    EXPECT_EQ(childIds(other), "c2");
    // This fragment is common to the add and insert messages, so one check covers both ways of
    // refusing a duplicate.
    EXPECT_EQ(logged("again into a UIWidget"), 0u);
    EXPECT_EQ(logged("unknown child"), 0u);

    // The runaway ends up in the refuge's list as well as in the target's,
    // its parent; the parent it left claims it no more.
    registerTestWidgetClass("TRunawayWidget");
    const auto runaway = track(std::make_shared<TRunawayWidget>());
    runaway->setId("runaway");
    const UIWidgetPtr target = make("target");
    const UIWidgetPtr refuge = make("refuge");
    parent->addChild(runaway);
    // The escape hangs on a focus loss, so the runaway must hold the focus for its removal to
    // trigger the handler.
    parent->focusChild(runaway, Fw::ActiveFocusReason);
    runaway->refuge = refuge;
    // Target lists the runaway and has parent remove it; that removal takes the focus away, and
    // the handler then adds the runaway to refuge. Target's own call completes after this nested
    // one, which is why getParent names target although refuge lists the widget too.
    target->addChild(runaway);
    EXPECT_FALSE(parent->hasChild(runaway));
    EXPECT_EQ(childIds(parent), "c1 c3");
    EXPECT_TRUE(target->hasChild(runaway));
    EXPECT_EQ(runaway->getParent(), target);
    EXPECT_TRUE(refuge->hasChild(runaway));
    // Each list has to release the widget separately. Adding it to parent again afterwards shows
    // that no leftover membership makes it look like a duplicate.
    target->removeChild(runaway);
    refuge->removeChild(runaway);
    EXPECT_FALSE(target->hasChild(runaway));
    EXPECT_FALSE(refuge->hasChild(runaway));
    parent->addChild(runaway);
    EXPECT_TRUE(parent->hasChild(runaway));
    EXPECT_EQ(logged("again into a UIWidget"), 0u);
    EXPECT_EQ(logged("unknown child"), 0u);
}

TEST_F(WidgetTreeTest, RemovingTheFocusedChildFollowsTheAutoFocusPolicy)
{
    parent->focusChild(c[1], Fw::ActiveFocusReason);
    parent->removeChild(c[1]);
    // Backwards from the end, as no child holds the focus any more.
    EXPECT_EQ(parent->getFocusedChild(), c[2]);
    EXPECT_FALSE(c[1]->isFocused());

    // With this policy the removal of the focused c3 leaves the focus empty, although c1 is still
    // there to take it.
    parent->setAutoFocusPolicy(Fw::AutoFocusNone);
    parent->removeChild(c[2]);
    EXPECT_EQ(parent->getFocusedChild(), nullptr);

    // c3 has already left, so this second removal is refused with a message.
    parent->removeChild(c[2]);
    EXPECT_EQ(logged("attempt to remove an unknown child from a UIWidget"), 1u);
}

TEST_F(WidgetTreeTest, LocksStackAndReleaseInOrder)
{
    // Writes one letter per child: E for enabled, d for disabled, and a question mark if the
    // explicit flag and the effective state disagree. A mismatch thus fails the string comparison
    // as well.
    const auto enabled = [this] {
        std::string out;
        for (const UIWidgetPtr& child : c)
            out += child->isExplicitlyEnabled() ? (child->isDisabled() ? "?" : "E") : (child->isDisabled() ? "d" : "?");
        return out;
    };
    parent->lockChild(c[0]);
    EXPECT_EQ(enabled(), "Edd");
    EXPECT_EQ(parent->getFocusedChild(), c[0]);
    // The second lock goes on top of the first: c2 becomes the enabled and focused child, and c1
    // is disabled although its own lock is still held.
    c[1]->lock();
    EXPECT_EQ(enabled(), "dEd");
    EXPECT_EQ(parent->getFocusedChild(), c[1]);
    // Releasing the top lock puts c1 back in charge with its focus. The siblings become enabled
    // again once that last lock is gone too.
    c[1]->unlock();
    EXPECT_EQ(enabled(), "Edd");
    EXPECT_TRUE(parent->isChildLocked(c[0]));
    EXPECT_EQ(parent->getFocusedChild(), c[0]);
    parent->unlockChild(c[0]);
    EXPECT_EQ(enabled(), "EEE");
    EXPECT_TRUE(parent->getLockedChildren().empty());

    parent->lockChild(make("stranger"));
    EXPECT_EQ(logged("cannot find child"), 1u);
}

TEST_F(WidgetTreeTest, ReorderAcceptsOnlyAPermutationOfTheChildren)
{
    const UIWidgetPtr stranger = make("stranger");
    // The second and fourth lists have the right length, so comparing sizes would not be enough:
    // one names c2 twice, the other brings in a widget that is not a child. The last list contains
    // every child but is one entry too long.
    const std::vector<std::vector<UIWidgetPtr>> bad = {
        {c[0], c[1]},
        {c[0], c[1], c[1]},
        {c[0], nullptr, c[2]},
        {c[0], stranger, c[2]},
        {c[0], c[1], c[2], c[2]},
    };
    for (const auto& list : bad)
        parent->reorderChildren(list);
    // One message per list shows that each was refused on its own account, and the unchanged order
    // shows that none was applied in part.
    EXPECT_EQ(logged("Invalid parameter for reorderChildren"), bad.size());
    EXPECT_EQ(childIds(parent), "c1 c2 c3");
    EXPECT_EQ(stranger->getParent(), nullptr);

    parent->reorderChildren({c[2], c[0], c[1]});
    EXPECT_EQ(childIds(parent), "c3 c1 c2");
    // Neighbours follow the new order, c3 c1 c2, and the two ends have null beyond them.
    EXPECT_EQ(parent->getChildAfter(c[2]), c[0]);
    EXPECT_EQ(parent->getChildAfter(c[1]), nullptr);
    EXPECT_EQ(parent->getChildBefore(c[0]), c[2]);
    EXPECT_EQ(parent->getChildBefore(c[2]), nullptr);
}

TEST_F(WidgetTreeTest, MovingToAnIndexChecksItsArguments)
{
    // c1 takes place 3 and the two others each move up one place.
    parent->moveChildToIndex(c[0], 3);
    EXPECT_EQ(childIds(parent), "c2 c3 c1");
    // Valid targets run from 1 to the child count of 3. Both values outside that range are logged
    // and leave the order alone.
    parent->moveChildToIndex(c[0], 5);
    parent->moveChildToIndex(c[0], 0);
    parent->moveChildToIndex(make("stranger"), 1);
    EXPECT_EQ(childIds(parent), "c2 c3 c1");
    EXPECT_EQ(logged("moving c1 to index 5 on parent"), 1u);
    EXPECT_EQ(logged("moving c1 to index 0 on parent"), 1u);
    EXPECT_EQ(logged("cannot find child"), 1u);
}

TEST_F(WidgetTreeTest, RemovingAndDestroyingAllChildren)
{
    setGlobal("p", parent);
    for (size_t i = 0; i < c.size(); ++i)
        setGlobal("c" + std::to_string(i + 1), c[i]);
    // The global counter tells the two calls apart: it must still be 0 after removeChildren and
    // reach 3 after destroyChildren.
    run("gone = 0 local function note() gone = gone + 1 end c1.onDestroy = note c2.onDestroy = note c3.onDestroy = note");
    parent->focusChild(c[2], Fw::ActiveFocusReason);

    parent->removeChildren();
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_EQ(parent->getFocusedChild(), nullptr);
    // The bulk removal must not leave the layout with its updates switched off.
    EXPECT_FALSE(parent->getLayout()->isUpdateDisabled());
    for (const UIWidgetPtr& child : c) {
        EXPECT_EQ(child->getParent(), nullptr);
        // An index of -1 marks a widget that has no place in a parent.
        EXPECT_EQ(child->getChildIndex(), -1);
    }
    EXPECT_EQ(eval("gone"), "0");

    // Removed children remain usable, so the same three can go back in for the destroying half of
    // the test.
    for (const UIWidgetPtr& child : c)
        parent->addChild(child);
    parent->destroyChildren();
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_EQ(parent->getChildById("c1"), nullptr);
    EXPECT_EQ(eval("p.c1"), "nil");
    EXPECT_EQ(eval("gone"), "3");
    for (const UIWidgetPtr& child : c)
        EXPECT_TRUE(child->isDestroyed());
}

// Positions past the 16-bit range stay exact, and removals from either end
// or the middle, moves and a full removal leave every index naming the
// child's place.
TEST_F(WidgetTreeTest, IndexesOfManyChildrenStayExact)
{
    const UIWidgetPtr big = make("big");
    std::vector<UIWidgetPtr> kids;
    // kids[i] starts at index i + 1, which the expectations below rely on.
    for (int i = 0; i < 40000; ++i) {
        kids.push_back(make("k" + std::to_string(i)));
        big->addChild(kids.back());
    }
    EXPECT_EQ(kids.back()->getChildIndex(), 40000);
    // 32768 is the first value that a signed 16-bit integer cannot hold.
    EXPECT_EQ(big->getChildIndex(kids[32767]), 32768);
    EXPECT_TRUE(kids[32768]->hasState(Fw::MiddleState));
    EXPECT_TRUE(kids[32768]->hasState(Fw::AlternateState)) << "index 32769 is odd";

    big->removeChild(kids.front());
    big->removeChild(kids.back());
    big->removeChild(kids[20000]);
    // Losing the front child shifts the rest down by one, so kids[1] is at 1 and kids[19999] at
    // 19999. Past the removed kids[20000] the shift is two: kids[20001] is at 20000 and
    // kids[39998] at 39997, which is also the remaining count.
    const std::vector<std::pair<size_t, int32_t>> rows = {{1, 1}, {19999, 19999}, {20000, -1}, {20001, 20000}, {39998, 39997}};
    for (const auto& [kid, index] : rows)
        EXPECT_EQ(kids[kid]->getChildIndex(), index) << kid;
    // The neighbours on either side of the gap must find each other, from the parent and from the
    // child itself.
    EXPECT_EQ(big->getChildAfter(kids[19999]), kids[20001]);
    EXPECT_EQ(kids[20001]->getPrevWidget(), kids[19999]);
    // Goes from index to child and back, so position lookup and stored index must agree.
    EXPECT_EQ(big->getChildIndex(big->getChildByIndex(32768)), 32768);

    // Moving the last child to the front pushes all the others back by one, so kids[1] goes from 1
    // to 2. Raising it undoes this, leaving kids[39997] at 39996 just before it.
    big->lowerChild(kids[39998]);
    EXPECT_EQ(kids[39998]->getChildIndex(), 1);
    EXPECT_EQ(kids[1]->getChildIndex(), 2);
    big->raiseChild(kids[39998]);
    EXPECT_EQ(kids[39998]->getChildIndex(), 39997);
    EXPECT_EQ(kids[39997]->getChildIndex(), 39996);

    big->removeChildren();
    EXPECT_EQ(big->getChildCount(), 0u);
    EXPECT_EQ(kids[30000]->getChildIndex(), -1);
    EXPECT_FALSE(big->hasChild(kids[30000]));
    // After the full removal numbering starts from 1 again, whatever index the child had before.
    big->addChild(kids[30000]);
    EXPECT_EQ(kids[30000]->getChildIndex(), 1);
}

TEST_F(WidgetTreeTest, LookupsFindWhatTheyPromise)
{
    parent->setRect(Rect(0, 0, 100, 100));
    parent->setPadding(10);
    c[0]->setRect(Rect(0, 0, 50, 50));
    c[1]->setRect(Rect(20, 20, 50, 50));
    // c3 lies outside its parent's rectangle, and deep lies outside both, which the clipping
    // checks below depend on.
    c[2]->setRect(Rect(200, 200, 10, 10));
    const UIWidgetPtr deep = make("deep");
    c[2]->addChild(deep);
    deep->setRect(Rect(300, 300, 5, 5));

    // The point is inside both c1 and c2, and the later child wins. The next point is inside c1
    // but also in the parent's padding of 10, so no child is found.
    EXPECT_EQ(parent->getChildByPos(Point(30, 30)), c[1]);
    EXPECT_EQ(parent->getChildByPos(Point(5, 5)), nullptr);
    c[1]->hide();
    EXPECT_EQ(parent->getChildByPos(Point(30, 30)), c[0]);
    c[1]->show();
    // Outside its parent, found as long as the parent does not clip.
    EXPECT_EQ(parent->recursiveGetChildByPos(Point(302, 302), false), deep);
    // With clipping on, a point outside c3's rectangle ends the search there, and deep is no
    // longer reached.
    c[2]->setClipping(true);
    EXPECT_EQ(parent->recursiveGetChildByPos(Point(302, 302), false), nullptr);
    c[2]->setClipping(false);
    // A phantom child is passed over unless the second argument asks for phantoms, so the search
    // falls through to c1 or stops at c2. The list variant below reports c2 either way.
    c[1]->setPhantom(true);
    EXPECT_EQ(parent->recursiveGetChildByPos(Point(30, 30), false), c[0]);
    EXPECT_EQ(parent->recursiveGetChildByPos(Point(30, 30), true), c[1]);
    EXPECT_EQ(ids(parent->recursiveGetChildrenByPos(Point(30, 30))), "c2 c1");

    // Descendants come before their own parent here, so deep precedes c3.
    EXPECT_EQ(ids(parent->recursiveGetChildren()), "c1 c2 deep c3");
    EXPECT_EQ(parent->recursiveGetChildById("deep"), deep);
    // Climbs from deep through c3 to parent and finds c1 there, a widget that is not an ancestor
    // of deep.
    EXPECT_EQ(deep->backwardsGetWidgetById("c1"), c[0]);
    EXPECT_EQ(deep->backwardsGetWidgetById("nowhere"), nullptr);
    EXPECT_EQ(deep->getRootParent(), parent);

    // Equal distances keep the earlier child.
    c[1]->setRect(Rect(0, 0, 50, 50));
    EXPECT_EQ(parent->getNearestChild(Point(24, 24)), c[0]);
    EXPECT_EQ(parent->getNearestChild(Point(204, 204)), c[2]);

    // c2 stays unchecked while c1, c3 and deep match. The state searches run from the last child
    // to the first and visit descendants before their parent, which gives deep, c3, c1; the search
    // without recursion starts at c3.
    c[0]->setChecked(true);
    c[2]->setChecked(true);
    deep->setChecked(true);
    EXPECT_EQ(parent->getChildByState(Fw::CheckedState), c[2]);
    EXPECT_EQ(parent->recursiveGetChildByState(Fw::CheckedState, false), deep);
    EXPECT_EQ(ids(parent->recursiveGetChildrenByState(Fw::CheckedState)), "deep c3 c1");
    EXPECT_EQ(parent->getChildByState(Fw::InvalidState), nullptr);
}

TEST_F(WidgetTreeTest, StyleNameAndMarginLookups)
{
    // The tag of the node is the style name that the lookups below compare against.
    const auto styled = [](const UIWidgetPtr& widget, const char* name) {
        const KSMLNodePtr style = KSMLNode::create(name);
        style->writeAt("color", "red");
        widget->setStyleFromNode(style);
    };
    const UIWidgetPtr deep = make("deep");
    c[1]->addChild(deep);
    styled(c[0], "Button");
    styled(c[2], "Button");
    styled(deep, "Button");
    styled(c[1], "Label");

    // Both c1 and c3 match, and the later one is returned. The comparison is case-sensitive, and
    // an empty name finds nothing.
    EXPECT_EQ(parent->getChildByStyleName("Button"), c[2]);
    EXPECT_EQ(parent->getChildByStyleName("button"), nullptr);
    EXPECT_EQ(parent->getChildByStyleName(""), nullptr);
    // Pre-order, children first to last.
    EXPECT_EQ(ids(parent->recursiveGetChildrenByStyleName("Button")), "c1 deep c3");
    EXPECT_EQ(ids(parent->recursiveGetChildrenByStyleName("Label")), "c2");

    parent->setRect(Rect(0, 0, 100, 100));
    c[0]->setRect(Rect(10, 10, 10, 10));
    c[1]->setRect(Rect(40, 10, 10, 10));
    // The margin extends c2 from x 40 back to x 25, so 31 falls within it while 24 is just
    // outside.
    c[1]->setMarginLeft(15);
    deep->setRect(Rect(30, 12, 2, 2));
    // The point lies in c2's margin only; c2's child is searched all the same.
    EXPECT_EQ(ids(parent->recursiveGetChildrenByPos(Point(31, 13))), "deep");
    EXPECT_EQ(ids(parent->recursiveGetChildrenByMarginPos(Point(31, 13))), "deep c2");
    EXPECT_EQ(ids(parent->recursiveGetChildrenByMarginPos(Point(24, 13))), "");
    // Nothing is hovered yet.
    EXPECT_EQ(parent->getHoveredChild(), nullptr);
}

TEST_F(WidgetTreeTest, TheLastChildAddedUnderAnIdIsTheOneFound)
{
    const UIWidgetPtr twin = make("c1");
    parent->addChild(twin);
    EXPECT_EQ(parent->getChildById("c1"), twin);
    parent->removeChild(twin);
    // The original c1 is still a child, but its id entry was taken over by twin and is not handed
    // back when twin leaves.
    EXPECT_EQ(parent->getChildById("c1"), nullptr);
}

// Each step goes through the parent's index of children by id; after it,
// every id of the row finds the child given (-1: none).
TEST_F(WidgetTreeTest, TheIdIndexFollowsAttachingRenamingAndLeaving)
{
    // The steps run on this one parent and are cumulative, so inserting or moving a row changes
    // what later rows must find.
    const UIWidgetPtr p = make("p");
    const std::vector<UIWidgetPtr> w = {make("x"), make("x"), make("y"), make("z")};
    // Names a step for the failure trace, performs it and lists the ids to look up, each with its
    // expected position in w.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::pair<const char*, int>> found;
    };
    // An entry may be cleared only by the child it points to. When w[0] leaves while w[1] holds x,
    // x must still find w[1]; likewise renaming w[2] away from y must not drop the entry that w[1]
    // has taken over. When the holder itself goes, the id finds nothing, even if a sibling bears
    // it.
    const std::vector<Step> steps = {
        {"the first x", [&] { p->addChild(w[0]); }, {{"x", 0}}},
        {"a second x takes the id over", [&] { p->addChild(w[1]); }, {{"x", 1}}},
        {"the x that does not hold it leaves", [&] { p->removeChild(w[0]); }, {{"x", 1}}},
        {"back, it holds the id again", [&] { p->addChild(w[0]); }, {{"x", 0}}},
        {"the holder leaves: none, though a sibling is x", [&] { p->removeChild(w[0]); }, {{"x", -1}}},
        {"y", [&] { p->addChild(w[2]); }, {{"y", 2}, {"x", -1}}},
        {"a rename into an id takes it over", [&] { w[1]->setId("y"); }, {{"y", 1}, {"x", -1}}},
        {"the former holder renamed: the taker keeps it", [&] { w[2]->setId("w"); }, {{"y", 1}, {"w", 2}}},
        {"the taker renamed away: the id has none", [&] { w[1]->setId("v"); }, {{"y", -1}, {"v", 1}, {"w", 2}}},
        {"inserted first yet attached last, it holds", [&] { w[3]->setId("v"); p->insertChild(1, w[3]); }, {{"v", 3}, {"w", 2}}},
        {"moved to another parent", [&] { make("q")->addChild(w[3]); }, {{"v", -1}, {"w", 2}}},
        {"the other parent gives it back", [&] { p->addChild(w[3]); }, {{"v", 3}, {"z", -1}}},
        {"destroying the children", [&] { p->destroyChildren(); }, {{"v", -1}, {"w", -1}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // A negative index selects null before w is accessed, so -1 is not used as a subscript.
        for (const auto& [id, index] : step.found)
            EXPECT_EQ(p->getChildById(id), index < 0 ? nullptr : w[static_cast<size_t>(index)]) << id;
    }
    EXPECT_EQ(p->getChildById(""), nullptr);
}

// Thousands of children, every id held by two of them: the table grows, loses
// entries, is given back once the list is empty and starts again.
TEST_F(WidgetTreeTest, TheIdIndexKeepsTheLastHolderThroughGrowthAndEmptying)
{
    // Children i and i + 3000 share an id, for instance kids[0] and kids[3000] are both k0. The
    // second is added later and so becomes the holder.
    constexpr size_t Ids = 3000;
    const UIWidgetPtr p = make("p");
    std::vector<UIWidgetPtr> kids;
    for (size_t i = 0; i < 2 * Ids; ++i) {
        kids.push_back(make("k" + std::to_string(i % Ids)));
        p->addChild(kids.back());
    }
    // ASSERT stops at the first wrong id instead of reporting thousands of them.
    for (size_t i = 0; i < Ids; ++i)
        ASSERT_EQ(p->getChildById("k" + std::to_string(i)), kids[Ids + i]) << i;

    // Even ids lose the child that does not hold them, odd ids their holder.
    for (size_t i = 0; i < Ids; i += 2)
        p->removeChild(kids[i]);
    for (size_t i = 1; i < Ids; i += 2)
        p->removeChild(kids[Ids + i]);
    // k0 lost kids[0] but still finds kids[3000]. k1 lost its holder kids[3001] and finds nothing,
    // although kids[1] is still in the list.
    for (size_t i = 0; i < Ids; ++i)
        ASSERT_EQ(p->getChildById("k" + std::to_string(i)), i % 2 ? nullptr : kids[Ids + i]) << i;

    p->removeChildren();
    EXPECT_EQ(p->getChildById("k0"), nullptr);
    EXPECT_EQ(p->getChildById("k1"), nullptr);
    // kids[1] bore k1 without holding it before the list was emptied. Attached again it holds the
    // id, while k0 must not come back from the old contents.
    p->addChild(kids[1]);
    EXPECT_EQ(p->getChildById("k1"), kids[1]);
    EXPECT_EQ(p->getChildById("k0"), nullptr);
}

// A child named by an entry of one of the parent's own lists, which the
// removal changes under the reference (unlocking it, erasing it).
TEST_F(WidgetTreeTest, RemovingAChildNamedByTheParentsOwnLists)
{
    // The explicit reference return type matters: without it the lambdas would return copies, and
    // removeChild would no longer be given the list's own entry.
    const std::vector<std::function<const UIWidgetPtr&()>> names = {
        [&]() -> const UIWidgetPtr& { return parent->getLockedChildren().front(); },
        [&]() -> const UIWidgetPtr& { return parent->getChildren().back(); },
    };
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        const UIWidgetPtr locked = make("locked");
        parent->addChild(locked);
        parent->lockChild(locked);
        // Both rows name the same widget, which is the one locked child as well as the last child.
        // The removal has to keep hold of it while the entry it was named by disappears.
        parent->removeChild(names[i]());
        EXPECT_EQ(childIds(parent), "c1 c2 c3");
        EXPECT_EQ(locked->getParent(), nullptr);
        EXPECT_EQ(locked->getChildIndex(), -1);
        EXPECT_EQ(parent->getChildById("locked"), nullptr);
        EXPECT_TRUE(parent->getLockedChildren().empty());
        EXPECT_TRUE(c[0]->isExplicitlyEnabled());
    }
    EXPECT_EQ(logged("unknown child"), 0u);
}

TEST_F(WidgetTreeTest, FocusMovesBetweenCandidates)
{
    // The positions refer to c, and expected is the child that holds the focus after one step.
    struct Row
    {
        int focused;
        bool next;
        bool rotate;
        int expected;
    };
    // A, B, C: from the focused child, forwards or backwards, wrapping with rotate.
    const std::vector<Row> rows = {
        {1, true, true, 2}, {2, true, true, 0}, {2, true, false, 2}, {0, false, true, 2}, {0, false, false, 0}, {1, false, false, 0},
    };
    // From c3, a step forwards goes to c1 with rotate and stays on c3 without it. From c1, a step
    // backwards goes to c3 or stays in the same way.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.focused << row.next << row.rotate);
        parent->focusChild(c[row.focused], Fw::ActiveFocusReason);
        if (row.next)
            parent->focusNextChild(Fw::KeyboardFocusReason, row.rotate);
        else
            parent->focusPreviousChild(Fw::KeyboardFocusReason, row.rotate);
        EXPECT_EQ(parent->getFocusedChild(), c[row.expected]);
    }

    // Stepping skips a disabled child, so the focus goes from c1 to c3. Focusing c2 directly
    // further down still works and records the reason given.
    c[1]->disable();
    parent->focusChild(c[0], Fw::ActiveFocusReason);
    parent->focusNextChild(Fw::KeyboardFocusReason, false);
    EXPECT_EQ(parent->getFocusedChild(), c[2]);
    parent->focusChild(c[1], Fw::ActiveFocusReason);
    EXPECT_EQ(parent->getFocusedChild(), c[1]);
    EXPECT_EQ(c[1]->getLastFocusReason(), Fw::ActiveFocusReason);

    // A refused request leaves the current focus untouched.
    parent->focusChild(make("stranger"), Fw::ActiveFocusReason);
    EXPECT_EQ(logged("Attempt to focus an unknown child in a UIWidget"), 1u);
    EXPECT_EQ(parent->getFocusedChild(), c[1]);
}

TEST_F(WidgetTreeTest, FocusNotificationsComeInTheirOrder)
{
    setGlobal("p", parent);
    setGlobal("a", c[0]);
    setGlobal("b", c[1]);
    // Each entry carries the widget, the new state and the reason as a number, while the parent's
    // entry shows the new child before the old one.
    run("seen = {}"
        "function a:onFocusChange(f, r) seen[#seen + 1] = 'a' .. tostring(f) .. r end "
        "function b:onFocusChange(f, r) seen[#seen + 1] = 'b' .. tostring(f) .. r end "
        "function p:onChildFocusChange(new, old, r) seen[#seen + 1] = (new and new:getId() or 'nil') .. '/' .. (old and old:getId() or 'nil') end");
    parent->focusChild(c[0], Fw::MouseFocusReason);
    parent->focusChild(c[1], Fw::KeyboardFocusReason);
    // Focusing the child that already has the focus must notify nobody, so this call adds nothing
    // to the list.
    parent->focusChild(c[1], Fw::KeyboardFocusReason);
    parent->focusChild(nullptr, Fw::ActiveFocusReason);
    // In the move from c1 to c2 the gaining child is told first (btrue1), then the losing one
    // (afalse1), and the parent last (c2/c1).
    EXPECT_EQ(eval("table.concat(seen, ' ')"), "atrue0 c1/nil btrue1 afalse1 c2/c1 bfalse2 nil/c2");
}

TEST_F(WidgetTreeTest, ActiveFollowsTheFocusChainUpToTheRoot)
{
    const UIWidgetPtr root = make("root");
    root->addChild(parent);
    root->focusChild(parent, Fw::ActiveFocusReason);
    parent->focusChild(c[0], Fw::ActiveFocusReason);
    EXPECT_TRUE(c[0]->isActive());
    EXPECT_TRUE(parent->isActive());
    EXPECT_FALSE(c[1]->isActive());

    // The chain breaks between root and parent. c1 keeps the focus inside parent but is no longer
    // active, since that also needs its ancestors to be focused.
    root->focusChild(nullptr, Fw::ActiveFocusReason);
    EXPECT_FALSE(parent->isActive());
    EXPECT_FALSE(c[0]->isActive());
    EXPECT_TRUE(c[0]->isFocused());
}

TEST_F(WidgetTreeTest, GrabsReturnToTheRootOnlyFromTheHolder)
{
    g_ui.init();
    c[0]->grabMouse();
    // c2 does not hold the mouse, so its release is ignored and c1 stays the receiver.
    c[1]->ungrabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), c[0]);
    c[0]->ungrabMouse();
    EXPECT_EQ(g_ui.getMouseReceiver(), g_ui.getRootWidget());
    // A destroyed widget must not become the keyboard receiver, even though c still keeps the
    // object alive.
    c[2]->destroy();
    c[2]->grabKeyboard();
    EXPECT_FALSE(g_ui.isKeyboardGrabbed());
}

} // namespace
