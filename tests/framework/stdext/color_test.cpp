#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>

#include "framework/stdext/color.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/text_form.h"

namespace {

constexpr uint32_t rgba(int r, int g, int b, int a = 255)
{
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
}

// Reads through the stream reader, starting from white, as the KSML casts do.
struct StreamRead
{
    Color color;
    bool failed;
    std::streamoff position; // -1 once the stream failed
};

StreamRead streamRead(const std::string& text)
{
    std::istringstream in(text);
    Color color;
    in >> color;
    const bool failed = in.fail();
    in.clear();
    return {color, failed, failed ? -1 : static_cast<std::streamoff>(in.tellg())};
}

struct ColorRow
{
    const char* text;
    bool read;      // fromText: read and consumed whole
    uint32_t value; // the colour afterwards: white when nothing was read
};

TEST(Color, ReaderTable)
{
    const uint32_t white = rgba(255, 255, 255);
    const ColorRow rows[] = {
        // '#' forms
        {"#f00", true, rgba(255, 0, 0)},
        {"#ff0000", true, rgba(255, 0, 0)},
        {"#F00", true, rgba(255, 0, 0)},
        {"#f008", true, rgba(255, 0, 0, 136)},
        {"#ff000080", true, rgba(255, 0, 0, 128)},
        {"#12345", false, white},
        {"#1234567", false, white},
        {"#", false, white},
        {" #ff0000", false, white},
        {"#ff0000 ", false, rgba(255, 0, 0)}, // read, but the trailing space is left
        {"#1z0000", true, rgba(1, 0, 0)},
        // engine names, case-sensitive, before the CSS keywords
        {"green", true, rgba(0, 255, 0)},
        {"Green", true, rgba(0, 128, 0)},
        {"GREEN", true, rgba(0, 128, 0)},
        {"gray", true, rgba(160, 160, 160)},
        {"grey", true, rgba(128, 128, 128)},
        {"Gray", true, rgba(128, 128, 128)},
        {"orange", true, rgba(255, 140, 0)},
        {"Orange", true, rgba(255, 165, 0)},
        {"teal", true, rgba(0, 255, 255)},
        {"pink", true, rgba(255, 0, 255)},
        {"darkRed", true, rgba(128, 0, 0)},
        {"darkred", true, rgba(139, 0, 0)},
        {"lightGray", true, rgba(192, 192, 192)},
        {"lightgray", true, rgba(211, 211, 211)},
        {"alpha", true, rgba(0, 0, 0, 0)},
        {"transparent", true, rgba(0, 0, 0, 0)},
        {"Transparent", true, rgba(0, 0, 0, 0)},
        {"ALPHA", false, white},
        {"nonsense", false, white},
        {"", false, white},
        {"RebeccaPurple", true, rgba(102, 51, 153)},
        // rgb() and rgba()
        {"rgb(255, 0, 0)", true, rgba(255, 0, 0)},
        {"rgb(255,0,0)", true, rgba(255, 0, 0)},
        {"rgb(255, 0, 0)  ", true, rgba(255, 0, 0)}, // white space after a form is taken
        {"rgb(255,0,0,0.5)", false, white},
        {"rgb(1,2)", false, white},
        {"rgb()", false, white},
        {"rgba(255,0,0,0.5)", true, rgba(255, 0, 0, 128)},
        {"rgba(255,0,0,1)", true, rgba(255, 0, 0, 1)},
        {"rgba(255,0,0,1.0)", true, rgba(255, 0, 0, 255)},
        {"rgba(255,0,0,50%)", true, rgba(255, 0, 0, 128)},
        {"rgba(300,-5,0,2.0)", true, rgba(255, 0, 0, 255)},
        {"rgba(0,0,0,-0.5)", true, rgba(0, 0, 0, 0)},
        {"rgba(0,0,0,5e-1)", true, rgba(0, 0, 0, 128)},
        {"rgb(100%, 50%, 0%)", true, rgba(255, 128, 0)},
        {"rgb(12.7,0,0)", true, rgba(12, 0, 0)},
        {"rgb(10,20,30)trailing", true, rgba(10, 20, 30)},
        {"rgb(10, 20, 30", true, rgba(10, 20, 30)}, // the missing ')' is supplied
        // hsl() and hsla()
        {"hsl(0, 100%, 50%)", true, rgba(255, 0, 0)},
        {"hsl(120, 100%, 25%)", true, rgba(0, 128, 0)},
        {"hsl(-120, 100%, 50%)", true, rgba(0, 0, 255)},
        {"hsl(0, 0%, 50%)", true, rgba(128, 128, 128)},
        {"hsl(480, 100%, 50%)", true, rgba(0, 255, 0)},
        {"hsla(240, 100%, 50%, 0.5)", true, rgba(0, 0, 255, 128)},
        {"hsl(x, 100%, 50%)", true, rgba(255, 0, 0)}, // a hue that is no number reads as 0
        {"hsl(0, 200%, 150%)", true, rgba(255, 255, 255)},
        {"hsl(0,100%,50%,1)", false, white},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("'") + row.text + "'");
        Color color;
        EXPECT_EQ(stdext::fromText(row.text, color), row.read);
        EXPECT_EQ(color.rgba(), row.value) << std::hex << color.rgba();
    }
}

TEST(Color, StreamReaderGivesBackWhatItCouldNotRead)
{
    // An unknown word and a short '#' form put the stream back where it was.
    auto r = streamRead("#12345 red");
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.position, 0);
    EXPECT_EQ(r.color, Color::white);

    r = streamRead("nonsense");
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.position, 0);

    // A functional form spread over several words is read whole.
    r = streamRead("rgb(1, 2, 3) next");
    EXPECT_EQ(r.color.rgba(), rgba(1, 2, 3));
    EXPECT_EQ(r.position, 13);

    r = streamRead("red blue");
    EXPECT_EQ(r.color, Color::red);
    EXPECT_EQ(r.position, 3);

    // Nothing to read leaves the stream failed.
    r = streamRead("   ");
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.color, Color::white);

    // Two colours in a row, as the split and KSML readers see them.
    std::istringstream in("#ff0000 hsl(120, 100%, 50%) yellow");
    Color a, b, c;
    in >> a >> b >> c;
    EXPECT_FALSE(in.fail());
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(a, Color::red);
    EXPECT_EQ(b.rgba(), rgba(0, 255, 0));
    EXPECT_EQ(c, Color::yellow);
}

TEST(Color, BadHashPairThrowsTheEngineError)
{
    for (const char* text : {"#zz0000", "#ff00zz", "#zzz"}) {
        SCOPED_TRACE(text);
        Color color;
        try {
            stdext::fromText(text, color);
            ADD_FAILURE() << "no error";
        } catch (const stdext::string_error& e) {
            EXPECT_STREQ(e.what(), "Invalid hexadecimal input");
        }
        EXPECT_EQ(color, Color::white);
    }
    EXPECT_THROW(Color::fromString("#g00"), stdext::string_error);
}

// A component of rgb() or rgba(), or an alpha, that is no number leaves the
// reader as the standard invalid-argument error, one beyond 32 bits as the
// out-of-range error; the colour stays as it was. A hue or fraction of hsl()
// that is no number reads as 0 instead.
TEST(Color, FunctionalFormComponentsThatAreNoNumbersThrow)
{
    const struct
    {
        const char* text;
        bool outOfRange;
    } rows[] = {
        {"rgb(a,0,0)", false},       {"rgb(,0,0)", false},         {"rgb(0, ,0)", false},
        {"rgba(0,0,0,x.5)", false},  {"rgba(0,0,0,x)", false},     {"rgb(x%,0,0)", false},
        {"rgba(1,2,3,%)", false},    {"rgb(+-1,0,0)", false},      {"hsla(0,100%,50%,x)", false},
        {"rgb(99999999999,0,0)", true}, {"rgba(0,0,0,1e999)", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        Color color = Color::teal;
        if (row.outOfRange)
            EXPECT_THROW((void)stdext::fromText(row.text, color), std::out_of_range);
        else
            EXPECT_THROW((void)stdext::fromText(row.text, color), std::invalid_argument);
        EXPECT_EQ(color, Color::teal);
        EXPECT_THROW(Color::fromString(row.text), std::logic_error);
        // The reader for callers with a colour of their own reports no colour.
        size_t pos = 0;
        EXPECT_FALSE(stdext::tryReadColor(row.text, pos, color));
        EXPECT_EQ(pos, 0u);
        EXPECT_EQ(color, Color::teal);
    }
    Color color;
    EXPECT_TRUE(stdext::fromText("hsl(x, 100%, 50%)", color));
    EXPECT_EQ(color, Color::red);
    EXPECT_TRUE(stdext::fromText("rgba(10, 20, 30, nan.)", color)) << "a fraction that is no number is transparent";
    EXPECT_EQ(color.rgba(), rgba(10, 20, 30, 0));
}

// A component that is no number, or beyond any integer, packs as 0 instead
// of an undefined conversion; in range the bytes are the truncated ones.
TEST(Color, ComponentsThatAreNoNumbersPackAsZero)
{
    const float nan = std::nanf("");
    const Color c(nan, INFINITY, -INFINITY, 1e30f);
    EXPECT_EQ(c.rgba(), 0u);
    EXPECT_EQ(Color(nan, 1.0f, 0.5f, 2.0f).rgba(), rgba(0, 255, 127, 254)) << "2.0 keeps the low 8 bits of 510";
    EXPECT_EQ(Color(Color::red, nan).a(), 0);
    std::string text;
    stdext::toText(Color(1.0f, 0.0f, 0.0f, nan), text);
    EXPECT_EQ(text, "#ff000000");
}

TEST(Color, FromStringFallsBackToWhite)
{
    EXPECT_EQ(Color::fromString("nonsense"), Color::white);
    EXPECT_EQ(Color::fromString(""), Color::white);
    EXPECT_EQ(Color::fromString("darkBlue"), Color::darkBlue);
    EXPECT_EQ(stdext::fromTextOrThrow<Color>("teal"), Color::teal);
    EXPECT_THROW(stdext::fromTextOrThrow<Color>("teal "), stdext::cast_exception);
}

TEST(Color, EveryCssKeywordReadsItsValueInAnyCase)
{
    std::ifstream list(STDEXT_TEST_DIR "/css_color_keywords.txt");
    ASSERT_TRUE(list.good());
    std::string name, hex;
    int count = 0;
    while (list >> name >> hex) {
        ++count;
        const uint32_t r = std::stoul(hex.substr(0, 2), nullptr, 16);
        const uint32_t g = std::stoul(hex.substr(2, 2), nullptr, 16);
        const uint32_t b = std::stoul(hex.substr(4, 2), nullptr, 16);
        std::string upper = name;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (const std::string& spelling : {name, upper}) {
            // Names the engine also knows in this exact spelling take the engine's value.
            if (spelling == "green" || spelling == "gray" || spelling == "orange" || spelling == "teal" ||
                spelling == "pink" || spelling == "black" || spelling == "white" || spelling == "red" ||
                spelling == "blue" || spelling == "yellow")
                continue;
            Color color;
            ASSERT_TRUE(stdext::fromText(spelling, color)) << spelling;
            EXPECT_EQ(color.rgba(), rgba(r, g, b)) << spelling;
        }
    }
    EXPECT_EQ(count, 148);
}

TEST(Color, PackingAndWriter)
{
    EXPECT_EQ(Color(1.0f, 0.0f, 0.0f, 1.0f).rgba(), 0xFF0000FFu);
    const Color blueHalf(0x80FF0000u);
    EXPECT_EQ(blueHalf.r(), 0);
    EXPECT_EQ(blueHalf.b(), 255);
    EXPECT_EQ(blueHalf.a(), 128);
    EXPECT_FLOAT_EQ(blueHalf.aF(), 128.0f / 255.0f);

    std::string text;
    EXPECT_TRUE(stdext::toText(Color::red, text));
    EXPECT_EQ(text, "#ff0000ff");
    EXPECT_TRUE(stdext::toText(Color(0.5f, 0.5f, 0.5f, 0.5f), text));
    EXPECT_EQ(text, "#7f7f7f7f");
    std::ostringstream out;
    out << Color::orange << ' ' << 10;
    EXPECT_EQ(out.str(), "#ff8c00ff 10");

    // Every engine colour survives its own text form.
    for (const Color& c : {Color::alpha, Color::black, Color::white, Color::red, Color::darkRed, Color::green,
                           Color::darkGreen, Color::blue, Color::darkBlue, Color::pink, Color::darkPink, Color::yellow,
                           Color::darkYellow, Color::teal, Color::darkTeal, Color::gray, Color::darkGray,
                           Color::lightGray, Color::orange}) {
        Color back(0x12345678u);
        stdext::toText(c, text);
        ASSERT_TRUE(stdext::fromText(text, back)) << text;
        EXPECT_EQ(back, c) << text;
    }
}

} // namespace
