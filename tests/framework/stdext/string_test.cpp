/*
 * Table tests fix the exact behaviour of the string helpers: hex, checksum, in-place edits, number
 * reading, splitting, joining and shortened quotes in exceptions. The number readers differ in
 * strictness: parseIntRounded and extractIntegers skip what they cannot use, while a typed split
 * throws if a single piece does not convert. Most tests run each row through one loop and name the
 * row in the failure output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "framework/stdext/color.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"

namespace {

struct HexRow
{
    const char* text;
    std::optional<uint64_t> value; // none: "Invalid hexadecimal input"
};

TEST(StdextString, FromHexTable)
{
    // Reading stops at the first character that is no hex digit, so "1z" is 1, but at least one
    // digit must come first. Leading zeros do not count towards the 64-bit limit: twenty digits
    // pass when four are zeros, while a 1 with sixteen zeros overflows.
    const HexRow rows[] = {
        {"", std::nullopt},
        {"xyz", std::nullopt},
        {"000", 0},
        {"0", 0},
        {"00xyz", 0},
        {"ff", 255},
        {"FF", 255},
        {"fF", 255},
        {"1z", 1},
        {"0001", 1},
        {"ffffffffffffffff", std::numeric_limits<uint64_t>::max()},
        {"0000ffffffffffffffff", std::numeric_limits<uint64_t>::max()},
        {"10000000000000000", std::nullopt},
        {"deadBEEF", 0xDEADBEEFull},
        {" 1", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        if (row.value) {
            EXPECT_EQ(stdext::fromHex(row.text), *row.value);
        } else {
            // Catching by hand, not with EXPECT_THROW, lets the exact message be compared.
            try {
                stdext::fromHex(row.text);
                ADD_FAILURE() << "no error";
            } catch (const stdext::string_error& e) {
                EXPECT_STREQ(e.what(), "Invalid hexadecimal input");
            }
        }
    }
}

TEST(StdextString, ToHexRoundTripsFromHex)
{
    EXPECT_EQ(stdext::toHex(0), "0");
    EXPECT_EQ(stdext::toHex(255), "ff");
    EXPECT_EQ(stdext::toHex(0x1000), "1000");
    EXPECT_EQ(stdext::toHex(std::numeric_limits<uint64_t>::max()), "ffffffffffffffff");
    for (const uint64_t v : {1ull, 0xABCull, 0x8000000000000000ull, 123456789012345ull})
        EXPECT_EQ(stdext::fromHex(stdext::toHex(v)), v);
}

TEST(StdextString, HexDumpStopsAtItsLimit)
{
    const uint8_t bytes[] = {0x0A, 0xFF, 0x03, 0x00};
    const struct
    {
        size_t size;
        size_t limit;
        bool upper;
        const char* text;
    } rows[] = {
        {0, 8, false, ""},
        {3, 8, false, "0a ff 03 "},
        {3, 3, true, "0A FF 03 "},
        {4, 2, false, "0a ff (and 2 more)"},
        {4, 0, false, "(and 4 more)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(stdext::hexDump(bytes, row.size, row.limit, row.upper), row.text);
    }
}

TEST(StdextString, Adler32MatchesRfc1950)
{
    const std::string text = "Wikipedia";
    // The low half is 1 plus the sum of the bytes, 920 or 0x0398; the high half adds up the
    // running sums, 4582 or 0x11E6. Empty input leaves the starting value 1, and its pointer may
    // be null.
    EXPECT_EQ(stdext::adler32(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0x11E60398u);
    EXPECT_EQ(stdext::adler32(nullptr, 0), 1u);
}

struct EditRow
{
    const char* name;
    // The edits work in place, so the loop hands each one a fresh copy of the input.
    void (*edit)(std::string&);
    const char* input;
    const char* output;
};

TEST(StdextString, CaseAndWhiteSpaceEditsTable)
{
    // capitalizeWords raises a letter at the start or after white space and leaves the others
    // alone, so "wORLD" becomes "WORLD" and the d in "c-d" stays small.
    const EditRow rows[] = {
        {"tolower", stdext::tolower, "AbC-\xC3\x89Z", "abc-\xC3\x89z"}, // bytes above ASCII stay
        {"toupper", stdext::toupper, "abC z\xC3\xA9", "ABC Z\xC3\xA9"},
        {"trimLeft", stdext::trimLeft, " \t\n\v\f\rab c ", "ab c "},
        {"trimRight", stdext::trimRight, " ab c \t\n\v\f\r", " ab c"},
        {"trim", stdext::trim, "\r\n  a b \t", "a b"},
        {"trim", stdext::trim, " \t\n\v\f\r", ""},
        {"trim", stdext::trim, "", ""},
        {"trim", stdext::trim, "\xA0x\xA0", "\xA0x\xA0"}, // no-break space is no C-locale white space
        {"eraseWhiteSpace", stdext::eraseWhiteSpace, " a\tb\nc\vd\fe\rf ", "abcdef"},
        {"capitalizeWords", stdext::capitalizeWords, "hello  wORLD", "Hello  WORLD"},
        {"capitalizeWords", stdext::capitalizeWords, "a\tb\nc-d", "A\tB\nC-d"},
        {"capitalizeWords", stdext::capitalizeWords, "", ""},
    };
    for (const auto& row : rows) {
        std::string text = row.input;
        row.edit(text);
        EXPECT_EQ(text, row.output) << row.name << " of '" << row.input << "'";
    }
}

TEST(StdextString, ReplaceAllIsOnePassWithoutRescan)
{
    // In "aab" the match at index 1 turns into "b" and gives "ab", which a second pass would
    // shrink to "b". In the same way "///" keeps two slashes.
    const struct { const char *text, *search, *replacement, *result; } rows[] = {
        {"aab", "ab", "b", "ab"},
        {"///", "//", "/", "//"},
        {"a.b.c", ".", "::", "a::b::c"},
        {"aaaa", "a", "aa", "aaaaaaaa"}, // the inserted text is never searched again
        {"abc", "x", "y", "abc"},
        {"", "x", "y", ""},
        {"abab", "ab", "", ""},
    };
    for (const auto& row : rows) {
        std::string text = row.text;
        stdext::replace_all(text, row.search, row.replacement);
        EXPECT_EQ(text, row.result) << row.text << " / " << row.search << " -> " << row.replacement;
    }
}

TEST(StdextString, ParseIntRoundedTable)
{
    // Characters that cannot belong to the number are skipped, so "1 2" reads as 12, and a minus
    // counts only before the first digit: "5-3" is 53. Halves round away from zero. The last row
    // would not survive a detour through double, which cannot hold INT64_MAX exactly.
    const std::pair<const char*, int64_t> rows[] = {
        {"", 0},       {"abc", 0},   {"2.5", 3},    {"-2.5", -3},  {"2.49", 2},   {"1.05", 1},
        {"1 2", 12},   {"12.5px", 13}, {"-3.7", -4}, {".5", 1},     {"5-3", 53},   {"--4", -4},
        {"-", 0},      {"1.2.9", 1}, {"0.5", 1},    {"-0.4", 0},   {"42", 42},    {"x-1", -1},
        {"9223372036854775807", INT64_MAX},
    };
    for (const auto& [text, value] : rows)
        EXPECT_EQ(stdext::parseIntRounded(text), value) << "'" << text << "'";
}

TEST(StdextString, ExtractIntegersTable)
{
    // A minus is a sign when a digit follows it directly and none stands directly before it: "y-3"
    // gives -3, "12-3" gives 12 and 3, "- 5" gives 5. Text without digits yields a single 0, not
    // an empty list.
    const std::pair<const char*, std::vector<int64_t>> rows[] = {
        {"", {0}},
        {"abc", {0}},
        {"x12y-3", {12, -3}},
        {"12-3", {12, 3}},
        {"1.5", {1, 5}},
        {"a-5", {-5}},
        {"- 5", {5}},
        {"-7", {-7}},
        {"10,20,30", {10, 20, 30}},
        {"a--9b", {-9}},
    };
    for (const auto& [text, numbers] : rows)
        EXPECT_EQ(stdext::extractIntegers(text), numbers) << "'" << text << "'";
}

TEST(StdextString, SplitTable)
{
    using V = std::vector<std::string>;
    // Each character of separators splits by itself, and empty pieces are dropped. Without
    // separators the text stays whole.
    const struct { const char *text, *separators; V pieces; } rows[] = {
        {",a,,b,", ",", V{"a", "b"}},
        {"a,,b,", ",", V{"a", "b"}},
        {"", ",", V{}},
        {"abc", "", V{"abc"}},
        {"a b\tc", " \t", V{"a", "b", "c"}},
        {",,,", ",", V{}},
        {"one", ",", V{"one"}},
        {"k=v;x=y", ";=", V{"k", "v", "x", "y"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(stdext::split(row.text, row.separators), row.pieces) << "'" << row.text << "'";
}

TEST(StdextString, SplitConvertsEveryPieceOrThrows)
{
    EXPECT_EQ(stdext::split<int>("1,-2,3", ","), (std::vector<int>{1, -2, 3}));
    // A lone minus converts to 0 rather than throwing.
    EXPECT_EQ(stdext::split<int>("-", ","), (std::vector<int>{0}));
    EXPECT_EQ(stdext::split<float>("1.5 2", " "), (std::vector<float>{1.5f, 2.0f}));
    EXPECT_EQ(stdext::split<float>("-0.25", " "), (std::vector<float>{-0.25f}));
    EXPECT_EQ(stdext::split<std::string>("a b", " "), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(stdext::split<Color>("red #00ff00ff", " "), (std::vector<Color>{Color::red, Color::green}));

    // kind selects the target type: 0 for int, 1 for float, 2 for Color. One bad piece fails the
    // whole call, even after good ones. A plus sign, a value beyond int and a point without digits
    // after it are refused.
    const struct { const char *text, *separators; int kind; } failing[] = {
        {"1,2-3", ",", 0},     {"1,a", ",", 0},           {"1,+2", ",", 0},     {"99999999999", ",", 0},
        {"0.5 -1 .5", " ", 1}, {"1.2.3", " ", 1},         {"1.", " ", 1},       {"1-2", " ", 1},
        {"red nonsense", " ", 2}, {"#ff0000 x", " ", 2},
    };
    for (const auto& row : failing) {
        SCOPED_TRACE(row.text);
        try {
            if (row.kind == 0)
                stdext::split<int>(row.text, row.separators);
            else if (row.kind == 1)
                stdext::split<float>(row.text, row.separators);
            else
                stdext::split<Color>(row.text, row.separators);
            ADD_FAILURE() << "no error";
        } catch (const stdext::cast_exception& e) {
            // The message is the same for all three target types.
            EXPECT_STREQ(e.what(), "failed to cast value");
        }
    }
}

TEST(StdextString, JoinPutsTheSeparatorBetweenNeighboursOnly)
{
    EXPECT_EQ(stdext::join({}, ", "), "");
    EXPECT_EQ(stdext::join({"a"}, ", "), "a");
    EXPECT_EQ(stdext::join({"a", "", "c"}, ", "), "a, , c");
    EXPECT_EQ(stdext::join({"x", "y"}, ""), "xy");
    // join keeps empty pieces but split drops them, so the doubled comma does not survive the
    // trip.
    const std::string text = "a,b,,c";
    EXPECT_EQ(stdext::join(stdext::split(text, ","), ","), "a,b,c");
}

} // namespace

// What an error or log message quotes of an argument (issue 82 row 8).
TEST(StdextString, ExcerptKeepsShortTextsAndCutsLongOnesWithTheirLength)
{
    struct Row
    {
        std::string text;
        size_t limit;
        std::string expected;
    };
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    // The limit counts the bytes kept, not the added tail. The euro sign fills bytes 2 to 4, so
    // limits 3 and 4 both fall back to 2, while 5 keeps it whole. With stray continuation bytes
    // the cut goes from 4 to 1 and from 8 to 5.
    const Row rows[] = {
        {"", 4, ""},
        {"abcd", 4, "abcd"},
        {"abcde", 4, "abcd... (5 bytes)"},
        {"abcde", 0, "... (5 bytes)"},
        // The cut never splits a UTF-8 sequence.
        {"ab" + euro + "z", 3, "ab... (6 bytes)"},
        {"ab" + euro + "z", 4, "ab... (6 bytes)"},
        {"ab" + euro + "z", 5, "ab" + euro + "... (6 bytes)"},
        // Bytes that are no UTF-8: the cut moves back at most three bytes.
        {std::string(10, '\x80'), 4, "\x80... (10 bytes)"},
        {std::string(10, '\x80'), 8, "\x80\x80\x80\x80\x80... (10 bytes)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(stdext::excerpt(row.text, row.limit), row.expected);
    }
    // 64 << 20 is 67108864 bytes; without a limit argument, 256 of them are kept.
    const std::string huge(64 << 20, 'x');
    EXPECT_EQ(stdext::excerpt(huge), std::string(256, 'x') + "... (67108864 bytes)");
}

// The engine's exceptions quote each text argument by its first 256 bytes
// and its length; other arguments and short texts are as they are.
TEST(StdextString, ExceptionsQuoteLongTextArgumentsShortly)
{
    const std::string huge(1 << 20, 'q');
    const std::string_view view = huge;
    const char* pointer = huge.c_str();
    const std::string expected = "bad '" + std::string(256, 'q') + "... (1048576 bytes)' at 7";
    // The same text goes in as a string, a view and a C pointer, since each argument type must be
    // shortened alike.
    EXPECT_EQ(std::string(stdext::exception("bad '{}' at {}", huge, 7).what()), expected);
    EXPECT_EQ(std::string(stdext::exception("bad '{}' at {}", view, 7).what()), expected);
    EXPECT_EQ(std::string(stdext::exception("bad '{}' at {}", pointer, 7).what()), expected);
    // Format specifiers still apply: {:>3} pads the 7 to three columns.
    EXPECT_EQ(std::string(stdext::string_error("bad '{}' at {:>3}", "short", 7).what()), "bad 'short' at   7");
    // A message without arguments is the message.
    EXPECT_EQ(std::string(stdext::exception(huge).what()).size(), huge.size());
}
