/*
 * Checks UIWidget through its public setters and getters, mostly with tables of small functions
 * run against new widgets. One table applies a change and tests the stored result, another reads
 * the defaults of a widget nobody has configured. A counting subclass shows which setters cause
 * text or layout work and which are ignored as no change. The remaining tests cover child order
 * and neighbours, the layout's update lock, and how clipping depends on overflow once a widget has
 * an HTML node.
 */
#include <functional>
#include <string>
#include <vector>

#include "framework/html/html_node.h"
#include "framework/ui/ui_anchor_layout.h"
#include "framework/ui/ui_layout.h"
#include "ui_test_helpers.h"

// Counts the text updates and layout passes the setters run.
class TCountingWidget : public UIWidget
{
public:
    // Counts and then hands on to the base class, so the text is still laid out as in a plain
    // widget and only the number of calls is added.
    void updateText() override
    {
        ++textUpdates;
        UIWidget::updateText();
    }
    // Runs on the widget that owns the layout, so a change to a child is counted on its parent.
    void onLayoutUpdate() override { ++layoutUpdates; }
    int textUpdates = 0;
    int layoutUpdates = 0;
};

namespace {

using AccessorTest = UITest;

// One case: act changes a new widget and holds judges it afterwards. The const reference in holds
// keeps the check from changing what it reads.
struct AccessorRow
{
    const char* name;
    std::function<void(UIWidget&)> act;
    std::function<bool(const UIWidget&)> holds;
};

TEST_F(AccessorTest, SettersStoreWhatGettersRead)
{
    // Out-of-range input is clamped: opacity to 0 and 1, text draw order 9 to 4. The centre of -3
    // and 0 is -1.5, cut towards zero to -1. Rectangles include their last pixel, so one at 0 with
    // size 10 ends at 9: it meets a rectangle starting at 9 but not one starting at 10. A call of
    // hide() alone leaves isEffectivelyVisible() true, since the widget still has a display.
    const std::vector<AccessorRow> rows = {
        {"setOpacity below 0", [](UIWidget& w) { w.setOpacity(-0.5f); }, [](const UIWidget& w) { return w.getOpacity() == 0.0f; }},
        {"setOpacity above 1", [](UIWidget& w) { w.setOpacity(3.0f); }, [](const UIWidget& w) { return w.getOpacity() == 1.0f; }},
        {"rotate", [](UIWidget& w) { w.rotate(30.0f); }, [](const UIWidget& w) { return w.getRotation() == 30.0f; }},
        {"setTextDrawOrder 9", [](UIWidget& w) { w.setTextDrawOrder(9); }, [](const UIWidget& w) { return w.getTextDrawOrder() == 4; }},
        {"setBackgroundDrawOrder 3", [](UIWidget& w) { w.setBackgroundDrawOrder(3); }, [](const UIWidget& w) { return w.getBackgroundDrawOrder() == 3; }},
        {"getCenter of (-3,0)-(0,0)", [](UIWidget& w) { w.setRect(Rect(Point(-3, 0), Point(0, 0))); },
         [](const UIWidget& w) { return w.getCenter() == Point(-1, 0); }},
        {"setBackgroundOffsetY keeps x",
         [](UIWidget& w) {
             // The rectangle covers 2 to 11 both ways. Setting y to 5 moves the top edge and
             // leaves the bottom at 11, so the height shrinks from 10 to 7.
             w.setBackgroundRect(Rect(2, 2, 10, 10));
             w.setBackgroundOffsetY(5);
         },
         [](const UIWidget& w) { return w.getBackgroundRect() == Rect(Point(2, 5), Point(11, 11)); }},
        {"setBackgroundOffset keeps the size",
         [](UIWidget& w) {
             // Unlike the single-axis setter, this one carries the whole rectangle along: the
             // corner goes from (2, 2) to (7, 8) and the size stays 10 by 10.
             w.setBackgroundRect(Rect(2, 2, 10, 10));
             w.setBackgroundOffset(Point(7, 8));
         },
         [](const UIWidget& w) { return w.getBackgroundRect() == Rect(7, 8, 10, 10); }},
        {"setIconOffset whatever the icon rect",
         [](UIWidget& w) {
             // The icon offset is stored apart from the icon rectangle, so setting one must leave
             // the other as it was.
             w.setIconRect(Rect(1, 1, 4, 4));
             w.setIconOffset(Point(3, -2));
         },
         [](const UIWidget& w) { return w.getIconOffset() == Point(3, -2) && w.getIconRect() == Rect(1, 1, 4, 4); }},
        {"setIconSize", [](UIWidget& w) { w.setIconSize(Size(6, 5)); }, [](const UIWidget& w) { return w.getIconWidth() == 6 && w.getIconHeight() == 5; }},
        {"setRight only", [](UIWidget& w) { w.setRight(10); },
         [](const UIWidget& w) { return w.getCssRight().value == 10 && w.getCssRight().unit == CssUnit::Px && w.getCssTop().unit == CssUnit::Auto; }},
        {"setMarginHorizontal", [](UIWidget& w) { w.setMarginHorizontal(4); },
         [](const UIWidget& w) { return w.getMarginLeft() == 4 && w.getMarginRight() == 4 && w.getMarginTop() == 0; }},
        {"setPaddingVertical", [](UIWidget& w) { w.setPaddingVertical(2); },
         [](const UIWidget& w) { return w.getPaddingTop() == 2 && w.getPaddingBottom() == 2 && w.getPaddingLeft() == 0; }},
        {"setBorderWidth", [](UIWidget& w) { w.setBorderWidth(3); }, [](const UIWidget& w) { return w.getBorderLeftWidth() == 3 && w.getBorderTopWidth() == 3; }},
        {"setBorderColorTop", [](UIWidget& w) { w.setBorderColorTop(Color::red); },
         [](const UIWidget& w) { return w.getBorderTopColor() == Color::red && w.getBorderBottomColor() == Color::black; }},
        {"setImageBorderTop turns the bordered mode on", [](UIWidget& w) { w.setImageBorderTop(4); },
         [](const UIWidget& w) { return w.getImageBorderTop() == 4 && w.hasProp(PropImageBordered); }},
        {"setImageFixedRatio", [](UIWidget& w) { w.setImageFixedRatio(true); }, [](const UIWidget& w) { return w.isImageFixedRatio(); }},
        {"setImageOffsetX moves the near edge only",
         [](UIWidget& w) {
             // The right edge stays at 9 while the left goes to 4, which leaves a width of 6.
             w.setImageRect(Rect(0, 0, 10, 10));
             w.setImageOffsetX(4);
         },
         [](const UIWidget& w) { return w.getImageRect() == Rect(Point(4, 0), Point(9, 9)); }},
        {"setWidth with a unit", [](UIWidget& w) { w.setWidth("40px"); }, [](const UIWidget& w) { return w.getWidth() == 40; }},
        {"resize keeps the corner",
         [](UIWidget& w) {
             w.setRect(Rect(5, 6, 1, 1));
             w.resize(20, 30);
         },
         [](const UIWidget& w) { return w.getRect() == Rect(5, 6, 20, 30); }},
        {"containsPaddingPoint",
         [](UIWidget& w) {
             // With 2 of padding the inner area runs from 2 to 7, so (1, 1) lies in the widget but
             // in its padding, and (2, 2) is the first inner point.
             w.setRect(Rect(0, 0, 10, 10));
             w.setPadding(2);
         },
         [](const UIWidget& w) { return w.containsPoint(Point(1, 1)) && !w.containsPaddingPoint(Point(1, 1)) && w.containsPaddingPoint(Point(2, 2)); }},
        {"intersects", [](UIWidget& w) { w.setRect(Rect(0, 0, 10, 10)); },
         [](const UIWidget& w) { return w.intersects(Rect(9, 9, 5, 5)) && !w.intersects(Rect(10, 0, 5, 5)); }},
        {"setConditionIf false then true",
         [](UIWidget& w) {
             // A display other than the default is set first, so that the value to be restored can
             // be told apart. The return to true is checked after the loop.
             w.setDisplay(DisplayFlex);
             w.setConditionIf(false);
         },
         [](const UIWidget& w) { return w.getDisplay() == DisplayNone && !w.isExplicitlyVisible(); }},
        {"isEffectivelyVisible when hidden with a display", [](UIWidget& w) { w.hide(); },
         [](const UIWidget& w) { return w.isHidden() && w.isEffectivelyVisible(); }},
        {"setDisabled", [](UIWidget& w) { w.setDisabled(true); }, [](const UIWidget& w) { return !w.isExplicitlyEnabled(); }},
    };
    for (const AccessorRow& row : rows) {
        // A new widget per row keeps one row's change from reaching the next.
        const UIWidgetPtr widget = make("w");
        row.act(*widget);
        EXPECT_TRUE(row.holds(*widget)) << row.name;
    }

    // The false condition replaces the display with DisplayNone, so the widget has to remember
    // DisplayFlex for the condition to bring it back when it turns true.
    const UIWidgetPtr widget = make("w");
    widget->setDisplay(DisplayFlex);
    widget->setConditionIf(false);
    widget->setConditionIf(true);
    EXPECT_EQ(widget->getDisplay(), DisplayFlex);
    EXPECT_TRUE(widget->isExplicitlyVisible());
}

// What a widget holds only once it is set must read as the defaults before,
// and clearing an image a widget never had must not make one up.
TEST_F(AccessorTest, AWidgetThatSetNothingReadsTheDefaults)
{
    // Spelled out by component so that the comparison includes full alpha. The row for border
    // colours captures it by reference, so it has to be declared before the table and outlive it.
    const Color opaqueBlack(0.0f, 0.0f, 0.0f, 1.0f);
    const std::vector<std::pair<const char*, std::function<bool(const UIWidget&)>>> rows = {
        {"image source", [](const UIWidget& w) { return w.getImageSource().empty() && !w.getImageTexture(); }},
        {"image rect and clip", [](const UIWidget& w) { return !w.getImageRect().isValid() && !w.getImageClip().isValid() && w.getImageSize() == Size(); }},
        {"image colour", [](const UIWidget& w) { return w.getImageColor() == Color::white; }},
        {"image borders",
         [](const UIWidget& w) { return w.getImageBorderTop() == 0 && w.getImageBorderRight() == 0 && w.getImageBorderBottom() == 0 && w.getImageBorderLeft() == 0; }},
        {"image drawing state", [](const UIWidget& w) { return w.getImageCachedRect().isNull() && !w.getImageCoordsBuffer() && w.getImageRebuildCount() == 0; }},
        {"image texture size", [](const UIWidget& w) { return w.getImageTextureWidth() == 0 && w.getImageTextureHeight() == 0; }},
        {"icon", [](const UIWidget& w) { return !w.getIcon() && w.getIconColor() == Color::white && w.getIconAlign() == Fw::AlignNone; }},
        {"icon geometry", [](const UIWidget& w) { return !w.getIconRect().isValid() && !w.getIconClip().isValid() && w.getIconOffset() == Point(); }},
        {"border colours",
         [&](const UIWidget& w) {
             return w.getBorderTopColor() == opaqueBlack && w.getBorderRightColor() == opaqueBlack && w.getBorderBottomColor() == opaqueBlack &&
                    w.getBorderLeftColor() == opaqueBlack;
         }},
        {"children", [](const UIWidget& w) { return w.getChildren().empty() && w.getChildCount() == 0 && !w.getFirstChild() && w.getReverseChildren().empty(); }},
        {"locked children", [](const UIWidget& w) { return w.getLockedChildren().empty(); }},
        {"text layout", [](const UIWidget& w) { return w.getDrawText().empty() && w.getTextSize() == Size(-1, -1) && w.getGlyphPositions().empty(); }},
        {"text placement", [](const UIWidget& w) { return w.getTextAlign() == Fw::AlignCenter && w.getTextOffset() == Point() && w.getFontScale() == 1.0f; }},
        {"text overflow", [](const UIWidget& w) { return w.getTextOverflowCharacter() == "..." && w.getTextOverflowLength() == 0; }},
        {"stroke and TrueType size", [](const UIWidget& w) { return w.getStrokeWidth() == 0 && w.getStrokeColor() == Color::black && w.getTTFFontSize() == 0; }},
        {"text drawing state", [](const UIWidget& w) { return !w.getTextCoords() && w.getTextCoordsBuilds() == 0; }},
    };
    // Two widgets go through the same table: fresh has had no setter called, cleared has been
    // through the image, icon and text setters. Both must read alike.
    const UIWidgetPtr fresh = make("fresh");
    const UIWidgetPtr cleared = make("cleared");
    cleared->setImageSource("");
    cleared->setIcon("");
    cleared->setText("");
    // Lets work deferred by the setters finish, so that a default overwritten late would show up
    // too.
    pump();
    for (const auto& [name, holds] : rows) {
        EXPECT_TRUE(holds(*fresh)) << name;
        EXPECT_TRUE(holds(*cleared)) << name << " after clearing";
    }

    // A leaf that had children and lost them reads as one that never had any.
    const UIWidgetPtr child = make("child");
    // Position 5 is past the end of an empty list, so the child is placed last instead. Child
    // indexes start at 1, hence the 1 read back.
    fresh->insertChild(5, child);
    EXPECT_EQ(fresh->getChildIndex(child), 1);
    fresh->removeChild(child);
    EXPECT_TRUE(fresh->getChildren().empty());
    EXPECT_FALSE(fresh->hasChild(child));
}

TEST_F(AccessorTest, UnchangedSettersTriggerNothing)
{
    registerTestWidgetClass("TCountingWidget");
    const auto widget = track(std::make_shared<TCountingWidget>());
    // Setting the value already held must return before any text work; the real change below costs
    // exactly one update.
    widget->setTextAlign(widget->getTextAlign());
    EXPECT_EQ(widget->textUpdates, 0);
    widget->setTextAlign(Fw::AlignLeft);
    EXPECT_EQ(widget->textUpdates, 1);

    const auto parent = track(std::make_shared<TCountingWidget>());
    const UIWidgetPtr child = make("child");
    parent->addChild(child);
    // Adding the child may leave layout work waiting. It is run here, before the baseline is
    // taken, so that it cannot be mistaken for the effect of a setter.
    pump();
    const int before = parent->layoutUpdates;
    child->setFlexGrow(0.0f);
    // This literal is one float step above 1, so the setter has to compare with a tolerance rather
    // than for exact equality to see no change.
    child->setFlexShrink(1.0000001f);
    child->setFlexOrder(0);
    child->setAlignSelf(0);
    // A negative gap counts as none, and the widget has no gap yet, so -4 changes nothing.
    parent->setGap(0, -4);
    parent->setFlexDirection(0);
    EXPECT_EQ(parent->layoutUpdates, before);
    // A real change on the child runs one layout pass on the parent, at once and without pump().
    child->setFlexGrow(2.0f);
    EXPECT_EQ(parent->layoutUpdates, before + 1);
}

TEST_F(AccessorTest, TreeQueries)
{
    std::vector<UIWidgetPtr> children;
    const UIWidgetPtr parent = makeTree(3, children);
    // With nullptr the widget reports its own place among its parent's children. Indexes start at
    // 1 and a widget that is not a child gives -1.
    EXPECT_EQ(children[2]->getChildIndex(nullptr), 3);
    EXPECT_EQ(parent->getChildIndex(children[1]), 2);
    EXPECT_EQ(parent->getChildIndex(make("stranger")), -1);
    EXPECT_EQ(parent->getFirstChild(), children[0]);
    EXPECT_EQ(parent->getLastChild(), children[2]);
    EXPECT_EQ(children[0]->getNextWidget(), children[1]);
    // The neighbours do not wrap around: the first child has none before it and the last has none
    // after it.
    EXPECT_EQ(children[0]->getPrevWidget(), nullptr);
    EXPECT_EQ(children[2]->getPrevWidget(), children[1]);
    EXPECT_EQ(children[2]->getNextWidget(), nullptr);
    EXPECT_EQ(ids(parent->getReverseChildren()), "c3 c2 c1");
    EXPECT_TRUE(parent->hasChildren());
    // The answer belongs to the child and does not carry over to the parent of the same tree.
    EXPECT_TRUE(children[0]->hasAnchoredLayout());
    EXPECT_FALSE(parent->hasAnchoredLayout());

    const auto layout = std::make_shared<UILayout>(nullptr);
    // An enable without a matching disable must not be saved up. If the count fell to -1, the
    // disable below would only bring it back to 0 and updates would still be on.
    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled());
    layout->disableUpdates();
    EXPECT_TRUE(layout->isUpdateDisabled());
}

TEST_F(AccessorTest, ClippingOfHtmlWidgetsFollowsTheirOverflow)
{
    const UIWidgetPtr widget = make("w");
    // Before a node is attached, the default overflow of 1 goes with no clipping.
    EXPECT_EQ(widget->getOverflow(), 1);
    EXPECT_FALSE(widget->isClipping());
    widget->setHtmlNode(std::make_shared<HtmlNode>());
    for (const auto& [overflow, clips] : std::vector<std::pair<uint8_t, bool>>{{0, false}, {1, false}, {2, true}, {3, false}, {4, true}}) {
        widget->setOverflow(overflow);
        // Switched off after the overflow is set, so a true result for 2 and 4 can only come from
        // the overflow. The widget is reused, so 3 following 2 also shows that clipping is given
        // up again.
        widget->setClipping(false);
        EXPECT_EQ(widget->isClipping(), clips) << int(overflow);
    }
}

} // namespace
