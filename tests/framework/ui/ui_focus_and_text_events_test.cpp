/*
 * Checks how focus moves among a parent's children and how marked spans in a label's text answer
 * the mouse. The focus tests share a parent with children a, b and c; the text tests share a label
 * at the window's origin whose font has fixed cells, so a pointer position maps to a known
 * character. In both halves, Lua handlers append to a global list that is compared as one string,
 * which catches missing, extra and reordered calls. The double click tests set g_clock by hand
 * before each press.
 */
#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/ksml/ksml_node.h"
#include "framework/ui/ui_manager.h"
#include "framework/graphics/coords_buffer.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/texture.h"
#include "ui_manager_helpers.h"

namespace {

class UIFocusTest : public UIManagerTest
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        parent = makeTree(3, kids);
        parent->setId("p");
        const char* names[] = {"a", "b", "c"};
        for (size_t i = 0; i < 3; ++i)
            kids[i]->setId(names[i]);
    }
    // Maps 'a', 'b' and 'c' to indices 0, 1 and 2; no other letter is valid.
    UIWidgetPtr kid(char name) const { return kids[static_cast<size_t>(name - 'a')]; }
    UIWidgetPtr parent;
    std::vector<UIWidgetPtr> kids;
};

TEST_F(UIFocusTest, NextAndPreviousWithAndWithoutRotation)
{
    // Rotation matters only at the ends: next from c wraps to a and previous from a wraps to c,
    // while without it the end child keeps the focus.
    const struct
    {
        char focused;
        bool next;
        bool rotate;
        char expected;
    } cases[] = {
        {'b', true, true, 'c'},  {'c', true, true, 'a'},  {'c', true, false, 'c'}, {'a', true, false, 'b'},
        {'a', false, true, 'c'}, {'a', false, false, 'a'}, {'c', false, false, 'b'}, {'b', false, true, 'a'},
    };
    for (const auto& c : cases) {
        // Sets the starting point anew, so no row depends on the one before.
        parent->focusChild(kid(c.focused), Fw::ActiveFocusReason);
        if (c.next)
            parent->focusNextChild(Fw::KeyboardFocusReason, c.rotate);
        else
            parent->focusPreviousChild(Fw::KeyboardFocusReason, c.rotate);
        EXPECT_EQ(parent->getFocusedChild(), kid(c.expected)) << c.focused << (c.next ? " next" : " previous") << (c.rotate ? " rotating" : "");
    }
}

TEST_F(UIFocusTest, CandidatesSkipDisabledUnfocusableAndHiddenChildren)
{
    // Each pass gives b exactly one flaw and clears the other two: disabled, then unfocusable,
    // then hidden. Going on from a must reach c each time.
    for (int skipped = 0; skipped < 3; ++skipped) {
        const UIWidgetPtr b = kid('b');
        // Written as a raw property and state because b still holds the focus from the pass
        // before, and setFocusable(false) would move it, as a later test shows.
        b->setProp(PropEnabled, skipped != 0);
        b->setProp(PropFocusable, skipped != 1);
        b->setState(Fw::HiddenState, skipped == 2);
        parent->focusChild(kid('a'), Fw::ActiveFocusReason);
        parent->focusNextChild(Fw::KeyboardFocusReason, true);
        EXPECT_EQ(parent->getFocusedChild(), kid('c')) << skipped;
        // Focusing it by name still works.
        parent->focusChild(b, Fw::ActiveFocusReason);
        EXPECT_EQ(parent->getFocusedChild(), b) << skipped;
    }
}

TEST_F(UIFocusTest, AChangeTellsTheNewChildTheOldChildAndThenTheParent)
{
    setGlobal("p", parent);
    run("seen = {} "
        "function p:onChildFocusChange(new, old, reason) seen[#seen + 1] = 'p:' .. (new and new:getId() or 'nil') .. ',' .. (old and old:getId() or 'nil') .. ',' .. reason end");
    for (const UIWidgetPtr& widget : kids) {
        setGlobal("k", widget);
        run("function k:onFocusChange(focused, reason) seen[#seen + 1] = self:getId() .. ':' .. tostring(focused) end");
    }
    parent->focusChild(kid('a'), Fw::ActiveFocusReason);
    parent->focusChild(kid('b'), Fw::MouseFocusReason);
    // Focusing the child that already has the focus adds nothing to the list.
    parent->focusChild(kid('b'), Fw::MouseFocusReason);
    parent->focusChild(nullptr, Fw::ActiveFocusReason);
    // The trailing numbers are reasons: 2 for ActiveFocusReason, 0 for MouseFocusReason. In the
    // change from a to b, b hears of its gain first, then a of its loss, and the parent last with
    // both.
    EXPECT_EQ(eval("table.concat(seen, ' ')"), "a:true p:a,nil,2 b:true a:false p:b,a,0 b:false p:nil,b,2");
    EXPECT_FALSE(kid('b')->isFocused());
    // Losing the focus also records its reason: b gained it by the mouse, but the later clearing
    // call counts.
    EXPECT_EQ(kid('b')->getLastFocusReason(), Fw::ActiveFocusReason);

    const UIWidgetPtr stranger = make("stranger");
    parent->focusChild(stranger, Fw::ActiveFocusReason);
    EXPECT_EQ(logged("Attempt to focus an unknown child in a UIWidget"), 1u);
}

TEST_F(UIFocusTest, AutoFocusPoliciesDecideWhichStyledChildTakesTheFocus)
{
    const struct
    {
        Fw::AutoFocusPolicy policy;
        const char* expected;
    } cases[] = {{Fw::AutoFocusFirst, "first"}, {Fw::AutoFocusLast, "second"}, {Fw::AutoFocusNone, "null"}};
    // With the first policy the second child does not take the focus over, with the last policy it
    // does, and with none the owner has no focused child, which ids prints as null.
    for (const auto& c : cases) {
        const UIWidgetPtr owner = make("owner");
        owner->setAutoFocusPolicy(c.policy);
        for (const char* id : {"first", "second"}) {
            const UIWidgetPtr widget = make();
            owner->addChild(widget);
            const KSMLNodePtr style = KSMLNode::create("Style");
            style->writeAt("id", std::string(id));
            widget->applyStyle(style);
        }
        EXPECT_EQ(ids({owner->getFocusedChild()}), c.expected) << c.policy;
    }
}

TEST_F(UIFocusTest, SwitchingFocusableOffMovesTheFocusWhenItCan)
{
    parent->focusChild(kid('b'), Fw::ActiveFocusReason);
    kid('b')->setFocusable(false);
    // The focus goes back to a, not on to c.
    EXPECT_EQ(parent->getFocusedChild(), kid('a'));

    // An only child has no sibling to hand the focus to, so it stays focused although it is no
    // longer focusable.
    const UIWidgetPtr lonely = make("lonely");
    const UIWidgetPtr only = make("only");
    lonely->addChild(only);
    lonely->focusChild(only, Fw::ActiveFocusReason);
    only->setFocusable(false);
    EXPECT_EQ(lonely->getFocusedChild(), only);
}

// Every byte is 10 by 20 pixels; a line break starts a new line.
BitmapFontPtr fixedWidthFont()
{
    auto font = std::make_shared<BitmapFont>("fixed");
    font->setGlyphHeight(20);
    font->setGlyphSpacing(Size(0, 0));
    // An empty texture will do, as these tests need the glyph measures and not the picture.
    font->setTexture(std::make_shared<Texture>());
    // Character n of a line therefore covers x from 10n to 10n + 9.
    for (int c = 32; c < 256; ++c) {
        font->glyphsAdvance()[c] = 10;
        font->glyphsSize()[c] = Size(10, 20);
    }
    return font;
}

// With 10 by 20 cells and the label at the origin, the first line has "north" at x 30 to 79 and
// "south" at 120 to 169. The second line, y 20 to 39, has "up hill" at 40 to 109. The positions in
// the tests below rest on this layout.
class UITextEventTest : public UIManagerTest
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        g_fonts.setDefaultWidgetFont(fixedWidthFont());
        label = child(g_ui.getRootWidget(), "label", Rect(0, 0, 400, 60));
        label->setTextAlign(Fw::AlignTopLeft);
        label->setText("Go [text-event]north[/text-event] or [text-event]\x01south[/text-event]\nand [text-event]up hill[/text-event]");
        setGlobal("label", label);
        run("seen = {} "
            "function label:onTextClick(text) seen[#seen + 1] = 'text:' .. text end "
            "function label:onClick() seen[#seen + 1] = 'click' end "
            "function label:onTextHoverChange(text, hovered) seen[#seen + 1] = text .. ':' .. tostring(hovered) end");
    }
    // Reading also empties the list, so each check sees just the calls since the last one. The
    // handlers look seen up as a global and so write to the new table.
    static std::string seen()
    {
        const std::string text = eval("table.concat(seen, ' ')");
        run("seen = {}");
        return text;
    }
    static void click(const Point& pos)
    {
        press(pos);
        release(pos);
    }
    UIWidgetPtr label;
};

TEST_F(UITextEventTest, MarkedSpansBecomeRegionsOncePerLine)
{
    // The text is already set here; it is the listener that brings the areas into being.
    EXPECT_TRUE(label->getTextEventAreas().empty());
    label->setEventListener(EVENT_TEXT_CLICK);
    EXPECT_EQ(label->getText(), "Go north or south\nand up hill");
    const struct
    {
        Point pos;
        // The points probe the edges: x 79 is the last pixel of "north" and 80 belongs to the
        // space after it, while y 19 and 39 are the last rows of the two lines.
        const char* text;
    } cases[] = {{{30, 5}, "north"}, {{79, 19}, "north"}, {{80, 5}, ""}, {{125, 5}, "south"}, {{45, 25}, "up hill"}, {{105, 39}, "up hill"}, {{115, 25}, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(label->getTextByPos(c.pos), c.text) << c.pos.x << "," << c.pos.y;
    // "north" and "up hill" are underlined; the span that begins with byte 1 is not.
    EXPECT_EQ(label->getTextEventAreas().size(), 3u);
    // Six vertices make a quad, so this is 31 quads or 186 vertices, with none for "south".
    EXPECT_EQ(label->getTextEventUnderline()->getVertexCount(), (13 + 18) * 6);

    // The areas of a new text come with its next drawing.
    label->setText("[text-event]west[/text-event]");
    label->drawText(label->getRect());
    EXPECT_EQ(label->getTextByPos(Point(5, 5)), "west");
    EXPECT_EQ(label->getTextByPos(Point(35, 5)), "west");
    EXPECT_EQ(label->getTextByPos(Point(45, 5)), "");
}

TEST_F(UITextEventTest, AClickOnASpanFiresTheTextClickBeforeTheClick)
{
    label->setEventListener(EVENT_TEXT_CLICK);
    click(Point(35, 5));
    EXPECT_EQ(seen(), "text:north click");
    // x 95 falls on the "or" between the spans, so only the plain click is left.
    click(Point(95, 5));
    EXPECT_EQ(seen(), "click");
}

TEST_F(UITextEventTest, HoveringMovesBetweenSpansAndLeavesWithTheWidget)
{
    label->setEventListener(EVENT_TEXT_HOVER);
    moveTo(Point(35, 5), Point(0, 0));
    moveTo(Point(125, 5), Point(35, 5));
    // One pixel further within the same span reports nothing new.
    moveTo(Point(126, 5), Point(125, 5));
    // Leaving the label ends the hover of the span that was last under the pointer.
    moveTo(Point(500, 500), Point(126, 5));
    EXPECT_EQ(seen(), "north:true north:false south:true south:false");
    EXPECT_EQ(g_ui.getHoveredText(), "");
}

// Events of coloured texts answer clicks and hovers where their bytes are
// drawn, whichever run holds them and whatever markup stands before them.
TEST_F(UITextEventTest, EventsOfColouredRunsAnswerTheMouseWhereTheyAreDrawn)
{
    // Points are worked out from the visible text. In the nested row the event a[text-event]b has
    // 14 characters and starts at character 2, so it covers x 20 to 159: 159 still hits and 165
    // misses. An empty span, as in the last row, answers nowhere.
    const struct
    {
        const char* markup;
        const char* text;
        std::vector<std::pair<Point, const char*>> clicks; // the event under the point, or ""
    } rows[] = {
        {"{Go [text-event]north[/text-event] or [text-event]south[/text-event], red}", "Go north or south",
         {{{35, 5}, "north"}, {{95, 5}, ""}, {{125, 5}, "south"}, {{175, 5}, ""}}},
        {"Go {[text-event]north[/text-event], red} or {[text-event]\x01south[/text-event], #00ff00}", "Go north or south",
         {{{25, 5}, ""}, {{79, 19}, "north"}, {{120, 0}, "south"}, {{170, 5}, ""}}},
        // The tags of a markup whose content breaks the line take no place.
        {"{[text-event]x\ny[/text-event] [text-event]z[/text-event], red}", "x\ny z",
         {{{5, 5}, ""}, {{5, 25}, ""}, {{25, 25}, "z"}, {{35, 25}, ""}}},
        {"{[text-event]see\n[text-event]a[/text-event][/text-event] [text-event]z[/text-event], red}", "see\na z",
         {{{5, 5}, ""}, {{5, 25}, "a"}, {{15, 25}, ""}, {{25, 25}, "z"}}},
        // Nested markup: the shortest content, tags and all.
        {"ab{[text-event]a[text-event]b[/text-event], red}", "aba[text-event]b",
         {{{15, 5}, ""}, {{20, 5}, "a[text-event]b"}, {{159, 5}, "a[text-event]b"}, {{165, 5}, ""}}},
        {"{red part, red} [text-event]tail[/text-event]", "red part tail",
         {{{85, 5}, ""}, {{95, 5}, "tail"}, {{135, 5}, ""}}},
        {"{a[text-event][/text-event]b, red}", "ab", {{{5, 5}, ""}, {{15, 5}, ""}}},
    };
    label->setEventListener(EVENT_TEXT_CLICK);
    label->setEventListener(EVENT_TEXT_HOVER);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.markup);
        label->setColoredText(row.markup);
        label->drawText(label->getRect());
        EXPECT_EQ(label->getText(), row.text);
        // Drops what earlier steps left in the list, so that only this row's hovers are compared.
        seen();
        // The expected hover calls are derived from the click points: whenever the event under the
        // pointer changes, the old one ends before the new one starts. The first row gives
        // north:true north:false south:true south:false.
        std::string hovers;
        std::string hovered;
        // Outside the 400 by 60 label, so the first move enters it.
        Point last(500, 500);
        for (const auto& [pos, event] : row.clicks) {
            moveTo(pos, last);
            last = pos;
            // Two points on the same event, as in the nested row, expect a single hover.
            if (hovered != event) {
                if (!hovered.empty())
                    hovers += (hovers.empty() ? "" : " ") + hovered + ":false";
                if (*event)
                    hovers += (hovers.empty() ? "" : " ") + std::string(event) + ":true";
                hovered = event;
            }
        }
        // Moves off the label, so the last hover ends and the next row starts with none.
        moveTo(Point(500, 500), last);
        if (!hovered.empty())
            hovers += (hovers.empty() ? "" : " ") + hovered + ":false";
        EXPECT_EQ(seen(), hovers);
        // Clicks follow in a loop of their own to keep their calls apart from the hovers. A point
        // without an event still clicks the label.
        for (const auto& [pos, event] : row.clicks) {
            click(pos);
            EXPECT_EQ(seen(), *event ? "text:" + std::string(event) + " click" : std::string("click")) << pos.x << "," << pos.y;
        }
    }
}

TEST_F(UITextEventTest, RegionsStayWhileEitherListenerRemains)
{
    label->setEventListener(EVENT_TEXT_CLICK);
    label->setEventListener(EVENT_TEXT_HOVER);
    // Clicks and hovers share one set of areas, which is dropped only when the second listener
    // goes as well.
    label->removeEventListener(EVENT_TEXT_CLICK);
    EXPECT_EQ(label->getTextByPos(Point(35, 5)), "north");
    moveTo(Point(35, 5), Point(0, 0));
    EXPECT_EQ(seen(), "north:true");
    label->removeEventListener(EVENT_TEXT_HOVER);
    EXPECT_EQ(label->getTextByPos(Point(35, 5)), "");
    EXPECT_TRUE(label->getTextEventAreas().empty());
}

TEST_F(UITextEventTest, DoubleClicksComeInPairsWithinTwoHundredMilliseconds)
{
    hook(label, "onDoubleClick");
    hook(label, "onMousePress");
    // A double click uses up its pair: 1200 comes just 100 ms after 1100 yet starts a new one. The
    // right button at 1250 does not break that pair, so 1300 completes it. 2201 is 201 ms after
    // 2000 and comes too late.
    const struct
    {
        int64_t at;
        Fw::MouseButton button;
        const char* expected;
    } presses[] = {
        {1000, Fw::MouseLeftButton, "label.onMousePress"},
        {1100, Fw::MouseLeftButton, "label.onDoubleClick label.onMousePress"},
        {1200, Fw::MouseLeftButton, "label.onMousePress"},
        {1250, Fw::MouseRightButton, "label.onMousePress"},
        {1300, Fw::MouseLeftButton, "label.onDoubleClick label.onMousePress"},
        {2000, Fw::MouseLeftButton, "label.onMousePress"},
        {2201, Fw::MouseLeftButton, "label.onMousePress"},
    };
    for (const auto& p : presses) {
        // The table is in milliseconds, the clock in microseconds.
        g_clock.set(p.at * 1000);
        // The remainder keeps x inside the label and shifts it between presses: 1000 and 1100 land
        // at 100 and 200 and still pair up, so that distance does not prevent a double click.
        press(Point(p.at % 300, 5), p.button);
        release(Point(p.at % 300, 5), p.button);
        EXPECT_EQ(calls(), p.expected) << p.at;
    }
    EXPECT_EQ(label->getLastClickPosition(), Point(2201 % 300, 5));
}

TEST_F(UITextEventTest, AConsumedDoubleClickSkipsThePress)
{
    hook(label, "onDoubleClick", "true");
    hook(label, "onMousePress");
    g_clock.set(5'000'000);
    press(Point(10, 5));
    g_clock.set(5'100'000);
    press(Point(20, 5));
    // The second press, 100 ms later, reaches onDoubleClick, which returns true, and onMousePress
    // is not called for it.
    EXPECT_EQ(calls(), "label.onMousePress label.onDoubleClick");
    // A consumed press does not move the last click position, which stays at the first press.
    EXPECT_EQ(label->getLastClickPosition(), Point(10, 5));
}

} // namespace
