/*
 * Checks the conversion of values between C++ and Lua in both directions. Casts start from a Lua
 * expression and are shown as text, so a result and a cast error can be compared in the same way.
 * Pushes store the value in the global v, which a Lua expression then inspects. The later tests
 * cover Lua functions turned into C++ callbacks: they hold their function weakly, log their
 * failures instead of throwing, and refuse to run on a foreign thread or after their state has
 * closed.
 */
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/stdext/color.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/thread.h"
#include "lua_test_helpers.h"

// The helper types stand outside the unnamed namespace because their names show up in error texts:
// a test expects exactly "std::shared_ptr<TConvCreature>".
class TConvWidget : public LuaObject
{};
// The subclass, which must be accepted where a TConvWidget is asked for.
class TConvButton : public TConvWidget
{};
// Unrelated to the widgets, so that a cast to the wrong class can be tried.
class TConvCreature : public LuaObject
{};

// The fixed 8-bit base lets a value without an enumerator be held, such as the 4 that 260 becomes.
enum class TConvDirection : uint8_t
{
    North
};
// Its one value has the highest of 32 bits set, which makes the sign visible when it is pushed.
enum TConvWide : uint32_t
{
    TConvWideTop = 0x80000001u
};

namespace {

class ValueConversionTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        // TConvWidget is registered before TConvButton, which names it as its base.
        g_lua.registerClass("TConvWidget");
        g_lua.registerClass("TConvButton", "TConvWidget");
        g_lua.registerClass("TConvCreature");
    }

    // Casts the value of a Lua expression and shows the result, or the
    // cast error; the stack must be unchanged by the cast.
    template<typename T, typename Show>
    std::string castShown(const std::string& expression, Show show)
    {
        g_lua.evaluateExpression(expression);
        // Measured with the value already on the stack, since the cast must not remove it.
        const int depth = g_lua.stackSize();
        std::string shown;
        try {
            // Other exceptions are not caught here and fail the test. An error text gets the
            // prefix "throws ", which keeps it apart from an ordinary result.
            shown = show(g_lua.castValue<T>(-1));
        } catch (const LuaBadValueCastException& e) {
            shown = std::string("throws ") + e.what();
        }
        EXPECT_EQ(g_lua.stackSize(), depth) << expression;
        g_lua.pop();
        return shown;
    }

    template<typename T>
    std::string cast(const std::string& expression)
    {
        // The order of the branches matters. A bool reaching std::to_string would read "1" instead
        // of "true", and a double "0.500000" instead of "0.5". 8-bit integers go through
        // std::to_string too, which prints them as numbers and not as characters.
        return castShown<T>(expression, [](const T& v) {
            if constexpr (std::is_same_v<T, std::string>)
                return v;
            else if constexpr (std::is_enum_v<T>)
                return std::to_string(static_cast<int64_t>(v));
            else if constexpr (std::is_same_v<T, bool>)
                return std::string(v ? "true" : "false");
            else if constexpr (std::is_floating_point_v<T>)
                return fmt::format("{}", v);
            else
                return std::to_string(v);
        });
    }

    // Pushes a value as the global v.
    template<typename T>
    void pushAsV(const T& value)
    {
        const int depth = g_lua.stackSize();
        // setGlobal takes exactly one value, so a conversion that pushed none or several would
        // upset the stack.
        EXPECT_EQ(luavalue_push(value), 1);
        EXPECT_EQ(g_lua.stackSize(), depth + 1);
        g_lua.setGlobal("v");
    }
};

// Builds the beginning of what castShown returns for a failed cast, including its "throws "
// prefix.
std::string conversionCastError(std::string_view luaType, std::string_view cppType)
{
    return fmt::format("throws LUA ERROR: attempt to cast a '{}' lua value to '{}'", luaType, cppType);
}

// For texts whose end is not compared, such as errors that go on after the type names.
bool conversionStartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string showColor(const Color& c) { return fmt::format("{},{},{},{}", c.r(), c.g(), c.b(), c.a()); }
// Shows the corners and not the size. The right and bottom edges belong to the rectangle, so x 1
// with width 3 has its right edge at 3.
std::string showRect(const TRect<int>& r) { return fmt::format("{},{},{},{}", r.left(), r.top(), r.right(), r.bottom()); }

TEST_F(ValueConversionTest, ScalarCasts)
{
    // The names are asked for instead of written out, as the type behind uint64_t differs between
    // platforms.
    const std::string i = luavalue_type_name(typeid(int));
    const std::string u64 = luavalue_type_name(typeid(uint64_t));
    // The target type is a template argument and cannot be stored in a row, so the row keeps a
    // function that performs the cast.
    struct Row
    {
        std::string expression;
        std::function<std::string()> castIt;
        std::string expected;
    };
    auto* self = this;
    // Narrow integers keep the low bits: 300 - 256 = 44, 200 - 256 = -56, 70000 - 65536 = 4464.
    // The 64-bit type is strict instead: 2^53 passes, while a larger number, a fraction, a
    // negative number, infinity and NaN are errors. nil is no error and gives zero or false,
    // whereas a boolean does not pass as a number.
    const std::vector<Row> rows = {
        {"3.9", [&] { return self->cast<int>("3.9"); }, "3"},
        {"-3.9", [&] { return self->cast<int>("-3.9"); }, "-3"},
        {"'12'", [&] { return self->cast<int>("'12'"); }, "12"},
        {"nil int", [&] { return self->cast<int>("nil"); }, "0"},
        {"2^32+1", [&] { return self->cast<int>("2^32 + 1"); }, "1"},
        {"true int", [&] { return self->cast<int>("true"); }, conversionCastError("boolean", i)},
        {"'abc' int", [&] { return self->cast<int>("'abc'"); }, conversionCastError("string", i)},
        {"{} int", [&] { return self->cast<int>("{}"); }, conversionCastError("table", i)},
        {"nil double", [&] { return self->cast<double>("nil"); }, "0"},
        {"'2.5' double", [&] { return self->cast<double>("'2.5'"); }, "2.5"},
        {"false double", [&] { return self->cast<double>("false"); }, conversionCastError("boolean", "double")},
        {"0 bool", [&] { return self->cast<bool>("0"); }, "true"},
        {"{} bool", [&] { return self->cast<bool>("{}"); }, "true"},
        {"nil bool", [&] { return self->cast<bool>("nil"); }, "false"},
        {"{} string", [&] { return self->cast<std::string>("{}"); }, ""},
        {"300 u8", [&] { return self->cast<uint8_t>("300"); }, "44"},
        {"-1 u8", [&] { return self->cast<uint8_t>("-1"); }, "255"},
        {"200 i8", [&] { return self->cast<int8_t>("200"); }, "-56"},
        {"70000 u16", [&] { return self->cast<uint16_t>("70000"); }, "4464"},
        {"260 enum", [&] { return self->cast<TConvDirection>("260"); }, "4"},
        {"-1 u32", [&] { return self->cast<uint32_t>("-1"); }, "4294967295"},
        {"2^32 u32", [&] { return self->cast<uint32_t>("2^32"); }, "0"},
        {"inf u32", [&] { return self->cast<uint32_t>("math.huge"); }, "0"},
        {"2^53 u64", [&] { return self->cast<uint64_t>("2^53"); }, "9007199254740992"},
        {"nil u64", [&] { return self->cast<uint64_t>("nil"); }, "0"},
        {"2^53+2 u64", [&] { return self->cast<uint64_t>("2^53 + 2"); }, conversionCastError("number", u64)},
        {"1.5 u64", [&] { return self->cast<uint64_t>("1.5"); }, conversionCastError("number", u64)},
        {"-1 u64", [&] { return self->cast<uint64_t>("-1"); }, conversionCastError("number", u64)},
        {"inf u64", [&] { return self->cast<uint64_t>("math.huge"); }, conversionCastError("number", u64)},
        {"nan u64", [&] { return self->cast<uint64_t>("0/0"); }, conversionCastError("number", u64)},
        {"0.5 float", [&] { return self->cast<float>("0.5"); }, "0.5"},
    };
    for (const Row& row : rows)
        EXPECT_TRUE(conversionStartsWith(row.castIt(), row.expected)) << row.expression << " gave " << row.castIt();
}

TEST_F(ValueConversionTest, TextCastConvertsANumberInPlace)
{
    // The cast rewrites the slot it reads, so the number 42 is the text "42" afterwards. Code that
    // still needs the number has to cast a copy.
    g_lua.pushNumber(42);
    std::string text;
    ASSERT_TRUE(luavalue_cast(-1, text));
    EXPECT_EQ(text, "42");
    EXPECT_TRUE(g_lua.isString(-1)) << "the slot now holds the text";
    g_lua.pop();

    g_lua.pushNumber(7);
    EXPECT_EQ(g_lua.popValue<std::string>(), "7");
    EXPECT_EQ(g_lua.stackSize(), 0);

    // The cast throws before the value is removed, so the caller has to pop it, as is done here.
    g_lua.pushBoolean(true);
    EXPECT_THROW(g_lua.popValue<std::shared_ptr<TConvWidget>>(), LuaBadValueCastException);
    EXPECT_EQ(g_lua.stackSize(), 1) << "a failed pop leaves the value";
    g_lua.pop();
}

TEST_F(ValueConversionTest, RecordCasts)
{
    // Missing fields count as 0, so {r=255} has alpha 0, while nil gives opaque white. Components
    // wrap to 8 bits: 256 becomes 0 and -1 becomes 255. In the text form the last pair of digits
    // is the alpha, and 80 in hexadecimal is 128.
    const auto color = [&](const std::string& e) { return castShown<Color>(e, showColor); };
    EXPECT_EQ(color("{r=255}"), "255,0,0,0");
    EXPECT_EQ(color("{r=256, g=-1}"), "0,255,0,0");
    EXPECT_EQ(color("nil"), "255,255,255,255");
    EXPECT_EQ(color("'#ff000080'"), "255,0,0,128");
    EXPECT_PRED2(conversionStartsWith, color("true"), conversionCastError("boolean", "Color"));
    EXPECT_PRED2(conversionStartsWith, color("'nocolor'"), conversionCastError("string", "Color"));

    // The text form lists x, y, width and height. For '1 2 3 4' the right edge is 1 + 3 - 1 = 3
    // and the bottom 2 + 4 - 1 = 5. Leading blanks are accepted, but a trailing blank or a missing
    // number is an error.
    const auto rect = [&](const std::string& e) { return castShown<TRect<int>>(e, showRect); };
    const std::string rectName = luavalue_type_name(typeid(TRect<int>));
    EXPECT_EQ(rect("{x=10, y=20}"), "10,20,9,19");
    EXPECT_EQ(rect("{x=1, y=2, width=3, height=4}"), "1,2,3,5");
    EXPECT_EQ(rect("'1 2 3 4'"), "1,2,3,5");
    EXPECT_EQ(rect("'  1 2 3 4'"), "1,2,3,5");
    EXPECT_PRED2(conversionStartsWith, rect("'1 2 3'"), conversionCastError("string", rectName));
    EXPECT_PRED2(conversionStartsWith, rect("'1 2 3 4 '"), conversionCastError("string", rectName));
    // The default rectangle is empty: with no width or height the far edges lie one before the
    // origin.
    EXPECT_EQ(rect("nil"), "0,0,-1,-1");
    // The right edge would be 2147483647 + 2 - 1 = 2147483648, one above the largest int, and
    // comes out as the smallest.
    EXPECT_EQ(rect("{x=2147483647, width=2}"), "2147483647,0,-2147483648,-1") << "corners wrap in 32 bits";

    // Fractions are cut off, so 3.9 becomes 3, and the missing y is 0. A plain number is neither a
    // table nor a text and is refused.
    const auto point = [&](const std::string& e) { return castShown<TPoint<int>>(e, [](const TPoint<int>& p) { return fmt::format("{},{}", p.x, p.y); }); };
    EXPECT_EQ(point("'5 7'"), "5,7");
    EXPECT_EQ(point("{x=3.9}"), "3,0");
    EXPECT_PRED2(conversionStartsWith, point("5"), conversionCastError("number", luavalue_type_name(typeid(TPoint<int>))));

    const auto size = [&](const std::string& e) { return castShown<TSize<int>>(e, [](const TSize<int>& s) { return fmt::format("{},{}", s.width(), s.height()); }); };
    EXPECT_EQ(size("nil"), "0,0");
    EXPECT_EQ(size("{width=4, height=5}"), "4,5");
    EXPECT_EQ(size("'4 5'"), "4,5");
}

TEST_F(ValueConversionTest, PushShapes)
{
    // 0.5 of 255 is 127.5, and the fraction is cut off.
    pushAsV(Color(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(eval("v.r..','..v.g..','..v.b..','..v.a"), "255,127,0,255");

    TRect<int> rect;
    // Takes corners, while the pushed table carries a size: 29 - 10 + 1 = 20 and 59 - 20 + 1 = 40.
    rect.setCoords(10, 20, 29, 59);
    pushAsV(rect);
    EXPECT_EQ(eval("v.x..','..v.y..','..v.width..','..v.height"), "10,20,20,40");
    pushAsV(TPoint<int>(-3, 4));
    EXPECT_EQ(eval("v.x..','..v.y"), "-3,4");
    pushAsV(TSize<int>(8, 9));
    EXPECT_EQ(eval("v.width..','..v.height"), "8,9");

    // Integers of up to 32 signed bits arrive as integers, wider ones as numbers.
    pushAsV(uint32_t(4294967295u));
    // Above the largest signed 32-bit value, so pushing it as a 32-bit integer would have made it
    // -1.
    EXPECT_EQ(eval("v == 4294967295"), "true");
    pushAsV(int32_t(-1));
    EXPECT_EQ(eval("v"), "-1");
    pushAsV(TConvWideTop);
    EXPECT_EQ(eval("v < 0"), "true") << "a 32-bit enumeration is signed";
    pushAsV(uint64_t(UINT64_MAX));
    // A Lua number cannot hold 2^64 - 1 exactly and rounds it up to 2^64.
    EXPECT_EQ(eval("v == 2^64"), "true");
    pushAsV(uint8_t(255));
    EXPECT_EQ(eval("v"), "255");
    pushAsV(std::string("a\0b", 3));
    // The length shows that the text was not cut at its zero byte.
    EXPECT_EQ(eval("#v"), "3");
    // A null pointer still pushes one value, nil, so pushAsV finds its stack as expected.
    pushAsV(static_cast<const char*>(nullptr));
    EXPECT_EQ(eval("v"), "nil");
}

TEST_F(ValueConversionTest, ObjectCastsCheckTheClass)
{
    const auto button = std::make_shared<TConvButton>();
    // An object of the wrong class gives a null pointer, but a value that is no engine object at
    // all raises a cast error. Callers therefore have to check the pointer even when nothing was
    // thrown.
    g_lua.pushObject(button);
    EXPECT_EQ(g_lua.castValue<std::shared_ptr<TConvWidget>>(-1), button) << "a subclass passes";
    EXPECT_EQ(g_lua.castValue<std::shared_ptr<TConvCreature>>(-1), nullptr) << "another class is null, no error";
    EXPECT_EQ(g_lua.castValue<LuaObjectPtr>(-1), button);
    g_lua.pop();

    EXPECT_EQ(cast<std::string>("nil"), "");
    const std::string creatureName = luavalue_type_name(typeid(std::shared_ptr<TConvCreature>));
    EXPECT_EQ(creatureName, "std::shared_ptr<TConvCreature>");
    // The text "cast" would appear only if the cast went through, so the comparison also fails
    // when no error is raised.
    EXPECT_PRED2(conversionStartsWith, castShown<std::shared_ptr<TConvCreature>>("5", [](auto&&) { return std::string("cast"); }), conversionCastError("number", creatureName));
    EXPECT_PRED2(conversionStartsWith, castShown<std::shared_ptr<TConvCreature>>("io.stdout", [](auto&&) { return std::string("cast"); }), conversionCastError("userdata", creatureName))
        << "a foreign userdata is no object";
    EXPECT_EQ(castShown<std::shared_ptr<TConvCreature>>("nil", [](const auto& p) { return std::string(p ? "object" : "null"); }), "null");
}

TEST_F(ValueConversionTest, ListAndMapPushes)
{
    const auto a = std::make_shared<TConvWidget>();
    const auto b = std::make_shared<TConvWidget>();
    // The position is kept: b stays at index 3 although index 2 is nil. Scripts cannot rely on the
    // length operator or ipairs for such a list.
    pushAsV(std::vector<std::shared_ptr<TConvWidget>>{a, nullptr, b});
    EXPECT_EQ(eval("v[1] ~= nil and v[2] == nil and v[3] ~= nil"), "true") << "a null object leaves a hole";

    // An empty list arrives as an empty table and not as nil.
    pushAsV(std::vector<int>{});
    EXPECT_EQ(eval("type(v) == 'table' and next(v) == nil"), "true");
    pushAsV(std::deque<std::string>{"x", std::string("a\0b", 3)});
    EXPECT_EQ(eval("v[1]..#v[2]"), "x3");
    pushAsV(std::list<std::string>{"p", "q"});
    EXPECT_EQ(eval("v[1]..v[2]"), "pq");
    // Elements follow the same rules as single values: 32-bit unsigned ones stay positive, and the
    // largest 64-bit one rounds to 2^64.
    pushAsV(std::vector<uint32_t>{4294967295u});
    EXPECT_EQ(eval("v[1] == 4294967295"), "true");
    pushAsV(std::vector<uint64_t>{UINT64_MAX});
    EXPECT_EQ(eval("v[1] == 2^64"), "true");

    // A tuple or a pair becomes a table with its members at 1, 2 and so on.
    pushAsV(std::vector<std::tuple<uint16_t, std::string>>{{7, "ab"}});
    EXPECT_EQ(eval("v[1][1]..v[1][2]"), "7ab");
    // Counting the entries makes sure that the tuple's table holds nothing besides its two
    // members.
    run("n = 0 for _ in pairs(v[1]) do n = n + 1 end");
    EXPECT_EQ(eval("n"), "2");
    pushAsV(std::vector<std::pair<uint8_t, std::string>>{{1, "one"}});
    EXPECT_EQ(eval("v[1][1]..v[1][2]"), "1one");
    pushAsV(std::vector<std::vector<uint8_t>>{{1, 2}, {}});
    EXPECT_EQ(eval("v[1][1]..v[1][2]..type(v[2])..tostring(next(v[2]))"), "12tablenil");

    // Storing nil in a table stores nothing, so a null object leaves its key out altogether.
    pushAsV(std::map<std::string, std::shared_ptr<TConvWidget>>{{"kept", a}, {"null", nullptr}});
    EXPECT_EQ(eval("v.kept ~= nil and v.null == nil"), "true");
    pushAsV(std::unordered_map<int32_t, std::string>{{3, "c"}, {-1, "m"}});
    EXPECT_EQ(eval("v[3]..v[-1]"), "cm");
    pushAsV(std::map<std::string, std::tuple<int32_t, int32_t, int32_t, std::string>>{{"k", {1, 2, 3, "s"}}});
    EXPECT_EQ(eval("v.k[1]..v.k[2]..v.k[3]..v.k[4]"), "123s");
    // Lua raises an error when a table is written with a NaN key. The entry has to be skipped for
    // the remaining ones to arrive.
    pushAsV(std::unordered_map<double, int>{{std::nan(""), 1}, {2.0, 2}});
    EXPECT_EQ(eval("v[2]"), "2") << "a NaN key is left out";
}

TEST_F(ValueConversionTest, ContainerCasts)
{
    // The mark after every element makes empty ones visible: "1|||" is "1" followed by two empty
    // texts.
    const auto join = [](const auto& c) {
        std::string out;
        for (const auto& v : c)
            out += fmt::format("{}|", v);
        return out;
    };
    // The set drops the repeated 'a', while the vector below keeps it.
    EXPECT_EQ(castShown<std::set<std::string>>("{'a', 'b', 'a'}", join), "a|b|");
    EXPECT_EQ(castShown<std::vector<std::string>>("{'a', 'b', 'a'}", join), "a|b|a|");
    // The text cast does not refuse true or {}, so they stay in the list as empty texts.
    EXPECT_EQ(castShown<std::vector<std::string>>("{1, true, {}}", join), "1|||");
    // Elements that cannot be cast are skipped, and the list closes up: 300 wraps to 44, '7' is
    // read as a number, and 'x' and true are left out.
    EXPECT_EQ(castShown<std::vector<uint8_t>>("{300, '7', 'x', true}", [](const auto& c) {
        std::string out;
        for (const uint8_t v : c)
            out += fmt::format("{}|", v);
        return out;
    }), "44|7|");
    EXPECT_EQ(castShown<std::vector<TConvDirection>>("{260, 1}", [](const auto& c) {
        std::string out;
        for (const TConvDirection v : c)
            out += fmt::format("{}|", static_cast<int>(v));
        return out;
    }), "4|1|");
    // A hash map has no fixed order, so the entries are sorted by key before they are joined.
    const auto showMap = [](const auto& m) {
        std::map<std::string, std::string> sorted(m.begin(), m.end());
        std::string out;
        for (const auto& [k, v] : sorted)
            out += k + "=" + v + "|";
        return out;
    };
    using TextMap = std::map<std::string, std::string>;
    using TextHashMap = std::unordered_map<std::string, std::string>;
    using SmallMap = std::map<uint16_t, uint8_t>;
    EXPECT_EQ(castShown<TextMap>("{x = 1, [2] = 'y'}", showMap), "2=y|x=1|");
    EXPECT_EQ(castShown<TextHashMap>("{x = 1, [2] = 'y'}", showMap), "2=y|x=1|");
    // An entry is kept only if both halves can be cast. The key 70000 wraps to 4464, the value 'z'
    // is no number, and neither is the key x.
    EXPECT_EQ(castShown<SmallMap>("{[70000] = 5, [1] = 'z', x = 3}", [](const auto& m) {
        std::string out;
        for (const auto& [k, v] : m)
            out += fmt::format("{}={}|", k, v);
        return out;
    }), "4464=5|");
    // The key the walk continues from is never converted: a numeric key of
    // a string map keeps the walk going to its end.
    EXPECT_EQ(castShown<TextMap>("{10, 20, 30}", showMap), "1=10|2=20|3=30|");

    // Containers insist on a table. Even nil is an error here, unlike for numbers, texts and
    // objects.
    for (const char* notTable : {"nil", "5", "'s'"})
        EXPECT_TRUE(conversionStartsWith(castShown<std::vector<std::string>>(notTable, join), "throws")) << notTable;
    EXPECT_EQ(castShown<std::vector<std::string>>("{}", join), "");

    // Widgets: other objects become null entries, other values are skipped.
    const auto widget = std::make_shared<TConvButton>();
    const auto creature = std::make_shared<TConvCreature>();
    // v holds a button, which passes as a widget, and c a creature, which does not.
    pushAsV(widget);
    g_lua.pushObject(creature);
    g_lua.setGlobal("c");
    const auto widgets = [](const std::vector<std::shared_ptr<TConvWidget>>& list) {
        std::string out;
        for (const auto& w : list)
            out += w ? "w|" : "null|";
        return out;
    };
    // The text 's' is no object and leaves no entry, while the creature leaves a null one. Code
    // that walks such a list has to expect null pointers.
    EXPECT_EQ(castShown<std::vector<std::shared_ptr<TConvWidget>>>("{v, 's', c}", widgets), "w|null|");
}

TEST_F(ValueConversionTest, CallbacksHoldTheirFunctionWeakly)
{
    run("calls = 0 function counted() calls = calls + 1 return 1, 2 end");
    g_lua.getGlobal("counted");
    // popValue takes the function off the stack. The global counted still refers to it, and that
    // is what keeps the callback working.
    const auto counted = g_lua.popValue<std::function<void()>>();
    counted();
    counted();
    EXPECT_EQ(eval("calls"), "2");
    EXPECT_EQ(g_lua.stackSize(), 0) << "results are dropped";

    // A function only the callback refers to is collected.
    g_lua.evaluateExpression("function() calls = 100 end");
    // Once popped, nothing but the weak callback refers to this function, so the collection below
    // removes it.
    const auto expired = g_lua.popValue<std::function<void()>>();
    g_lua.collectGarbage();
    // The expired callback neither throws nor runs: calls stays at 2 instead of becoming 100.
    expired();
    EXPECT_EQ(eval("calls"), "2");
    EXPECT_TRUE(logged("Lua function callback failed: LUA ERROR: attempt to call an expired lua function from C++,did you forget to hold a reference for that function?"));
    EXPECT_EQ(g_lua.stackSize(), 0);

    run("function raises() error('boom') end");
    g_lua.getGlobal("raises");
    const auto raises = g_lua.popValue<std::function<void()>>();
    // The Lua error ends inside the callback. It is logged twice, once with its trace and once as
    // a callback failure.
    EXPECT_NO_THROW(raises());
    EXPECT_TRUE(logged("Lua exception: "));
    EXPECT_TRUE(logged("Lua function callback failed: "));
    EXPECT_EQ(g_lua.stackSize(), 0);

    g_lua.pushNil();
    // Callers have to test the callback before using it, as calling an empty std::function throws.
    EXPECT_FALSE(g_lua.popValue<std::function<void()>>()) << "nil gives an empty callback";
    EXPECT_PRED2(conversionStartsWith, castShown<std::function<void()>>("5", [](auto&&) { return std::string("cast"); }), conversionCastError("number", "std::function<void ()>"));
}

TEST_F(ValueConversionTest, LogCallbackPassesLevelTextAndTime)
{
    run("function hook(level, text, time) got = level .. '|' .. text .. '|' .. tostring(time) end");
    g_lua.getGlobal("hook");
    const auto hook = g_lua.popValue<std::function<void(Fw::LogLevel, std::string_view, int64_t)>>();
    // The resulting text has 1 + 1 + 3 + 1 + 13 = 19 characters: level, bar, text with its zero
    // byte, bar, time. The time therefore starts at position 7, and all its digits survive the
    // conversion to a Lua number.
    hook(Fw::LogWarning, std::string_view("a\0b", 3), int64_t(1700000000123));
    EXPECT_EQ(eval("#got"), "19");
    EXPECT_EQ(eval("got:sub(1, 2)"), "3|");
    EXPECT_EQ(eval("got:sub(7)"), "1700000000123");
}

TEST_F(ValueConversionTest, CallbacksRefuseOtherThreadsAndClosedStates)
{
    run("calls = 0 function counted() calls = calls + 1 end");
    g_lua.getGlobal("counted");
    const auto counted = g_lua.popValue<std::function<void()>>();

    // Names this thread as the one that owns Lua, so the call from the second thread is turned
    // away. The join makes sure that it is over before calls is read.
    g_luaThreadId = static_cast<int16_t>(stdext::getThreadId());
    std::thread([&] { counted(); }).join();
    // Put back to -1 so that later tests are not bound to this thread.
    g_luaThreadId = -1;
    EXPECT_EQ(eval("calls"), "0");
    EXPECT_TRUE(logged("A Lua function callback is being called outside the context of the lua call."));

    g_lua.terminate();
    // Without a state the callback has nothing to look its function up in and must return quietly.
    EXPECT_NO_FATAL_FAILURE(counted());
    g_lua.init();
    // Defines a function of the same name in the new state. If the old callback found it, calls
    // would be 1.
    run("calls = 0 function counted() calls = calls + 1 end");
    counted();
    EXPECT_EQ(eval("calls"), "0") << "a new state never runs an old callback";
    EXPECT_TRUE(logged("A Lua function callback was called after its Lua state was closed."));
}

TEST_F(ValueConversionTest, AFailingLogHookDoesNotFeedItself)
{
    // The dispatcher has to be running before the hook is installed, as the test polls it to let
    // pending work happen.
    g_dispatcher.init();
    run("hookCalls = 0 function hook() hookCalls = hookCalls + 1 error('hook fails') end");
    g_lua.getGlobal("hook");
    g_logger.setOnLog(g_lua.popValue<std::function<void(Fw::LogLevel, std::string_view, int64_t)>>());
    g_logger.info("one line");
    // The failure of the hook is itself logged. Several polls give that line the chance to reach
    // the hook again, which would push hookCalls above 1.
    for (int i = 0; i < 5; ++i)
        g_dispatcher.poll();
    // The hook is removed before the dispatcher goes down, so the logger keeps no callback into
    // this test's Lua state.
    g_logger.setOnLog(nullptr);
    g_dispatcher.shutdown();
    EXPECT_EQ(eval("hookCalls"), "1");
    EXPECT_TRUE(logged("Lua function callback failed: "));
}

} // namespace
