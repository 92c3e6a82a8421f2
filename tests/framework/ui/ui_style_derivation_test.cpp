#include <gtest/gtest.h>

#include "framework/core/resource_manager.h"
#include "framework/core/temp_dir_helpers.h"
#include "framework/ksml/ksml_node.h"
#include "framework/ui/ui_manager.h"
#include "ui_manager_helpers.h"

// Derived styles as a module's style files declare them: what a style reads
// back is its base's keys as they stood when it was declared, in their
// order, with the declaration's keys merged over them.
class UIStyleDerivationTest : public UIManagerTest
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

    // Imports the text as a style file of its own.
    bool importFile(const std::string& text)
    {
        const std::string name = "styles" + std::to_string(++m_files) + ".ksui";
        dir.write(name, text);
        return g_ui.importStyle(name);
    }

    static std::string emitted(const std::string& style)
    {
        const KSMLNodePtr node = g_ui.getStyle(style);
        return node ? node->emit() : "(none)";
    }

    TempDir dir;

private:
    int m_files = 0;
};

TEST_F(UIStyleDerivationTest, DerivedStylesReadTheirBasesKeysWithTheirOwnOverThem)
{
    const struct
    {
        const char* what;
        const char* file;
        const char* style;
        const char* expected;
    } cases[] = {
        {"a key overridden in place, a new key last", "Base < UIWidget\n  color: red\n  width: 5\nChild < Base\n  height: 3\n  color: blue\n", "Child",
         "Child\n  __class: UIWidget\n  color: blue\n  width: 5\n  height: 3"},
        {"a chain of three, each adding a key, the last overriding the first's",
         "A < UIWidget\n  k1: a\nB < A\n  k2: b\nC < B\n  k3: c\n  k1: c\n", "C", "C\n  __class: UIWidget\n  k1: c\n  k2: b\n  k3: c"},
        {"state blocks of base and child merged key by key", "Base < UIWidget\n  $hover:\n    color: red\n    opacity: 0.5\nChild < Base\n  $hover:\n    color: blue\n",
         "Child", "Child\n  __class: UIWidget\n  $hover:\n    color: blue\n    opacity: 0.5"},
        {"child widget declarations of base and child both kept", "Base < UIWidget\n  Label\n    id: a\nChild < Base\n  Label\n    id: b\n", "Child",
         "Child\n  __class: UIWidget\n  Label\n    id: a\n  Label\n    id: b"},
        {"a style extending itself twice", "A < UIWidget\n  k1: a\nA < A\n  k2: b\nA < A\n  k3: c\n", "A", "A\n  __class: UIWidget\n  k1: a\n  k2: b\n  k3: c"},
        {"a derived style adding nothing", "Base < UIButton\n  size: 10 20\nSame < Base\n", "Same", "Same\n  __class: UIButton\n  size: 10 20"},
        {"a class named in the middle of a chain", "A < UIButton\n  k1: a\nB < A\n  __class: UILabel\nC < B\n  k2: c\n", "C",
         "C\n  __class: UILabel\n  k1: a\n  k2: c"},
    };
    for (const auto& c : cases) {
        g_ui.clearStyles();
        ASSERT_TRUE(importFile(c.file)) << c.what;
        EXPECT_EQ(emitted(c.style), c.expected) << c.what;
    }
}

TEST_F(UIStyleDerivationTest, ALaterDeclarationOfTheBaseReachesOnlyStylesDeclaredAfterIt)
{
    ASSERT_TRUE(importFile("Base < UIWidget\n  color: red\n  width: 5\nEarly < Base\n  height: 1\n"));
    ASSERT_TRUE(importFile("Base < UIWidget\n  color: green\nLate < Base\n"));
    EXPECT_EQ(emitted("Early"), "Early\n  __class: UIWidget\n  color: red\n  width: 5\n  height: 1");
    EXPECT_EQ(emitted("Late"), "Late\n  __class: UIWidget\n  color: green");
    // The styles derived from the replaced base still resolve after the
    // base's name is taken by yet another declaration.
    ASSERT_TRUE(importFile("Base < UILabel\n"));
    EXPECT_EQ(g_ui.getStyleClass("early"), "UIWidget");
    EXPECT_EQ(g_ui.getStyleClass("Base"), "UILabel");
    EXPECT_EQ(g_ui.getStyleName("early"), "Early");
}

TEST_F(UIStyleDerivationTest, UniquenessPassesDownTheChain)
{
    // "#Panel" is written by the loader for a declaration with a leading '#'.
    const KSMLNodePtr unique = KSMLNode::create("#Panel < UIWidget");
    unique->addChild(KSMLNode::create("color", "red"));
    g_ui.importStyleFromKSML(unique);
    ASSERT_TRUE(importFile("Framed < Panel\n  border: 1\n"));
    // Framed inherited "__unique": a plain declaration does not replace it.
    ASSERT_TRUE(importFile("Framed < UIWidget\n  color: blue\n"));
    EXPECT_EQ(emitted("Framed"), "Framed\n  __class: UIWidget\n  color: red\n  __unique: true\n  border: 1");
    // A style that gives "__unique" a value of its own keeps it for its heirs.
    ASSERT_TRUE(importFile("Loose < Panel\n  __unique: false\nLooser < Loose\n"));
    ASSERT_TRUE(importFile("Looser < UIWidget\n  color: blue\n"));
    EXPECT_EQ(emitted("Looser"), "Looser\n  __class: UIWidget\n  color: blue");
}

TEST_F(UIStyleDerivationTest, WidgetsOfADerivedStyleTakeEveryKeyOfTheChain)
{
    ASSERT_TRUE(importFile("Box < UIWidget\n  width: 30\n  height: 10\nWide < Box\n  width: 70\nTall < Wide\n  height: 40\n"));
    const UIWidgetPtr widget = g_ui.loadUIFromString("Tall\n  id: tall\n  opacity: 0.5\n", g_ui.getRootWidget());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->getSize(), Size(70, 40));
    EXPECT_EQ(widget->getStyle()->emit(), "Tall\n  __class: UIWidget\n  width: 70\n  height: 40\n  id: tall\n  opacity: 0.5");
    // The widget's style is its own: changing it leaves the registered one.
    widget->getStyle()->writeAt("width", "1");
    EXPECT_EQ(g_ui.getStyle("Tall")->valueAt<std::string>("width", ""), "70");
    widget->setStyle("Wide");
    EXPECT_EQ(widget->getSize(), Size(70, 10));
    widget->destroy();
}

TEST_F(UIStyleDerivationTest, OneStyleUnderBothItsNamesWhileItIsHeld)
{
    ASSERT_TRUE(importFile("Base < UIWidget\n  color: red\nChild < Base\n"));
    const KSMLNodePtr child = g_ui.getStyle("Child");
    EXPECT_EQ(g_ui.getStyle("child"), child);
    EXPECT_EQ(g_ui.getStyle("Child"), child);
    EXPECT_EQ(g_ui.getStyle("CHILD"), nullptr);
}
