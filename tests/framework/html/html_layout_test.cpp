/*
 * Loads small pages of CSS and HTML into a host widget, lets the layout settle and compares the
 * rectangles of widgets found by id with values worked out by hand. One parameterized suite holds
 * the plain cases for flow, tables, absolute positions and flex; separate tests change a widget
 * after the load, call a size pass or the rounding directly, or hook into a driver event. A
 * derived fixture adds a scroll bar style and script stubs for the overflow tests. The default
 * font and the pass observer are global, so the tests that set them clear them again at their end.
 */
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/event_dispatcher.h"
#include "framework/graphics/bitmap_font.h"
#include "framework/graphics/font_manager.h"
#include "framework/graphics/texture.h"
#include "framework/html/html_layout.h"
#include "framework/html/html_manager.h"
#include "framework/ksml/ksml_node.h"
#include "framework/ui/ui_layout.h"
#include "framework/ui/ui_manager.h"
#include "html_widget_helpers.h"

namespace {

// Rectangles are (x, y, width, height) inside a host at the origin.
struct Expected
{
    // Element id as written in the body. It is looked up inside the page under test and printed
    // after "#" when the rectangle differs.
    std::string id;
    int x, y, width, height;
};

// One row of the parameterized suite. A row is complete in itself: its stylesheet and markup make
// a page of their own, and no state is passed on from the row before.
struct LayoutCase
{
    // Doubles as the gtest parameter name, so it must be unique in the suite and made of letters,
    // digits and underscores. A space or dash would make gtest reject the instantiation.
    std::string name;
    // Stylesheet text for the page. Rules shared by several boxes stand here, while sizes and
    // offsets particular to one box are written inline in the body.
    std::string css;
    std::string body;
    // Boxes to check, which need not be all the boxes of the page. A case lists those that show
    // its rule, and the order here need not be document order, as the case that sorts flex items
    // shows.
    std::vector<Expected> rects;
};

// gtest finds this overload by argument-dependent lookup and calls it when it reports a parameter.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const LayoutCase& layout, std::ostream* out) { *out << layout.name; }

// HTML widgets start with a pixel size of 0; pages ask for content sizes.
constexpr const char* TableCss = "table{display:table;width:auto;height:auto} tr{display:table-row;width:auto;height:auto} "
                                 "td{display:table-cell;width:auto;height:auto}";

using HtmlLayoutTest = HtmlHostTest;

// Takes the parameter interface alone and not TestWithParam, because the host fixture already
// brings in testing::Test and a second copy of that base would be ambiguous.
class HtmlLayoutTableTest : public HtmlLayoutTest, public ::testing::WithParamInterface<LayoutCase>
{};

// Runs once per LayoutCase. The rectangles are read straight after load with no pump in between,
// so the test relies on load returning a page that has already settled.
TEST_P(HtmlLayoutTableTest, PageSettlesToTheExpectedRectangles)
{
    const LayoutCase& layout = GetParam();
    const uint32_t page = load(layout.css, layout.body);
    // A page id of 0 means that nothing was loaded. The test stops here, since the lookups below
    // would have no page to search.
    ASSERT_NE(page, 0u);
    for (const Expected& expected : layout.rects) {
        const UIWidgetPtr widget = byId(page, expected.id);
        // Must be an ASSERT, because the next line dereferences the widget.
        ASSERT_TRUE(widget) << expected.id;
        // Both sides go through describe, so a mismatch prints as short text such as "0,20
        // 100x20", which is position and then size.
        EXPECT_EQ(describe(widget->getRect()), describe(Rect(expected.x, expected.y, expected.width, expected.height))) << "#" << expected.id;
    }
}

// Results follow from small sums. Wrapping: three 100-pixel boxes in 250 leave room for two, so c
// starts at 0,20. Growing: 200 less two bases of 50 leaves 100, split 1:3 into 25 and 75, giving
// 75 and 125; with b capped at 80, a takes the remaining 120. Shrinking: bases 100 and 200 exceed
// 240 by 60, taken 1:2, giving 80 and 160. Fit-content row: 4 + 50 + 10 + 70 + 4 is 138. A
// 100-pixel cell over two rows raises both to 50. The trailing lambda names each test after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Layouts, HtmlLayoutTableTest,
    ::testing::Values(
        // --- flow
        LayoutCase{"InlineBoxesWrapAtTheContentWidth", "div{display:block} span{display:inline-block;width:100px;height:20px}",
                   "<div id=\"p\" style=\"width:250px\"><span id=\"a\"></span><span id=\"b\"></span><span id=\"c\"></span></div>",
                   {{"a", 0, 0, 100, 20}, {"b", 100, 0, 100, 20}, {"c", 0, 20, 100, 20}}},
        LayoutCase{"ABlockAfterALineGoesBelowItsTallestBox", "div{display:block;width:auto;height:10px} span{display:inline-block;width:50px}",
                   "<div id=\"p\" style=\"width:250px;height:200px\"><span id=\"a\" style=\"height:20px\"></span>"
                   "<span id=\"b\" style=\"height:40px\"></span><div id=\"d\"></div></div>",
                   {{"a", 0, 0, 50, 20}, {"b", 50, 0, 50, 40}, {"d", 0, 40, 250, 10}}},
        LayoutCase{"BlockMarginsCollapse", "div{display:block;width:auto;height:20px}",
                   "<div id=\"p\" style=\"width:100px;height:200px\"><div id=\"a\" style=\"margin-bottom:10px\"></div>"
                   "<div id=\"b\" style=\"margin-top:20px;margin-bottom:5px\"></div><div id=\"c\"></div></div>",
                   // a ends on row 19: b 20 below it plus the next row; c 5 below b plus one
                   {{"a", 0, 0, 100, 20}, {"b", 0, 40, 100, 20}, {"c", 0, 65, 100, 20}}},
        LayoutCase{"TheSmallerMarginAddsWhenOneIsZero", "div{display:block;width:auto;height:20px}",
                   "<div id=\"p\" style=\"width:100px;height:200px\"><div id=\"a\" style=\"margin-bottom:10px\"></div><div id=\"b\"></div></div>",
                   {{"b", 0, 30, 100, 20}}},
        LayoutCase{"FloatsAndClear", "div{display:block}",
                   "<div id=\"p\" style=\"width:250px;height:300px\">"
                   "<div id=\"a\" style=\"float:left;width:50px;height:30px\"></div>"
                   "<div id=\"b\" style=\"float:left;width:60px;height:20px\"></div>"
                   "<div id=\"c\" style=\"float:right;width:40px;height:50px\"></div>"
                   "<div id=\"d\" style=\"clear:both;height:10px\"></div></div>",
                   {{"a", 0, 0, 50, 30}, {"b", 50, 0, 60, 20}, {"c", 210, 0, 40, 50}, {"d", 110, 50, 140, 10}}},
        LayoutCase{"FloatsInAFlexParentAreIgnored", "span{display:block;width:40px;height:10px}",
                   "<div id=\"p\" style=\"display:flex;width:200px;height:50px\"><span id=\"a\" style=\"float:right\"></span><span id=\"b\"></span></div>",
                   {{"a", 0, 0, 40, 10}, {"b", 40, 0, 40, 10}}},
        LayoutCase{"TableCellContentFollowsTheRowsVerticalAlign", std::string(TableCss) + " span{display:block;width:20px;height:10px}",
                   "<table id=\"t\" style=\"width:100px\"><tr style=\"vertical-align:middle;height:50px\">"
                   "<td id=\"c\" style=\"text-align:right;height:50px\"><span id=\"s\"></span></td></tr></table>",
                   {{"s", 80, 20, 20, 10}}},
        // --- tables
        LayoutCase{"TwoFixedCellsShareATooNarrowTable", TableCss,
                   "<table id=\"t\" style=\"width:300px\"><tr id=\"r\"><td id=\"a\" style=\"width:200px\"></td><td id=\"b\" style=\"width:200px\"></td></tr></table>",
                   {{"a", 0, 0, 150, 0}, {"b", 150, 0, 150, 0}}},
        LayoutCase{"FreeColumnsTakeTheRestEvenly", TableCss,
                   "<table id=\"t\" style=\"width:300px\"><tr><td id=\"a\" style=\"width:50px;height:10px\"></td><td id=\"b\" style=\"height:10px\"></td>"
                   "<td id=\"c\" style=\"height:10px\"></td></tr></table>",
                   {{"a", 0, 0, 50, 10}, {"b", 50, 0, 125, 10}, {"c", 175, 0, 125, 10}}},
        LayoutCase{"ARowSpanningCellRaisesEveryRowItCovers", TableCss,
                   "<table id=\"t\"><tr id=\"r1\"><td rowspan=\"2\" style=\"width:40px;height:100px\"></td></tr><tr id=\"r2\"><td style=\"width:10px\"></td></tr></table>",
                   {{"r1", 0, 0, 50, 50}, {"r2", 0, 50, 50, 50}, {"t", 0, 0, 50, 100}}},
        LayoutCase{"ASpanningCellBlocksItsColumnInTheNextRow", TableCss,
                   "<table id=\"t\"><tr><td rowspan=\"2\" style=\"width:40px\"></td><td style=\"width:60px\"></td></tr>"
                   "<tr><td style=\"width:70px\"></td></tr></table>",
                   // unblocked, the 70 would widen the first column: 130
                   {{"t", 0, 0, 110, 0}}},
        LayoutCase{"HugeColspanCountsAsAThousand", TableCss,
                   "<table id=\"t\"><tr><td colspan=\"5000\" style=\"width:1000px\"></td></tr></table>", {{"t", 0, 0, 1000, 0}}},
        LayoutCase{"ZeroAndWordColspansCountAsOne", TableCss,
                   "<table id=\"t\"><tr><td colspan=\"0\" style=\"width:100px\"></td><td colspan=\"abc\" style=\"width:50px\"></td></tr>"
                   "<tr><td style=\"width:10px\"></td><td style=\"width:10px\"></td></tr></table>",
                   {{"t", 0, 0, 150, 0}}},
        LayoutCase{"AnEmptyTableWithAWidth", TableCss, "<table id=\"t\" style=\"width:100px\"></table>", {{"t", 0, 0, 100, 0}}},
        LayoutCase{"RowsWithoutCells", TableCss, "<table id=\"t\" style=\"width:100px\"><tr></tr><tr></tr></table>", {{"t", 0, 0, 100, 0}}},
        // --- size pass
        LayoutCase{"AbsoluteLeftAndRightGiveTheWidth", "div{display:block}",
                   "<div id=\"cb\" style=\"position:relative;width:200px;height:100px\">"
                   "<div id=\"a\" style=\"position:absolute;left:10px;right:10px;top:5px;width:auto;height:20px\"></div></div>",
                   {{"a", 10, 5, 180, 20}}},
        LayoutCase{"AbsoluteRightPercent", "div{display:block}",
                   "<div id=\"cb\" style=\"position:relative;width:300px;height:100px\">"
                   "<div id=\"a\" style=\"position:absolute;right:20%;width:50px;height:20px\"></div></div>",
                   {{"a", 190, 0, 50, 20}}},
        LayoutCase{"FitContentAncestorsFollowTheirContent", "div{display:block}",
                   "<span id=\"o\" style=\"display:inline-block;width:auto;height:auto\"><span id=\"m\" style=\"display:inline-block;width:auto;height:auto\">"
                   "<div id=\"i\" style=\"width:120px;height:30px\"></div></span></span>",
                   {{"o", 0, 0, 120, 30}, {"m", 0, 0, 120, 30}}},
        // --- flex
        LayoutCase{"GrowShares", "span{display:block;width:50px;height:10px}",
                   "<div id=\"p\" style=\"display:flex;width:200px;height:10px\"><span id=\"a\" style=\"flex-grow:1\"></span><span id=\"b\" style=\"flex-grow:3\"></span></div>",
                   {{"a", 0, 0, 75, 10}, {"b", 75, 0, 125, 10}}},
        LayoutCase{"GrowFreezesAtTheMaximum", "span{display:block;width:50px;height:10px}",
                   "<div id=\"p\" style=\"display:flex;width:200px;height:10px\"><span id=\"a\" style=\"flex-grow:1\"></span>"
                   "<span id=\"b\" style=\"flex-grow:3;max-width:80px\"></span></div>",
                   {{"a", 0, 0, 120, 10}, {"b", 120, 0, 80, 10}}},
        LayoutCase{"ShrinkByBaseSize", "span{display:block;height:10px}",
                   "<div id=\"p\" style=\"display:flex;width:240px;height:10px\"><span id=\"a\" style=\"width:100px\"></span><span id=\"b\" style=\"width:200px\"></span></div>",
                   {{"a", 0, 0, 80, 10}, {"b", 80, 0, 160, 10}}},
        LayoutCase{"AutoMarginsCentre", "span{display:block;width:100px;height:10px}",
                   "<div id=\"p\" style=\"display:flex;width:400px;height:10px\"><span id=\"a\" style=\"margin-left:auto;margin-right:auto\"></span></div>",
                   {{"a", 150, 0, 100, 10}}},
        LayoutCase{"SpaceAround", "span{display:block;width:50px;height:10px}",
                   "<div id=\"p\" style=\"display:flex;width:300px;height:10px;justify-content:space-around\"><span id=\"a\"></span><span id=\"b\"></span><span id=\"c\"></span></div>",
                   {{"a", 25, 0, 50, 10}, {"b", 125, 0, 50, 10}, {"c", 225, 0, 50, 10}}},
        LayoutCase{"StretchAndAPixelHeight", "span{display:block;width:50px}",
                   "<div id=\"p\" style=\"display:flex;width:300px;height:100px\"><span id=\"a\"></span><span id=\"b\" style=\"height:40px\"></span></div>",
                   {{"a", 0, 0, 50, 100}, {"b", 50, 0, 50, 40}}},
        LayoutCase{"CenterAlignment", "span{display:block;width:50px}",
                   "<div id=\"p\" style=\"display:flex;width:300px;height:100px;align-items:center\"><span id=\"a\" style=\"height:40px\"></span></div>",
                   {{"a", 0, 30, 50, 40}}},
        LayoutCase{"WrapWithAGap", "span{display:block;width:100px;height:10px}",
                   "<div id=\"p\" style=\"display:flex;flex-wrap:wrap;column-gap:10px;width:300px;height:100px;align-content:start\">"
                   "<span id=\"a\"></span><span id=\"b\"></span><span id=\"c\"></span></div>",
                   {{"a", 0, 0, 100, 10}, {"b", 110, 0, 100, 10}, {"c", 0, 10, 100, 10}}},
        LayoutCase{"AnItemJustOverTheLineStaysOnIt", "span{display:block;height:10px}",
                   "<div id=\"p\" style=\"display:flex;flex-wrap:wrap;width:300px;height:100px;align-content:start\">"
                   "<span id=\"a\" style=\"flex-basis:200px;flex-shrink:0\"></span><span id=\"b\" style=\"flex-basis:100.4px;flex-shrink:0\"></span></div>",
                   {{"a", 0, 0, 200, 10}, {"b", 200, 0, 100, 10}}},
        LayoutCase{"HalfPixelsRoundAwayFromZero", "span{display:block;height:10px}",
                   "<div id=\"p\" style=\"display:flex;width:300px;height:10px\"><span id=\"a\" style=\"flex-basis:10.5px\"></span></div>",
                   {{"a", 0, 0, 11, 10}}},
        LayoutCase{"OrderSortsItems", "span{display:block;width:30px;height:10px}",
                   "<div id=\"p\" style=\"display:flex;width:300px;height:10px\"><span id=\"a\" style=\"order:2\"></span><span id=\"b\" style=\"order:1\"></span>"
                   "<span id=\"c\" style=\"order:1\"></span></div>",
                   {{"b", 0, 0, 30, 10}, {"c", 30, 0, 30, 10}, {"a", 60, 0, 30, 10}}},
        LayoutCase{"FitContentFlexRowSizesItself", "span{display:block;height:10px}",
                   "<div id=\"p\" style=\"display:inline-flex;column-gap:10px;padding-left:4px;padding-right:4px;width:auto;height:10px\">"
                   "<span id=\"a\" style=\"width:50px\"></span><span id=\"b\" style=\"width:70px\"></span></div>",
                   {{"p", 0, 0, 138, 10}, {"a", 4, 0, 50, 10}, {"b", 64, 0, 70, 10}}},
        LayoutCase{"BordersComeOffTheItemsRect", "span{display:block;height:10px}",
                   "<div id=\"p\" style=\"display:flex;width:300px;height:10px\"><span id=\"a\" style=\"flex-basis:100px;border-width:2px;flex-shrink:0\"></span></div>",
                   {{"a", 0, 0, 96, 6}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// A placement wins over block flow, which would keep the box at 0,0. In a 200 by 100 parent the
// bottom right corner for a 30 by 20 box is 200 - 30 = 170 and 100 - 20 = 80.
TEST_F(HtmlLayoutTest, PlacementPinsWhateverTheDisplay)
{
    const uint32_t page = load("div{display:block;width:30px;height:20px}", "<div id=\"p\" style=\"width:200px;height:100px\"><div id=\"a\"></div></div>");
    const UIWidgetPtr a = byId(page, "a");
    ASSERT_TRUE(a);
    a->setPlacement("bottom-right");
    // The rectangle is read after a pump and not straight after the call, so the test does not ask
    // for the placement to be synchronous.
    pump(8);
    EXPECT_EQ(describe(a->getRect()), describe(Rect(170, 80, 30, 20)));
}

// An absolute box has its left and right offsets stored in its margin fields, so the margins tell
// what the size pass resolved. For b, 20% of the 300-pixel containing block is 60, and as it sets
// no left offset its left margin stays 0.
TEST_F(HtmlLayoutTest, AbsoluteOffsetsAreCarriedAsMargins)
{
    const uint32_t page = load("div{display:block}",
                               "<div id=\"cb\" style=\"position:relative;width:300px;height:100px\">"
                               "<div id=\"a\" style=\"position:absolute;left:10px;right:10px;margin-left:7px;width:auto\"></div>"
                               "<div id=\"b\" style=\"position:absolute;right:20%;width:50px\"></div></div>");
    const UIWidgetPtr a = byId(page, "a");
    const UIWidgetPtr b = byId(page, "b");
    ASSERT_TRUE(a && b);
    // The style's margin is discarded; later passes do not shrink the box again.
    EXPECT_EQ(a->getMarginLeft(), 10);
    EXPECT_EQ(a->getMarginRight(), 10);
    EXPECT_EQ(b->getMarginRight(), 60);
    EXPECT_EQ(b->getMarginLeft(), 0);
    // The settled width is 300 - 10 - 10 = 280. The size pass must start from the containing block
    // each time it runs: if it took the margins off its own result, the two calls below would give
    // 260 and then 240.
    const int width = a->getWidth();
    a->updateHtmlSize();
    a->updateHtmlSize();
    EXPECT_EQ(a->getWidth(), width);
}

// The flex layout gives up below 32 nested containers. The test checks that reaching the limit is
// reported in the log and that the depth counter is unwound afterwards.
TEST_F(HtmlLayoutTest, TheThirtyThirdNestedFlexContainerIsSkipped)
{
    std::string body;
    // 34 containers go two past the limit, so the skipping branch is reached with some room to
    // spare. The closing tags are added by a second loop so that the boxes nest and do not become
    // siblings.
    for (int i = 0; i < 34; ++i)
        body += "<div style=\"display:flex;width:10px;height:10px\">";
    for (int i = 0; i < 34; ++i)
        body += "</div>";
    load("", body);
    // At least one message and not exactly one, because a page may be laid out in more than one
    // pass and each pass can report the limit again.
    EXPECT_GE(logged("LayoutFlex: maximum nesting depth (32) exceeded, skipping layout"), 1u);
    // The counter must be back at 0 although a layout was cut short. A leftover would bring later
    // flex layouts closer to the limit than their own nesting does.
    EXPECT_EQ(FlexMeasureRegistry::currentDepth(), 0);
}

// A text item's size depends on the width it gets, so a measure kept from a wider parent is wrong
// once the parent narrows. With 10-pixel glyphs the 19 characters need 190 pixels: one line of 20
// in a 200-pixel parent, two lines in a 100-pixel one.
TEST_F(HtmlLayoutTest, AWrappedTextItemIsMeasuredAgainWhenItsWidthChanges)
{
    // Every byte a 10 x 20 glyph.
    auto font = std::make_shared<BitmapFont>("fixed");
    font->setGlyphHeight(20);
    // No spacing between glyphs, so a text's width is exactly its character count times 10 and the
    // expected sizes can be worked out by hand.
    font->setGlyphSpacing(Size(0, 0));
    font->setTexture(std::make_shared<Texture>());
    // Starts at 32 to leave out the control characters. The texture cells are laid out 16 to a
    // row: for "a", code 97, the column is 97 % 16 = 1 and the row 97 / 16 = 6, so its cell starts
    // at 10,120.
    for (int c = 32; c < 256; ++c) {
        font->glyphsAdvance()[c] = 10;
        font->glyphsSize()[c] = Size(10, 20);
        font->glyphsTextureCoords()[c] = Rect((c % 16) * 10, (c / 16) * 20, 10, 20);
    }
    // The default font is global. It is set before the page and the text widget are made, and put
    // back to null on the last line of the test.
    g_fonts.setDefaultWidgetFont(font);

    const uint32_t page = load("", "<div id=\"p\" style=\"display:flex;width:200px;height:auto\"></div>");
    const UIWidgetPtr p = byId(page, "p");
    ASSERT_TRUE(p);
    // Built in code and not from markup, so what a stylesheet would set is set by hand here:
    // fit-content on both axes, wrapping, and a height that follows the wrapped text.
    const auto text = std::make_shared<UIWidget>();
    text->setCssSize(true, CssUnit::FitContent, 0);
    text->setCssSize(false, CssUnit::FitContent, 0);
    text->setTextWrap(true);
    text->setTextVerticalAutoResize(true);
    text->setText("aaaa bbbb cccc dddd");
    // Measures the text before the widget has a parent, after the font, the wrapping and the text
    // are in place.
    text->updateNaturalTextSize();
    p->addChild(text);
    // Same width as in the markup. The text's 190 pixels fit into it, so the first two checks see
    // the item unwrapped.
    p->setWidth("200px");
    pump(12);
    EXPECT_EQ(text->getWidth(), 190);
    EXPECT_EQ(text->getHeight(), 20);

    // Just the parent is changed; the text has to follow by itself. "aaaa bbbb" takes 90 of the
    // 100 pixels and a third word would need 140, so the text breaks into two lines of 20. A stale
    // measure would still say 190 by 20.
    p->setWidth("100px");
    pump(12);
    EXPECT_EQ(text->getWidth(), 100);
    EXPECT_EQ(text->getHeight(), 40);
    // The parent's automatic height must pick up the new measure as well, which takes a further
    // step after the text itself has been wrapped.
    EXPECT_EQ(p->getHeight(), 40);
    // Puts the global default back, so that later tests do not measure with this fixed font.
    g_fonts.setDefaultWidgetFont(nullptr);
}

// More siblings than one driver event takes: the parent's settling pass
// waits for the last of them, and every line ends where one event would
// have put it.
TEST_F(HtmlLayoutTest, SiblingsPlacedOverSeveralDriverEventsSettleAsInOne)
{
    // Three 100-pixel boxes fill a 300-pixel line, so 3000 boxes make 1000 lines of 10 pixels.
    // They run far past the parent's height of 100, which must not affect their positions.
    constexpr int Count = 3000;
    std::string body = "<div id=\"p\" style=\"width:300px;height:100px\">";
    for (int i = 0; i < Count; ++i)
        body += "<span id=\"s" + std::to_string(i) + "\"></span>";
    const uint32_t page = load("span{display:inline-block;width:100px;height:10px}", body + "</div>");
    // Samples the first line, the start of the second, two neighbours deep in the list and the
    // very last box. Looking up all 3000 would add little, since a wrong line break shifts what
    // follows it.
    for (const int i : {0, 1, 2, 3, 2047, 2048, Count - 1}) {
        const UIWidgetPtr span = byId(page, "s" + std::to_string(i));
        ASSERT_TRUE(span) << i;
        // The expected place comes from the index by integer arithmetic. Box 2048 has 2048 % 3 = 2
        // and 2048 / 3 = 682, so it stands at 200,6820; the last, 2999, at 200,9990.
        EXPECT_EQ(describe(span->getRect()), describe(Rect(i % 3 * 100, i / 3 * 10, 100, 10))) << "#s" << i;
    }
}

// The placement of a widget resumes the scan of its earlier siblings that
// the placement before it left; a sibling changed between the two, in the
// same driver event, must be read afresh. Three 100-pixel inline boxes in
// 250 pixels: c wraps unless the change leaves room beside b.
TEST_F(HtmlLayoutTest, ASiblingChangedWithinOneDriverEventIsScannedAgain)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture; they get the two
        // earlier siblings as arguments.
        void (*change)(const UIWidgetPtr& a, const UIWidgetPtr& b);
        // Expected rectangle of the third box after the change, in the text form that describe
        // produces.
        const char* c;
    };
    const Case cases[] = {
        // a narrower: the line so far is 20 + 100, and c fits beside b.
        { "geometry", [](const UIWidgetPtr& a, const UIWidgetPtr&) { a->resize(20, 20); }, "120,0 100x20" },
        // a gone: b leads the line and c follows it.
        { "tree", [](const UIWidgetPtr& a, const UIWidgetPtr&) { a->getParent()->removeChild(a); }, "100,0 100x20" },
    };
    // The observer below is a lambda without captures, which can still read static locals. The
    // current case and its widgets are handed to it through these four variables.
    static const Case* s_case = nullptr;
    static UIWidget* s_c = nullptr;
    // Owning pointers: in the tree case a is taken out of its parent during the pass, and this
    // reference keeps the widget alive meanwhile.
    static UIWidgetPtr s_a;
    static UIWidgetPtr s_b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t page = load("span{display:inline-block;width:100px;height:20px}",
                                   "<div id=\"p\" style=\"width:250px;height:100px\"><span id=\"a\"></span><span id=\"b\"></span><span id=\"c\"></span></div>");
        const UIWidgetPtr widget = byId(page, "c");
        ASSERT_TRUE(widget);
        // Makes sure of the starting point. 3 * 100 exceeds 250, so c has wrapped to the second
        // line; without this the final check could pass for the wrong reason.
        ASSERT_EQ(describe(widget->getRect()), "0,20 100x20");
        s_case = &c;
        s_c = widget.get();
        s_a = byId(page, "a");
        s_b = byId(page, "b");
        // b's placement leaves the scan over a; the change comes as c's
        // placement starts, in the same event.
        setHtmlPassObserver([](UIWidget& placed, uint64_t pass) {
            // Acts on the placement of c alone. Changing a during b's placement would come too
            // early, since b would then already have read the new state and there would be no
            // outdated scan to resume.
            if (&placed == s_c && pass == PropHtmlLayoutPending)
                s_case->change(s_a, s_b);
        });
        // Order matters: b is scheduled first so that its placement comes before c's, and both are
        // queued before the poll so that one driver event handles them together.
        s_b->scheduleHtmlUpdate(PropHtmlLayoutPending);
        widget->scheduleHtmlUpdate(PropHtmlLayoutPending);
        // One poll and not a pump, to keep both placements in the same event.
        g_dispatcher.poll();
        // Cleared before the page is destroyed and the static pointers are reset, or a later
        // placement could call back with null or outdated widgets.
        setHtmlPassObserver(nullptr);
        EXPECT_EQ(describe(widget->getRect()), c.c);
        // Statics outlive the loop and the test, so the references are dropped here; otherwise
        // they would keep widgets of a destroyed page alive.
        s_a.reset();
        s_b.reset();
        g_html.destroy(page);
        // Gives work left in the queue by the destruction a chance to run before the next case
        // loads its page.
        pump();
    }
}

// Pins down the conversion from double to pixels: ties go away from zero, and values an int cannot
// hold give a defined result.
TEST_F(HtmlLayoutTest, RoundingIsHalfAwayFromZeroAndSaturates)
{
    EXPECT_EQ(htmllayout::roundHalfAway(10.5), 11);
    // Negative ties move down to -1. The common form floor(x + 0.5) would give 0 here.
    EXPECT_EQ(htmllayout::roundHalfAway(-0.5), -1);
    EXPECT_EQ(htmllayout::roundHalfAway(2.4), 2);
    // Casting a double outside the range of the integer type is undefined behaviour in C++, so the
    // limit has to be applied before the cast.
    EXPECT_EQ(htmllayout::roundHalfAway(1e20), std::numeric_limits<int32_t>::max());
    // NaN compares false with every bound, so limiting the range does not catch it; it needs a
    // result of its own, which is 0.
    EXPECT_EQ(htmllayout::roundHalfAway(std::nan("")), 0);
}

// Lengths a style can write that do not fit the sums of the layout: each
// end is held at the widest geometry a widget takes.
TEST_F(HtmlLayoutTest, HugeLengthsSaturateInsteadOfWrapping)
{
    // The widest geometry a widget takes. Expected edges below are written relative to it, as in
    // Max - 10 for a 10-pixel box held at the far end.
    constexpr int Max = UIWidget::MaxGeometry;
    // In the first row c would start at 5 + 2 * (10 + 2000000000), about 4.0e9, where int ends at
    // 2147483647. A wrapped sum would put it at a negative position; instead b and c are held at 5
    // + 100 - 10 = 95. In the column case the parent's automatic height grows to Max, so the same
    // two boxes end there. Two children of 2000000000 pixels likewise hold their fit-content
    // parent at Max.
    const struct
    {
        const char* name;
        std::string body;
        // Element id followed by x, y, width and height.
        std::vector<std::tuple<const char*, int, int, int, int>> boxes;
    } rows[] = {
        // Boxes past the end of their parent are drawn back to its edge.
        {"a column gap past the end of int",
         "<div style=\"display:flex;column-gap:2000000000px;padding-left:5px;width:100px;height:10px\"><div id=\"a\" style=\"flex-shrink:0\"></div>"
         "<div id=\"b\" style=\"flex-shrink:0\"></div><div id=\"c\" style=\"flex-shrink:0\"></div></div>",
         {{"a", 5, 0, 10, 10}, {"b", 95, 0, 10, 10}, {"c", 95, 0, 10, 10}}},
        {"a row gap past the end of int",
         "<div id=\"p\" style=\"display:flex;flex-direction:column;row-gap:2000000000px;padding-top:5px;width:10px;height:auto\"><div id=\"a\"></div>"
         "<div id=\"b\"></div><div id=\"c\"></div></div>",
         {{"p", 0, 0, 10, Max}, {"a", 0, 5, 10, 10}, {"b", 0, Max - 10, 10, 10}, {"c", 0, Max - 10, 10, 10}}},
        {"the widest pixel width and a padding", "<div id=\"a\" style=\"width:2147483647px;padding-left:10px;padding-right:10px;height:10px\"></div>",
         {{"a", 0, 0, Max, 10}}},
        {"more digits than int holds", "<div id=\"a\" style=\"width:99999999999999px;height:99999999999999px\"></div>", {{"a", 0, 0, Max, Max}}},
        {"the widest percentage", "<div id=\"a\" style=\"width:2147483647%;height:10px\"></div>", {{"a", 0, 0, Max, 10}}},
        {"a fit-content parent of huge children",
         "<span id=\"p\" style=\"display:inline-block;width:auto;height:auto\"><div style=\"height:2000000000px\"></div>"
         "<div style=\"height:2000000000px\"></div></span>",
         {{"p", 0, 0, 10, Max}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The stylesheet gives a div 10 by 10 pixels, which is where sizes of 10 come from in rows
        // whose markup does not state them.
        const uint32_t page = load("div{display:block;width:10px;height:10px}", row.body);
        for (const auto& [id, x, y, w, h] : row.boxes) {
            const UIWidgetPtr box = byId(page, id);
            ASSERT_TRUE(box) << id;
            EXPECT_EQ(describe(box->getRect()), describe(Rect(x, y, w, h))) << "#" << id;
        }
        // Removed before the next row loads, so that its page is laid out in a host without
        // leftovers.
        g_html.destroy(page);
    }
}

// One NaN or infinity in a flex sum would spread to the other items on the line, so the setters
// keep the old value when given one. The three starting values differ, so a value landing in the
// wrong field would show as well.
TEST_F(HtmlLayoutTest, NonFiniteFlexValuesAreRefused)
{
    const auto widget = std::make_shared<UIWidget>();
    widget->setFlexGrow(2.0f);
    widget->setFlexShrink(3.0f);
    widget->setFlexBasis({1, 40.0f});
    // The checks come after the loop: a bad value accepted in any round would stay in the field,
    // because no good value is set again.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        widget->setFlexGrow(bad);
        widget->setFlexShrink(bad);
        widget->setFlexBasis({1, bad});
    }
    EXPECT_EQ(widget->getFlexGrow(), 2.0f);
    EXPECT_EQ(widget->getFlexShrink(), 3.0f);
    EXPECT_EQ(widget->getFlexBasis().value, 40.0f);
    // The same rule by way of the text form. 1e999 lies beyond the largest double, about 1.8e308,
    // so it has no finite value to store.
    widget->setFlex("1e999 1e999");
    EXPECT_EQ(widget->getFlexGrow(), 2.0f);
}

// Prepares what a scrolling widget needs to get its bar: a style named VerticalScrollBar, and
// script methods that record their calls in place of really scrolling.
class HtmlOverflowTest : public HtmlLayoutTest
{
protected:
    // The base set-up comes first, since the style import and the script calls below use what it
    // prepares.
    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        // The text before "<" is the name of the new style and the text after it the base. The
        // width of 12 is what the tests later find on the bar.
        const KSMLNodePtr bar = KSMLNode::create("VerticalScrollBar < UIWidget");
        bar->addChild(KSMLNode::create("width", std::string("12")));
        g_ui.importStyleFromKSML(bar);
        // Defines the three methods on the script side of UIWidget. Each appends to bar_calls_, so
        // the list keeps call order as well as arguments. The table is created anew here, so no
        // test sees the calls of the one before.
        run("bar_calls_ = {}\n"
            "function UIWidget:setVerticalScrollBar(bar) bar_calls_[#bar_calls_ + 1] = 'bar' end\n"
            "function UIWidget:setStep(n) bar_calls_[#bar_calls_ + 1] = 'step ' .. n end\n"
            "function UIWidget:setPixelsScroll(on) bar_calls_[#bar_calls_ + 1] = 'pixels ' .. tostring(on) end");
    }
    // Counts direct children only, because a bar is a sibling of the widget it scrolls and not its
    // child. The comparison yields a bool, which adds 0 or 1.
    static size_t barsIn(const UIWidgetPtr& parent)
    {
        size_t count = 0;
        for (const UIWidgetPtr& child : parent->getChildren())
            count += child->getStyleName() == "VerticalScrollBar";
        return count;
    }
    // Joins the recorded calls with commas in the order they were made.
    static std::string barCalls() { return eval("table.concat(bar_calls_, ',')"); }
};

// Follows a bar from its creation through repeated overflow changes. It must be inserted directly
// after its widget, stay out of the page layout, and be kept for later use.
TEST_F(HtmlOverflowTest, ScrollAddsOneBarBesideTheWidget)
{
    const uint32_t page = load("div{display:block}", "<div id=\"p\" style=\"width:100px;height:100px\"><div id=\"a\" style=\"overflow:scroll;height:50px\"></div><div id=\"b\"></div></div>");
    const UIWidgetPtr p = byId(page, "p");
    const UIWidgetPtr a = byId(page, "a");
    ASSERT_TRUE(p && a);
    ASSERT_EQ(barsIn(p), 1u);
    // Index 1 lies between a and b: the bar goes in right behind its widget and not at the end of
    // the list. The count checked just before makes the access valid.
    const UIWidgetPtr bar = p->getChildren()[1];
    EXPECT_EQ(bar->getStyleName(), "VerticalScrollBar");
    EXPECT_FALSE(bar->isHtmlLayoutEnabled());
    // The order is part of the check: the bar is attached to the widget before its step and its
    // pixel mode are set.
    EXPECT_EQ(barCalls(), "bar,step 48,pixels true");
    EXPECT_TRUE(a->hasProp(PropClipping));
    // Equal right edges mean that the bar lies over the widget's own right side and not next to
    // it.
    EXPECT_EQ(bar->getRect().right(), a->getRect().right());
    EXPECT_EQ(bar->getRect().top(), a->getRect().top());

    // The value 2 is scroll, which a already has; setting it again must not add a second bar.
    a->setOverflow(2);
    EXPECT_EQ(barsIn(p), 1u);
    // scroll, hidden, scroll: the first bar is used again.
    a->setOverflow(1);
    a->setOverflow(2);
    EXPECT_EQ(barsIn(p), 1u);
    // Compares pointers, not only the count: removing the bar and making a new one would also
    // leave exactly one.
    EXPECT_EQ(p->getChildren()[1], bar);
}

// The bar sits on its widget by anchors and takes no room in the page: every
// box is where it is when the widget does not scroll.
TEST_F(HtmlOverflowTest, TheBarTakesNoRoomInTheLayoutAroundIt)
{
    // Covers the kinds of parent that place or measure their children differently. If the bar's 12
    // pixels counted, b in the flex row would start at 112 and not 100, and the table would be 82
    // wide and not 70.
    const struct
    {
        const char* name;
        std::string css;
        std::string body; // "$" is the overflow of #a
        std::vector<std::tuple<const char*, int, int, int, int>> boxes; // relative to the page
    } rows[] = {
        {"flex row", "div{display:block}",
         "<div id=\"p\" style=\"display:flex;width:300px;height:60px\"><div id=\"a\" style=\"overflow:$;width:100px;height:50px\"></div>"
         "<div id=\"b\" style=\"width:50px;height:50px\"></div></div>",
         {{"a", 0, 0, 100, 50}, {"b", 100, 0, 50, 50}}},
        {"flex column", "div{display:block}",
         "<div id=\"p\" style=\"display:flex;flex-direction:column;width:200px;height:auto\"><div id=\"a\" style=\"overflow:$;height:50px\"></div>"
         "<div id=\"b\" style=\"height:20px\"></div></div>",
         {{"p", 0, 0, 200, 70}, {"a", 0, 0, 200, 50}, {"b", 0, 50, 200, 20}}},
        {"fit-content block", "div{display:block}",
         "<span id=\"p\" style=\"display:inline-block;width:auto;height:auto\"><div id=\"a\" style=\"overflow:$;width:50px;height:50px\"></div></span>",
         {{"p", 0, 0, 50, 50}, {"a", 0, 0, 50, 50}}},
        {"block flow", "div{display:block;width:auto}",
         "<div id=\"p\" style=\"width:100px;height:auto\"><div id=\"a\" style=\"overflow:$;height:30px\"></div><div id=\"b\" style=\"height:10px\"></div></div>",
         {{"p", 0, 0, 100, 40}, {"b", 0, 30, 100, 10}}},
        {"table cell", TableCss,
         "<table id=\"t\"><tr><td id=\"a\" style=\"overflow:$;width:40px;height:20px\"></td><td id=\"b\" style=\"width:30px;height:20px\"></td></tr></table>",
         {{"t", 0, 0, 70, 20}, {"b", 40, 0, 30, 20}}},
    };
    // Takes the body by value, so the row can be used for both loads. It replaces the first "$"
    // and needs one to be there, since replace throws when find returns npos.
    const auto bodyWith = [](std::string body, const std::string& overflow) {
        body.replace(body.find('$'), 1, overflow);
        return body;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The control load: the same page without scrolling, hence without a bar.
        const uint32_t plain = load(row.css, bodyWith(row.body, "visible"));
        // Copies of the rectangles, because this page is destroyed before they are compared. Their
        // order matches row.boxes and they are read back by index.
        std::vector<Rect> plainRects;
        for (const auto& [id, x, y, w, h] : row.boxes)
            plainRects.push_back(byId(plain, id)->getRect());
        g_html.destroy(plain);

        const uint32_t page = load(row.css, bodyWith(row.body, "scroll"));
        const UIWidgetPtr a = byId(page, "a");
        ASSERT_TRUE(a);
        // Without this check the comparison below could pass simply because no bar was made.
        ASSERT_EQ(barsIn(a->getParent()), 1u);
        // The table gives positions relative to the page, while getRect includes the place of the
        // host's padding box, so this offset is added before comparing.
        const Point origin = m_host->getPaddingRect().topLeft();
        for (size_t i = 0; i < row.boxes.size(); ++i) {
            const auto& [id, x, y, w, h] = row.boxes[i];
            SCOPED_TRACE(id);
            const UIWidgetPtr box = byId(page, id);
            ASSERT_TRUE(box);
            EXPECT_EQ(describe(box->getRect()), describe(Rect(origin.x + x, origin.y + y, w, h)));
            // Compared with the plain page too. The constants show that the layout is right, this
            // shows that scrolling changed nothing.
            EXPECT_EQ(describe(box->getRect()), describe(plainRects[i]));
        }
        // Searched by style name, since the bar's index depends on the parent. The bar is checked
        // for its place, as the box checks do not look at it.
        UIWidgetPtr bar;
        for (const UIWidgetPtr& child : a->getParent()->getChildren())
            if (child->getStyleName() == "VerticalScrollBar")
                bar = child;
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->getWidth(), 12);
        EXPECT_EQ(bar->getRect().right(), a->getRect().right());
        EXPECT_EQ(bar->getRect().top(), a->getRect().top());
        // With the top equal as well, the bar covers the full height of its widget, although no
        // height is set in its style.
        EXPECT_EQ(bar->getRect().bottom(), a->getRect().bottom());
        g_html.destroy(page);
    }
}

// Of the overflow values, scroll both clips and adds a bar. Hidden sets the clipping property
// without a bar; auto does neither, but the value 3 is still stored and can be read back.
TEST_F(HtmlOverflowTest, HiddenOnlyClipsAndAutoDoesNeither)
{
    const uint32_t page = load("div{display:block}", "<div id=\"p\"><div id=\"h\" style=\"overflow:hidden\"></div><div id=\"a\" style=\"overflow:auto\"></div></div>");
    const UIWidgetPtr p = byId(page, "p");
    ASSERT_TRUE(p);
    EXPECT_EQ(barsIn(p), 0u);
    EXPECT_TRUE(byId(page, "h")->hasProp(PropClipping));
    EXPECT_FALSE(byId(page, "a")->hasProp(PropClipping));
    EXPECT_EQ(byId(page, "a")->getOverflow(), 3);
}

// The bar has to be a sibling, so it cannot be made while the widget has no parent. Here the style
// is applied at creation, and the bar must follow when addChild supplies the parent.
TEST_F(HtmlOverflowTest, AStyleAppliedBeforeTheWidgetHasAParentGetsItsBarOnceAdded)
{
    const KSMLNodePtr style = KSMLNode::create("ScrollBox < UIWidget");
    style->addChild(KSMLNode::create("overflow", std::string("scroll")));
    g_ui.importStyleFromKSML(style);
    // A null parent leaves the widget outside any tree. At this point only the overflow value is
    // recorded.
    const UIWidgetPtr box = g_ui.createWidget("ScrollBox", nullptr);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->getOverflow(), 2);
    m_host->addChild(box);
    EXPECT_EQ(barsIn(m_host), 1u);
    // The box was added last, so a bar placed right behind it is the last child of the host.
    EXPECT_EQ(m_host->getChildren().back()->getStyleName(), "VerticalScrollBar");
}

// A bar added to a widget that is not displayed must take over that state; otherwise it would be
// drawn alone where the widget would have been.
TEST_F(HtmlOverflowTest, AHiddenWidgetGetsAHiddenBar)
{
    const uint32_t page = load("div{display:block}", "<div id=\"p\"><div id=\"a\" style=\"display:none\"></div></div>");
    const UIWidgetPtr a = byId(page, "a");
    ASSERT_TRUE(a);
    // Scrolling is switched on after the load, when the widget is already hidden, so the state has
    // to be read at the moment the bar is made.
    a->setOverflow(2);
    const UIWidgetPtr bar = byId(page, "p")->getChildren()[1];
    EXPECT_EQ(bar->getDisplay(), DisplayNone);
    EXPECT_FALSE(bar->isVisible());
}

} // namespace
