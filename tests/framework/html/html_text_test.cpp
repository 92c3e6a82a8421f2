/*
 * Checks the entity decoder, the selector list splitter and the An+B matcher against fixed inputs
 * and exact results. Each test calls a free function directly, so there is no fixture, no shared
 * state and no order between the tests. Text that isn't a valid reference must come through
 * unchanged, while a malformed An+B expression must throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/html/html_text_utils.h"


TEST(HtmlEntities, DecodesTheTableAndLeavesTheRest)
{
    // 57343 is 0xDFFF, so both numbers in that row are surrogates and become U+FFFD (EF BF BD),
    // whereas 0 and 0x110000 leave the reference as written. "&amp;amp;" pins a single pass: the
    // result is not decoded again.
    const std::pair<std::string, std::string> cases[] = {
        { "&lt;&gt;&amp;&quot;&apos;", "<>&\"'" },
        { "&amp;amp;", "&amp;" },
        { "&#65;&#x42;&#X43;", "ABC" },
        { "&#x1F600;", "\xF0\x9F\x98\x80" },
        { "&#xD800;&#57343;", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "&#xE9;&#x20AC;", "\xC3\xA9\xE2\x82\xAC" },
        { "&#65abc;", "A" },
        { "&nbsp; &#0; &#; &#x; &#x110000; &#99999999999;", "&nbsp; &#0; &#; &#x; &#x110000; &#99999999999;" },
        { "&LT; &Amp;", "&LT; &Amp;" },
        { "a & b", "a & b" },
        { "&&lt;", "&<" },
        { "fish & chips; &lt;", "fish & chips; <" },
        { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(decodeHtmlEntities(input), expected) << input;
}

TEST(HtmlEntities, TextFullOfAmpersandsStaysText)
{
    // Looking for a semicolon from each ampersand to the end would read about 5 billion characters
    // here.
    const std::string text(100000, '&');
    EXPECT_EQ(decodeHtmlEntities(text), text);
    EXPECT_EQ(decodeHtmlEntities(text + ";"), text + ";");
}

TEST(CssText, SplitsSelectorListsOutsideNesting)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(css::splitSelectorArguments("a, b"), (Pieces{ "a", " b" }));
    EXPECT_EQ(css::splitSelectorArguments(",a,,b,"), (Pieces{ "a", "b" }));
    EXPECT_EQ(css::splitSelectorArguments(":is(a, b), c"), (Pieces{ ":is(a, b)", " c" }));
    EXPECT_EQ(css::splitSelectorArguments("[x=\"1,2\"],p"), (Pieces{ "[x=\"1,2\"]", "p" }));
    // The unmatched ")" keeps the comma after it from splitting.
    EXPECT_EQ(css::splitSelectorArguments("a),b"), (Pieces{ "a),b" }));
    EXPECT_TRUE(css::splitSelectorArguments("").empty());
}

TEST(CssText, MatchesAnPlusBForms)
{
    struct Case
    {
        const char* expression;
        std::vector<int> matching;
        std::vector<int> other;
    };
    // An index matches if it equals a*n+b for some n of 0 or more: "-2n+6" gives 6, 4, 2 for n =
    // 0, 1, 2, while 8 would need n = -1.
    const Case cases[] = {
        { "odd", { 1, 3, 5 }, { 0, 2, 4, -1 } },
        { "even", { 0, 2, 4 }, { 1, 3 } },
        { "2n+1", { 1, 3, 5 }, { 0, 2, -1 } },
        { "-n+3", { 1, 2, 3 }, { 4, 5 } },
        { "n", { 0, 1, 7 }, { -1 } },
        { "3", { 3 }, { 1, 2, 4 } },
        { "0n+2", { 2 }, { 0, 4 } },
        { " 2N + 1 ", { 1, 3 }, { 2 } },
        { "+n-2", { 0, 1 }, { -3 } },
        { "-2n+6", { 2, 4, 6 }, { 8, 3 } },
    };
    for (const auto& c : cases) {
        for (const int index : c.matching)
            EXPECT_TRUE(css::matchesNth(index, c.expression)) << c.expression << " " << index;
        for (const int index : c.other)
            EXPECT_FALSE(css::matchesNth(index, c.expression)) << c.expression << " " << index;
    }
    // Offsets and positions at the ends of the 32-bit range.
    EXPECT_TRUE(css::matchesNth(2147483647, "n-2147483648"));
    // Here n must be 4294967295, which doesn't fit in 32 bits.
    EXPECT_TRUE(css::matchesNth(-2147483647 - 1, "-n+2147483647"));
    EXPECT_FALSE(css::matchesNth(-2147483647 - 1, "2n+2147483647"));
    EXPECT_THROW(css::matchesNth(1, ""), std::invalid_argument);
    EXPECT_THROW(css::matchesNth(1, "2n+"), std::invalid_argument);
    EXPECT_THROW(css::matchesNth(1, "first"), std::invalid_argument);
    // A well-formed number that is too large throws a different type than a malformed expression.
    EXPECT_THROW(css::matchesNth(1, "99999999999"), std::out_of_range);
}

