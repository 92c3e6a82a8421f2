/*
 * Checks how style nodes reach a widget: by name from the style registry, directly as a node,
 * merged into or absorbed by its present style, and through state blocks that start with a dollar
 * sign. A test widget turns keys into plain fields and counts its applications, so the tests can
 * compare results without drawing anything. State changes normally restyle the widget at once, but
 * a change made while a style is being applied can leave an update for pump() to run. Other tests
 * follow failing keys, Lua expressions and the focus that a first style may give.
 */
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_exception.h"
#include "framework/lua/lua_interface.h"
#include "framework/ui/ui_manager.h"
#include "ui_test_helpers.h"

// Reads two keys of its own and lets two more change its states, as the
// style vocabulary will.
class TStyledWidget : public UIWidget
{
public:
    void onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode) override
    {
        UIWidget::onStyleApply(styleName, styleNode);
        // Keys take effect in the order they are written. A value that does not convert throws out
        // of the loop, so earlier keys stay applied and later ones are not read.
        for (const KSMLNodePtr& node : styleNode->children()) {
            const std::string& tag = node->tag();
            if (tag == "tint")
                color = node->value<std::string>();
            else if (tag == "count")
                size = node->value<int>();
            else if (tag == "on")
                setOn(node->value<bool>());
            else if (tag == "checked")
                setChecked(node->value<bool>());
        }
        // Reached only when all keys were read, so failed applications are not counted.
        ++applications;
    }

    std::string color = "none";
    int size = 0;
    int applications = 0;
};

namespace {

class WidgetStyleTest : public UITest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, before the class is registered and the widget is
        // created.
        UITest::SetUp();
        registerTestWidgetClass("TStyledWidget");
        widget = track(std::make_shared<TStyledWidget>());
        // The id appears in the log messages that the failure tests search for.
        widget->setId("w");
    }

    static KSMLDocumentPtr parse(const std::string& text)
    {
        std::istringstream in(text);
        return KSMLDocument::parse(in, "/test.ksui");
    }
    // Registers every declaration of the text.
    static void importStyles(const std::string& text)
    {
        for (const KSMLNodePtr& node : parse(text)->children())
            g_ui.importStyleFromKSML(node);
    }
    // Wraps indented keys in a node tagged style, which is also the name a widget reports after
    // taking such a node.
    static KSMLNodePtr node(const std::string& text) { return parse("style\n" + text)->at("style"); }

    std::shared_ptr<TStyledWidget> widget;
};

TEST_F(WidgetStyleTest, StateStylesApplyAndUndoAsStatesChange)
{
    // The blocks pull on two keys: tint follows hover and disabled, count follows the focus.
    // Without focus the $!focus block holds from the start, so the first look is base 2.
    importStyles("Button < UIWidget\n"
                 "  tint: base\n"
                 "  count: 1\n"
                 "  $hover !disabled\n"
                 "    tint: hovered\n"
                 "  $!focus\n"
                 "    count: 2\n"
                 "  $hover disabled\n"
                 "    tint: grey\n");
    widget->setStyle("Button");
    EXPECT_EQ(widget->getStyleName(), "Button");
    const auto look = [this] { return widget->color + " " + std::to_string(widget->size); };
    EXPECT_EQ(look(), "base 2");

    widget->setState(Fw::HoverState, true);
    EXPECT_EQ(look(), "hovered 2");
    widget->disable();
    EXPECT_EQ(look(), "grey 2");
    widget->enable();
    EXPECT_EQ(look(), "hovered 2");
    widget->setState(Fw::HoverState, false);
    EXPECT_EQ(look(), "base 2");

    const UIWidgetPtr parent = make("parent");
    parent->addChild(widget);
    parent->focusChild(widget, Fw::ActiveFocusReason);
    // With the focus, $!focus no longer holds and count goes back to 1 from the base keys. Hover
    // ended earlier, so tint is base.
    EXPECT_EQ(look(), "base 1");
    EXPECT_EQ(widget->getStateStyle()->get("count")->rawValue(), "1");
}

TEST_F(WidgetStyleTest, StateWordsThatNameNoStateNeverHold)
{
    // A bare $ asks for nothing and holds. An unknown word never holds, so its negation does, and
    // the last block depends on !checked alone. Extra spaces between the words do no harm.
    widget->setStyleFromNode(node("  tint: base\n"
                                  "  $\n"
                                  "    count: 5\n"
                                  "  $sparkling\n"
                                  "    tint: never\n"
                                  "  $!sparkling   !checked\n"
                                  "    tint: always\n"));
    EXPECT_EQ(widget->color, "always");
    EXPECT_EQ(widget->size, 5);
    widget->setChecked(true);
    EXPECT_EQ(widget->color, "base");
}

TEST_F(WidgetStyleTest, AStateChangeWhileApplyingIsDeferredOnce)
{
    widget->setStyleFromNode(node("  tint: base\n"
                                  "  $on\n"
                                  "    tint: lit\n"
                                  "  $checked\n"
                                  "    count: 9\n"));
    widget->applyStyle(node("  on: true\n"));
    EXPECT_TRUE(widget->isOn());
    // The on key changed the state in the middle of an application, so the $on block waits for the
    // pump while the state itself is already set.
    EXPECT_EQ(widget->color, "base");
    EXPECT_TRUE(widget->hasProp(PropStyleUpdatePending));
    pump();
    EXPECT_EQ(widget->color, "lit");
    EXPECT_FALSE(widget->hasProp(PropStyleUpdatePending));

    // Outside an application the state style is undone at once, without a pump.
    widget->setOn(false);
    EXPECT_EQ(widget->color, "base");
    // The second change goes through at once; the first still runs later.
    widget->applyStyle(node("  on: true\n  checked: true\n"));
    EXPECT_EQ(widget->color, "lit");
    EXPECT_EQ(widget->size, 9);
    const int applications = widget->applications;
    pump();
    // The update left over from the first change still runs, exactly once, although the look is
    // already right.
    EXPECT_EQ(widget->applications, applications + 1);
}

TEST_F(WidgetStyleTest, ExpressionKeysAreEvaluatedOnce)
{
    // bump returns a different number on each call, so a second evaluation would show as 20.
    run("calls = 0 function bump() calls = calls + 1 return calls * 10 end");
    const KSMLNodePtr style = node("  !count: bump()\n");
    widget->applyStyle(style);
    widget->applyStyle(style);
    EXPECT_EQ(widget->size, 10);
    EXPECT_EQ(eval("calls"), "1");
    // The result is written into the node under the plain key and the expression key is removed,
    // so later uses of the same node read 10 without calling Lua.
    EXPECT_EQ(style->get("count")->rawValue(), "10");
    EXPECT_EQ(style->get("!count"), nullptr);

    widget->applyStyle(node("  count: 4\n  !tint: nosuch.field\n  count: 6\n"));
    const auto lines = logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("failed to apply style to widget 'w': ") != std::string::npos && line.find("[!tint]") != std::string::npos; }),
              1);
    // The failed expression keeps the whole node from taking effect: not even count: 4, which
    // stands before it, is applied.
    EXPECT_EQ(widget->size, 10);
}

TEST_F(WidgetStyleTest, AFailingKeyEndsThatApplicationOnly)
{
    setGlobal("w", widget);
    run("applied = 0 function w:onStyleApply(name, node) applied = applied + 1 end");
    const UIWidgetPtr parent = make("parent");
    parent->addChild(widget);

    // tint is read before count fails, so the colour stays red. The Lua handler does not run and
    // the widget still counts as never styled, which keeps its claim to the first focus.
    widget->applyStyle(node("  tint: red\n  count: big\n"));
    EXPECT_EQ(widget->color, "red");
    EXPECT_EQ(widget->size, 0);
    EXPECT_EQ(eval("applied"), "0");
    EXPECT_TRUE(widget->hasProp(PropFirstOnStyle));
    // Were this flag left set after the failure, later state changes would be treated as made
    // during an application.
    EXPECT_FALSE(widget->hasProp(PropApplyingStyle));
    EXPECT_EQ(parent->getFocusedChild(), nullptr);
    EXPECT_EQ(logged("failed to apply style to widget 'w': "), 1u);

    // A node without keys is no application at all.
    widget->applyStyle(KSMLNode::create("empty"));
    EXPECT_EQ(eval("applied"), "0");

    widget->applyStyle(node("  count: 3\n"));
    EXPECT_EQ(widget->size, 3);
    // The first application that succeeds calls the handler, clears the first-style flag and lets
    // the parent give the focus.
    EXPECT_EQ(eval("applied"), "1");
    EXPECT_FALSE(widget->hasProp(PropFirstOnStyle));
    EXPECT_EQ(parent->getFocusedChild(), widget);
}

TEST_F(WidgetStyleTest, TheFirstStyleFocusesByTheParentsPolicy)
{
    // Each policy is paired with the index of the child that ends up focused, with -1 for none.
    // The children get their first styles in order, so under the last policy the focus moves on to
    // c[2].
    const std::vector<std::pair<Fw::AutoFocusPolicy, int>> rows = {{Fw::AutoFocusLast, 2}, {Fw::AutoFocusFirst, 0}, {Fw::AutoFocusNone, -1}};
    for (const auto& [policy, focused] : rows) {
        SCOPED_TRACE(static_cast<int>(policy));
        std::vector<UIWidgetPtr> c;
        const UIWidgetPtr parent = makeTree(3, c);
        parent->setAutoFocusPolicy(policy);
        for (const UIWidgetPtr& child : c)
            child->setStyleFromNode(node("  tint: x\n"));
        // Only the first style grants the focus.
        c[1]->setStyleFromNode(node("  tint: y\n"));
        EXPECT_EQ(parent->getFocusedChild(), focused >= 0 ? c[focused] : nullptr);
    }
}

TEST_F(WidgetStyleTest, MergingWithoutABaseStyleKeepsACopy)
{
    const KSMLNodePtr first = node("  tint: red\n");
    widget->mergeStyle(first);
    ASSERT_TRUE(widget->getStyle());
    // The widget keeps its own copy, so the second merge adds count to that copy and not to the
    // caller's node.
    EXPECT_NE(widget->getStyle(), first);
    EXPECT_EQ(widget->color, "red");

    const KSMLNodePtr second = parse("Other\n  count: 7\n  $on\n    tint: lit\n")->at("Other");
    widget->mergeStyle(second);
    // Merging takes over the keys but not the name of the second node.
    EXPECT_EQ(widget->getStyleName(), "style");
    EXPECT_EQ(widget->getStyle()->get("count")->rawValue(), "7");
    EXPECT_EQ(first->get("count"), nullptr);
    widget->setOn(true);
    EXPECT_EQ(widget->color, "lit");
}

// A node given up to the widget is taken in, not copied; the style ends as
// a merge of the same node would leave it, and a state style that arrives
// after many state changes without one still applies and undoes.
TEST_F(WidgetStyleTest, AbsorbedStylesEndAsMergedOnes)
{
    const KSMLNodePtr first = node("  tint: red\n");
    widget->absorbStyle(first);
    EXPECT_EQ(widget->getStyle(), first);
    EXPECT_EQ(widget->color, "red");
    const int applications = widget->applications;
    // Four state changes without a state block must cost nothing, which the unchanged counter
    // shows.
    for (const bool on : {true, false, true, false})
        widget->setOn(on);
    EXPECT_EQ(widget->color, "red");
    EXPECT_EQ(widget->applications, applications) << "no state style, nothing applied";
    EXPECT_TRUE(!widget->getStateStyle() || widget->getStateStyle()->size() == 0);

    // The twin takes the same styles by merging and serves as the expected result. The later text
    // is parsed once for each widget, because absorbing empties the node it is given.
    const auto twin = track(std::make_shared<TStyledWidget>());
    twin->mergeStyle(node("  tint: red\n"));
    const std::string later = "Other\n  count: 7\n  $on\n    tint: lit\n";
    twin->mergeStyle(parse(later)->at("Other"));
    const KSMLNodePtr given = parse(later)->at("Other");
    widget->absorbStyle(given);
    EXPECT_EQ(given->size(), 0u);
    EXPECT_EQ(widget->getStyle()->emit(), twin->getStyle()->emit());
    EXPECT_EQ(widget->size, 7);

    widget->setOn(true);
    EXPECT_EQ(widget->color, "lit");
    widget->setOn(false);
    EXPECT_EQ(widget->color, "red");
    // The state style holds the value that was put back, taken from the base keys.
    EXPECT_EQ(widget->getStateStyle()->get("tint")->rawValue(), "red");

    // Null is accepted and leaves the style as it was.
    widget->absorbStyle(nullptr);
    EXPECT_EQ(widget->getStyle()->get("count")->rawValue(), "7");
}

TEST_F(WidgetStyleTest, NamedStylesComeFromTheRegistry)
{
    // An unknown name is logged and not thrown, and the widget stays without a style.
    widget->setStyle("Missing");
    EXPECT_EQ(logged("unable to retrieve style 'Missing': not a defined style"), 1u);
    EXPECT_EQ(widget->getStyle(), nullptr);

    widget->setStyle("UIWidget");
    EXPECT_EQ(widget->getStyleName(), "UIWidget");
    EXPECT_EQ(g_ui.getStyleClass("uiwidget"), "UIWidget");

    // Spaces around the < are optional. Label has no tint of its own and takes plain from Button,
    // while its class is resolved through Button to UIWidget.
    importStyles("Button < UIWidget\n  tint: plain\nLabel<Button\n  count: 3\n");
    // A leading '#' starts a comment in files; declarations made in code may use it.
    const KSMLNodePtr uniquePanel = KSMLNode::create("#Panel < UIWidget");
    // The # marks the declaration as unique, so the ordinary Panel imported next does not replace
    // it and count stays 1.
    uniquePanel->writeAt("count", "1");
    g_ui.importStyleFromKSML(uniquePanel);
    importStyles("Panel < UIWidget\n  count: 2\n");
    EXPECT_EQ(g_ui.getStyleName("button"), "Button");
    EXPECT_EQ(g_ui.getStyleClass("Label"), "UIWidget");
    EXPECT_EQ(g_ui.getStyle("Label")->get("tint")->rawValue(), "plain");
    EXPECT_EQ(g_ui.getStyle("Panel")->get("count")->rawValue(), "1");
    // The registry finds a style under its declared name or all in lower case; other spellings
    // such as this one find nothing.
    EXPECT_EQ(g_ui.getStyle("BUTTON"), nullptr);
    EXPECT_EQ(g_ui.getStyle("Nothing"), nullptr);

    // A declaration takes exactly one base, so a second < and a missing base are both rejected.
    EXPECT_THROW(importStyles("A < B < C\n"), KSMLException);
    EXPECT_THROW(importStyles("A <\n"), KSMLException);
    // EXPECT_THROW cannot look at the message, hence the try block; FAIL catches the case where
    // nothing is thrown.
    try {
        importStyles("Child < Parent\n");
        FAIL();
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "base style 'Parent', is not defined");
    }

    // A copy is applied, so the registered style stays as it was.
    widget->setStyle("button");
    // Writing to the widget's style changes its own copy, so other widgets that use Button later
    // still get plain.
    widget->getStyle()->writeAt("tint", "changed");
    EXPECT_EQ(g_ui.getStyle("Button")->get("tint")->rawValue(), "plain");
}

} // namespace
