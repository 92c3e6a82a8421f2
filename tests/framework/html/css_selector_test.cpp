/*
 * Pins down how selector text is compiled, split and cached. The compile test flattens each
 * compiled selector into one string through dumpSteps, so a whole structure is compared with a
 * single expected text. The other two tests call the splitter and the cache directly. Other tests
 * may have filled the cache too, so its size is checked against the limit and not against an exact
 * count.
 */
#include <gtest/gtest.h>

#include "framework/html/css_selector.h"
#include "framework/html/html_text_utils.h"

namespace {

// Steps rightmost first, "|" between them; each compound is followed by the
// combinator to its left (">", "+", "~", or "_" for descendant).
std::string dumpSteps(const css::CompiledSelector& selector)
{
    // Both tables are indexed by the enum's numeric value, so their order must follow the enums.
    // "?" is printed for a bare [a] as well as for an operator that isn't recognised, as in
    // [a==b].
    static const char* ops[] = { "?", "=", "~=", "^=", "$=", "*=", "|=" };
    static const char* combinators[] = { "_", ">", "+", "~" };
    std::string out;
    for (const auto& step : selector.steps) {
        if (!out.empty())
            out += " | ";
        const auto& c = step.component;
        out += c.tag.empty() ? "*" : c.tag;
        if (!c.id.empty())
            out += "#" + c.id;
        for (const auto& name : c.classes)
            out += "." + name;
        for (const auto& test : c.attributes)
            out += "[" + test.name + ops[static_cast<int>(test.op)] + "'" + test.value + "']";
        for (const auto& pseudo : c.pseudoClasses)
            out += ":\"" + pseudo + "\"";
        // The leftmost step prints a combinator too: normally "_", but "> li" gives "li >" because
        // the text starts with one.
        out += " ";
        out += combinators[static_cast<int>(step.combinator)];
    }
    return out;
}

} // namespace

TEST(CssSelector, CompilesIntoStepsRightmostFirst)
{
    // Broken text still compiles: in "a > + b" the later combinator wins, an unclosed quote runs
    // to the end, and blanks or combinators alone give no steps.
    const std::pair<const char*, const char*> cases[] = {
        { "div.a.b#x[data-k='v'] > span:first-child", "span:\"first-child\" > | div#x.a.b[data-k='v'] _" },
        { "DIV.Foo", "div.Foo _" },
        { "a b", "b _ | a _" },
        { "a   b", "b _ | a _" },
        { "a>b", "b > | a _" },
        { "a > b", "b > | a _" },
        { "a >b", "b > | a _" },
        { "a ~ b", "b ~ | a _" },
        { "a+b", "b + | a _" },
        { "a > + b", "b + | a _" },
        { "[title='x y']", "*[title='x y'] _" },
        { "[ Data-X ~= foo ]", "*[data-x~='foo'] _" },
        { "[lang|=en]", "*[lang|='en'] _" },
        { "[a==b]", "*[a?'b'] _" },
        { "[a^b]", "*[a?'^b'] _" },
        { "[a=]", "*[a=''] _" },
        { "[a]", "*[a?''] _" },
        { "[x='unclosed", "*[x='unclosed'] _" },
        { "[a$=\"x]\"][b*=y]", "*[a$='x]'][b*='y'] _" },
        { ":is(a b)", "*:\"is(a b)\" _" },
        { "a\\:b", "a:\"b\" _" },
        { "a::before", "a:\"\":\"before\" _" },
        { "a:not(:hover)", "a:\"not(\":\"hover)\" _" },
        { "a:hover:focus", "a:\"hover\":\"focus\" _" },
        { "#a#", "* _" },
        { "*", "* _" },
        { "*div", "* _" },
        { "-x", "* _" },
        { "1a", "* _" },
        { "a, b", "b _ | a _" },
        { "ul >", "ul _" },
        { "> li", "li >" },
        { "a ) b", "* _ | a _" },
        { "", "" },
        { " \t\n", "" },
        { ">", "" },
        { "+ ~", "" },
    };
    for (const auto& [text, steps] : cases)
        EXPECT_EQ(dumpSteps(css::compileSelector(text)), steps) << text;
}

TEST(CssSelector, SplitsListsOutsideParenthesesAndBrackets)
{
    using Pieces = std::vector<std::string>;
    // Pieces keep their blanks, as "b " and " :is(c,d)" show, while empty pieces are dropped.
    EXPECT_EQ(css::splitSelectorArguments("a,b , :is(c,d),[x=',']"), (Pieces{ "a", "b ", " :is(c,d)", "[x=',']" }));
    EXPECT_TRUE(css::splitSelectorArguments(",,").empty());
}

TEST(CssSelector, CacheServesOneObjectPerTextAndStaysBounded)
{
    const auto first = css::getCompiledSelector("a");
    EXPECT_EQ(css::getCompiledSelector("a"), first);
    // The raw text is the key, so a leading blank makes a separate entry.
    EXPECT_NE(css::getCompiledSelector(" a"), first);
    const auto empty = css::getCompiledSelector("");
    EXPECT_TRUE(empty->steps.empty());
    EXPECT_EQ(css::getCompiledSelector(""), empty);

    const auto early = css::getCompiledSelector("#item_0");
    for (int id = 1; id <= 10000; ++id) {
        css::getCompiledSelector("#item_" + std::to_string(id));
        // Looking "a" up after each 1000 new texts keeps it recent, while "#item_0" isn't asked
        // for again and ages out.
        if (id % 1000 == 0) {
            EXPECT_EQ(css::getCompiledSelector("a"), first) << "a recently used text stays";
        }
    }
    EXPECT_LE(css::compiledSelectorCacheSize(), css::CompiledSelectorCacheLimit);
    // The dropped entry's holder still has a usable selector.
    ASSERT_EQ(early->steps.size(), 1u);
    EXPECT_EQ(early->steps[0].component.id, "item_0");
    // early keeps the old object alive, so a new one can't reuse its address and the inequality
    // proves a fresh compile.
    EXPECT_NE(css::getCompiledSelector("#item_0"), early);
}
