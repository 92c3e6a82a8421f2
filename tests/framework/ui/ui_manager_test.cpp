/*
 * Checks how the UI manager registers styles, imports them from text and files, and builds widgets
 * from them. The registry tests feed declarations straight in, while the loading tests write files
 * into a temporary search path. A failed load shows as a null or false result plus a log line;
 * logged() counts the lines so far that contain a text, so its counts add up within a test. Styles
 * stay registered from one load to the next, even when a load fails, and some tests build on that
 * while others clear them first.
 */
#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/module_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/core/temp_dir_helpers.h"
#include "framework/ksml/ksml_document.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/ui/ui_manager.h"
#include "ui_manager_helpers.h"

#include <sstream>

namespace {

void importText(const std::string& text)
{
    std::istringstream in(text);
    g_ui.importStylesFromDocument(KSMLDocument::parse(in, "test"));
}

// One declaration whose tag is given apart: a leading '#' starts a comment
// in a file, so unique declarations are built here.
void importDeclaration(const std::string& tag, const std::string& body)
{
    // The body is parsed under a harmless tag and the node is renamed afterwards. The tag given to
    // at() must match this text exactly, and the body lines need their indent to become children
    // of the node.
    std::istringstream in("Declared < UIWidget\n" + body);
    const KSMLNodePtr node = KSMLDocument::parse(in, "test")->at("Declared < UIWidget");
    node->setTag(tag);
    g_ui.importStyleFromKSML(node);
}

using UIStyleRegistryTest = UIManagerTest;

TEST_F(UIStyleRegistryTest, DeclarationsRegisterTheNameAndItsLowerCase)
{
    importText("Button < UIWidget\n  size: 10 10\n");
    EXPECT_NE(g_ui.getStyle("Button"), nullptr);
    EXPECT_EQ(g_ui.getStyle("button"), g_ui.getStyle("Button"));
    // Just two spellings are known, the declared one and its lower-case form. "BUTTON" matches
    // neither, so a lookup does not fold the case of the name it is given.
    EXPECT_EQ(g_ui.getStyle("BUTTON"), nullptr);
    EXPECT_EQ(g_ui.getStyleName("button"), "Button");
    EXPECT_EQ(g_ui.getStyleClass("button"), "UIWidget");
}

TEST_F(UIStyleRegistryTest, DeclarationTagsMustHaveTwoPieces)
{
    const struct
    {
        // Splitting at '<' must leave exactly two names: "A < B < C" gives three, "A <" and "A"
        // give one. Blanks around the names do not count, which is why " Spaced  <  UIWidget " is
        // found as "Spaced" after the loop.
        const char* tag;
        bool valid;
    } cases[] = {{"A < B < C", false}, {"A <", false}, {"A", false}, {"A<UIWidget", true}, {" Spaced  <  UIWidget ", true}};
    for (const auto& c : cases) {
        const KSMLNodePtr node = KSMLNode::create(c.tag);
        if (c.valid) {
            EXPECT_NO_THROW(g_ui.importStyleFromKSML(node)) << c.tag;
        } else {
            try {
                g_ui.importStyleFromKSML(node);
                ADD_FAILURE() << c.tag << " was accepted";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find("not a valid style declaration"), std::string::npos) << c.tag;
            }
        }
    }
    EXPECT_EQ(g_ui.getStyleClass("Spaced"), "UIWidget");
}

TEST_F(UIStyleRegistryTest, UniqueStylesIgnorePlainRedeclarations)
{
    importDeclaration("#Panel < UIWidget", "  color: red\n");
    // The plain redeclaration is dropped as a whole, not merged: color stays red and the new width
    // does not arrive either. It is no error, so the log stays empty. Only another '#' declaration
    // replaces the style.
    importDeclaration("Panel < UIWidget", "  color: blue\n  width: 5\n");
    EXPECT_EQ(g_ui.getStyle("Panel")->valueAt<std::string>("color", ""), "red");
    EXPECT_EQ(g_ui.getStyle("Panel")->get("width"), nullptr);
    EXPECT_EQ(logLines().size(), 0u);
    importDeclaration("#Panel < UIWidget", "  color: green\n");
    // Read through the lower-case name, to show that the replacement reached that entry as well.
    EXPECT_EQ(g_ui.getStyle("panel")->valueAt<std::string>("color", ""), "green");
}

TEST_F(UIStyleRegistryTest, InheritanceCopiesTheBaseAndMergesTheDeclaration)
{
    importText("Base < UIWidget\n  color: red\n  width: 5\nChild < Base\n  color: blue\n");
    const KSMLNodePtr child = g_ui.getStyle("Child");
    EXPECT_EQ(child->valueAt<std::string>("color", ""), "blue");
    EXPECT_EQ(child->valueAt<std::string>("width", ""), "5");
    EXPECT_EQ(g_ui.getStyleClass("Child"), "UIWidget");
    // Later changes of the base do not reach it.
    importText("Base < UIWidget\n  width: 9\n");
    EXPECT_EQ(g_ui.getStyle("Child")->valueAt<std::string>("width", ""), "5");
    // A declaration may extend a registered style of its own name.
    importText("Child < Child\n  height: 3\n");
    EXPECT_EQ(g_ui.getStyle("Child")->valueAt<std::string>("color", ""), "blue");
    EXPECT_EQ(g_ui.getStyle("Child")->valueAt<std::string>("height", ""), "3");
}

TEST_F(UIStyleRegistryTest, ImplicitClassStylesAppearOnLookup)
{
    // A plain name gets no implicit style; a UI-prefixed class name does. The mixed-case lookup of
    // "UILabel" creates the entry, and only then does "uilabel" find it.
    EXPECT_EQ(g_ui.getStyle("Label"), nullptr);
    EXPECT_EQ(g_ui.getStyle("label"), nullptr);
    EXPECT_EQ(g_ui.getStyleClass("UILabel"), "UILabel");
    EXPECT_NE(g_ui.getStyle("uilabel"), nullptr);
    g_ui.clearStyles();
    // This has to come before the next lookup of "UILabel", which would create the entry again.
    // After clearing, the lower-case name alone does not bring it back.
    EXPECT_EQ(g_ui.getStyle("uilabel"), nullptr);
    EXPECT_EQ(g_ui.getStyleClass("UILabel"), "UILabel");
}

// Files in a temporary search path.
class UILoadingTest : public UIManagerTest
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        g_resources.init("zaret");
        ASSERT_TRUE(g_resources.addSearchPath(dir.path()));
    }
    void TearDown() override
    {
        UIManagerTest::TearDown();
        g_resources.terminate();
    }
    // A member outlives TearDown, since gtest destroys the fixture after it, so the directory
    // object still exists while g_resources is terminated.
    TempDir dir;
};

TEST_F(UILoadingTest, ImportStyleStopsAtTheFirstBadDeclaration)
{
    // "Parent" is declared nowhere, so the second declaration throws the import off. First was
    // registered before that and stays, as nothing is rolled back; Last is not reached.
    dir.write("styles/buttons.ksui", "First < UIWidget\nChild < Parent\nLast < UIWidget\n");
    EXPECT_FALSE(g_ui.importStyle("styles/buttons"));
    EXPECT_NE(g_ui.getStyle("First"), nullptr);
    EXPECT_EQ(g_ui.getStyle("Last"), nullptr);
    EXPECT_EQ(logged("Failed to import UI styles from 'styles/buttons.ksui': base style 'Parent', is not defined"), 1u);
    EXPECT_FALSE(g_ui.importStyle("styles/missing"));
    EXPECT_EQ(logged("Failed to import UI styles from 'styles/missing.ksui'"), 1u);
}

TEST_F(UILoadingTest, DeviceStyleVariantsPutTheirWordInFrontOfTheName)
{
    // The word goes in front of the whole name, folder and all, and the name
    // is cut at its first dot; each missing variant is a failed import.
    dir.write("styles/buttons.ksui", "Button < UIWidget\n  color: red\n");
    dir.write("desktop.styles/buttons.ksui", "Button < UIWidget\n  color: blue\n");
    dir.write("styles/desktop.buttons.ksui", "Button < UIWidget\n  color: green\n");
    // The plain file sets red and the desktop variant then sets blue. The green file has the word
    // inside the folder, where it is not looked for. A missing linux variant costs one log line
    // but does not turn the result to false.
    EXPECT_TRUE(g_ui.importStyle("styles/buttons", true));
    EXPECT_EQ(g_ui.getStyle("Button")->valueAt<std::string>("color", ""), "blue");
    EXPECT_EQ(logged("Failed to import UI styles from 'linux.styles/buttons.ksui'"), 1u);
    EXPECT_EQ(logged("Failed to import"), 1u);

    dir.write("plain.ksui", "Plain < UIWidget\n");
    dir.write("linux.plain.ksui", "Plain < UIWidget\n  width: 4\n");
    EXPECT_TRUE(g_ui.importStyle("plain.ksui", true));
    EXPECT_EQ(g_ui.getStyle("Plain")->valueAt<std::string>("width", ""), "4");
    EXPECT_EQ(logged("Failed to import UI styles from 'desktop.plain.ksui'"), 1u);

    dir.write("skin.dark.ksui", "Skin < UIWidget\n");
    dir.write("linux.skin.ksui", "Skin < UIWidget\n  width: 6\n");
    // Cut at its first dot, "skin.dark" becomes "skin", so the variant is linux.skin.ksui and not
    // linux.skin.dark.ksui. The plain file keeps its full name.
    EXPECT_TRUE(g_ui.importStyle("skin.dark", true));
    EXPECT_EQ(g_ui.getStyle("Skin")->valueAt<std::string>("width", ""), "6");
    // One missing variant for each of the three imports: linux for the buttons, desktop for plain
    // and desktop for skin.
    EXPECT_EQ(logged("Failed to import"), 3u);
}

TEST_F(UILoadingTest, LoadUIPrefersTheOsVariantAndRegistersBothStyleSets)
{
    dir.write("inventory.ksui", "Slot < UIWidget\n  color: red\nInventoryBase < UIWidget\nUIWidget\n  id: plain\n");
    dir.write("inventory.linux.ksui", "Slot < UIWidget\n  color: blue\nLinuxOnly < UIWidget\nUIWidget\n  id: linux\n");
    // Styles come from both files, and the linux file has the last word on Slot, hence blue. Only
    // one main widget is built, the one with the id "linux".
    const UIWidgetPtr widget = g_ui.loadUI("inventory", g_ui.getRootWidget());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->getId(), "linux");
    EXPECT_EQ(widget->getParent(), g_ui.getRootWidget());
    EXPECT_NE(g_ui.getStyle("InventoryBase"), nullptr);
    EXPECT_NE(g_ui.getStyle("LinuxOnly"), nullptr);
    EXPECT_EQ(g_ui.getStyle("Slot")->valueAt<std::string>("color", ""), "blue");
    EXPECT_EQ(logged("Found os style 'linux' for 'inventory'"), 1u);
}

TEST_F(UILoadingTest, TwoMainWidgetsBuildNothing)
{
    dir.write("two.ksui", "Early < UIWidget\nUIWidget\n  id: one\nUIWidget\n  id: two\n");
    EXPECT_EQ(g_ui.loadUI("two", g_ui.getRootWidget()), nullptr);
    EXPECT_EQ(logged("Failed to load UI from 'two': cannot have multiple main widgets in ksui files"), 1u);
    // Styles declared before the failure remain registered; it is only the widgets that must not
    // be left behind in the root.
    EXPECT_NE(g_ui.getStyle("Early"), nullptr);
    EXPECT_EQ(g_ui.getRootWidget()->getChildCount(), 0);

    EXPECT_EQ(g_ui.loadUIFromString("UIWidget\n  id: one\nUIWidget\n  id: two\n", g_ui.getRootWidget()), nullptr);
    EXPECT_EQ(logged("Failed to load UI from string: cannot have multiple main widgets in ksui files"), 1u);
}

TEST_F(UILoadingTest, AStyleThatContainsItselfFailsWithoutAHalfBuiltTree)
{
    // Each Row built from the style asks for another Row inside it, which would recurse without
    // end. The depth limit turns that into an ordinary load error. The Panel style registered by
    // this failed load is what the last load of the test builds from.
    EXPECT_EQ(g_ui.loadUIFromString("Row < UIWidget\n  Row\nPanel < UIWidget\nPanel\n  id: main\n  Row\n", g_ui.getRootWidget()), nullptr);
    EXPECT_EQ(logged("Failed to load UI from string: widgets nested more than 100 deep at 'Row' (does a style contain itself?)"), 1u);
    EXPECT_EQ(g_ui.getRootWidget()->getChildCount(), 0);
    // The manager builds again afterwards.
    EXPECT_NE(g_ui.loadUIFromString("Panel\n  Panel\n", g_ui.getRootWidget()), nullptr);
}

TEST_F(UILoadingTest, OnlyAFileMayUseAStyleDeclaredBelowItsMainWidget)
{
    // The main widget comes before the style it uses. A file load still finds the style, while a
    // load from a string fails at the widget.
    const std::string text = "Panel\n  id: main\nPanel < UIWidget\n";
    dir.write("below.ksui", text);
    const UIWidgetPtr fromFile = g_ui.loadUI("below", nullptr);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->getStyleName(), "Panel");
    // It was loaded without a parent, so no tree destroys it and the test has to.
    fromFile->destroy();

    // The file load left Panel registered. Without this the string load would find the style and
    // succeed.
    g_ui.clearStyles();
    EXPECT_EQ(g_ui.loadUIFromString(text, nullptr), nullptr);
    EXPECT_EQ(logged("Failed to load UI from string: 'Panel' is not a defined style"), 1u);
    EXPECT_EQ(g_ui.loadUI("absent", nullptr), nullptr);
    EXPECT_EQ(logged("Failed to load UI from 'absent': "), 1u);
}

TEST_F(UILoadingTest, WidgetsAreBuiltInTheirLifecycleOrder)
{
    // Tracked is a plain Lua table standing in for a widget class: the __class key of the style
    // names a global whose create function makes the widget. The handlers are set inside create,
    // so they are in place before onCreate is due.
    run("order = {} "
        "Tracked = { create = function() "
        "  local w = UIWidget.create() "
        "  w.onCreate = function(self) order[#order + 1] = self:getId() .. ':create:' .. tostring(self:getParent() ~= nil) end "
        "  w.onStyleApply = function(self) order[#order + 1] = 'style' end "
        "  w.onSetup = function(self) order[#order + 1] = 'setup:' .. self:getChildCount() end "
        "  return w end }");
    // The handlers above call these two methods from Lua, so both must be bound before the widgets
    // are built.
    g_lua.bindClassMemberFunction<UIWidget>("getParent", &UIWidget::getParent);
    g_lua.bindClassMemberFunction<UIWidget>("getChildCount", &UIWidget::getChildCount);
    const UIWidgetPtr widget = g_ui.loadUIFromString("Box < UIWidget\n  __class: Tracked\nBox\n  Box\n", g_ui.getRootWidget());
    ASSERT_NE(widget, nullptr);
    ASSERT_EQ(widget->getChildCount(), 1);
    // onCreate sees the parent, the styles come next, then the children,
    // and onSetup sees them.
    const std::string outer = widget->getId();
    // Child indexes start at 1. The ids are read back from the widgets because the document gives
    // them none.
    const std::string inner = widget->getChildByIndex(1)->getId();
    // The inner Box is complete before the outer one is set up: its setup:0 comes first, then
    // setup:1 from the outer Box with its one child. Here the nested Box belongs to the main
    // widget and not to the style, so nothing recurses.
    EXPECT_EQ(eval("table.concat(order, ' ')"),
              outer + ":create:true style " + inner + ":create:true style setup:0 setup:1");
    // The stored style has no child declarations left.
    EXPECT_EQ(widget->getStyle()->get("Box"), nullptr);
}

TEST_F(UILoadingTest, CreationErrorsAreLoggedInTheirOwnWords)
{
    EXPECT_EQ(g_ui.createWidget("NoSuchStyle", nullptr), nullptr);
    EXPECT_EQ(logged("Failed to create widget from style 'NoSuchStyle': 'NoSuchStyle' is not a defined style"), 1u);

    // One class exists but creates nil, the other is not there at all; both end in the same
    // "unable to create widget" text.
    run("Broken = { create = function() return nil end }");
    importText("Odd < UIWidget\n  __class: Broken\n");
    EXPECT_EQ(g_ui.createWidget("Odd", nullptr), nullptr);
    EXPECT_EQ(logged("Failed to create widget from style 'Odd': unable to create widget of type 'Broken'"), 1u);
    importText("Lost < UIWidget\n  __class: NoSuchClass\n");
    EXPECT_EQ(g_ui.createWidget("Lost", nullptr), nullptr);
    EXPECT_EQ(logged("unable to create widget of type 'NoSuchClass'"), 1u);

    // The class name works as a style although nothing declared it.
    const UIWidgetPtr widget = g_ui.createWidget("UIWidget", nullptr);
    ASSERT_NE(widget, nullptr);
    widget->destroy();
}

TEST_F(UILoadingTest, AnInsertIndexPlacesTheNextWidgetOnce)
{
    const UIWidgetPtr parent = make("parent");
    parent->addChild(make("old"));
    // The first widget takes place 1 and pushes "old" to place 2. That uses the index up and sets
    // it to -1, so the second widget is appended at place 3.
    parent->setHtmlInsertIndex(1);
    const UIWidgetPtr first = g_ui.createWidget("UIWidget", parent);
    const UIWidgetPtr last = g_ui.createWidget("UIWidget", parent);
    EXPECT_EQ(parent->getChildByIndex(1), first);
    EXPECT_EQ(parent->getChildByIndex(3), last);
    EXPECT_EQ(parent->getHtmlInsertIndex(), -1);
}

TEST_F(UILoadingTest, DestroyingAReceiverReturnsItToTheRoot)
{
    // The grabs make the widget the receiver of mouse and keyboard input. Destroying it must hand
    // both back, or input would go on to a widget that has left the tree.
    const UIWidgetPtr modal = g_ui.createWidget("UIWidget", g_ui.getRootWidget());
    modal->grabMouse();
    modal->grabKeyboard();
    modal->destroy();
    EXPECT_EQ(g_ui.getMouseReceiver(), g_ui.getRootWidget());
    EXPECT_EQ(g_ui.getKeyboardReceiver(), g_ui.getRootWidget());
}

TEST_F(UILoadingTest, LeakedReferencesAreReportedAboutASecondAfterDestruction)
{
    int64_t now = 10'000;
    const auto advance = [&](int64_t millis) {
        now += millis;
        // The test counts in milliseconds and the clock takes microseconds: 10'000 becomes
        // 10'000'000.
        g_clock.set(now * 1000);
        pump(2);
    };
    advance(0);
    run("held = UIWidget.create()");
    g_lua.evaluateExpression("held");
    UIWidgetPtr widget = g_lua.castValue<UIWidgetPtr>(-1);
    // The value on the Lua stack is a reference too; left there, it would keep the widget counted
    // once more than the test means.
    g_lua.pop(1);
    g_ui.getRootWidget()->addChild(widget);
    widget->setId("kept");
    widget->destroy();
    // With the C++ pointer gone, the Lua global "held" is the one reference left, the 1 in the
    // expected message.
    widget.reset();
    // Twice the waiting time passes and nothing is reported, because the live reload is still off.
    advance(2000);
    EXPECT_EQ(logged("destroyed but still have"), 0u);

    // The live reload has no off switch: a fresh manager ends it for the
    // tests after this one.
    struct ModulesAgain
    {
        // Done in a destructor so that it also happens when the test ends early.
        ~ModulesAgain() { g_modules = ModuleManager(); }
    } restore;
    g_modules.enableAutoReload();
    run("held = UIWidget.create()");
    g_lua.evaluateExpression("held");
    widget = g_lua.castValue<UIWidgetPtr>(-1);
    g_lua.pop(1);
    g_ui.getRootWidget()->addChild(widget);
    widget->setId("kept");
    widget->destroy();
    widget.reset();
    // One millisecond short of a second: still silent. The two steps that follow bring the clock
    // to 1000 and 1001, by which time the report must be there, once.
    advance(999);
    EXPECT_EQ(logged("destroyed but still have"), 0u);
    advance(1);
    advance(1);
    EXPECT_EQ(logged("Widget 'kept' destroyed but still have 1 reference(s) left"), 1u);
}

} // namespace
