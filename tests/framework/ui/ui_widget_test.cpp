/*
 * Checks a widget's ids, flags, states, sibling order, destruction and text changes from C++ and
 * Lua together. Many tests publish the widget as a Lua global, install a handler that appends to a
 * Lua table, drive the C++ object and read the table back with eval, so the handler has to be in
 * place before the calls it should record. Where an effect is settled later, the test calls pump()
 * before it looks. Tests that need a root widget call g_ui.init() themselves, and the log and the
 * statistics are read as shared, global state.
 */
#include <functional>
#include <string>
#include <vector>

#include "framework/core/stats.h"
#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_layout.h"
#include "framework/ui/ui_manager.h"
#include "ui_test_helpers.h"

namespace {

// Adds nothing to UITest; it only gives these tests a suite name of their own, which test filters
// can match.
class WidgetTest : public UITest
{};

TEST_F(WidgetTest, TheFirstWidgetOfTheProcessIsWidget1AndIdsKeepCounting)
{
    // The numbers come from a count kept for the whole process, so the exact names hold only if no
    // earlier test has made a widget. Any other start skips the test instead of failing it.
    if (g_stats.widgetsCreated.load() != 0)
        GTEST_SKIP() << "another test made widgets in this process first";
    const UIWidgetPtr first = make();
    EXPECT_EQ(first->getId(), "widget1");
    EXPECT_FALSE(first->hasCustomId());
    first->destroy();
    // Destroying the first widget does not give its number back, so the next one is widget2 and
    // not widget1 again.
    EXPECT_EQ(make()->getId(), "widget2");
}

TEST_F(WidgetTest, SetIdFiresOnceAndMarksTheIdCustom)
{
    const UIWidgetPtr widget = make();
    setGlobal("w", widget);
    run("changes = {} function w:onIdChange(id) changes[#changes + 1] = id end");

    // Setting the id a widget already has is no change: no event fires, and a generated id still
    // counts as generated.
    widget->setId(widget->getId());
    EXPECT_FALSE(widget->hasCustomId());
    EXPECT_EQ(eval("#changes"), "0");

    widget->setId("panel");
    // The repeated call must add nothing. A second event would make the joined list "panel panel".
    widget->setId("panel");
    EXPECT_TRUE(widget->hasCustomId());
    EXPECT_EQ(eval("table.concat(changes, ' ')"), "panel");
}

TEST_F(WidgetTest, AChildReachableByIdKeepsASiblingWithTheSameId)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr a = make("a");
    const UIWidgetPtr b = make("b");
    parent->addChild(a);
    parent->addChild(b);
    setGlobal("p", parent);
    // A child is also a field of its parent in Lua, under its id, so the C++ lookup and this field
    // have to be kept in step.
    EXPECT_EQ(eval("p.a:getId()"), "a");

    // Now both children carry the id "a". The lookup goes to the one that took it last.
    b->setId("a");
    EXPECT_EQ(parent->getChildById("a"), b);
    // Renaming a does not drop b, which holds the id now.
    a->setId("x");
    EXPECT_EQ(parent->getChildById("a"), b);
    EXPECT_EQ(parent->getChildById("x"), a);
    EXPECT_EQ(eval("p.x:getId()"), "x");

    // Leaving the parent clears the child from the C++ lookup and from the Lua field, but only
    // under the id it holds itself; b's entry stays.
    parent->removeChild(a);
    EXPECT_EQ(parent->getChildById("x"), nullptr);
    EXPECT_EQ(eval("p.x"), "nil");
    EXPECT_EQ(parent->getChildById("a"), b);
}

// The index of children by id outlives renames, takeovers and the growth of
// its table: every child is found by its id of the moment, none by an old one.
TEST_F(WidgetTest, ChildrenStayReachableByIdThroughRenamesAndGrowth)
{
    const UIWidgetPtr parent = make("parent");
    std::vector<UIWidgetPtr> children;
    for (int i = 0; i < 200; ++i) {
        children.push_back(make("c" + std::to_string(i)));
        parent->addChild(children.back());
    }
    // Long ids live outside the widget's own bytes; short ones inside.
    for (int i = 0; i < 200; ++i)
        children[static_cast<size_t>(i)]->setId(i % 2 ? "renamed-child-with-a-long-id-" + std::to_string(i) : "r" + std::to_string(i));
    // Child 3 is now "renamed-child-with-a-long-id-3" and child 4 is "r4". Each must be found
    // under that name, and "c3" and "c4" must lead nowhere.
    for (int i = 0; i < 200; ++i) {
        const std::string now = i % 2 ? "renamed-child-with-a-long-id-" + std::to_string(i) : "r" + std::to_string(i);
        EXPECT_EQ(parent->getChildById(now), children[static_cast<size_t>(i)]) << now;
        EXPECT_EQ(parent->getChildById("c" + std::to_string(i)), nullptr) << i;
    }

    // A sibling takes an id over, then the former holder leaves: the taker
    // keeps the entry.
    children[1]->setId("r0");
    parent->removeChild(children[0]);
    // Drops the test's own reference too, so the lookup below cannot lean on the former holder.
    children[0].reset();
    EXPECT_EQ(parent->getChildById("r0"), children[1]);
    // The entry that was taken over moves with its new holder: after this rename nobody answers to
    // "r0".
    children[1]->setId("last");
    EXPECT_EQ(parent->getChildById("r0"), nullptr);
    EXPECT_EQ(parent->getChildById("last"), children[1]);
}

TEST_F(WidgetTest, PropertyFlagsNotifyOnlyWhenAskedAndChanged)
{
    const UIWidgetPtr widget = make();
    setGlobal("w", widget);
    run("seen = {} function w:onPropertyChange(flag, value, old) seen[#seen + 1] = flag .. ':' .. tostring(value) .. ':' .. tostring(old) end");

    const uint64_t before = widget->getPropertyFlags();
    // The return value is the whole set of flags from before the call, not the new one. The third
    // argument asks for the notification.
    EXPECT_EQ(widget->setPropertyFlag(PropPhantom, true, true), before);
    widget->setPropertyFlag(PropPhantom, true, true);
    // This changes a flag without asking for the event, so it must show in isDraggable() but not
    // in the list. The repeated call above asks but changes nothing, which leaves two events out
    // of four calls.
    widget->setPropertyFlag(PropDraggable, true, false);
    widget->setPropertyFlag(PropPhantom, false, true);

    EXPECT_EQ(eval("table.concat(seen, ' ')"), "256:true:false 256:false:true");
    EXPECT_TRUE(widget->isDraggable());
    EXPECT_FALSE(widget->isPhantom());
}

TEST_F(WidgetTest, StatesChangeOnlyThroughTheirRules)
{
    const UIWidgetPtr widget = make();
    setGlobal("w", widget);
    run("checks = 0 function w:onCheckChange(checked) checks = checks + 1 end");

    widget->setChecked(true);
    widget->setChecked(true);
    EXPECT_EQ(eval("checks"), "1");
    EXPECT_TRUE(widget->isChecked());

    // setState() returns whether something changed. The invalid state is refused, and setting a
    // state that is already on returns false as well.
    EXPECT_FALSE(widget->setState(Fw::InvalidState, true));
    EXPECT_FALSE(widget->hasState(Fw::InvalidState));
    EXPECT_TRUE(widget->setState(Fw::OnState, true));
    EXPECT_FALSE(widget->setState(Fw::OnState, true));
    // Checked and on are never recomputed.
    widget->updateStates();
    EXPECT_TRUE(widget->isOn());
    EXPECT_TRUE(widget->isChecked());
    // A widget without a parent is "middle" only.
    EXPECT_TRUE(widget->hasState(Fw::MiddleState));
    EXPECT_FALSE(widget->hasState(static_cast<Fw::WidgetState>(Fw::FirstState | Fw::LastState | Fw::AlternateState)));
}

TEST_F(WidgetTest, StateNamesAreTrimmedAndCaseFree)
{
    // Blanks around the name and its case are ignored, but the word must match as a whole:
    // "hovered" is not taken for "hover". An unknown name gives the invalid or none value of its
    // enum.
    EXPECT_EQ(Fw::stateFromName(" Hover "), Fw::HoverState);
    EXPECT_EQ(Fw::stateFromName("MOBILE"), Fw::MobileState);
    EXPECT_EQ(Fw::stateFromName("hovered"), Fw::InvalidState);
    EXPECT_EQ(Fw::stateFromName(""), Fw::InvalidState);
    EXPECT_EQ(Fw::autoFocusPolicyFromName(" First"), Fw::AutoFocusFirst);
    EXPECT_EQ(Fw::autoFocusPolicyFromName("none"), Fw::AutoFocusNone);
    EXPECT_EQ(Fw::anchorEdgeFromName("Vertical Center"), Fw::AnchorVerticalCenter);
    EXPECT_EQ(Fw::anchorEdgeFromName("middle"), Fw::AnchorNone);
}

// The position states of every child, as "id:FMLA" letters.
std::string positionStates(const UIWidgetPtr& parent)
{
    std::string out;
    // Child indices count from 1. A child whose stored index differs from its real place gets a
    // "!", so a stale index fails the comparison even when the state letters are right.
    int32_t index = 0;
    for (const UIWidgetPtr& child : parent->getChildren()) {
        ++index;
        out += out.empty() ? "" : " ";
        out += child->getId() + ":";
        out += child->hasState(Fw::FirstState) ? "F" : "";
        out += child->hasState(Fw::MiddleState) ? "M" : "";
        out += child->hasState(Fw::LastState) ? "L" : "";
        out += child->hasState(Fw::AlternateState) ? "A" : "";
        if (child->getChildIndex() != index)
            out += "!";
    }
    return out;
}

TEST_F(WidgetTest, PositionStatesFollowEveryTreeOperation)
{
    struct Row
    {
        const char* name;
        std::function<void(const UIWidgetPtr&, const std::vector<UIWidgetPtr>&)> operation;
        const char* states;
    };
    // Every row starts from fresh children c1, c2 and c3. Alternate marks the odd places 1 and 3,
    // so a shift changes it: with n inserted first, c1 goes from place 1 to 2 and loses both F and
    // A, while c2 goes to 3 and gains A. With the middle one removed, c3 moves to place 2 and
    // keeps only L.
    const std::vector<Row> rows = {
        {"nothing", [](auto&, auto&) {}, "c1:FA c2:M c3:LA"},
        {"add", [](auto& p, auto&) { p->addChild(make("n")); }, "c1:FA c2:M c3:MA n:L"},
        {"insert first", [](auto& p, auto&) { p->insertChild(1, make("n")); }, "n:FA c1:M c2:MA c3:L"},
        {"remove middle", [](auto& p, auto& c) { p->removeChild(c[1]); }, "c1:FA c3:L"},
        {"remove last by index", [](auto& p, auto&) { p->removeChildByIndex(3); }, "c1:FA c2:L"},
        {"raise first", [](auto& p, auto& c) { p->raiseChild(c[0]); }, "c2:FA c3:M c1:LA"},
        {"raise last", [](auto& p, auto& c) { p->raiseChild(c[2]); }, "c1:FA c2:M c3:LA"},
        {"lower last", [](auto&, auto& c) { c[2]->lower(); }, "c3:FA c1:M c2:LA"},
        {"move to 2", [](auto& p, auto& c) { p->moveChildToIndex(c[0], 2); }, "c2:FA c1:M c3:LA"},
        {"reorder", [](auto& p, auto& c) { p->reorderChildren({c[2], c[0], c[1]}); }, "c3:FA c1:M c2:LA"},
        {"destroy middle", [](auto&, auto& c) { c[1]->destroy(); }, "c1:FA c3:L"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<UIWidgetPtr> children;
        const UIWidgetPtr parent = makeTree(3, children);
        // Pumped before the operation and again after it, so that a row judges the settled order
        // and not updates still waiting from building the tree.
        pump();
        row.operation(parent, children);
        pump();
        EXPECT_EQ(positionStates(parent), row.states);
    }
}

TEST_F(WidgetTest, DestructionRunsChildrenFirstAndOnlyOnce)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr child = make("child");
    const UIWidgetPtr grandchild = make("grandchild");
    parent->addChild(child);
    child->addChild(grandchild);
    setGlobal("p", parent);
    setGlobal("c", child);
    setGlobal("g", grandchild);
    run("order = {}"
        "local function note(self) order[#order + 1] = self:getId() end "
        "p.onDestroy = note c.onDestroy = note g.onDestroy = note");
    int callbacks = 0;
    // Callbacks are kept by name, and the values tell the outcomes apart: 1 means the first
    // "count" stayed, 100 that the second replaced it, 101 that both ran, and 1000 more that the
    // removed one still fired.
    child->addOnDestroyCallback("count", [&] { ++callbacks; });
    child->addOnDestroyCallback("count", [&] { callbacks += 100; });
    child->addOnDestroyCallback("dropped", [&] { callbacks += 1000; });
    child->removeOnDestroyCallback("dropped");
    child->grabKeyboard();
    // Without a table of Lua fields beforehand, the -1 expected after the destruction would prove
    // nothing.
    ASSERT_EQ(child->getFieldsTableRef() >= 0, true);

    parent->destroy();
    // The handlers still read getId(), so they run before the widget's Lua fields are released,
    // the deepest child first.
    EXPECT_EQ(eval("table.concat(order, ' ')"), "grandchild child parent");
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(child->getFieldsTableRef(), -1);
    EXPECT_FALSE(child->hasLuaField("onDestroy"));
    EXPECT_TRUE(child->isDestroyed());
    EXPECT_FALSE(child->isExplicitlyVisible());
    EXPECT_FALSE(child->isExplicitlyEnabled());
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_EQ(parent->getLayout(), nullptr);
    // Nothing takes over the keyboard here. In the next test, which calls g_ui.init(), it falls
    // back to the root widget.
    EXPECT_EQ(g_ui.getKeyboardReceiver(), nullptr);

    // A second destroy only warns.
    run("p.onDestroy = function() order[#order + 1] = 'again' end");
    parent->destroy();
    // "again" is missing from the list, so the handler installed after the first destruction was
    // not called.
    EXPECT_EQ(eval("table.concat(order, ' ')"), "grandchild child parent");
    EXPECT_EQ(logged("Attempt to destroy widget 'parent' ("), 1u);
}

TEST_F(WidgetTest, TheManagerLetsGoOfADestroyedWidget)
{
    g_ui.init();
    const UIWidgetPtr root = g_ui.getRootWidget();
    const UIWidgetPtr widget = make("grabber");
    root->addChild(widget);
    widget->grabMouse();
    widget->grabKeyboard();
    EXPECT_TRUE(g_ui.isMouseGrabbed());
    g_ui.updatePressedWidget(widget);
    EXPECT_TRUE(widget->hasState(Fw::PressedState));

    widget->destroy();
    // Both receivers return to the root, and the pressed widget is forgotten, so the manager keeps
    // no pointer to the destroyed widget in any of these places.
    EXPECT_EQ(g_ui.getMouseReceiver(), root);
    EXPECT_EQ(g_ui.getKeyboardReceiver(), root);
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_FALSE(g_ui.isMouseGrabbed());
}

TEST_F(WidgetTest, TheCreatingSourceIsTheFirstCallerOutsideTheSharedLibraries)
{
    // The widget is made while the calling scripts are still on the Lua stack, which is where its
    // source is read from. The 1 tells Lua that one result was pushed.
    g_lua.registerGlobalFunction("newWidget", [](LuaInterface* lua) {
        lua->pushObject(track(std::make_shared<UIWidget>()));
        return 1;
    });
    // No tail calls: they would take the library frames off the stack.
    g_lua.runBuffer("function libMake() local w = newWidget() return w end", "@modules/corelib/ui.lua");
    g_lua.runBuffer("function libHelp()\n local w = libMake() return w\nend", "@modules/gamelib/help.lua");
    g_lua.runBuffer("\nmade = libHelp()\n", "@modules/game_bag/bag.lua");
    g_lua.runBuffer("direct = newWidget()", "@modules/game_bag/direct.lua");

    g_lua.getGlobal("made");
    const auto made = std::dynamic_pointer_cast<UIWidget>(g_lua.popObject());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getSource(), "modules/game_bag/bag.lua:2");
    // Level 2 of a direct call is the one that ran the chunk.
    g_lua.getGlobal("direct");
    const auto direct = std::dynamic_pointer_cast<UIWidget>(g_lua.popObject());
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->getSource().find("direct.lua"), std::string::npos);
}

TEST_F(WidgetTest, SetTextStoresAndAnnouncesOnlyChanges)
{
    const UIWidgetPtr widget = make();
    setGlobal("w", widget);
    run("changes = {} function w:onTextChange(text, old) changes[#changes + 1] = old .. '>' .. text end");

    widget->setText("one");
    widget->setText("one");
    // With true the text is stored without an event. The next event still reports "two" as the old
    // text, which gives "two>" and no "one>two".
    widget->setText("two", true);
    widget->setText("");
    EXPECT_EQ(widget->getText(), "");
    EXPECT_EQ(eval("table.concat(changes, ' ')"), ">one two>");
}

TEST_F(WidgetTest, TemporaryUpdateDisablingNeedsALayout)
{
    const UIWidgetPtr widget = make();
    // A widget without children has no layout yet, so there is nothing to hold back and the flag
    // stays off.
    widget->disableUpdateTemporarily();
    EXPECT_FALSE(widget->hasProp(PropUpdatesDisabled));

    widget->addChild(make());
    widget->disableUpdateTemporarily();
    EXPECT_TRUE(widget->hasProp(PropUpdatesDisabled));
    EXPECT_TRUE(widget->getLayout()->isUpdateDisabled());
    // The disabling lasts until the pending events have run; then the flag and the layout are both
    // released.
    pump();
    EXPECT_FALSE(widget->hasProp(PropUpdatesDisabled));
    EXPECT_FALSE(widget->getLayout()->isUpdateDisabled());
}

TEST_F(WidgetTest, TheWidgetReportWalksTheLiveTree)
{
    g_ui.init();
    const UIWidgetPtr root = g_ui.getRootWidget();
    for (int i = 0; i < 3; ++i)
        root->addChild(make());
    const UIWidgetPtr loose = make();
    // Reads the number after the last '|' on the first line of the report.
    const auto unusedOf = [] {
        const std::string report = g_stats.getWidgetsInfo(10, false);
        const std::string first = report.substr(0, report.find('\n'));
        return std::stoi(first.substr(first.rfind('|') + 1));
    };
    // Compared with a later reading and not with a fixed number, because other widgets outside the
    // tree may be counted too. Attaching the loose one must lower it by exactly one.
    const int unused = unusedOf();
    root->addChild(loose);
    EXPECT_EQ(unusedOf(), unused - 1);
}

} // namespace
