/*
 * Sends synthetic mouse and key events through the shared UI manager and checks which widgets hear
 * them, in what order, and what press, focus, hover and drag state is left behind. Each test
 * builds a small tree under the root, hooks Lua handlers that append "id.event" to a log, fires
 * events, then compares the log and the manager's state. Reading the log with calls() also empties
 * it, so each expectation covers just the events since the previous read. A hook given "true"
 * consumes its event; one without a result lets it travel on.
 */
#include <gtest/gtest.h>

#include "framework/ui/ui_manager.h"
#include "ui_manager_helpers.h"

namespace {

class UIInputTest : public UIManagerTest
{
protected:
    UIWidgetPtr root() const { return g_ui.getRootWidget(); }
};

TEST_F(UIInputTest, PressOffersTheWidgetsUnderTheMouseThroughPhantomPanels)
{
    // The button spans x 10 to 109 and y 10 to 59, so the first press hits it and the panel but
    // misses inner, while the second hits inner and the panel but misses the button.
    const UIWidgetPtr button = child(root(), "button", Rect(10, 10, 100, 50));
    const UIWidgetPtr panel = child(root(), "panel", Rect(0, 0, 200, 200));
    const UIWidgetPtr inner = child(panel, "inner", Rect(150, 150, 20, 20));
    // Being phantom lets the press go on to the button, a sibling lying below the panel, although
    // the panel still hears it first.
    panel->setPhantom(true);
    for (const UIWidgetPtr& widget : {root(), button, panel, inner})
        hook(widget, "onMousePress");

    press(Point(20, 20));
    EXPECT_EQ(calls(), "panel.onMousePress button.onMousePress root.onMousePress");
    press(Point(155, 155));
    EXPECT_EQ(calls(), "inner.onMousePress panel.onMousePress root.onMousePress");
}

TEST_F(UIInputTest, AConsumedPressStillFocusesEveryAncestor)
{
    const UIWidgetPtr outer = child(root(), "outer", Rect(0, 0, 300, 300));
    const UIWidgetPtr label = child(outer, "label", Rect(10, 10, 200, 200));
    const UIWidgetPtr deep = child(label, "deep", Rect(20, 20, 50, 50));
    // Makes one link in the middle of the ancestor chain refuse focus, to show that the walk skips
    // it without stopping.
    label->setProp(PropFocusable, false);
    hook(deep, "onMousePress", "true");
    hook(outer, "onMousePress");

    press(Point(30, 30));
    // The "true" from deep keeps the press from outer's hook; the focus checks below show that
    // focusing does not depend on that.
    EXPECT_EQ(calls(), "deep.onMousePress");
    EXPECT_EQ(label->getFocusedChild(), deep);
    // The label is not focusable: the walk goes on above it.
    EXPECT_EQ(outer->getFocusedChild(), nullptr);
    EXPECT_EQ(root()->getFocusedChild(), outer);
    EXPECT_EQ(outer->getLastFocusReason(), Fw::MouseFocusReason);
}

TEST_F(UIInputTest, AClickIsALeftReleaseInsideThePressedWidget)
{
    const UIWidgetPtr button = child(root(), "button", Rect(10, 10, 100, 50));
    hook(button, "onMouseRelease");
    hook(button, "onClick");

    press(Point(20, 20));
    EXPECT_EQ(g_ui.getPressedWidget(), button);
    EXPECT_TRUE(button->hasState(Fw::PressedState));
    release(Point(30, 30));
    EXPECT_EQ(calls(), "button.onMouseRelease button.onClick");

    press(Point(20, 20));
    // Leaves the button while it is held. The button is not draggable, so it stays the pressed
    // widget until the release.
    moveTo(Point(400, 400), Point(20, 20));
    release(Point(400, 400));
    // Offered the release first although it is not under the mouse, but no click.
    EXPECT_EQ(calls(), "button.onMouseRelease");
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_FALSE(button->hasState(Fw::PressedState));
}

TEST_F(UIInputTest, OnlyTheLeftButtonChangesThePressedWidget)
{
    const UIWidgetPtr a = child(root(), "a", Rect(0, 0, 50, 50));
    const UIWidgetPtr b = child(root(), "b", Rect(100, 0, 50, 50));
    hook(a, "onClick");
    press(Point(10, 10));
    // From here to the wheel event everything happens over b, yet a has to remain pressed, so that
    // the left release over a still counts as its click.
    press(Point(110, 10), Fw::MouseRightButton);
    release(Point(110, 10), Fw::MouseRightButton);
    wheel(Point(110, 10));
    moveTo(Point(120, 10), Point(110, 10));
    EXPECT_EQ(g_ui.getPressedWidget(), a);
    release(Point(10, 10));
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_EQ(calls(), "a.onClick");
}

TEST_F(UIInputTest, KeyPressRepeatsWaitForTheWidgetsDelay)
{
    const UIWidgetPtr field = child(root(), "field", Rect(0, 0, 50, 50));
    // Keys go to the focused widget, so without this the handler would not run.
    root()->focusChild(field, Fw::ActiveFocusReason);
    setGlobal("field", field);
    // The handler stores the tick count it is given, so the list shows which repeats were let
    // through.
    run("got = {} function field:onKeyPress(key, mods, ticks) got[#got + 1] = ticks return true end");

    const struct
    {
        uint16_t delay;
        // With a delay of 500 the first press at 0 passes, the repeats from 50 to 450 are held
        // back, and 500 and 550 pass. With no delay, all twelve steps pass.
        const char* expected;
    } cases[] = {{500, "0 500 550"}, {0, "0 50 100 150 200 250 300 350 400 450 500 550"}};
    for (const auto& c : cases) {
        field->setAutoRepeatDelay(c.delay);
        run("got = {}");
        for (int32_t ticks = 0; ticks <= 550; ticks += 50)
            keyPress(Fw::KeyA, ticks);
        EXPECT_EQ(eval("table.concat(got, ' ')"), c.expected) << "delay " << c.delay;
    }
}

TEST_F(UIInputTest, DragStartsAtFourPixelsAndDropsOnTheTopmostTarget)
{
    const UIWidgetPtr item = child(root(), "item", Rect(100, 100, 50, 50));
    const UIWidgetPtr lower = child(root(), "lower", Rect(300, 300, 100, 100));
    // Has the same rectangle as lower but is added later, so it lies on top and is offered the
    // drop first. Its "true" ends the search before lower hears of it.
    const UIWidgetPtr upper = child(root(), "upper", Rect(300, 300, 100, 100));
    item->setDraggable(true);
    hook(item, "onDragEnter", "true");
    hook(item, "onClick");
    hook(lower, "onDrop", "true");
    hook(upper, "onDrop", "true");
    setGlobal("item", item);
    // Written by hand instead of hooked, because the test needs the id of the drop target, which
    // the call log does not hold.
    run("function item:onDragLeave(target, pos) left = target and target:getId() or 'none' return true end");

    press(Point(110, 110));
    // Three pixels from the press point, one short of a drag. The next move adds a single pixel
    // and starts it, so the distance is measured from the press and not from the previous move.
    moveTo(Point(113, 110), Point(110, 110));
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
    EXPECT_EQ(calls(), "");
    moveTo(Point(114, 110), Point(113, 110));
    EXPECT_EQ(g_ui.getDraggingWidget(), item);
    EXPECT_TRUE(item->hasState(Fw::DraggingState));
    EXPECT_EQ(calls(), "item.onDragEnter");

    release(Point(350, 350));
    // The item's onClick hook stays silent: a release that ends a drag is no click.
    EXPECT_EQ(calls(), "upper.onDrop");
    EXPECT_EQ(eval("left"), "upper");
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_FALSE(item->hasState(Fw::DraggingState));
}

TEST_F(UIInputTest, TheWheelStartsAtTheRootUnderAMouseGrab)
{
    const UIWidgetPtr modal = child(root(), "modal", Rect(0, 0, 100, 100));
    const UIWidgetPtr outside = child(root(), "outside", Rect(200, 200, 100, 100));
    hook(outside, "onMouseWheel", "true");
    hook(outside, "onMousePress", "true");
    modal->grabMouse();
    ASSERT_TRUE(g_ui.isMouseGrabbed());

    press(Point(250, 250));
    wheel(Point(250, 250));
    // The press outside the grabbing widget is lost, although the hook there would have taken it,
    // while the wheel still gets through.
    EXPECT_EQ(calls(), "outside.onMouseWheel");
}

TEST_F(UIInputTest, ADisabledWidgetIsNeverHovered)
{
    const UIWidgetPtr widget = child(root(), "widget", Rect(10, 10, 100, 100));
    hook(widget, "onHoverChange");
    widget->disable();
    moveTo(Point(20, 20), Point(0, 0));
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);
    EXPECT_FALSE(widget->hasState(Fw::HoverState));

    widget->enable();
    moveTo(Point(21, 20), Point(20, 20));
    EXPECT_EQ(g_ui.getHoveredWidget(), widget);
    EXPECT_TRUE(widget->hasState(Fw::HoverState));
    moveTo(Point(500, 500), Point(21, 20));
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);
    // One call for entering and one for leaving; the move made while the widget was disabled adds
    // none.
    EXPECT_EQ(calls(), "widget.onHoverChange widget.onHoverChange");
}

TEST_F(UIInputTest, MovesReachEveryOverlappingWidgetUntilOneTakesThem)
{
    const UIWidgetPtr below = child(root(), "below", Rect(0, 0, 100, 100));
    const UIWidgetPtr above = child(root(), "above", Rect(0, 0, 100, 100));
    hook(below, "onMouseMove");
    hook(above, "onMouseMove");
    hook(root(), "onMouseMove", "true");
    moveTo(Point(50, 50), Point(40, 40));
    // Siblings hear a move in the order they were added, bottom one first, which is the reverse of
    // a press. The root comes after its children.
    EXPECT_EQ(calls(), "below.onMouseMove above.onMouseMove root.onMouseMove");
}

TEST_F(UIInputTest, ADestroyedPressedWidgetIsReleasedWithoutAClick)
{
    // Its rect holds (0, 0), where a release without a position would land.
    const UIWidgetPtr widget = make("widget");
    root()->addChild(widget);
    widget->setRect(Rect(0, 0, 50, 50));
    hook(widget, "onClick");
    press(Point(10, 10));
    ASSERT_EQ(g_ui.getPressedWidget(), widget);

    // Destroying the pressed widget has to end the press by itself, since no release event
    // follows.
    widget->destroy();
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_EQ(calls(), "");
}

TEST_F(UIInputTest, LeavingADocumentClearsItsWholeHoverChain)
{
    const UIWidgetPtr body = child(root(), "body", Rect(0, 0, 200, 200));
    const UIWidgetPtr link = child(body, "link", Rect(10, 10, 50, 20));
    const UIWidgetPtr plain = child(root(), "plain", Rect(400, 400, 50, 50));
    markOnHtml(body);
    markOnHtml(link);
    hook(body, "onHoverChange");

    moveTo(Point(20, 20), Point(0, 0));
    EXPECT_TRUE(body->hasState(Fw::HoverState));
    EXPECT_TRUE(link->hasState(Fw::HoverState));
    // Between documents' widgets the chain is listed innermost first and runs up to the root.
    EXPECT_EQ(ids(g_ui.getHoveredWidgets()), "link body root");
    EXPECT_EQ(calls(), "body.onHoverChange");

    moveTo(Point(410, 410), Point(20, 20));
    EXPECT_EQ(g_ui.getHoveredWidget(), plain);
    EXPECT_FALSE(body->hasState(Fw::HoverState));
    EXPECT_FALSE(link->hasState(Fw::HoverState));
    // The chain is kept for document widgets only: plain is the hovered widget, yet the list is
    // empty.
    EXPECT_TRUE(g_ui.getHoveredWidgets().empty());
    EXPECT_EQ(calls(), "body.onHoverChange");
}

TEST_F(UIInputTest, APressInADocumentMarksAndClicksTheWholeChainOutermostFirst)
{
    const UIWidgetPtr body = child(root(), "body", Rect(0, 0, 200, 200));
    const UIWidgetPtr link = child(body, "link", Rect(10, 10, 50, 20));
    markOnHtml(body);
    markOnHtml(link);
    hook(body, "onClick");
    hook(link, "onClick");

    press(Point(20, 20));
    EXPECT_EQ(g_ui.getPressedWidget(), link);
    EXPECT_TRUE(body->hasState(Fw::PressedState));
    EXPECT_TRUE(link->hasState(Fw::PressedState));
    release(Point(20, 20));
    // Clicks run from the outer widget inwards, unlike an ordinary press, which is offered to the
    // innermost widget first.
    EXPECT_EQ(calls(), "body.onClick link.onClick");
    EXPECT_FALSE(body->hasState(Fw::PressedState));
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
}

} // namespace
