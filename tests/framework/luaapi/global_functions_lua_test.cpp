/*
 * Checks the global Lua helpers that convert colours, geometry and IP addresses, list subnets,
 * capitalise words and match patterns. Much of it concerns bad input, where a helper may return a
 * fixed value, return an empty table or raise an error, and scripts depend on which. Each test
 * starts a new Lua state, evaluates expressions to text and, where a failure is only logged, reads
 * the lines added since a mark.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_interface.h"
#include "log_since.h"

namespace {

class GlobalFunctionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        g_app.registerLuaFunctions();
    }
    void TearDown() override { g_lua.terminate(); }

    std::string eval(std::string_view expression)
    {
        g_lua.evaluateExpression(std::string("tostring(") + std::string(expression) + ")");
        return g_lua.popString();
    }
    // Takes the function and its arguments separated by commas, as pcall does, and returns the
    // error text. A result other than nil or false of a successful call comes back in its place.
    std::string errorOf(std::string_view call)
    {
        return eval(std::string("select(2, pcall(") + std::string(call) + ")) or 'no error'");
    }
};

// Lua source of a function that prints a colour's four channels; a test appends the argument in
// brackets to call it.
constexpr std::string_view ShowColor = "(function(c) return c.r..' '..c.g..' '..c.b..' '..c.a end)";

TEST_F(GlobalFunctionsTest, ColoursParseOrFallBackToWhite)
{
    // Four hex digits are one per channel, each doubled: #ff00 is ff ff 00 00, fully transparent
    // yellow. Five digits fit no form and give white. An alpha of 0.5 is 127.5 of 255 and comes
    // out as 128. The blank after "red" is not trimmed, so the name is unknown.
    const struct { const char* text; const char* rgba; } rows[] = {
        {"#f00", "255 0 0 255"},          {"#ff000080", "255 0 0 128"},   {"#ff00", "255 255 0 0"},
        {"#ff000", "255 255 255 255"},    {"rgba(0, 0, 0, 0.5)", "0 0 0 128"}, {"rgb(100%, 0, 0)", "255 0 0 255"},
        {"nocolour", "255 255 255 255"},  {"red ", "255 255 255 255"},    {"rgb(1,2)", "255 255 255 255"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(eval(std::string(ShowColor) + "(tocolor('" + row.text + "'))"), row.rgba) << row.text;
    // The length is right but the digits are not, which raises an error instead of falling back to
    // white.
    EXPECT_NE(errorOf("tocolor, '#zz0000'").find("Invalid hexadecimal input"), std::string::npos);
    // A functional form whose numbers are no numbers is an error the script
    // sees, as a '#' form's bad digits are; a string argument of a colour
    // that fails so is the cast error.
    const struct { const char* text; const char* error; } broken[] = {
        {"rgb(x,1,2)", "invalid colour component 'x'"},
        {"rgb(,0,0)", "invalid colour component ''"},
        {"rgba(1, 2, 3, x)", "invalid colour component 'x'"},
        {"rgba(1,2,3,x.5)", "invalid colour component 'x.5'"},
        {"rgb(1,x%,2)", "invalid colour component 'x'"},
        {"rgb(99999999999,0,0)", "colour component '99999999999' is out of range"},
    };
    for (const auto& row : broken) {
        SCOPED_TRACE(row.text);
        EXPECT_NE(errorOf(std::string("tocolor, '") + row.text + "'").find(row.error), std::string::npos) << errorOf(std::string("tocolor, '") + row.text + "'");
        EXPECT_NE(errorOf(std::string("colortostring, '") + row.text + "'").find("attempt to cast a 'string' lua value to"), std::string::npos);
    }
    // The hue and the fractions of hsl() that are no numbers read as 0.
    EXPECT_EQ(eval(std::string(ShowColor) + "(tocolor('hsl(x, 100%, 50%)'))"), "255 0 0 255");
    EXPECT_EQ(eval("colortostring({r = 255, g = 128, b = 0, a = 255})"), "#ff8000ff");
    // A nil colour argument counts as opaque white.
    EXPECT_EQ(eval("colortostring(nil)"), "#ffffffff");
    // tocolor() turns this same text into white, but where a colour argument is expected it is
    // refused.
    EXPECT_NE(errorOf("colortostring, 'nocolour'").find("attempt to cast a 'string' lua value to"), std::string::npos);
}

// Text that does not parse gives 0 0 0 0 for a rectangle and -1 -1 for a size. The corner check
// covers both ends of int: x 2147483647 with width 2147483647 puts the right edge at 4294967293,
// and y -2147483648 with height -1 puts the bottom at -2147483650.
TEST_F(GlobalFunctionsTest, GeometryTextRoundTripsAndFailsToFixedValues)
{
    const std::string rect = "(function(r) return r.x..' '..r.y..' '..r.width..' '..r.height end)";
    EXPECT_EQ(eval(rect + "(torect('10 20 30 40'))"), "10 20 30 40");
    EXPECT_EQ(eval("recttostring(torect('10 20 30 40'))"), "10 20 30 40");
    // Tabs, line breaks and blanks may precede a number, while the first text of the list below
    // fails for a blank after the last one.
    EXPECT_EQ(eval(rect + "(torect(' \\t10\\n20 30 40'))"), "10 20 30 40");
    // A far corner beyond int (right = x + width - 1) is no rectangle either.
    for (const char* text : {"'10 20 30 40 '", "'10 20 30'", "'a b c d'", "nil", "{}", "'2147483647 0 2147483647 1'",
                             "'0 -2147483648 1 -1'", "'-2147483648 0 0 1'"})
        EXPECT_EQ(eval(rect + "(torect(" + text + "))"), "0 0 0 0") << text;
    EXPECT_EQ(eval("(function(s) return s.width..' '..s.height end)(tosize('x'))"), "-1 -1");
    EXPECT_EQ(eval("sizetostring(nil)"), "0 0");
    EXPECT_NE(errorOf("sizetostring, 'x'").find("attempt to cast"), std::string::npos);
    // An explicit plus sign is read like none.
    EXPECT_EQ(eval("(function(p) return p.x..' '..p.y end)(topoint('-3 +4'))"), "-3 4");
    // A field missing from the table counts as 0.
    EXPECT_EQ(eval("pointtostring({x = 1})"), "1 0");
    // With width and height 1 the far corner equals the near one, so x + 1 - 1 still fits.
    EXPECT_EQ(eval(rect + "(torect('2147483647 -2147483648 1 1'))"), "2147483647 -2147483648 1 1") << "corners at the ends of int";
    EXPECT_NE(errorOf("recttostring, '2147483647 0 2147483647 1'").find("attempt to cast"), std::string::npos);
}

TEST_F(GlobalFunctionsTest, AddressesConvertBothWays)
{
    // The first octet is the lowest byte: 127 + 1 * 16777216 = 16777343.
    EXPECT_EQ(eval("iptostring(16777343)"), "127.0.0.1");
    // 192 + 168 * 256 + 0 * 65536 + 1 * 16777216 = 16820416.
    EXPECT_EQ(eval("stringtoip('192.168.0.1')"), "16820416");
    EXPECT_EQ(eval("iptostring(stringtoip('10.20.30.40'))"), "10.20.30.40");
    EXPECT_NE(errorOf("stringtoip, '1.2.3.256'"), "no error");
}

TEST_F(GlobalFunctionsTest, SubnetListings)
{
    // Any address of the subnet may be given: the host part 77 is ignored and the list starts at
    // .1. Of 256 addresses, .0 and .255 are left out, which leaves 254.
    g_lua.runBuffer("list = listSubnetAddresses(stringtoip('192.168.0.77'), 24)", "=test");
    EXPECT_EQ(eval("#list"), "254");
    EXPECT_EQ(eval("iptostring(list[1]) .. ' ' .. iptostring(list[254])"), "192.168.0.1 192.168.0.254");
    // The last octets 0 and 255 are left out in each of the 256 blocks, not just at the ends of
    // the subnet: 256 * 254 = 65024.
    EXPECT_EQ(eval("#listSubnetAddresses(stringtoip('192.168.0.77'), 16)"), "65024");
    EXPECT_EQ(eval("#listSubnetAddresses(stringtoip('10.0.0.1'), 8)"), std::to_string(65536 * 254));
    // Here both ends are listed, .4 to .7. The expected text is the count 4 followed directly by
    // the two addresses.
    EXPECT_EQ(eval("(function(l) return #l .. iptostring(l[1]) .. iptostring(l[4]) end)(listSubnetAddresses(stringtoip('10.0.0.4'), 30))"),
              "410.0.0.410.0.0.7");
    for (const char* mask : {"32", "200"})
        EXPECT_EQ(eval(std::string("iptostring(listSubnetAddresses(stringtoip('1.2.3.255'), ") + mask + ")[1])"), "1.2.3.255");

    for (const char* mask : {"0", "7", "256"}) {
        // Marked anew for each mask, so that exactly one error line can be demanded from each
        // call.
        const uint64_t before = logMark();
        EXPECT_EQ(eval(std::string("#listSubnetAddresses(1, ") + mask + ")"), "0") << mask;
        const auto lines = g_logger.historySince(before);
        ASSERT_EQ(lines.size(), 1u) << mask;
        EXPECT_EQ(lines.back().level, Fw::LogError);
    }
}

TEST_F(GlobalFunctionsTest, WordsAndMatches)
{
    // Only a letter at the start or after white space is raised, so "wide" after the hyphen stays
    // as it is; the white space itself is kept.
    EXPECT_EQ(eval("ucwords('hello  big\\tworld-wide 1st')"), "Hello  Big\tWorld-wide 1st");
    EXPECT_EQ(eval("ucwords('')"), "");

    g_lua.runBuffer("m = regexMatch('a1b22', '([a-z])([0-9]+)')", "=test");
    // Entry 1 of a match is the whole text and the groups follow, so m[1] is a1, a, 1 and m[2] is
    // b22, b, 22.
    EXPECT_EQ(eval("#m .. m[1][1] .. m[1][2] .. m[1][3] .. m[2][1] .. m[2][3]"), "2a1a1b2222");
    // A group that took no part is an empty string, not a hole in the table; taking the length of
    // nil would raise an error.
    EXPECT_EQ(eval("#regexMatch('ab', 'a(x)?')[1][2]"), "0");
    // The search starts afresh on the text left after each match, so ^ holds at every step and
    // finds all three letters.
    EXPECT_EQ(eval("#regexMatch('aaa', '^a')"), "3");
    for (const char* args : {"'', 'a'", "'a', ''", "'abc', '(a'"})
        EXPECT_EQ(eval(std::string("#regexMatch(") + args + ")"), "0") << args;
    // x* matches nothing at the start and so never moves on; the list stops at 10000 matches. The
    // text is 10000 followed by the length 0.
    EXPECT_EQ(eval("(function(m) return #m .. #m[10000][1] end)(regexMatch('abc', 'x*'))"), "100000");

    // Long subjects do not exhaust the stack: the engine does not recurse
    // per character. After the whole text, the empty match at its end repeats.
    g_lua.runBuffer("big = regexMatch(string.rep('ab', 100000), '(a|b)*')", "=test");
    // A repeated group keeps its last round, here b.
    EXPECT_EQ(eval("#big .. ' ' .. #big[1][1] .. ' ' .. big[1][2] .. ' ' .. #big[2][1]"), "10000 200000 b 0");
}

} // namespace
