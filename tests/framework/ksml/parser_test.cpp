/*
 * Feeds small KSML texts to the parser and checks the node tree, the resolved variable values, the
 * logged messages and the exception texts that come back. Most tests go through parseText, whose
 * default source name shows up in expectations as /test.ksml, then walk the document with at, get
 * or allChildren. Reading errors arrive as KSMLException, while variable problems are logged and
 * leave the value unresolved. Tests that expect log lines open a LogCapture before parsing, so
 * that messages raised during the parse are caught too. Expected texts and line numbers are
 * compared exactly, so rewording a message or adding a line to an input breaks them.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "framework/ksml/ksml_exception.h"
#include "framework/ksml/ksml_parser.h"
#include "ksml_test_helpers.h"

using ::testing::ElementsAre;

namespace {

// One input line and what the single node read from it must report.
struct LineCase
{
    std::string line;
    std::string tag;
    std::string value;
    // True in the rows where a colon splits the line, even with an empty tag: "- a: b" is unique,
    // "- item" is not. Repeated keys are replaced on the strength of this flag.
    bool unique;
    // Set for a bare ~, whose raw value then reads as empty, so the flag is what tells "k: ~" from
    // "k:".
    bool null;
    // Raw values of the entries of a closed bracket list; a node holding such a list has an empty
    // value of its own.
    std::vector<std::string> children;
};

} // namespace

TEST(KSMLParser, OneLineReadsAsItsTagValueAndFlags)
{
    // The first colon splits, with or without a blank after it, except in a line that begins with
    // a URL: there the scheme and port colons are passed over and one followed by a blank, a tab
    // or the line end splits. Lists drop empty entries and trim the rest, do not nest, and without
    // a closing bracket stay plain text. A byte order mark is kept as text, so the # or - behind
    // it loses its meaning.
    const LineCase cases[] = {
        {"size: 10 20", "size", "10 20", true, false, {}},
        {"size:10", "size", "10", true, false, {}},
        {"size:", "size", "", true, false, {}},
        {"Panel", "Panel", "", false, false, {}},
        {"a: b: c", "a", "b: c", true, false, {}},
        {"- item", "", "item", false, false, {}},
        {"-item", "", "item", false, false, {}},
        {"- a: b", "", "a: b", true, false, {}},
        {"-", "", "", false, false, {}},
        {"url: https://host.example:8080/path", "url", "https://host.example:8080/path", true, false, {}},
        {"https://host.example:8080/path", "https://host.example:8080/path", "", false, false, {}},
        {"https://host.example:8080/path: 5", "https://host.example:8080/path", "5", true, false, {}},
        {"http://host.example:8080/path\t:\t5", "http://host.example:8080/path", "5", true, false, {}},
        {"http://host.example:", "http://host.example", "", true, false, {}},
        {"k: ~", "k", "", true, true, {}},
        {"k: [a, , b ]", "k", "", true, false, {"a", "b"}},
        {"k: []", "k", "", true, false, {}},
        {"k: [a", "k", "[a", true, false, {}},
        {"k: [~, [x]]", "k", "", true, false, {"~", "[x]"}},
        {"/", "/", "", false, false, {}},
        {"color: #ff0000", "color", "#ff0000", true, false, {}},
        {"text: \"quoted: yes\"", "text", "\"quoted: yes\"", true, false, {}},
        {"key: value # not a comment", "key", "value # not a comment", true, false, {}},
        {"\xEF\xBB\xBF# bom", "\xEF\xBB\xBF# bom", "", false, false, {}},
        {"\xEF\xBB\xBF- x", "\xEF\xBB\xBF- x", "", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto doc = parseText(c.line);
        // Must be fatal, since the next line reads index 0. It leaves the whole test, so later
        // rows are not run after a failure here.
        ASSERT_EQ(doc->size(), 1u);
        const auto node = doc->allChildren()[0];
        EXPECT_EQ(node->tag(), c.tag);
        EXPECT_EQ(node->rawValue(), c.value);
        EXPECT_EQ(node->isUnique(), c.unique);
        EXPECT_EQ(node->isNull(), c.null);
        std::vector<std::string> children;
        // Entries carry neither tag nor uniqueness, so equal entries can stand side by side. For
        // rows without a list the loop does not run and the empty vectors match.
        for (const auto& child : node->allChildren()) {
            EXPECT_TRUE(child->tag().empty());
            EXPECT_FALSE(child->isUnique());
            children.push_back(child->rawValue());
        }
        EXPECT_EQ(children, c.children);
        EXPECT_EQ(node->source(), "/test.ksml:1");
    }
}

TEST(KSMLParser, CommentsAndBlankLinesAreSkippedButCounted)
{
    const auto doc = parseText("# first\n// second\n\n\t\t\n  \na: 1\n");
    ASSERT_EQ(doc->size(), 1u);
    EXPECT_EQ(doc->allChildren()[0]->source(), "/test.ksml:6");
}

TEST(KSMLParser, IndentationBuildsTheTree)
{
    // Two spaces make one level. After d at level 3, e returns to level 1 and must attach to a,
    // not to c or b; f then returns to the top.
    const auto doc = parseText(
        "a\n"
        "  b\n"
        "    c\n"
        "      d\n"
        "  e\n"
        "f\n");
    ASSERT_EQ(doc->size(), 2u);
    const auto a = doc->at("a");
    ASSERT_EQ(a->size(), 2u);
    EXPECT_EQ(a->allChildren()[0]->tag(), "b");
    EXPECT_EQ(a->allChildren()[1]->tag(), "e");
    EXPECT_EQ(a->at("b")->at("c")->at("d")->source(), "/test.ksml:4");
    EXPECT_EQ(doc->allChildren()[1]->tag(), "f");
}

TEST(KSMLParser, RepeatedKeysKeepTheLastInTheFirstPlace)
{
    const auto doc = parseText("k: 1\nid: x\nk: 2\nButton\nButton\n");
    ASSERT_EQ(doc->size(), 4u);
    EXPECT_EQ(doc->allChildren()[0]->tag(), "k");
    EXPECT_EQ(doc->allChildren()[0]->rawValue(), "2");
    EXPECT_EQ(doc->allChildren()[0]->source(), "/test.ksml:3");
    EXPECT_EQ(doc->allChildren()[1]->tag(), "id");
    EXPECT_EQ(doc->allChildren()[2]->tag(), "Button");
    EXPECT_EQ(doc->allChildren()[3]->tag(), "Button");
}

TEST(KSMLParser, CrlfReadsLikeLf)
{
    // Comparing the emitted text covers tags, values and nesting at once. This holds for ordinary
    // lines; block text keeps its carriage returns, as BlockEdgeCases expects.
    const auto crlf = parseText("a: 1\r\nb\r\n  c: x y\r\n");
    const auto lf = parseText("a: 1\nb\n  c: x y\n");
    EXPECT_EQ(crlf->emit(), lf->emit());
}

TEST(KSMLParser, IndentationErrorsNameSourceAndLine)
{
    // Indentation is checked even on comment lines. Going deeper is limited to one level at a
    // time, and the first node must be at level 0, comments not counting as parents. In the last
    // case the single space ends the block, so the line is judged as an ordinary one and fails.
    const std::pair<std::string, std::string> cases[] = {
        {"a\n   b\n", "KSML error in '/m/x.ksmod' at line 2: must indent every 2 spaces"},
        {"a\n   # comment\n", "KSML error in '/m/x.ksmod' at line 2: must indent every 2 spaces"},
        {"a\n  \tb\n", "KSML error in '/m/x.ksmod' at line 2: indentation with tabs are not allowed"},
        {"a\n\tb\n", "KSML error in '/m/x.ksmod' at line 2: indentation with tabs are not allowed"},
        {"a\n    b\n", "KSML error in '/m/x.ksmod' at line 2: invalid indentation depth, are you indenting correctly?"},
        {"  a\n", "KSML error in '/m/x.ksmod' at line 1: orphaned node detected (indentation error?): 'a'"},
        {"# c\n\n  a: 1\n", "KSML error in '/m/x.ksmod' at line 3: orphaned node detected (indentation error?): 'a'"},
        {"t: |\n  x\n y\n", "KSML error in '/m/x.ksmod' at line 3: must indent every 2 spaces"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            parseText(text, "/m/x.ksmod");
            // Non-fatal, so the remaining cases still run when one input is wrongly accepted.
            ADD_FAILURE() << "no error";
        } catch (const KSMLException& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(KSMLParser, EmptyInputCannotBeRead)
{
    std::istringstream in("");
    // A new stream over an empty string still counts as good until something is read from it.
    // Setting the flag by hand makes it unreadable before the parser starts, which is why the
    // message has no line number.
    in.setstate(std::ios::eofbit);
    try {
        KSMLDocument::parse(in, "/empty");
        ADD_FAILURE() << "no error";
    } catch (const KSMLException& e) {
        EXPECT_STREQ(e.what(), "KSML error in '/empty': cannot read from input stream");
    }
}

TEST(KSMLParser, ErrorWithoutSourceShowsNoLine)
{
    try {
        parseText("a\n b\n", "");
        ADD_FAILURE() << "no error";
    } catch (const KSMLException& e) {
        EXPECT_STREQ(e.what(), "KSML error: must indent every 2 spaces");
    }
}

TEST(KSMLParser, BlockFormsKeepOrTrimTheirLineFeeds)
{
    // The block ends with one blank line before next. Plain | closes the text with a single line
    // feed, |- with none, and |+ keeps the blank line as a second one. The blank line between a
    // and b survives in the three forms.
    const std::string body = "\n  a\n\n  b\n\nnext: 1\n";
    const std::pair<std::string, std::string> cases[] = {
        {"|", "a\n\nb\n"},
        {"|-", "a\n\nb"},
        {"|+", "a\n\nb\n\n"},
    };
    for (const auto& [indicator, text] : cases) {
        SCOPED_TRACE(indicator);
        const auto doc = parseText("text: " + indicator + body);
        ASSERT_EQ(doc->size(), 2u);
        EXPECT_EQ(doc->at("text")->rawValue(), text);
        EXPECT_EQ(doc->at("next")->rawValue(), "1");
        EXPECT_EQ(doc->at("next")->source(), "/test.ksml:6");
    }
}

TEST(KSMLParser, BlockEdgeCases)
{
    // The block's margin is one level below its key, not the indent of its first line, so two of
    // the four spaces before "deeper" remain as text.
    EXPECT_EQ(parseText("t: |\n    deeper\n  x\n")->at("t")->rawValue(), "  deeper\nx\n");
    // An empty block is a lone line feed with |, but empty with |- and |+.
    EXPECT_EQ(parseText("t: |\nn: 1")->at("t")->rawValue(), "\n");
    EXPECT_EQ(parseText("t: |-\nn: 1")->at("t")->rawValue(), "");
    EXPECT_EQ(parseText("t: |+\nn: 1")->at("t")->rawValue(), "");
    EXPECT_EQ(parseText("t: |")->at("t")->rawValue(), "\n");
    // With |+ a line feed at the end of the input counts as one more empty line: "a" with it gives
    // two line feeds, without it one.
    EXPECT_EQ(parseText("t: |+\n  a\n")->at("t")->rawValue(), "a\n\n");
    EXPECT_EQ(parseText("t: |+\n  a")->at("t")->rawValue(), "a\n");
    EXPECT_EQ(parseText("t: |\n  a \r\n  b\r\n")->at("t")->rawValue(), "a \r\nb\r\n");
    // |- leaves a bare ~ with no line feed, which makes the node null. Lookup by name then returns
    // nullptr, but the node still holds its place and is reachable by index.
    const auto nullBlock = parseText("t: |-\n  ~\n");
    EXPECT_EQ(nullBlock->get("t"), nullptr);
    EXPECT_TRUE(nullBlock->getIndex(0)->isNull());
    // Block lines of tabs or odd indentation deeper than the node are text.
    EXPECT_EQ(parseText("p\n  t: |\n     odd\n    \tx\n")->at("p")->at("t")->rawValue(), " odd\n\tx\n");
    // A block inside a child ends at the child's depth.
    const auto doc = parseText("p\n  t: |-\n    a\n  u: 2\n");
    EXPECT_EQ(doc->at("p")->at("t")->rawValue(), "a");
    EXPECT_EQ(doc->at("p")->at("u")->rawValue(), "2");
}

TEST(KSMLParser, VariablesResolveInScope)
{
    // The three spellings $color, $&color and $ color name the same variable. Use may come before
    // definition, as with late. The inner &color hides the outer one for child and the nodes below
    // it, while sibling still sees red.
    const auto doc = parseText(
        "&color: red\n"
        "fg: $color\n"
        "bg: $&color\n"
        "bd: $ color\n"
        "early: $late\n"
        "&late: 'late one'\n"
        "&t: 'hi there'\n"
        "msg: $t\n"
        "quoted: \"$color\"\n"
        "&q: \"$color\"\n"
        "viaq: $q\n"
        "child\n"
        "  &color: blue\n"
        "  inner: $color\n"
        "  deeper\n"
        "    x: $color\n"
        "sibling\n"
        "  y: $color\n");
    EXPECT_EQ(doc->at("fg")->rawValue(), "red");
    EXPECT_EQ(doc->at("bg")->rawValue(), "red");
    EXPECT_EQ(doc->at("bd")->rawValue(), "red");
    EXPECT_EQ(doc->at("early")->rawValue(), "late one");
    EXPECT_EQ(doc->at("msg")->rawValue(), "hi there");
    // Quotes protect a reference in an ordinary value, which keeps them. In a definition they are
    // stripped first, so &q holds a live reference and ends as red.
    EXPECT_EQ(doc->at("quoted")->rawValue(), "\"$color\"");
    EXPECT_EQ(doc->at("viaq")->rawValue(), "red");
    EXPECT_EQ(doc->at("child")->at("inner")->rawValue(), "blue");
    EXPECT_EQ(doc->at("child")->at("deeper")->at("x")->rawValue(), "blue");
    EXPECT_EQ(doc->at("sibling")->at("y")->rawValue(), "red");
    EXPECT_TRUE(doc->at("&color")->isUnique());
    const auto& globals = doc->globalVariables();
    EXPECT_EQ(globals.at("color"), "red");
    EXPECT_EQ(globals.at("q"), "red");
    EXPECT_EQ(globals.count("late"), 1u);
    // These are color, late, t and q. The color defined under child belongs to that scope and
    // neither adds an entry nor replaces red.
    EXPECT_EQ(globals.size(), 4u);
}

TEST(KSMLParser, VariableProblemsAreLoggedAndKeepTheirText)
{
    {
        LogCapture log;
        const auto doc = parseText("x: $missing\n");
        EXPECT_EQ(doc->at("x")->rawValue(), "$missing");
        EXPECT_THAT(log.lines(), ElementsAre("Undefined KSML variable: missing"));
    }
    {
        LogCapture log;
        const auto doc = parseText("&a: $b\n&b: $a\nx: $a\n");
        EXPECT_EQ(doc->at("x")->rawValue(), "$a");
        // When &a is read, b is unknown; when &b is read, its walk goes to a and again stops at b,
        // which is not yet registered. By the time x is resolved both exist, and the walk a, b, a
        // closes the cycle.
        EXPECT_THAT(log.lines(), ElementsAre("Undefined KSML variable: b", "Undefined KSML variable: b", "Circular KSML variable reference: a"));
    }
    {
        LogCapture log;
        const auto doc = parseText("&: x\n");
        EXPECT_TRUE(doc->at("&")->isUnique());
        EXPECT_THAT(log.lines(), ElementsAre("Malformed KSML variable: &"));
    }
    {
        LogCapture log;
        // "&a" and "& a" are different tags, so both nodes stay, but they name one variable: the
        // later value wins and the override is logged. Two identical tags, as in the next block,
        // collapse into one node and log nothing.
        const auto doc = parseText("&a: 1\n& a: 2\nv: $a\n");
        EXPECT_EQ(doc->size(), 3u);
        EXPECT_EQ(doc->at("v")->rawValue(), "2");
        EXPECT_THAT(log.lines(), ElementsAre("Overriding global KSML variable: a"));
    }
    {
        LogCapture log;
        const auto doc = parseText("&a: 1\n&a: 2\n");
        EXPECT_EQ(doc->size(), 1u);
        EXPECT_TRUE(log.lines().empty());
    }
    {
        LogCapture log;
        // A $ with no name after it is not a reference, so there is nothing to report, quoted or
        // not.
        parseText("x: $\ny: \"$\"\n");
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(KSMLParser, ChainsUnquoteOnePairPerStep)
{
    // The definition carries two pairs of quotes. Following a removes the double pair and
    // following b the single one, leaving x.
    const auto doc = parseText("&a: \"'x'\"\n&b: $a\nv: $b\n");
    EXPECT_EQ(doc->at("v")->rawValue(), "x");
    // Blanks go first, then one matching pair. Quotes of different kinds, or a single quote
    // character alone, are left as they are.
    EXPECT_EQ(trimAndUnquote("  'a\"  "), "'a\"");
    EXPECT_EQ(trimAndUnquote("\""), "\"");
    EXPECT_EQ(trimAndUnquote(" \"\" "), "");
}

TEST(KSMLParser, LongChainsResolveWithoutRecursion)
{
    // 120,000 variables, each naming the next one down: every definition
    // names one not yet defined, so the chain is followed at its use.
    constexpr int Links = 120000;
    std::string chain;
    for (int i = 0; i < Links; ++i)
        chain += "&v" + std::to_string(i) + ": $v" + std::to_string(i + 1) + "\n";
    {
        // y enters the chain halfway, so resolving from a middle name must work as well as from
        // the head.
        const auto doc = parseText(chain + "&v" + std::to_string(Links) + ": end\nx: $v0\ny: $v60000\n");
        EXPECT_EQ(doc->at("x")->rawValue(), "end");
        EXPECT_EQ(doc->at("y")->rawValue(), "end");
    }
    {
        LogCapture log;
        // Pointing the last variable back to v0 turns the chain into one large ring.
        const auto doc = parseText(chain + "&v" + std::to_string(Links) + ": $v0\nx: $v0\n");
        EXPECT_EQ(doc->at("x")->rawValue(), "$v0");
        const auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        // The definitions log many undefined names before the ring is closed, so just the final
        // message, from the use in x, is checked.
        EXPECT_EQ(lines.back(), "Circular KSML variable reference: v0");
    }
}

TEST(KSMLParser, EveryUseOfAChainLogsWhatItsOwnWalkWould)
{
    // One cycle reached from each of its names and from outside: each use
    // names the first name its own walk meets twice.
    LogCapture log;
    const auto doc = parseText("&a: $b\n&b: $c\n&c: $a\n&d: $a\nx: $a\ny: $b\nw: $d\nv: $c\nz: $a\n");
    for (const char* tag : {"x", "y", "w", "v", "z"})
        EXPECT_EQ(doc->at(tag)->rawValue()[0], '$') << tag;
    // The definitions of a, b and c log undefined names because the ring is still open. That of d
    // finds it closed and reports a. The five uses follow in document order; w starts at d,
    // outside the ring, and so reports a rather than d.
    EXPECT_THAT(log.lines(), ElementsAre("Undefined KSML variable: b", "Undefined KSML variable: c", "Undefined KSML variable: c",
                                         "Circular KSML variable reference: a", "Circular KSML variable reference: a",
                                         "Circular KSML variable reference: b", "Circular KSML variable reference: a",
                                         "Circular KSML variable reference: c", "Circular KSML variable reference: a"));
}

// A result worked out in one scope must not be reused where a name along the chain has another
// binding. From a, y passes the outer b and reaches the inner c, while z stops at the nearer b and
// gets "deep". The lookup starts from the scope of the use, not from where a was defined.
TEST(KSMLParser, AChainFollowsTheScopeItIsUsedIn)
{
    // A chain used once at the top, then inside scopes that define a name
    // of it again, then at the top once more.
    const auto doc = parseText(
        "&a: $b\n"
        "&b: $c\n"
        "&c: top\n"
        "x: $a\n"
        "inner\n"
        "  &c: inner\n"
        "  y: $a\n"
        "  deeper\n"
        "    &b: deep\n"
        "    z: $a\n"
        "  after: $a\n"
        "other\n"
        "  &d: $a\n"
        "  w: $d\n"
        "last: $a\n"
        "undefined: $c2\n"
        "scoped\n"
        "  &c2: now\n"
        "  u: $c2\n");
    EXPECT_EQ(doc->at("x")->rawValue(), "top");
    EXPECT_EQ(doc->at("inner")->at("y")->rawValue(), "inner");
    EXPECT_EQ(doc->at("inner")->at("deeper")->at("z")->rawValue(), "deep");
    EXPECT_EQ(doc->at("inner")->at("after")->rawValue(), "inner");
    EXPECT_EQ(doc->at("other")->at("w")->rawValue(), "top");
    EXPECT_EQ(doc->at("last")->rawValue(), "top");
    // c2 exists only inside scoped, and a definition there is not visible to a node at the top.
    EXPECT_EQ(doc->at("undefined")->rawValue(), "$c2");
    EXPECT_EQ(doc->at("scoped")->at("u")->rawValue(), "now");
}

TEST(KSMLParser, AChainWhoseLastNameIsBoundAgainEndsWhereEachScopeSays)
{
    // The chain's last name bound again in each scope: to texts, to a
    // reference that is undefined, and into a cycle; at the top it is the
    // text of the top once more.
    LogCapture log;
    const auto doc = parseText(
        "&a: $b\n"
        "&b: $c\n"
        "&c: top\n"
        "x: $a\n"
        "s1\n"
        "  &c: one\n"
        "  u: $a\n"
        "s2\n"
        "  &c: \"two\"\n"
        "  u: $a\n"
        "  t: $b\n"
        "s3\n"
        "  &c: $missing\n"
        "  u: $a\n"
        "s4\n"
        "  &c: $q\n"
        "  &q: $a\n"
        "  u: $a\n"
        "  v: $q\n"
        "s5\n"
        "  &c: five\n"
        "  u: $a\n"
        "last: $a\n");
    EXPECT_EQ(doc->at("x")->rawValue(), "top");
    EXPECT_EQ(doc->at("s1")->at("u")->rawValue(), "one");
    // The quotes around two are stripped when the chain reaches it, whether the walk starts at a
    // or at b.
    EXPECT_EQ(doc->at("s2")->at("u")->rawValue(), "two");
    EXPECT_EQ(doc->at("s2")->at("t")->rawValue(), "two");
    // A failed walk leaves the text written at the use, here $a, not the last name reached,
    // $missing.
    EXPECT_EQ(doc->at("s3")->at("u")->rawValue(), "$a");
    EXPECT_EQ(doc->at("s4")->at("u")->rawValue(), "$a");
    EXPECT_EQ(doc->at("s4")->at("v")->rawValue(), "$q");
    EXPECT_EQ(doc->at("s5")->at("u")->rawValue(), "five");
    EXPECT_EQ(doc->at("last")->rawValue(), "top");
    // In s3 the definition and the use each report missing. In s4 both definitions stop at q,
    // which is not yet registered. Afterwards u walks a, b, c, q, a and v walks q, a, b, c, q, so
    // each reports the name it started from.
    EXPECT_THAT(log.lines(), ElementsAre("Undefined KSML variable: b", "Undefined KSML variable: c", "Undefined KSML variable: missing",
                                         "Undefined KSML variable: missing", "Undefined KSML variable: q", "Undefined KSML variable: q",
                                         "Circular KSML variable reference: a", "Circular KSML variable reference: q"));
}

TEST(KSMLParser, NestingIsHeldToItsStatedDepth)
{
    // Writes one node per line, each a level deeper than the one before, so the last of the given
    // lines sits at level levels - 1.
    const auto nested = [](int levels) {
        std::string text;
        for (int depth = 0; depth < levels; ++depth)
            text += std::string(static_cast<size_t>(depth) * 2, ' ') + "n" + std::to_string(depth) + "\n";
        return text;
    };
    // Levels count from 0, so MaxDepth + 1 lines put the last node exactly at MaxDepth, the
    // deepest one accepted.
    const auto doc = parseText(nested(KSMLParser::MaxDepth + 1));
    KSMLNodePtr node = doc;
    int depth = 0;
    while (node->hasChildren()) {
        node = node->allChildren().front();
        ++depth;
    }
    // The walk starts at the document itself, which adds one step to the level of the last node.
    EXPECT_EQ(depth, KSMLParser::MaxDepth + 1);
    try {
        // One more line reaches level MaxDepth + 1. As there is one node per line, the rejected
        // line is number MaxDepth + 2, the number the message must show.
        parseText(nested(KSMLParser::MaxDepth + 2));
        FAIL() << "a line past the stated depth was read";
    } catch (const KSMLException& e) {
        EXPECT_EQ(std::string(e.what()), "KSML error in '/test.ksml' at line " + std::to_string(KSMLParser::MaxDepth + 2) + ": nesting deeper than " +
                                             std::to_string(KSMLParser::MaxDepth) + " levels");
    }
}
