// Geometry from styles, layouts and scripts is held to UIWidget::MaxGeometry
// either way (a widget's near corner, size, margins and paddings), so the
// rect arithmetic of the widget and its layouts never leaves int's range
// whatever a style file says.
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "framework/ksml/ksml_document.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_vertical_layout.h"
#include "ui_test_helpers.h"

namespace {

// Short name for the limit, as the expected values below are written as Max or small multiples of
// it.
constexpr int Max = UIWidget::MaxGeometry;

class WidgetGeometryBoundsTest : public UITest
{
protected:
    // Puts the keys under a throwaway node named S and returns that node, which is what applyStyle
    // takes. The text brings its own indent, since that is what makes its keys children of S.
    static KSMLNodePtr style(const std::string& text)
    {
        std::istringstream in("S\n" + text);
        return KSMLDocument::parse(in, "/bounds.ksui")->children().front();
    }
    // A corner and a size each lie within Max of zero, and right is left + width - 1. With a size
    // of -Max an edge can thus reach -Max - Max - 1 = -2 * Max - 1, and with a size of Max it can
    // reach 2 * Max - 1, so both limits leave room for any rect built from bounded parts.
    static void expectBounded(const UIWidgetPtr& widget)
    {
        const Rect& r = widget->getRect();
        for (const int edge : {r.left(), r.top(), r.right(), r.bottom()}) {
            EXPECT_LE(edge, 2 * Max + 1) << widget->getId();
            EXPECT_GE(edge, -2 * Max - 1) << widget->getId();
        }
        EXPECT_LE(r.width(), 2 * Max + 1);
        EXPECT_LE(r.height(), 2 * Max + 1);
    }
};

TEST_F(WidgetGeometryBoundsTest, SettersHoldValuesToTheRange)
{
    const UIWidgetPtr widget = make("w");
    // The span between these corners does not fit in an int. Corner and size are held separately,
    // so the result starts at -Max and is Max wide, which puts its right edge at -1 and not at
    // Max.
    widget->setRect(Rect(Point(INT_MIN, INT_MIN), Point(INT_MAX, INT_MAX)));
    EXPECT_EQ(widget->getRect(), Rect(-Max, -Max, Max, Max));
    // With no minimum size set, a negative size is kept and only held to -Max.
    widget->resize(INT_MAX, INT_MIN);
    EXPECT_EQ(widget->getSize(), Size(Max, -Max));
    widget->setRect(Rect(10, 20, 30, 40));
    // Moved to the far edge, it keeps its size.
    widget->move(INT_MAX, INT_MIN);
    pump();
    EXPECT_EQ(widget->getRect(), Rect(Max, -Max, 30, 40));

    widget->setMargin(INT_MAX);
    // The one-edge setters come after the all-edge ones, so each overrides a single edge while the
    // others still show the first value.
    widget->setMarginLeft(INT_MIN);
    widget->setPadding(INT_MIN);
    widget->setPaddingTop(INT_MAX);
    EXPECT_EQ(widget->getMarginTop(), Max);
    EXPECT_EQ(widget->getMarginLeft(), -Max);
    EXPECT_EQ(widget->getPaddingRight(), -Max);
    EXPECT_EQ(widget->getPaddingTop(), Max);

    widget->setMinSize(Size(INT_MAX, INT_MAX));
    EXPECT_EQ(widget->getMinSize(), Size(Max, Max));
    widget->setMaxSize(Size(INT_MIN, INT_MIN));
    EXPECT_EQ(widget->getMaxSize(), Size(-Max, -Max));
    // Ordinary values pass unchanged.
    widget->setMinSize(Size(-1, -1));
    // -1 on both axes leaves a bound unset, so the 1280x1024 rect below is stored as given.
    widget->setMaxSize(Size(-1, -1));
    widget->setMargin(-7);
    widget->setRect(Rect(-5, -6, 1280, 1024));
    EXPECT_EQ(widget->getRect(), Rect(-5, -6, 1280, 1024));
    EXPECT_EQ(widget->getMarginBottom(), -7);
}

TEST_F(WidgetGeometryBoundsTest, StyleKeysAreBoundedToo)
{
    const std::vector<std::string> styles = {
        "  size: 2147483647 2147483647\n",
        "  size: -2147483648 -2147483648\n",
        "  pos: 2147483647 -2147483648\n  size: 2147483647 2147483647\n",
        "  min-size: 2147483647 2147483647\n",
        "  min-width: 2147483647\n  min-height: 2147483647\n  max-width: -2147483648\n",
        "  margin-top: 2147483647\n  margin-left: -2147483648\n  padding: 2147483647\n",
        "  x: -2147483648\n  y: 2147483647\n  size: 100 100\n",
    };
    for (const std::string& text : styles) {
        SCOPED_TRACE(text);
        const UIWidgetPtr widget = make("w");
        widget->applyStyle(style(text));
        // Deferred geometry passes do arithmetic of their own, so the rect is checked once they
        // have run.
        pump();
        expectBounded(widget);
        EXPECT_LE(widget->getMarginTop(), Max);
        EXPECT_GE(widget->getMarginLeft(), -Max);
        EXPECT_LE(widget->getPaddingTop(), Max);
        EXPECT_LE(widget->getMinSize().width(), Max);
    }
}

TEST_F(WidgetGeometryBoundsTest, LayoutsOfExtremeChildrenStayInRange)
{
    // Anchored at the far edges of a parent as large as allowed, with the
    // largest margins, and stacked in a box that fits them.
    const UIWidgetPtr parent = make("parent");
    parent->setRect(Rect(Point(INT_MIN, INT_MIN), Point(INT_MAX, INT_MAX)));
    // A negative padding moves the padding rect outwards: held to -Max, it takes the left edge
    // from -Max to -2 * Max.
    parent->setPadding(INT_MIN);
    std::vector<UIWidgetPtr> children;
    for (int i = 0; i < 4; ++i) {
        const UIWidgetPtr child = make("c" + std::to_string(i));
        parent->addChild(child);
        child->setMargin(i % 2 ? INT_MAX : INT_MIN);
        child->resize(INT_MAX, INT_MAX);
        children.push_back(child);
    }
    const auto anchors = std::dynamic_pointer_cast<UIAnchorLayout>(parent->getLayout());
    ASSERT_TRUE(anchors);
    anchors->addAnchor(children[0], Fw::AnchorLeft, "parent", Fw::AnchorRight);
    anchors->addAnchor(children[0], Fw::AnchorTop, "parent", Fw::AnchorBottom);
    anchors->addAnchor(children[1], Fw::AnchorRight, "parent", Fw::AnchorLeft);
    // c2 hangs on c1 and c3 on c0, so the offset of one extreme child feeds into the position of
    // the next.
    anchors->addAnchor(children[2], Fw::AnchorHorizontalCenter, "c1", Fw::AnchorHorizontalCenter);
    anchors->addAnchor(children[3], Fw::AnchorBottom, "c0", Fw::AnchorTop);
    pump();
    for (const UIWidgetPtr& child : children)
        expectBounded(child);

    const UIWidgetPtr box = make("box");
    const auto vertical = std::make_shared<UIVerticalLayout>(nullptr);
    vertical->setFitChildren(true);
    vertical->setSpacing(127);
    box->setLayout(vertical);
    // The heights and top margins of 64 children add up to 128 * Max before any spacing, so the
    // fitted height of the box has to be held back as well.
    for (int i = 0; i < 64; ++i) {
        const UIWidgetPtr child = make("v" + std::to_string(i));
        box->addChild(child);
        child->resize(INT_MAX, INT_MAX);
        child->setMarginTop(INT_MAX);
    }
    pump();
    expectBounded(box);
}

} // namespace
