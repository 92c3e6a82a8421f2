/*
 * Table tests pin down how text moves between UTF-8, UTF-16 and Latin-1, written as raw byte
 * escapes so that the source file's own encoding plays no part. Malformed input yields an empty
 * result for the whole text, while a well-formed character without a Latin-1 form is dropped
 * alone. The validity table probes both sides of the encoding's limits, such as U+D7FF against the
 * first surrogate.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/stdext/encoding.h"

namespace {

TEST(Encoding, Utf8ToUtf16Table)
{
    const struct { std::string utf8; std::u16string utf16; } rows[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"\xC3\xA9x", {0x00E9, u'x'}},
        {"\xFF", u""},
        {"a\xC3", u""},          // cut off
        {"\xC0\x80", u""},       // overlong
        {"\xED\xA0\x80", u""},   // surrogate
        {"\xF4\x90\x80\x80", u""}, // above U+10FFFF
    };
    for (const auto& row : rows) {
        EXPECT_EQ(stdext::utf8_to_utf16(row.utf8), row.utf16) << row.utf8;
        // A refused text has an empty UTF-16 side, which cannot lead back to the input bytes, so
        // the return trip runs for non-empty results.
        if (!row.utf16.empty()) {
            EXPECT_EQ(stdext::utf16_to_utf8(row.utf16), row.utf8);
        }
    }
    EXPECT_EQ(stdext::utf16_to_utf8(std::u16string{0xD83D}), "");           // unpaired high
    EXPECT_EQ(stdext::utf16_to_utf8(std::u16string{0xDE00, u'a'}), "");     // unpaired low
    EXPECT_EQ(stdext::utf16_to_utf8(std::u16string{0xD83D, u'a'}), "");
}

TEST(Encoding, Latin1Table)
{
    // Tab, CR, LF and 0x7F survive, but 0x01 and the C1 range do not. The stray 0x80 in "ok\x80"
    // empties the whole result, "ok" included.
    const struct { std::string utf8; std::string latin1; } toLatin1[] = {
        {"\xC3\xA9", "\xE9"},
        {"a\xE2\x82\xAC" "b", "ab"},
        {"a\tb\x01" "c", "a\tbc"},
        {"\r\n\x7F", "\r\n\x7F"},
        {"\xC2\x80\xC2\x9F\xC2\xA0\xC3\xBF", "\xA0\xFF"}, // C1 controls dropped
        {"\xF0\x9F\x98\x80!", "!"},
        {"ok\x80", ""},
        {"", ""},
    };
    for (const auto& row : toLatin1)
        EXPECT_EQ(stdext::utf8_to_latin1(row.utf8), row.latin1) << row.utf8;

    EXPECT_EQ(stdext::latin1_to_utf8("\xE9"), "\xC3\xA9");
    // This direction keeps the C1 byte: 0x80 becomes C2 80, although utf8_to_latin1 would drop it
    // again.
    EXPECT_EQ(stdext::latin1_to_utf8("a\x80\xFF"), "a\xC2\x80\xC3\xBF");
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    const std::u16string wide = stdext::latin1_to_utf16(all);
    ASSERT_EQ(wide.size(), all.size());
    // Going through unsigned char matters where char is signed: 0xE9 would otherwise widen to
    // 0xFFE9 and not 0x00E9.
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(wide[i], static_cast<char16_t>(static_cast<unsigned char>(all[i])));
    EXPECT_EQ(stdext::utf16_to_latin1(u"\u00e9t\u00e9 \u20ac"), "\xE9t\xE9 ");
    EXPECT_EQ(stdext::utf16_to_latin1(std::u16string{0xD800}), "");
}

TEST(Encoding, ValidUtf8Table)
{
    const struct { std::string text; bool valid; } rows[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xED\x9F\xBF", true},       // U+D7FF
        {"\xEE\x80\x80", true},       // U+E000
        {"\xC0\x80", false},
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},      // overlong three-byte
        {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},
        {"\x80", false},
        {"\xC3\x28", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(stdext::isValidUtf8(row.text), row.valid) << testing::PrintToString(row.text);
}

} // namespace
