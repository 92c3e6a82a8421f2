/*
 * Checks how CSS box values set on a widget are stored and turned into pixels: lengths and their
 * units, automatic and percentage sizes, display, offsets and the containing block. Values arrive
 * either through the setters or through a merged style, and the two routes differ in whether they
 * schedule layout work. Percentages stay pending until applyRelativeSizes supplies the size they
 * refer to. Some tests use a widget bound to an HTML node and others a plain one, because the node
 * changes how pixel sizes are read.
 */
#include <string>

#include <gtest/gtest.h>

#include "framework/html/html_node.h"
#include "framework/ksml/ksml_node.h"
#include "html_widget_helpers.h"

namespace {

class HtmlCssBoxTest : public HtmlWidgetTest
{
protected:
    static UIWidgetPtr htmlWidget()
    {
        const auto node = std::make_shared<HtmlNode>();
        node->tag = "div";
        return bind(node);
    }
    // Merges the pairs as one style node with a child per key, so the values take the route of a
    // style and not that of the setters.
    static void applyKeys(const UIWidgetPtr& widget, std::initializer_list<std::pair<const char*, const char*>> keys)
    {
        const KSMLNodePtr style = KSMLNode::create();
        for (const auto& [key, value] : keys)
            style->addChild(KSMLNode::create(key, std::string(value)));
        widget->mergeStyle(style);
    }
};

TEST_F(HtmlCssBoxTest, LengthTextsGiveUnitAndNumber)
{
    const struct
    {
        const char* text;
        CssUnit unit;
        int number;
    } rows[] = {
        {"50%", CssUnit::Percent, 50},  {"1.5em", CssUnit::Em, 2}, {"12.4px", CssUnit::Px, 12},           {"-3", CssUnit::Px, -3},
        {"auto", CssUnit::Auto, 0},     {" Fit-Content ", CssUnit::FitContent, 0}, {"%", CssUnit::Percent, 0}, {"", CssUnit::Px, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const UIWidgetPtr widget = std::make_shared<UIWidget>();
        // Without block display "auto" would be stored as fit-content, as the next test shows, and
        // the Auto row would fail.
        widget->setDisplay(DisplayBlock);
        widget->setWidth(row.text);
        const CssLength& width = widget->getCssWidth();
        EXPECT_EQ(width.unit, row.unit);
        // Pixel and em lengths are compared through computed, which holds a whole number: 12.4px
        // gives 12 and 1.5em gives 2. The other units have no pixel size yet, so their raw value
        // is compared.
        const bool pixels = row.unit == CssUnit::Px || row.unit == CssUnit::Em;
        EXPECT_EQ(pixels ? width.computed : width.value, row.number);
    }
}

TEST_F(HtmlCssBoxTest, AutoSizesFollowDisplayAndPosition)
{
    const UIWidgetPtr inlineWidget = std::make_shared<UIWidget>();
    inlineWidget->setWidth("auto");
    EXPECT_EQ(inlineWidget->getCssWidth().unit, CssUnit::FitContent);

    const UIWidgetPtr block = std::make_shared<UIWidget>();
    applyKeys(block, {{"display", "block"}, {"width", "auto"}, {"height", "auto"}});
    EXPECT_EQ(block->getCssWidth().unit, CssUnit::Auto);
    // Only the width of a block stays auto; its auto height means the height of the content.
    EXPECT_EQ(block->getCssHeight().unit, CssUnit::FitContent);

    // Becoming absolute turns the block's auto width into fit-content.
    applyKeys(block, {{"position", "absolute"}});
    EXPECT_EQ(block->getPositionType(), 1);
    EXPECT_EQ(block->getCssWidth().unit, CssUnit::FitContent);
}

TEST_F(HtmlCssBoxTest, PixelSizesOfHtmlWidgetsAreBorderBoxes)
{
    const UIWidgetPtr widget = htmlWidget();
    widget->setPaddingLeft(5);
    widget->setPaddingRight(7);
    widget->setWidth("100px");
    // The given width is that of the content, and the paddings are added to it: 100 + 5 + 7 = 112.
    // value then holds the outer size, while computed keeps the 100.
    EXPECT_EQ(widget->getWidth(), 112);
    EXPECT_EQ(widget->getCssWidth().value, 112);
    EXPECT_EQ(widget->getCssWidth().computed, 100);
    // The node's style keeps the text as it was given, without the paddings.
    EXPECT_EQ(widget->getHtmlNode()->styleGroups["styles"]["width"].value, "100px");

    // A widget without HTML node takes the number as it is.
    const UIWidgetPtr plain = std::make_shared<UIWidget>();
    plain->setPaddingLeft(5);
    plain->setWidth("100px");
    EXPECT_EQ(plain->getWidth(), 100);
}

TEST_F(HtmlCssBoxTest, PercentWidthsResolveOnlyOutsideInline)
{
    const UIWidgetPtr inlineWidget = htmlWidget();
    inlineWidget->setWidth("50%");
    // An inline widget keeps its percentage width out of the pending state, so applying a parent
    // size later must not change it.
    EXPECT_FALSE(inlineWidget->getCssWidth().pending);
    const int before = inlineWidget->getWidth();
    inlineWidget->applyRelativeSizes(400, 400);
    EXPECT_EQ(inlineWidget->getWidth(), before);

    const UIWidgetPtr block = htmlWidget();
    block->setDisplay(DisplayBlock);
    block->setHeight("25%");
    block->setWidth("50%");
    EXPECT_TRUE(block->getCssWidth().pending);
    block->applyRelativeSizes(401, 200);
    // 50% of 401 is 200.5, rounded up to 201. The height uses the second argument: 25% of 200 is
    // 50.
    EXPECT_EQ(block->getWidth(), 201);
    EXPECT_EQ(block->getHeight(), 50);
    EXPECT_EQ(block->getCssWidth().computed, 201);
    EXPECT_FALSE(block->getCssWidth().pending);
    // The stamp records the layout generation in which the percentage was resolved.
    EXPECT_EQ(block->getCssWidth().stamp, static_cast<int32_t>(getHtmlLayoutGeneration()));
}

TEST_F(HtmlCssBoxTest, DisplayNoneHidesAndAnyOtherTypeShowsAgain)
{
    const UIWidgetPtr widget = htmlWidget();
    // Draining the pending work first means that the flag checked after DisplayNone was raised by
    // that call and not by the widget's creation.
    pump();
    widget->setDisplay(DisplayInline);
    EXPECT_FALSE(widget->hasProp(PropHtmlLayoutPending));

    widget->setDisplay(DisplayNone);
    EXPECT_FALSE(widget->isExplicitlyVisible());
    EXPECT_TRUE(widget->hasProp(PropHtmlLayoutPending));
    widget->setDisplay(DisplayFlex);
    EXPECT_TRUE(widget->isExplicitlyVisible());
    EXPECT_EQ(widget->getDisplay(), DisplayFlex);
}

TEST_F(HtmlCssBoxTest, UnknownDisplayIsRefusedWithItsValue)
{
    const UIWidgetPtr widget = htmlWidget();
    applyKeys(widget, {{"display", "Table-Cell"}});
    // Keywords match in any letter case.
    EXPECT_EQ(widget->getDisplay(), DisplayTableCell);
    applyKeys(widget, {{"display", "weird"}});
    EXPECT_EQ(logged("Invalid display value 'weird'"), 1u);
    // A refused value leaves the earlier display in place.
    EXPECT_EQ(widget->getDisplay(), DisplayTableCell);
}

TEST_F(HtmlCssBoxTest, OffsetsLineHeightAndDefaults)
{
    const UIWidgetPtr widget = htmlWidget();
    EXPECT_EQ(widget->getOverflow(), 1);
    EXPECT_FALSE(widget->hasProp(PropClipping));
    EXPECT_EQ(widget->getCssTop().unit, CssUnit::Auto);

    // The style keys store and schedule nothing; the setters schedule both passes.
    applyKeys(widget, {{"left", "10%"}, {"line-height", " 20PX "}});
    EXPECT_EQ(widget->getCssLeft().unit, CssUnit::Percent);
    EXPECT_EQ(widget->getCssLeft().value, 10);
    EXPECT_EQ(widget->getLineHeight().unit, CssUnit::Px);
    EXPECT_EQ(widget->getLineHeight().computed, 20);
    // The line height is marked as pending on its own value, although no size pass has been
    // scheduled for the widget.
    EXPECT_TRUE(widget->getLineHeight().pending);
    EXPECT_FALSE(widget->hasProp(PropHtmlSizePending));

    widget->setTop(7);
    EXPECT_EQ(widget->getCssTop().unit, CssUnit::Px);
    EXPECT_EQ(widget->getCssTop().value, 7);
    // A number given to a setter is taken as pixels and, unlike the style keys above, raises both
    // flags at once.
    EXPECT_TRUE(widget->hasProp(PropHtmlSizePending));
    EXPECT_TRUE(widget->hasProp(PropHtmlLayoutPending));
}

TEST_F(HtmlCssBoxTest, ContainingBlockOfAbsoluteWidgets)
{
    const UIWidgetPtr top = std::make_shared<UIWidget>();
    const UIWidgetPtr middle = std::make_shared<UIWidget>();
    const UIWidgetPtr inner = std::make_shared<UIWidget>();
    const UIWidgetPtr leaf = std::make_shared<UIWidget>();
    top->addChild(middle);
    middle->addChild(inner);
    inner->addChild(leaf);

    // While leaf is in normal flow, its direct parent is the containing block.
    EXPECT_EQ(leaf->getContainingBlock(), inner);
    leaf->setPositionType(1);
    // No positioned ancestor: the top of the tree.
    EXPECT_EQ(leaf->getContainingBlock(), top);
    middle->setPositionType(2);
    // The nearest positioned ancestor now wins; inner is passed over because it has no position of
    // its own.
    EXPECT_EQ(leaf->getContainingBlock(), middle);
    EXPECT_EQ(top->getContainingBlock(), nullptr);
    top->destroy();
}

} // namespace
