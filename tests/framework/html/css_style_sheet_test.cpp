/*
 * Checks the path from style sheet text to rules: the parser splits a sheet into selectors and
 * declarations, and each selector is divided into a base text and a list of state conditions such
 * as hover. The helpers print states and whole sheets as short strings, so the tests can be tables
 * of input and expected text. Separate tests feed very deep nesting, which has to end with an
 * empty result instead of exhausting the stack. The property tables are checked by a few lookups
 * and by their sizes.
 */
#include <gtest/gtest.h>

#include "framework/html/css_property_tables.h"
#include "framework/html/css_rule_selector.h"
#include "framework/html/css_style_sheet.h"

namespace {

std::string dumpStates(const std::vector<css::StateCondition>& states)
{
    std::string out;
    for (const auto& state : states) {
        if (!out.empty())
            out += ' ';
        // A negated state, one found inside :not(), is printed with a leading "!", so
        // "input:not(:disabled)" gives "!disabled".
        out += (state.negated ? "!" : "") + state.name;
    }
    return out;
}

// One rule per line: selectors with their states in braces, then the
// declarations, "!" marking important ones.
std::string dumpSheet(const css::StyleSheet& sheet)
{
    std::string out;
    for (const auto& rule : sheet.rules) {
        for (size_t i = 0; i < rule.selectors.size(); ++i) {
            out += i ? ", " : "";
            out += rule.selectors[i];
            // selectorStates runs parallel to selectors: entry i holds the conditions of selector
            // i and is empty when it has none, so both must have the same length.
            if (!rule.selectorStates[i].empty())
                out += "{" + dumpStates(rule.selectorStates[i]) + "}";
        }
        out += " =>";
        for (const auto& declaration : rule.declarations)
            out += " " + declaration.property + ":" + declaration.value + (declaration.important ? "!" : "") + ";";
        out += "\n";
    }
    return out;
}

} // namespace

TEST(CssRuleSelector, SplitsBaseTextsFromStateConditions)
{
    struct Case
    {
        const char* selector;
        const char* base;
        const char* states;
    };
    // A selector left with nothing but states gets the base "*". An :is() or :not() that held only
    // states vanishes from the base, while other arguments stay, so "a:not(.x):hover" keeps
    // ":not(.x)". Negation is not undone by nesting: ":not(:not(:hover))" still gives "!hover".
    // Text inside quotes or square brackets is never taken as a state.
    const Case cases[] = {
        { "a:hover", "a", "hover" },
        { ":hover", "*", "hover" },
        { "li:first-child:hover", "li:first-child", "hover" },
        { "input:not(:disabled)", "input", "!disabled" },
        { "a:not(.x):hover", "a:not(.x)", "hover" },
        { "div:has(> img:hover)", "div:has(> img)", "hover" },
        { ":is(:hover)", "*", "hover" },
        { "a:is(b, c)", "a:is(b,c)", "" },
        { "a:is(*, :focus)", "a", "focus" },
        { "A:HOVER", "A", "hover" },
        { "ul > :hover", "ul >", "hover" },
        { "a[title=':hover']", "a[title=':hover']", "" },
        { "a[x='[:hover]'] b", "a[x='[:hover]'] b", "" },
        { "p::before", "pbefore", "" },
        { "p::hover", "phover", "" },
        { "li:nth-child(2n+1)", "li:nth-child(2n+1)", "" },
        { "li:nth-child", "li:nth-child", "" },
        { "li:nth-last-of-type( 2 ):pressed:dragging", "li:nth-last-of-type( 2 )", "pressed dragging" },
        { "p:lang(en)", "p", "" },
        { "p:visited", "p", "" },
        { ":not(:not(:hover))", "*", "!hover" },
        { "a:not(:is(:checked, :enabled)):focus-visible:focus-within:active", "a", "!checked !enabled focus-visible focus-within active" },
        { "a:is(:hover", "a", "hover" },
        { "'a:hover", "'a:hover", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(css::stripStatePseudoClasses(c.selector), c.base) << c.selector;
        std::vector<css::StateCondition> states;
        // Base and states come from two separate calls on the same text, so both need to agree on
        // what counts as a state.
        css::collectStatePseudoClasses(c.selector, states);
        EXPECT_EQ(dumpStates(states), c.states) << c.selector;
    }
}

TEST(CssRuleSelector, SplitsSelectorLists)
{
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(css::splitSelectorList("a, , b"), (Pieces{ "a", "b" }));
    EXPECT_EQ(css::splitSelectorList("a,b,"), (Pieces{ "a", "b" }));
    EXPECT_EQ(css::splitSelectorList("x(a,b), y"), (Pieces{ "x(a,b)", "y" }));
    EXPECT_EQ(css::splitSelectorList("[t=','], 'a,\\'b', {c,d}"), (Pieces{ "[t=',']", "'a,\\'b'", "{c,d}" }));
    // After the unmatched ")" the comma no longer counts as top level, so the text stays in one
    // piece.
    EXPECT_EQ(css::splitSelectorList("a) , b"), (Pieces{ "a) , b" }));
    // The text ends inside a quote and right after a backslash, so there is no escaped character
    // left to skip.
    EXPECT_EQ(css::splitSelectorList("a, 'b\\"), (Pieces{ "a", "'b\\" }));
    EXPECT_TRUE(css::splitSelectorList(" \t").empty());
}

TEST(CssRuleSelector, DeepArgumentsStopAtTheLimit)
{
    std::string selector = "a:hover";
    for (int i = 0; i < 1000; ++i)
        selector = ":is(" + selector + ")";
    // Past the depth limit the arguments give neither base text nor states, so the emptied
    // selector falls back to "*", just as ":is(:hover)" does.
    EXPECT_EQ(css::stripStatePseudoClasses(selector), "*");
    std::vector<css::StateCondition> states;
    css::collectStatePseudoClasses(selector, states);
    EXPECT_TRUE(states.empty());

    std::string shallow = "a:hover";
    for (int i = 0; i < 5; ++i)
        shallow = ":is(" + shallow + ")";
    // Five levels are within the limit: the state is taken from the innermost argument and the
    // wrappers around "a" remain.
    EXPECT_EQ(css::stripStatePseudoClasses(shallow), ":is(:is(:is(:is(:is(a)))))");
}

TEST(CssPropertyTables, InheritedPropertiesAndImageAliases)
{
    // One leading "*" is accepted as part of the name, two are not, and the lookup is
    // case-sensitive.
    for (const char* name : { "color", "*color", "white-space", "text-lang", "hyphens" })
        EXPECT_TRUE(css::isInheritedProperty(name)) << name;
    for (const char* name : { "**color", "Color", "background", "" })
        EXPECT_FALSE(css::isInheritedProperty(name)) << name;
    // Adding or removing a table entry changes these counts, so they have to be updated with it.
    EXPECT_EQ(css::inheritedProperties.size(), 21u);
    EXPECT_EQ(css::imageAttributeAliases.size(), 21u);
    EXPECT_EQ(css::imageAttributeAliases.at("src"), "image-source");
    EXPECT_EQ(css::imageAttributeAliases.at("*src"), "*image-source");
    EXPECT_FALSE(css::imageAttributeAliases.contains("Width"));
}

TEST(CssStyleSheet, ParsesRulesInSourceOrder)
{
    struct Case
    {
        const char* sheet;
        const char* rules;
    };
    // Property names are lowercased and lose a leading "--", while values keep their case and
    // inner blanks. "!important" is cut off only when written without a gap, so "2 ! important"
    // stays as the value. The block of an at-rule is read as a nested sheet and its condition is
    // not evaluated. A nested block belongs to the declaration around it up to the next ";", which
    // is why "c: d" survives only when a ";" follows the block.
    const Case cases[] = {
        { "", "" },
        { " /* only */ \n ", "" },
        { "a{color:red}", "a => color:red;\n" },
        { "A, B:hover { Color: Red !IMPORTANT }", "A, B{hover} => color:Red!;\n" },
        { "a { x: 1!important; y: 2 ! important; z: !important }", "a => x:1!; y:2 ! important; z:!;\n" },
        { "@media (max-width: 10px) { p { margin: 0 } } q { x: y }", "p => margin:0;\nq => x:y;\n" },
        { "@media a { @supports b { c { d: e } } }", "c => d:e;\n" },
        { "@import url(x.css); a { b: c }", "a => b:c;\n" },
        { "@import url(x.css)", "" },
        { "@font-face { font-family: x }", "" },
        { "@keyframes k { from { x: 0 } to { x: 1 } }", "from => x:0;\nto => x:1;\n" },
        { "/* a { b: c } */ d { e: f }", "d => e:f;\n" },
        { "d { e: f } /* a { b: c }", "d => e:f;\n" },
        { "/*/ a { b: c } */ d { e: f }", "d => e:f;\n" },
        { "a { b: c", "a => b:c;\n" },
        { "a {", "a =>\n" },
        { "{ x: y }", "" },
        { ", { x: y }", "" },
        { "a x", "" },
        { "a { --main-gap: 4px; -x: 1; --: 2 }", "a => main-gap:4px; -x:1; :2;\n" },
        { "a { content: 'x;y'; b: 1 }", "a => content:'x;y'; b:1;\n" },
        { "a { content: \"q\\\";\" ; b: 1 }", "a => content:\"q\\\";\"; b:1;\n" },
        { "a { background: url(a;b) }", "a => background:url(a;b);\n" },
        { "a { color }", "a =>\n" },
        { "a { : red }", "a =>\n" },
        { "a { ;; }", "a =>\n" },
        { "a { b { x: y } c: d }", "a =>\n" },
        { "a { b { x: y }; c: d }", "a => c:d;\n" },
        { "a { x: b) ; y: z }", "a => x:b) ; y: z;\n" },
        { "a { x: '}' } b { y: 1 }", "a => x:'}';\nb => y:1;\n" },
        { "a:not(:disabled), :hover { x: 1 }", "a{!disabled}, *{hover} => x:1;\n" },
        { "p::before { x: 1 }", "pbefore => x:1;\n" },
        { "a { X : Héllo  Wörld ; }", "a => x:Héllo  Wörld;\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(dumpSheet(css::parse(c.sheet)), c.rules) << c.sheet;
}

TEST(CssStyleSheet, DeepAtRulesAndUnclosedBlocksEndQuietly)
{
    std::string nested;
    for (int i = 0; i < 10000; ++i)
        nested += "@media x { ";
    nested += "a { b: c }";
    // The rule sits 10000 blocks deep, beyond the nesting limit, so it is dropped without an
    // error; ten levels, as below, are still read.
    EXPECT_TRUE(css::parse(nested).rules.empty());

    std::string shallow;
    for (int i = 0; i < 10; ++i)
        shallow += "@media x { ";
    shallow += "a { b: c }";
    EXPECT_EQ(dumpSheet(css::parse(shallow)), "a => b:c;\n");

    EXPECT_EQ(css::parse(std::string(100000, '{')).rules.size(), 0u);
    // "y" has no colon and is skipped, which leaves one declaration.
    EXPECT_EQ(css::parseDeclarations("x: 1; y").size(), 1u);
}
