/*
 * Builds the same widget tree twice, once from a single declaration that contains the children and
 * once by loading each child into an existing parent, and demands equal rectangles. Both trees
 * come from the same text helpers, so only the way of loading differs. Each case brings its own
 * layout or anchors, and its two trees are destroyed before the next one starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui/ui_manager.h"
#include "ui_manager_helpers.h"

namespace {

using UIDeclaredChildrenTest = UIManagerTest;

// A parent with its layout, and children of assorted sizes and margins: the
// children written into the parent's declaration are placed as if a script
// had added them to it one at a time.
TEST_F(UIDeclaredChildrenTest, ChildrenOfALayoutFileArePlacedAsIfAddedOneByOne)
{
    const struct
    {
        const char* layout;
        const char* parentKeys;
        const char* childKeys;
    } cases[] = {
        {"vertical box fitting its children", "  layout:\n    type: verticalBox\n    spacing: 2\n    fit-children: true\n", ""},
        {"vertical box from the bottom", "  layout:\n    type: verticalBox\n    align-bottom: true\n", ""},
        {"horizontal box fitting its children", "  layout:\n    type: horizontalBox\n    spacing: 1\n    fit-children: true\n", ""},
        {"flowing grid fitting its rows", "  layout:\n    type: grid\n    cell-size: 30 12\n    cell-spacing: 2\n    flow: true\n    fit-children: true\n", ""},
        {"anchors to the child before", "", "  anchors.top: prev.bottom\n  anchors.left: parent.left\n"},
    };
    constexpr int Children = 40;
    // Sizes, margins and visibility follow from the index, so both trees get identical children.
    // Child 4, for instance, is 24 by 12 with margin-top 1 and margin-left 0, and it is hidden, as
    // are 13, 22 and 31.
    const auto childText = [](int i, const char* keys) {
        std::string text = "UIWidget\n  id: c" + std::to_string(i) + "\n  size: " + std::to_string(20 + i % 7) + " " + std::to_string(8 + i % 5) + "\n";
        text += "  margin-top: " + std::to_string(i % 3) + "\n  margin-left: " + std::to_string(i % 2) + "\n";
        if (i % 9 == 4)
            text += "  visible: false\n";
        // The first child hangs on the parent.
        if (i == 0 && *keys)
            return text + "  anchors.top: parent.top\n  anchors.left: parent.left\n";
        return text + keys;
    };
    const auto parentText = [](const char* keys) { return std::string("UIWidget\n  size: 200 150\n  padding: 3\n") + keys; };
    // Two more spaces before each line turn a top-level widget into a child within the parent's
    // declaration. The text must end with a line break: without one, find returns npos, end + 1
    // wraps to 0 and the loop starts over. childText keeps to this on both of its returns.
    const auto indented = [](const std::string& text) {
        std::string out;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            out += "  " + text.substr(start, end - start + 1);
            start = end + 1;
        }
        return out;
    };

    for (const auto& c : cases) {
        std::string declared = parentText(c.parentKeys);
        for (int i = 0; i < Children; ++i)
            declared += indented(childText(i, c.childKeys));
        const UIWidgetPtr whole = g_ui.loadUIFromString(declared, g_ui.getRootWidget());
        ASSERT_NE(whole, nullptr) << c.layout;
        pump();

        const UIWidgetPtr oneByOne = g_ui.loadUIFromString(parentText(c.parentKeys), g_ui.getRootWidget());
        ASSERT_NE(oneByOne, nullptr) << c.layout;
        for (int i = 0; i < Children; ++i)
            ASSERT_NE(g_ui.loadUIFromString(childText(i, c.childKeys), oneByOne), nullptr) << c.layout << " child " << i;
        pump();

        // Both counts must hold before the loops below, which look children up by index from 1 to
        // Children.
        ASSERT_EQ(whole->getChildCount(), Children) << c.layout;
        ASSERT_EQ(oneByOne->getChildCount(), Children) << c.layout;
        // A child its own style hides is not placed while hidden: one added
        // by a script was placed once, before its style, and keeps that
        // rectangle. Shown, it takes its place in both.
        for (int i = 1; i <= Children; ++i) {
            // The declared tree decides for both, as the same index holds the child made from the
            // same text.
            if (!whole->getChildByIndex(i)->isExplicitlyVisible()) {
                whole->getChildByIndex(i)->setVisible(true);
                oneByOne->getChildByIndex(i)->setVisible(true);
            }
        }
        pump();
        // Two trees whose children were never placed would also agree, so at least one child has
        // to sit away from its parent's corner.
        bool moved = false;
        for (int i = 1; i <= Children; ++i) {
            const UIWidgetPtr a = whole->getChildByIndex(i);
            const UIWidgetPtr b = oneByOne->getChildByIndex(i);
            EXPECT_EQ(a->getId(), b->getId()) << c.layout;
            EXPECT_EQ(a->getRect(), b->getRect()) << c.layout << " " << a->getId();
            moved |= a->getPosition() != whole->getPosition();
        }
        // The parent's own size matters too, since fit-children lets the children change it.
        EXPECT_EQ(whole->getRect(), oneByOne->getRect()) << c.layout;
        EXPECT_TRUE(moved) << c.layout << ": the layout placed nothing";
        whole->destroy();
        oneByOne->destroy();
        pump();
    }
}

} // namespace
