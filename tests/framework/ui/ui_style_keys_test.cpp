/*
 * Applies short pieces of style text to widgets and checks what each key leaves behind. The text
 * is parsed into a style node and handed to applyStyle, after which a test reads the widget's
 * getters, evaluates Lua on it or counts log lines. The later tests first give the widget the
 * surroundings a key depends on, such as an HTML node, a flex parent or a parent with a certain
 * layout. Log counts run from the start of a test and not from the last application, so repeated
 * messages add up.
 */
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/html/html_node.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_node.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_layout.h"
#include "framework/ui/ui_vertical_layout.h"
#include "ui_test_helpers.h"

namespace {

class StyleKeysTest : public UITest
{
protected:
    // The keys, indented by two spaces each, as one style node.
    static KSMLNodePtr style(const std::string& keys)
    {
        // The two-space indent makes the keys children of "Style"; at("Style") then picks out the
        // node that applyStyle reads.
        std::istringstream in("Style\n" + keys);
        return KSMLDocument::parse(in, "/data/styles/test.ksui")->at("Style");
    }
    static void apply(const UIWidgetPtr& widget, const std::string& keys) { widget->applyStyle(style(keys)); }
};

struct KeyRow
{
    // Each line is indented by two spaces and ends in a newline, as style() needs; the text also
    // labels a failed check.
    const char* keys;
    std::function<bool(const UIWidget&)> holds;
};

// Rows with several keys show that keys act in written order: "pos: 10 20" and then "x: 7" leave
// (7, 20), and "border: none" after "border: 2 red" takes the width and the colour back.
TEST_F(StyleKeysTest, EveryKeyHasItsEffect)
{
    // Besides plain values the rows pin rounding and limits: a border width of 2.5 gives 3 and 2.4
    // gives 2, opacity 1.5 gives 1 and -0.2 gives 0. Some keys do not pass their number on:
    // background-draw-order 7 and border-draw-order -1 both read back 4. Case matters for some
    // words only: "Visible" is not taken as "visible", yet "WRAP" and "LEFT" work. Four values run
    // top, right, bottom, left; a fifth is ignored for margin but leaves padding at 0.
    const std::vector<KeyRow> rows = {
        {"  background-draw-order: 7\n", [](const UIWidget& w) { return w.getBackgroundDrawOrder() == 4; }},
        {"  border-draw-order: -1\n", [](const UIWidget& w) { return w.getBorderDrawOrder() == 4; }},
        {"  image-draw-order: 2\n  icon-draw-order: 3\n  text-draw-order: 1\n",
         [](const UIWidget& w) { return w.getImageDrawOrder() == 2 && w.getIconDrawOrder() == 3 && w.getTextDrawOrder() == 1; }},
        {"  opacity: 1.5\n", [](const UIWidget& w) { return w.getOpacity() == 1.0f; }},
        {"  opacity: -0.2\n", [](const UIWidget& w) { return w.getOpacity() == 0.0f; }},
        {"  rotation: 45\n", [](const UIWidget& w) { return w.getRotation() == 45.0f; }},
        {"  border-width: 2.5\n", [](const UIWidget& w) { return w.getBorderTopWidth() == 3 && w.getBorderLeftWidth() == 3; }},
        {"  border-width: 2.4\n", [](const UIWidget& w) { return w.getBorderRightWidth() == 2 && w.getBorderBottomWidth() == 2; }},
        {"  border-top-width: 4px\n  border-width-left: 1\n", [](const UIWidget& w) { return w.getBorderTopWidth() == 4 && w.getBorderLeftWidth() == 1; }},
        {"  border: 2 red\n", [](const UIWidget& w) { return w.getBorderTopWidth() == 2 && w.getBorderLeftColor() == Color::red; }},
        {"  border: blue 3px\n", [](const UIWidget& w) { return w.getBorderBottomWidth() == 3 && w.getBorderTopColor() == Color::blue; }},
        {"  border: solid thin green\n", [](const UIWidget& w) { return w.getBorderRightWidth() == 1 && w.getBorderRightColor() == Color::green; }},
        {"  border: 2 red\n  border: none\n",
         [](const UIWidget& w) { return w.getBorderTopWidth() == 0 && w.getBorderTopColor() == Color(0, 0, 0, 0); }},
        {"  border-color-left: red\n", [](const UIWidget& w) { return w.getBorderLeftColor() == Color::red && w.getBorderTopColor() == Color::black; }},
        {"  visibility: Visible\n", [](const UIWidget& w) { return !w.isExplicitlyVisible(); }},
        {"  visibility: visible\n", [](const UIWidget& w) { return w.isExplicitlyVisible(); }},
        {"  pointer-events: none\n", [](const UIWidget& w) { return w.isPhantom(); }},
        {"  draggable: true\n  clipping: true\n  fixed-size: true\n", [](const UIWidget& w) { return w.isDraggable() && w.isClipping() && w.isFixedSize(); }},
        {"  on: true\n", [](const UIWidget& w) { return w.isOn(); }},
        {"  auto-focus: First\n", [](const UIWidget& w) { return w.getAutoFocusPolicy() == Fw::AutoFocusFirst; }},
        {"  icon-align: bottomright\n", [](const UIWidget& w) { return w.getIconAlign() == Fw::AlignBottomRight; }},
        {"  icon-align: bottom right\n", [](const UIWidget& w) { return w.getIconAlign() == Fw::AlignBottomRight; }},
        {"  icon-align: bottom-right\n", [](const UIWidget& w) { return w.getIconAlign() == Fw::AlignNone; }},
        {"  icon-offset: 3 4\n  icon-offset-x: 7\n", [](const UIWidget& w) { return w.getIconOffset() == Point(7, 4); }},
        {"  icon-size: 8 9\n  icon-clip: 1 2 3 4\n", [](const UIWidget& w) { return w.getIconSize() == Size(8, 9) && w.getIconClip() == Rect(1, 2, 3, 4); }},
        {"  background: #ff000080\n", [](const UIWidget& w) { return w.getBackgroundColor() == Color(255, 0, 0, 128); }},
        {"  background-rect: 1 1 10 10\n  background-offset-y: 5\n",
         [](const UIWidget& w) { return w.getBackgroundRect() == Rect(Point(1, 5), Point(10, 10)); }},
        {"  background-offset: 3 4\n", [](const UIWidget& w) { return w.getBackgroundOffset() == Point(3, 4) && !w.getBackgroundRect().isValid(); }},
        {"  background-size: 6 7\n", [](const UIWidget& w) { return w.getBackgroundSize() == Size(6, 7); }},
        {"  pos: 10 20\n  x: 7\n", [](const UIWidget& w) { return w.getPosition() == Point(7, 20); }},
        {"  rect: 1 2 30 40\n", [](const UIWidget& w) { return w.getRect() == Rect(1, 2, 30, 40); }},
        {"  size: 30 40\n  min-width: 50px\n", [](const UIWidget& w) { return w.getSize() == Size(50, 40); }},
        {"  size: 30 40\n  max-size: 20 20\n", [](const UIWidget& w) { return w.getSize() == Size(20, 20); }},
        {"  width: 50px\n  height: 20\n", [](const UIWidget& w) { return w.getSize() == Size(50, 20); }},
        {"  display: grid\n", [](const UIWidget& w) { return w.getDisplay() == DisplayGrid; }},
        {"  display: none\n", [](const UIWidget& w) { return w.getDisplay() == DisplayNone && !w.isExplicitlyVisible(); }},
        {"  flex-direction: column\n", [](const UIWidget& w) { return w.getFlexDirection() == 2; }},
        {"  flex-flow: WRAP column-reverse\n", [](const UIWidget& w) { return w.getFlexDirection() == 3 && w.getFlexWrap() == 1; }},
        {"  justify-content: end\n  align-items: bottom\n  align-content: space-evenly\n",
         [](const UIWidget& w) { return w.getJustifyContent() == 1 && w.getAlignItems() == 2 && w.getAlignContent() == 6; }},
        {"  align-self: junk\n", [](const UIWidget& w) { return w.getAlignSelf() == 1; }},
        {"  gap: 4px\n", [](const UIWidget& w) { return w.getRowGap() == 4 && w.getColumnGap() == 4; }},
        {"  gap: 4\n  row-gap: -3\n  column-gap: normal\n", [](const UIWidget& w) { return w.getRowGap() == 0 && w.getColumnGap() == 0; }},
        {"  flex: 2\n",
         [](const UIWidget& w) { return w.getFlexGrow() == 2 && w.getFlexShrink() == 1 && w.getFlexBasis().unit == 1 && w.getFlexBasis().value == 0; }},
        {"  flex: auto\n", [](const UIWidget& w) { return w.getFlexGrow() == 1 && w.getFlexShrink() == 1 && w.getFlexBasis().unit == 0; }},
        {"  flex: 3\n  flex: none\n", [](const UIWidget& w) { return w.getFlexGrow() == 0 && w.getFlexShrink() == 0 && w.getFlexBasis().unit == 0; }},
        {"  flex: 1 1 50%\n", [](const UIWidget& w) { return w.getFlexGrow() == 1 && w.getFlexBasis().unit == 2 && w.getFlexBasis().value == 50; }},
        {"  flex-grow: -2\n  flex-shrink: 0.5\n  flex-basis: content\n",
         [](const UIWidget& w) { return w.getFlexGrow() == 0 && w.getFlexShrink() == 0.5f && w.getFlexBasis().unit == 3; }},
        {"  flex-basis: 20px\n  order: 3\n", [](const UIWidget& w) { return w.getFlexBasis().value == 20 && w.getFlexOrder() == 3; }},
        {"  clipping: true\n  overflow: auto\n", [](const UIWidget& w) { return w.getOverflow() == 3 && !w.isClipping(); }},
        {"  overflow: hidden\n", [](const UIWidget& w) { return w.getOverflow() == 1 && w.isClipping(); }},
        {"  overflow: weird\n", [](const UIWidget& w) { return w.getOverflow() == 0 && !w.isClipping(); }},
        {"  float: LEFT\n  clear: both\n", [](const UIWidget& w) { return w.getCssFloat() == 1 && w.getCssClear() == 3; }},
        {"  justify-items: Center\n", [](const UIWidget& w) { return w.getJustifyItems() == 0; }},
        {"  justify-items: inline-end\n", [](const UIWidget& w) { return w.getJustifyItems() == 3; }},
        {"  margin: 1 2 3\n", [](const UIWidget& w) { return w.getMarginTop() == 1 && w.getMarginRight() == 2 && w.getMarginLeft() == 2 && w.getMarginBottom() == 3; }},
        {"  margin: 1 2 3 4 5\n",
         [](const UIWidget& w) { return w.getMarginTop() == 1 && w.getMarginRight() == 2 && w.getMarginBottom() == 3 && w.getMarginLeft() == 4; }},
        {"  margin-left: auto\n", [](const UIWidget& w) { return w.getMarginLeft() == 0 && w.isMarginAuto(Fw::AnchorLeft); }},
        {"  padding: 1 2 3 4 5\n", [](const UIWidget& w) { return w.getPaddingTop() == 0 && w.getPaddingLeft() == 0; }},
        {"  padding: 1 2\n", [](const UIWidget& w) { return w.getPaddingTop() == 1 && w.getPaddingRight() == 2 && w.getPaddingBottom() == 1 && w.getPaddingLeft() == 2; }},
        {"  padding-left: 2.5\n", [](const UIWidget& w) { return w.getPaddingLeft() == 3; }},
        {"  top: 10PX\n  right: 50%\n",
         [](const UIWidget& w) { return w.getCssTop().unit == CssUnit::Px && w.getCssTop().value == 10 && w.getCssRight().unit == CssUnit::Percent; }},
        {"  line-height: 1.5em\n", [](const UIWidget& w) { return w.getLineHeight().unit == CssUnit::Em && w.getLineHeight().value == 2; }},
        {"  events: text-click bogus\n", [](const UIWidget& w) { return w.hasEventListener(EVENT_TEXT_CLICK) && !w.hasEventListener(EVENT_TEXT_HOVER); }},
        {"  unknown-key: whatever\n  rotation: 5\n", [](const UIWidget& w) { return w.getRotation() == 5.0f; }},
    };
    for (const KeyRow& row : rows) {
        // A new widget for each row, so a value left by an earlier row cannot make this one pass.
        const UIWidgetPtr widget = make("w");
        apply(widget, row.keys);
        EXPECT_TRUE(row.holds(*widget)) << row.keys;
    }
    // One check covers the whole table. Words such as "junk" and "weird" and the unknown key must
    // fall back without a failure, which would also cut off the rest of their row.
    EXPECT_EQ(logged("failed to apply style"), 0u);
}

// The error is logged and not thrown to the caller, so the checks after apply still run. Each
// failing key stands between two good ones to show where the application stopped.
TEST_F(StyleKeysTest, AFailingKeyEndsTheApplicationWithItsText)
{
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"  display: weird\n", "Invalid display value 'weird'"},
        {"  border: red\n", "border param must include width and color"},
        {"  border: 3px\n", "border param must include width and color"},
        {"  layout: zigzag\n", "cannot determine layout type"},
        {"  opacity: half\n", "failed to apply style to widget 'w'"},
        {"  background: nosuchcolour\n", "failed to apply style to widget 'w'"},
        {"  flex-grow: lots\n", "failed to apply style to widget 'w'"},
    };
    for (const auto& [keys, text] : rows) {
        const UIWidgetPtr widget = make("w");
        // Some texts serve several rows, so the count is compared with the one before: the second
        // border row starts at 1 and must reach 2.
        const size_t before = logged(text);
        apply(widget, std::string("  rotation: 10\n") + keys + "  text-draw-order: 3\n");
        EXPECT_EQ(logged(text), before + 1) << keys;
        // Keys before the failing one stay applied, the ones after it are not.
        EXPECT_EQ(widget->getRotation(), 10.0f) << keys;
        // 0 is the value of a widget that the last key never reached; 3 would mean that the
        // application went on.
        EXPECT_EQ(widget->getTextDrawOrder(), 0) << keys;
        pump();
    }
}

// A key starting with "@" binds its value as a function, one starting with "&" sets a field that
// Lua reads on the widget.
TEST_F(StyleKeysTest, LuaBindings)
{
    const UIWidgetPtr widget = make("w");
    setGlobal("w", widget);
    // Lua would read "#abc" as the length of a variable abc; the binding keeps it as text, while
    // "1 + 2" is evaluated to 3.
    apply(widget, "  @onClick: return 5\n  &tag: #abc\n  &sum: 1 + 2\n");
    EXPECT_EQ(eval("w.onClick(w)"), "5");
    EXPECT_EQ(eval("w.tag"), "#abc");
    EXPECT_EQ(eval("w.sum"), "3");

    // Functions bind on the first application only; values on every one.
    apply(widget, "  @onClick: return 7\n  &sum: 2 * 5\n");
    EXPECT_EQ(eval("w.onClick(w)"), "5");
    EXPECT_EQ(eval("w.sum"), "10");

    // The unclosed parenthesis makes the expression fail. It stands before rotation, so rotation
    // is never applied and stays 0.
    apply(widget, "  &broken: (1 +\n  rotation: 3\n");
    EXPECT_EQ(logged("failed to apply style to widget 'w'"), 1u);
    EXPECT_EQ(widget->getRotation(), 0.0f);
}

// With an HTML node attached, the 5 x 5 set by hand stays and 30 x 40 is not taken. The rotation
// after it shows that the size key is passed over and does not end the application as a failing
// key would.
TEST_F(StyleKeysTest, SizeIsIgnoredOnHtmlWidgets)
{
    const UIWidgetPtr widget = make("w");
    widget->setHtmlNode(std::make_shared<HtmlNode>());
    widget->setRect(Rect(0, 0, 5, 5));
    apply(widget, "  size: 30 40\n  rotation: 2\n");
    EXPECT_EQ(widget->getSize(), Size(5, 5));
    EXPECT_EQ(widget->getRotation(), 2.0f);
}

// The key replaces the children by the text of the HTML node and, where an expression made that
// text, hands the expression to the Lua method __applyOrBindHtmlAttribute.
TEST_F(StyleKeysTest, InheritTextTakesTheHtmlTextInPlaceOfTheChildren)
{
    const auto textNode = [](const std::string& text, bool expression) {
        auto node = std::make_shared<HtmlNode>();
        node->type = HtmlNodeType::Text;
        node->text = text;
        node->isExpression = expression;
        return node;
    };
    const auto element = [](std::vector<HtmlNodePtr> children) {
        auto node = std::make_shared<HtmlNode>();
        node->tag = "span";
        for (const HtmlNodePtr& child : children)
            node->appendChild(child);
        return node;
    };
    // The child is there to be removed: a count going from 1 to 0 shows that the text took its
    // place.
    const auto withChild = [](const HtmlNodePtr& node) {
        const UIWidgetPtr widget = make("w");
        widget->setHtmlNode(node);
        widget->addChild(make("piece"));
        setGlobal("w", widget);
        // Records the calls in place of the real method. Each argument goes through tostring
        // because table.concat refuses booleans and nil. The list starts empty on each use of
        // withChild, so calls[1] further down belongs to the second widget alone.
        run("calls = {} function w.__applyOrBindHtmlAttribute(self, ...) calls[#calls + 1] = table.concat({tostring(select(1, ...)), "
            "tostring(select(2, ...)), tostring(select(3, ...)), tostring(select(4, ...)), tostring(select(5, ...))}, '|') end");
        return widget;
    };

    const HtmlNodePtr plain = element({textNode("Hello ", false), textNode("world", false)});
    UIWidgetPtr widget = withChild(plain);
    apply(widget, "  inherit-text: false\n");
    EXPECT_EQ(widget->getChildCount(), 1u);
    apply(widget, "  inherit-text: true\n");
    EXPECT_EQ(widget->getText(), plain->textContent());
    EXPECT_EQ(widget->getChildCount(), 0u);
    EXPECT_EQ(eval("#calls"), "0") << "no expression, no binding";

    // A text made from an expression keeps its binding on the widget.
    const HtmlNodePtr bound = element({textNode("player.name", true)});
    widget = withChild(bound);
    apply(widget, "  inherit-text: true\n");
    // The five arguments in order: the name with a leading "*", the text, false, the source of the
    // expression and the HTML of the node.
    EXPECT_EQ(eval("calls[1]"), "*text|" + bound->textContent() + "|false|player.name|" + bound->toHtml(true));
    EXPECT_EQ(widget->getChildCount(), 0u);

    // Not made from HTML: nothing.
    const UIWidgetPtr loose = make("loose");
    loose->addChild(make("piece"));
    loose->setText("own");
    apply(loose, "  inherit-text: true\n");
    EXPECT_EQ(loose->getText(), "own");
    EXPECT_EQ(loose->getChildCount(), 1u);
}

// An auto top margin on the child raises PropHtmlSizePending on the flex parent; an auto left
// margin does not.
TEST_F(StyleKeysTest, MarginsOfFlexChildrenQueueTheParent)
{
    const UIWidgetPtr parent = make("parent");
    parent->setHtmlNode(std::make_shared<HtmlNode>());
    parent->setDisplay(DisplayFlex);
    // Cleared after setDisplay, so the flag can only come from what follows. The first check below
    // covers addChild as well as the left margin.
    parent->setProp(PropHtmlSizePending, false);
    const UIWidgetPtr child = make("child");
    parent->addChild(child);

    apply(child, "  margin-left: auto\n");
    EXPECT_FALSE(parent->hasProp(PropHtmlSizePending));
    apply(child, "  margin-top: auto\n");
    EXPECT_TRUE(parent->hasProp(PropHtmlSizePending));
    EXPECT_TRUE(child->isMarginAuto(Fw::AnchorTop));
}

TEST_F(StyleKeysTest, AnchorKeys)
{
    const UIWidgetPtr parent = make("parent");
    const UIWidgetPtr child = make("child");
    parent->addChild(child);
    // No layout was set by hand, yet the parent must have an anchor layout here, or the keys below
    // would meet the layout error tested at the end.
    ASSERT_TRUE(parent->getLayout() && parent->getLayout()->isUIAnchorLayout());

    apply(child, "  anchors.top: parent.top\n  anchors.centerIn: parent\n");
    const auto anchors = child->getAnchors();
    EXPECT_NE(std::find(anchors.begin(), anchors.end(), Fw::AnchorTop), anchors.end());
    EXPECT_NE(std::find(anchors.begin(), anchors.end(), Fw::AnchorHorizontalCenter), anchors.end());

    // In order: a target without an edge, an unknown edge of the widget itself and an unknown edge
    // of the target.
    const std::vector<std::pair<const char*, const char*>> errors = {
        {"  anchors.top: parent\n", "invalid anchor description"},
        {"  anchors.middle: parent.top\n", "invalid anchor edge"},
        {"  anchors.left: parent.middle\n", "invalid anchor target edge"},
    };
    for (const auto& [keys, text] : errors) {
        apply(child, keys);
        // Exactly 1 works because no text contains another: a line with "invalid anchor target
        // edge" does not match "invalid anchor edge".
        EXPECT_EQ(logged(text), 1u) << keys;
    }

    // Without a parent: an error until a first application completed.
    const UIWidgetPtr orphan = make("orphan");
    apply(orphan, "  anchors.fill: parent\n");
    EXPECT_EQ(logged("cannot create anchor, there is no parent widget!"), 1u);
    apply(orphan, "  rotation: 1\n");
    // The rotation-only style before this one completed, so the missing parent is now passed over:
    // the rotation after the anchor key is applied and the error count stays at 1.
    apply(orphan, "  anchors.fill: parent\n  rotation: 2\n");
    EXPECT_EQ(orphan->getRotation(), 2.0f);
    EXPECT_EQ(logged("cannot create anchor, there is no parent widget!"), 1u);

    // A parent with another kind of layout is a separate error, and its wording depends on the way
    // in: the style key logs one text, a direct call to fill another.
    const UIWidgetPtr column = make("column");
    column->setLayout(std::make_shared<UIVerticalLayout>(nullptr));
    const UIWidgetPtr row = make("row");
    column->addChild(row);
    apply(row, "  anchors.left: parent.left\n");
    EXPECT_EQ(logged("cannot create anchor, the parent widget doesn't use anchor layout!"), 1u);
    row->fill("parent");
    EXPECT_EQ(logged("cannot add anchors to widget 'row': the parent doesn't use anchors layout"), 1u);
}

TEST_F(StyleKeysTest, LayoutKeyCreatesTheLayout)
{
    const UIWidgetPtr widget = make("w");
    apply(widget, "  layout: verticalBox\n");
    ASSERT_TRUE(widget->getLayout());
    EXPECT_TRUE(widget->getLayout()->isUIVerticalLayout());

    // A type given as a child key works like one given as the value, and it replaces the vertical
    // layout already there.
    apply(widget, "  layout:\n    type: anchor\n");
    EXPECT_TRUE(widget->getLayout()->isUIAnchorLayout());

    // Child keys without a type go to the layout there is.
    const UILayoutPtr before = widget->getLayout();
    apply(widget, "  layout:\n    spacing: 3\n");
    // The same pointer means that no new layout was built.
    EXPECT_EQ(widget->getLayout(), before);
    EXPECT_EQ(logged("failed to apply style"), 0u);
}

} // namespace
