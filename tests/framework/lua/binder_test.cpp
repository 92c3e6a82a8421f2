/*
 * Calls C++ functions from Lua scripts through the binder and checks each stage: converting
 * arguments, finding the object called on, running the function, returning results and turning C++
 * failures into Lua errors. Small free functions render the argument they received as text, so a
 * test compares strings instead of states. Test classes cover base, derived, unrelated and
 * unregistered objects, and a plain service class stands for singletons. The last tests release
 * objects or functions by hand, or run the collector, in the middle of a call. Each test does its
 * own binding after the fixture has registered the classes.
 */
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "client/things/light.h"
#include "client/world/position.h"
#include "client/world/world_lua_values.h"
#include "framework/core/logger.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_binder.h"
#include "framework/stdext/color.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/rect.h"
#include "lua_test_helpers.h"

// North is 0, but the fixed underlying type allows 0 to 255, so the value 1 that 257 wraps to is
// still valid.
enum class TBindDirection : uint8_t
{
    North
};

// The getters cover one result type each, which lets the nil-object test check the default of
// every one of these types. touched counts the runs of the two members that raise it, so a test
// can prove that a body was skipped.
class TBindBase : public LuaObject
{
public:
    // Virtual, so that a pointer to this member, bound once, runs the override on a derived
    // object.
    virtual std::string kind() const { return "base"; }
    int add(int a, int b) { return a + b; }
    int addConst(int a, int b) const { return a + b; }
    // This and second share a signature, so one can be bound over the other under the same name.
    std::string first() const { return "first"; }
    std::string second() const { return "second"; }

    bool getFlag() { return true; }
    int getCount() { return 5; }
    std::string getLabel() { return "label"; }
    std::shared_ptr<TBindBase> getSelf() { return static_self_cast<TBindBase>(); }
    Position getPosition() { return {1, 2, 3}; }
    TSize<int> getSize() { return {4, 5}; }
    Color getColor() { return Color::black; }
    const Light& getLight() { return m_light; }
    TRect<int> getRect() { return {1, 2, 3, 4}; }
    const std::vector<int>& getList() { return m_list; }
    void touch() { ++touched; }
    // The member is written after the callback, so an object freed by the script during the
    // callback would be caught by ASan at this write.
    void runThenTouch(const std::function<void()>& callback)
    {
        callback();
        ++touched;
    }

    void fail() { throw stdext::exception("member failed"); }
    // The parameter is taken by value on purpose: the message reports how many owners exist during
    // the call, the copy included.
    void takeAndFail(std::shared_ptr<TBindBase> other) { throw stdext::exception("kept {}", other.use_count()); }

    int touched = 0;

private:
    // Values other than those of a default Light, so a real result cannot be confused with the one
    // given for a nil object.
    Light m_light{7, 8};
    std::vector<int> m_list{1, 2};
};

class TBindDerived : public TBindBase
{
public:
    std::string kind() const override { return "derived"; }
};

// A valid object of an unrelated class, for the cases where self or an argument is an object of
// the wrong type.
class TBindOther : public LuaObject
{};

// Left out of the fixture's registration, so that binding to it must fail.
class TBindUnregistered : public LuaObject
{
public:
    int value() const { return 1; }
};

// A member that reads the stack itself.
class TBindModule : public LuaObject
{
public:
    // Works like a Lua C function: it pushes its results and returns how many there are. The stack
    // size it prints shows whether the object called on was removed before the call.
    int getSandbox(LuaInterface* lua)
    {
        ++calls;
        lua->pushString(fmt::format("sandbox of {} args", lua->stackSize()));
        return 1;
    }
    int calls = 0;
};

// Not a LuaObject, so scripts do not own it: bindings keep the pointer they are given, and the
// instance has to outlive their calls.
class TBindService
{
public:
    virtual ~TBindService() = default;
    virtual std::string name() const { return "service"; }
    int scale(int value) { return value * m_factor; }
    void setFactor(int factor) { m_factor = factor; }
    const std::string& label() const { return m_label; }

private:
    int m_factor = 2;
    std::string m_label = "label";
};

class TBindServiceImpl : public TBindService
{
public:
    std::string name() const override { return "implementation"; }
};

namespace {

// Puts the length in front and writes a NUL as backslash zero, so a cut text and a complete one
// look different: 3:a\0b against 1:a.
std::string escaped(std::string_view text)
{
    std::string out;
    for (const char c : text)
        out += c == '\0' ? std::string("\\0") : std::string(1, c);
    return fmt::format("{}:{}", text.size(), out);
}

std::string fromInt(int v) { return std::to_string(v); }
std::string fromU16(uint16_t v) { return std::to_string(v); }
std::string fromU32(unsigned int v) { return std::to_string(v); }
// to_string has no overload for signed char; the value is promoted to int and printed as digits,
// not as a character.
std::string fromI8(signed char v) { return std::to_string(v); }
std::string fromEnum(TBindDirection v) { return std::to_string(static_cast<int>(v)); }
std::string fromU64(unsigned long long v) { return std::to_string(v); }
std::string fromFloat(float v) { return fmt::format("{}", v); }
std::string fromBool(bool v) { return v ? "true" : "false"; }
std::string fromString(std::string v) { return escaped(v); }
std::string fromView(std::string_view v) { return escaped(v); }
std::string fromPosition(const Position& p) { return fmt::format("{},{},{}", p.x, p.y, p.z); }
std::string fromPoint(const TPoint<int>& p) { return fmt::format("{},{}", p.x, p.y); }
std::string fromRect(const TRect<int>& r) { return fmt::format("{},{},{},{}", r.x(), r.y(), r.width(), r.height()); }
std::string fromColor(const Color& c) { return fmt::format("{},{},{},{}", c.r(), c.g(), c.b(), c.a()); }
std::string fromStrings(const std::vector<std::string>& list) { return fmt::format("{}", fmt::join(list, "+")); }
// Uses the node without a null check, relying on the conversion to refuse nil, as the row for
// fromNode with nil expects.
std::string fromNode(const KSMLNodePtr& node) { return std::to_string(node->size()); }
std::string fromCallback(const std::function<void()>& callback) { return callback ? "function" : "empty"; }
// The null check is needed because nil and objects of another class arrive here as a null pointer.
std::string fromObject(const std::shared_ptr<TBindBase>& object) { return object ? object->kind() : "null"; }

std::string pair(int a, const std::string& b) { return fmt::format("{}|{}", a, b); }
std::string intAndPosition(int, const Position&) { return "called"; }
// sink returns nothing, so its argument is kept here for the test to look at.
int g_sunk = 0;
void sink(int v) { g_sunk = v; }
std::tuple<int, std::string> split() { return {7, "seven"}; }

// Calls back into Lua between reading the view and using it.
std::string viewAcrossCallback(std::string_view text, const std::function<void()>& callback)
{
    // The text is copied only after the callback, so its bytes must stay valid through whatever
    // the script does, including a garbage collection.
    callback();
    return std::string(text);
}

// Leaves TBindUnregistered out on purpose and binds no members; each test binds what it calls.
class BinderTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_lua.registerClass("TBindBase");
        g_lua.registerClass("TBindDerived", "TBindBase");
        g_lua.registerClass("TBindOther");
        g_lua.registerClass("TBindModule");
        defineShowHelpers();
    }

    void setGlobalObject(const char* name, const LuaObjectPtr& obj)
    {
        g_lua.pushObject(obj);
        g_lua.setGlobal(name);
    }

    // The log is not cleared between calls, so tests take this count before a step and compare the
    // difference.
    int warnings() const
    {
        int count = 0;
        for (const auto& line : logLines())
            count += line == "Lua warning: member function call skipped because the passed object is nil";
        return count;
    }
};

// The expected start of the message; the text that Lua or the binder adds after it is left out of
// the comparison.
std::string binderCastError(std::string_view luaType, std::string_view cppType)
{
    return fmt::format("error: C++ call failed: LUA ERROR: attempt to cast a '{}' lua value to '{}'", luaType, cppType);
}

// The cast error of a type whose demangled name is long, by its start.
std::string castErrorPrefix(std::string_view luaType, std::string_view cppTypeStart)
{
    std::string error = binderCastError(luaType, cppTypeStart);
    // Drops the closing quote, so that a type given as std::vector< still matches when the full
    // template name goes on after it.
    error.pop_back();
    return error;
}

bool binderStartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

TEST_F(BinderTest, ArgumentConversions)
{
    // Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3. Numeric text and nil are
    // accepted, nil as 0, but other text and booleans are refused.
    g_lua.bindGlobalFunction("fromInt", &fromInt);
    g_lua.bindGlobalFunction("fromU16", &fromU16);
    // -1 wraps to 4294967295, while NaN and 1e300, which have no meaningful wrapped value, are
    // expected as 0.
    g_lua.bindGlobalFunction("fromU32", &fromU32);
    // Wrapping to 8 bits turns 200 into 200 - 256 = -56.
    g_lua.bindGlobalFunction("fromI8", &fromI8);
    g_lua.bindGlobalFunction("fromEnum", &fromEnum);
    // Above 2^53 a double can no longer hold every integer, so 2^53 is accepted and 2^53 + 2 is a
    // cast error instead of a possibly inexact number.
    g_lua.bindGlobalFunction("fromU64", &fromU64);
    g_lua.bindGlobalFunction("fromFloat", &fromFloat);
    g_lua.bindGlobalFunction("fromBool", &fromBool);
    g_lua.bindGlobalFunction("fromString", &fromString);
    // For a string and a view the same text ends differently: a string keeps all 3 bytes of a\0b,
    // a view stops at the NUL and has 1. Both accept numbers, and for a string a table gives an
    // empty text rather than an error.
    g_lua.bindGlobalFunction("fromView", &fromView);
    // A missing z reads as 0, but nil and text are refused. Points are more lenient: they also
    // accept a text such as 1 2, and nil gives 0,0.
    g_lua.bindGlobalFunction("fromPosition", &fromPosition);
    g_lua.bindGlobalFunction("fromPoint", &fromPoint);
    g_lua.bindGlobalFunction("fromRect", &fromRect);
    // In #ff000080 the last pair is the alpha, hexadecimal 80 or 128. nil gives opaque white, and
    // a colour name followed by more text is refused.
    g_lua.bindGlobalFunction("fromColor", &fromColor);
    g_lua.bindGlobalFunction("fromStrings", &fromStrings);
    // The table with a and b gives 2, since the nested c is a child of b and not of the root.
    g_lua.bindGlobalFunction("fromNode", &fromNode);
    g_lua.bindGlobalFunction("fromCallback", &fromCallback);
    // nil and an object of another class both become null without an error; numbers, plain tables
    // and userdata that are not engine objects, such as io.stdout, are cast errors.
    g_lua.bindGlobalFunction("fromObject", &fromObject);
    setGlobalObject("derived", std::make_shared<TBindDerived>());
    setGlobalObject("other", std::make_shared<TBindOther>());
    // A table that contains itself has no end when it is walked, so converting it to a node must
    // stop with a cast error.
    run("cyclic = {} cyclic.self = cyclic");

    const std::string base = "std::shared_ptr<TBindBase>";
    // The left text becomes the argument list of try, first the function and then its argument.
    // The right text is compared as a prefix, which is what allows error messages to be listed
    // without their ending.
    const std::pair<const char*, std::string> rows[] = {
        {"fromInt, 3.9", "3"},
        {"fromInt, -3.9", "-3"},
        {"fromInt, '12'", "12"},
        {"fromInt, nil", "0"},
        {"fromInt, 0/0", "0"},
        {"fromInt, 1e300", "0"},
        {"fromInt, 'abc'", binderCastError("string", "int")},
        {"fromInt, true", binderCastError("boolean", "int")},
        {"fromU16, 65537", "1"},
        {"fromU32, -1", "4294967295"},
        {"fromU32, 0/0", "0"},
        {"fromU32, 1e300", "0"},
        {"fromI8, 200", "-56"},
        {"fromEnum, 257", "1"},
        {"fromEnum, {}", binderCastError("table", "TBindDirection")},
        {"fromU64, 2^53", "9007199254740992"},
        {"fromU64, 2^53 + 2", binderCastError("number", "unsigned long long")},
        {"fromFloat, 2.9", "2.9"},
        {"fromBool, 0", "true"},
        {"fromBool, nil", "false"},
        {"fromString, 'a\\0b'", "3:a\\0b"},
        {"fromString, 12", "2:12"},
        {"fromString, {}", "0:"},
        {"fromView, 'a\\0b'", "1:a"},
        {"fromView, 12", "2:12"},
        {"fromPosition, {x = 1, y = 2}", "1,2,0"},
        {"fromPosition, nil", binderCastError("nil", "Position")},
        {"fromPosition, '1 2 3'", binderCastError("string", "Position")},
        {"fromPoint, '1 2'", "1,2"},
        {"fromPoint, '1 x'", binderCastError("string", "TPoint<int>")},
        {"fromPoint, nil", "0,0"},
        {"fromRect, {x = 1, y = 2, width = 3, height = 4}", "1,2,3,4"},
        {"fromRect, '1 2 3 4'", "1,2,3,4"},
        {"fromColor, {r = 1, g = 2, b = 3, a = 4}", "1,2,3,4"},
        {"fromColor, '#ff000080'", "255,0,0,128"},
        {"fromColor, 'red'", "255,0,0,255"},
        {"fromColor, nil", "255,255,255,255"},
        {"fromColor, 'red x'", binderCastError("string", "Color")},
        {"fromStrings, {'a', 'b'}", "a+b"},
        {"fromStrings, nil", castErrorPrefix("nil", "std::vector<")},
        {"fromNode, {a = 1, b = {c = 2}}", "2"},
        {"fromNode, cyclic", binderCastError("table", "std::shared_ptr<KSMLNode>")},
        {"fromNode, nil", binderCastError("nil", "std::shared_ptr<KSMLNode>")},
        {"fromCallback, nil", "empty"},
        {"fromCallback, print", "function"},
        {"fromCallback, 5", binderCastError("number", "std::function<void ()>")},
        {"fromObject, nil", "null"},
        {"fromObject, derived", "derived"},
        {"fromObject, other", "null"},
        {"fromObject, 5", binderCastError("number", base)},
        {"fromObject, io.stdout", binderCastError("userdata", base)},
        {"fromObject, {}", binderCastError("table", base)},
    };
    // The streamed part is evaluated only if the check fails, so the second call happens just for
    // the message.
    for (const auto& [call, expected] : rows)
        EXPECT_TRUE(binderStartsWith(eval(std::string("try(") + call + ")"), expected)) << call << " gave " << eval(std::string("try(") + call + ")");
}

TEST_F(BinderTest, CallProtocol)
{
    g_lua.bindGlobalFunction("pair", &pair);
    g_lua.bindGlobalFunction("intAndPosition", &intAndPosition);
    g_lua.bindGlobalFunction("sink", &sink);
    g_lua.bindGlobalFunction("split", &split);
    EXPECT_EQ(eval("pair(1)"), "1|");
    EXPECT_EQ(eval("pair()"), "0|");
    EXPECT_EQ(eval("pair(1, 'x', 3, 4)"), "1|x");
    EXPECT_EQ(eval("select('#', pair(1, 'x', 3, 4))"), "1");
    EXPECT_EQ(eval("select('#', sink(4, 5, 6))"), "0");
    // The first of the three arguments has to arrive; reading from the top of the stack would have
    // given 6.
    EXPECT_EQ(g_sunk, 4);
    // Wrapping split() in a table collects both results, and the surplus argument 1 does not add
    // to them.
    EXPECT_EQ(eval("select('#', split(1)) .. ' ' .. table.concat({split()}, ' ')"), "2 7 seven");
    // The last argument is converted first: of two bad ones the later is named.
    EXPECT_TRUE(binderStartsWith(eval("try(intAndPosition, 'x', nil)"), binderCastError("nil", "Position")));
    // An empty table is a valid position of zeros, so the conversion moves on to the first
    // argument and fails there.
    EXPECT_TRUE(binderStartsWith(eval("try(intAndPosition, 'x', {})"), binderCastError("string", "int")));
    // A coroutine has a Lua stack of its own, so arguments and results must go through the stack
    // of the calling thread, not the main one.
    EXPECT_EQ(eval("coroutine.wrap(function() return pair(2, 'co') end)()"), "2|co");
    EXPECT_EQ(g_lua.stackSize(), 0);
    // The failed calls above must lower the depth again just as the successful ones do.
    EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
}

TEST_F(BinderTest, NilObjectGivesOneWarningAndTheDefault)
{
    g_lua.bindClassMemberFunction<TBindBase>("getFlag", &TBindBase::getFlag);
    g_lua.bindClassMemberFunction<TBindBase>("getCount", &TBindBase::getCount);
    g_lua.bindClassMemberFunction<TBindBase>("getLabel", &TBindBase::getLabel);
    g_lua.bindClassMemberFunction<TBindBase>("getSelf", &TBindBase::getSelf);
    g_lua.bindClassMemberFunction<TBindBase>("getPosition", &TBindBase::getPosition);
    g_lua.bindClassMemberFunction<TBindBase>("getSize", &TBindBase::getSize);
    g_lua.bindClassMemberFunction<TBindBase>("getColor", &TBindBase::getColor);
    g_lua.bindClassMemberFunction<TBindBase>("getLight", &TBindBase::getLight);
    g_lua.bindClassMemberFunction<TBindBase>("getRect", &TBindBase::getRect);
    g_lua.bindClassMemberFunction<TBindBase>("getList", &TBindBase::getList);
    g_lua.bindClassMemberFunction<TBindBase>("touch", &TBindBase::touch);
    const auto object = std::make_shared<TBindBase>();
    setGlobalObject("o", object);
    setGlobalObject("other", std::make_shared<TBindOther>());

    // The right side is how a default value of the result type shows in Lua. An unset position is
    // nil, a default size is -1 by -1 and a default colour is opaque white, so the default is not
    // always zero.
    const std::pair<std::string, std::string> rows[] = {
        {"getFlag", "false"},
        {"getCount", "0"},
        {"getLabel", ""},
        {"getSelf", "nil"},
        {"getPosition", "nil"},
        {"getSize", "{height=-1,width=-1}"},
        {"getColor", "{a=255,b=255,g=255,r=255}"},
        {"getLight", "{color=215,intensity=0}"},
        {"getRect", "{height=0,width=0,x=0,y=0}"},
        {"getList", "{}"},
    };
    for (const auto& [member, expected] : rows) {
        // An object of an unrelated class is treated like nil here: one warning and the default,
        // not a cast error.
        for (const std::string self : {"nil", "other"}) {
            const int before = warnings();
            EXPECT_EQ(eval(fmt::format("show(TBindBase.{}({}))", member, self)), expected) << member << " on " << self;
            EXPECT_EQ(warnings(), before + 1) << member << " on " << self;
        }
    }
    // With a real object the same bindings give its own values, so the defaults above come from
    // the missing object.
    EXPECT_EQ(eval("show(o:getSize()) .. show(o:getLight()) .. show(o:getPosition())"), "{height=5,width=4}{color=8,intensity=7}{x=1,y=2,z=3}");

    int before = warnings();
    EXPECT_EQ(eval("select('#', TBindBase.touch(nil))"), "0");
    EXPECT_EQ(eval("TBindBase.getCount()"), "0") << "a dot call without the object";
    // One warning for touch and one for getCount, which also shows that a missing self is treated
    // as nil.
    EXPECT_EQ(warnings(), before + 2);
    EXPECT_EQ(object->touched, 0);

    // Anything but nil or an object is a cast error, and no warning.
    before = warnings();
    // These values cannot be objects at all, so the conversion fails before the check for a nil
    // object is reached.
    for (const char* self : {"5", "'text'", "{}"})
        EXPECT_TRUE(binderStartsWith(eval(fmt::format("try(TBindBase.getCount, {})", self)), "error: C++ call failed: LUA ERROR: attempt to cast a '"));
    EXPECT_TRUE(binderStartsWith(eval("try(LuaObject.getClassName, 5)"), binderCastError("number", "std::shared_ptr<LuaObject>")));
    EXPECT_EQ(warnings(), before);

    // An object released by hand is nil from then on.
    run("getmetatable(o).__gc(o)");
    // The test still holds the C++ object through its own pointer, so the default below comes from
    // the emptied Lua handle and not from the object's death.
    before = warnings();
    EXPECT_EQ(eval("TBindBase.getCount(o)"), "0");
    EXPECT_EQ(warnings(), before + 1);

    // Above warning level the call is silent and still returns the default.
    g_logger.setLevel(Fw::LogError);
    before = warnings();
    EXPECT_EQ(eval("TBindBase.getFlag(nil)"), "false");
    EXPECT_EQ(warnings(), before);
    // The logger is shared by the whole program, so the level is lowered again to let later tests
    // see warnings.
    g_logger.setLevel(Fw::LogDebug);
}

TEST_F(BinderTest, MembersAcrossTheClassChain)
{
    g_lua.bindClassMemberFunction<TBindBase>("kind", &TBindBase::kind);
    g_lua.bindClassMemberFunction<TBindBase>("add", &TBindBase::add);
    g_lua.bindClassMemberFunction<TBindBase>("addConst", &TBindBase::addConst);
    // The template argument chooses the class table that gets the name, while the member pointer
    // decides which type self is converted to; here the two differ.
    g_lua.bindClassMemberFunction<TBindDerived>("derivedKind", &TBindBase::kind);
    setGlobalObject("b", std::make_shared<TBindBase>());
    setGlobalObject("d", std::make_shared<TBindDerived>());

    EXPECT_EQ(eval("d:kind()"), "derived") << "the override runs";
    // The last call uses a dot and passes the object by hand, which has to equal a colon call.
    EXPECT_EQ(eval("d:add(2, 3) .. ' ' .. d:addConst(2, 3) .. ' ' .. b.add(b, 2, 3)"), "5 5 5");
    EXPECT_EQ(eval("d:derivedKind()"), "derived");
    // Lookup goes from a derived class to its base and not the other way.
    EXPECT_EQ(eval("b.derivedKind"), "nil") << "only the subclass table holds it";
    EXPECT_EQ(eval("TBindDerived.derivedKind(b)"), "base") << "the object is taken as the declaring class";
    // rawget ignores metatables, so this looks at the base table itself and not at anything it
    // inherits.
    EXPECT_EQ(eval("rawget(TBindBase, 'derivedKind')"), "nil");
}

// Numbers, flags and the object called on are read in their slots, without
// evening the stack first: a missing one still reads as nil and surplus ones
// still go, whatever lies past them.
TEST_F(BinderTest, SlotReadArgumentsMissingAndSurplus)
{
    g_lua.bindClassMemberFunction<TBindBase>("add", &TBindBase::add);
    setGlobalObject("b", std::make_shared<TBindBase>());
    const int before = warnings();
    // Each expected text is the number of results and the first result. A missing number counts as
    // 0, so b:add(2) gives 2 and a call with no object still gives one result, the default 0.
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        {"b:add(2, 3)", "1 5"},
        {"b:add(2)", "1 2"},
        {"b:add()", "1 0"},
        {"b:add(2, 3, 'surplus', {}, b)", "1 5"},
        {"b:add(2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25)", "1 5"},
        {"TBindBase.add()", "1 0"},
    };
    // The wrapper receives all results as varargs; the extra parentheses around the dots cut them
    // to the first one for tostring.
    for (const auto& c : cases)
        EXPECT_EQ(eval(fmt::format("(function(...) return select('#', ...) .. ' ' .. tostring((...)) end)({})", c.call)), c.result) << c.call;
    EXPECT_EQ(warnings(), before + 1) << "only the call without an object warns";
    EXPECT_TRUE(binderStartsWith(eval("try(b.add, b, {})"), binderCastError("table", "int")));
}

TEST_F(BinderTest, RegistrationReplacesAndLeavesTheStack)
{
    // Leaves a value on the stack, so the checks start from a height above zero and would notice a
    // binding that pops too much as well as one that pushes too much.
    g_lua.pushInteger(42);
    const int height = g_lua.stackSize();
    g_lua.bindClassMemberFunction<TBindBase>("which", &TBindBase::first);
    EXPECT_EQ(g_lua.stackSize(), height);
    setGlobalObject("b", std::make_shared<TBindBase>());
    EXPECT_EQ(eval("b:which()"), "first");

    // Taken after the first binding, so it already includes the function that is about to be
    // replaced.
    const int liveBefore = g_lua.getLiveFunctionCount();
    g_lua.bindClassMemberFunction<TBindBase>("which", &TBindBase::second);
    EXPECT_EQ(g_lua.stackSize(), height);
    EXPECT_EQ(eval("b:which()"), "second");
    // The old function is unreachable once replaced, but it stays in the count until the collector
    // has finalised it.
    g_lua.collectGarbage();
    EXPECT_EQ(g_lua.getLiveFunctionCount(), liveBefore) << "the replaced function was collected";

    // A function registered in this form gets the interface directly and returns its number of
    // results, with no argument conversion around it.
    g_lua.registerClassMemberFunction<TBindBase>("raw", [](LuaInterface* lua) {
        lua->pushString("raw");
        return 1;
    });
    TBindService service;
    g_lua.bindSingletonFunction("TBindBase", "scale", &TBindService::scale, &service);
    g_lua.bindGlobalFunction("sink", &sink);
    g_lua.bindClassStaticFunction("TBindBase", "fromInt", &fromInt);
    EXPECT_EQ(g_lua.stackSize(), height);
    // raw comes from the plain function, 3 from the static one, and 4 is 2 times the service's
    // starting factor of 2.
    EXPECT_EQ(eval("b:raw() .. TBindBase.fromInt(3) .. TBindBase.scale(2)"), "raw34");

    // Binding into a class that was never registered names both.
    try {
        // Binding is expected to throw; a normal return reaches ADD_FAILURE instead of passing
        // unnoticed.
        g_lua.bindClassMemberFunction<TBindUnregistered>("value", &TBindUnregistered::value);
        ADD_FAILURE() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "class 'TBindUnregistered' is not registered (binding 'value')");
    }
    EXPECT_THROW(g_lua.bindClassStaticFunction("g_missing", "fromInt", &fromInt), stdext::exception);
    // The two failed bindings must clean up whatever they had pushed before throwing.
    EXPECT_EQ(g_lua.stackSize(), height);
    // Removes the 42 pushed at the start.
    g_lua.pop();
}

TEST_F(BinderTest, FailuresBecomeLuaErrors)
{
    g_lua.bindClassMemberFunction<TBindBase>("fail", &TBindBase::fail);
    g_lua.bindClassMemberFunction<TBindBase>("takeAndFail", &TBindBase::takeAndFail);
    const auto object = std::make_shared<TBindBase>();
    setGlobalObject("o", object);
    EXPECT_TRUE(binderStartsWith(eval("try(o.fail, o)"), "error: C++ call failed: member failed"));

    // During the call the converted argument and the by-value copy own it
    // too (the object called on is held by its slot); neither is left after
    // the failure.
    const auto use = object.use_count();
    EXPECT_TRUE(binderStartsWith(eval("try(o.takeAndFail, o, o)"), fmt::format("error: C++ call failed: kept {}", use + 2)));
    // Back at the old count, so the converted argument and the copy were destroyed before the
    // failure was raised as a Lua error.
    EXPECT_EQ(object.use_count(), use);

    // An empty callable fails after its arguments were read.
    g_lua.registerGlobalFunction("empty", luabinder::bind_fun_specializer<int, std::function<int(const int&)>, std::tuple<int>>({}));
    // The bad argument is reported although the callable is empty, which shows that conversion
    // comes first; only the valid 1 gets as far as the empty function.
    EXPECT_TRUE(binderStartsWith(eval("try(empty, 'abc')"), binderCastError("string", "int")));
    EXPECT_TRUE(binderStartsWith(eval("try(empty, 1)"), "error: C++ std::exception: bad_function_call"));
    EXPECT_EQ(g_lua.getCppCallbackDepth(), 0);
}

TEST_F(BinderTest, SingletonMembersRunOnTheirInstance)
{
    TBindServiceImpl service;
    // The table has to exist before functions are bound into it; binding to an unknown name such
    // as g_missing throws.
    g_lua.registerSingletonClass("g_service");
    // The member pointer names the base class, but the instance is a TBindServiceImpl, so the
    // virtual call gives implementation.
    g_lua.bindSingletonFunction("g_service", "name", &TBindService::name, &service);
    g_lua.bindSingletonFunction("g_service", "scale", &TBindService::scale, &service);
    g_lua.bindSingletonFunction("g_service", "setFactor", &TBindService::setFactor, &service);
    g_lua.bindSingletonFunction("g_service", "label", &TBindService::label, &service);
    EXPECT_EQ(eval("g_service.name()"), "implementation");
    // The surplus text is dropped, and the factor stays 3 for the checks below: 5 times 3 is 15.
    run("g_service.setFactor(3, 'surplus')");
    EXPECT_EQ(eval("g_service.scale(5) .. g_service.label()"), "15label");
    EXPECT_TRUE(binderStartsWith(eval("try(g_service.scale, {})"), binderCastError("table", "int")));

    // Lambdas of the registration code take the same path.
    g_lua.registerClassStaticFunction("g_service", "twice", luabinder::bind_fun([&service](int v) { return service.scale(v) * 2; }));
    // The factor is still 3, so 1 becomes 3 and is doubled to 6; the surplus 2 is ignored.
    EXPECT_EQ(eval("g_service.twice(1, 2)"), "6");
}

TEST_F(BinderTest, MembersThatReadTheStackThemselves)
{
    // Wraps the member so that the object is taken off the stack first and the member sees just
    // the script's arguments.
    g_lua.registerClassMemberFunction<TBindModule>("getSandbox", luabinder::bind_mem_fun(&TBindModule::getSandbox));
    const auto module = std::make_shared<TBindModule>();
    setGlobalObject("m", module);
    EXPECT_EQ(eval("m:getSandbox()"), "sandbox of 0 args");
    // A colon call with 1, 2, 3 passes four values; the member counts 3 because the module itself
    // is already gone.
    EXPECT_EQ(eval("select('#', m:getSandbox(1, 2, 3)) .. ' ' .. m:getSandbox(1, 2, 3)"), "1 sandbox of 3 args");
    EXPECT_TRUE(binderStartsWith(eval("try(TBindModule.getSandbox, 5)"), binderCastError("number", "std::shared_ptr<TBindModule>")));
    // Here a missing self is an error naming no value, unlike the converted members above, where
    // it reads as nil and gives a warning.
    EXPECT_TRUE(binderStartsWith(eval("try(TBindModule.getSandbox)"), binderCastError("no value", "std::shared_ptr<TBindModule>")));
    // Kept to prove at the end that neither the nil call nor the wrong object reached the member.
    const int calls = module->calls;
    const int before = warnings();
    // With nil there is no default to return, since the member would have chosen its own results,
    // so the call gives none, along with the usual warning.
    EXPECT_EQ(eval("select('#', TBindModule.getSandbox(nil, 1))"), "0");
    setGlobalObject("other", std::make_shared<TBindOther>());
    EXPECT_EQ(eval("select('#', TBindModule.getSandbox(other))"), "0");
    EXPECT_EQ(warnings(), before + 2);
    EXPECT_EQ(module->calls, calls);
}

// Under ASan: a script that releases the object by hand while one of its
// members runs does not free it under the member.
TEST_F(BinderTest, AnObjectReleasedByHandDuringItsCallLivesToTheEnd)
{
    g_lua.bindClassMemberFunction<TBindBase>("runThenTouch", &TBindBase::runThenTouch);
    // A weak pointer watches the object without keeping it alive.
    std::weak_ptr<TBindBase> weak;
    {
        // When this scope ends, the script's global is the only owner left.
        const auto object = std::make_shared<TBindBase>();
        weak = object;
        setGlobalObject("o", object);
    }
    const int liveBefore = g_lua.getLiveObjectCount();
    // The callback releases the handle of the very object whose member is running. The binder's
    // own hold has to carry it through the write to touched that follows the callback.
    run("o:runThenTouch(function() getmetatable(o).__gc(o) collectgarbage() end)");
    EXPECT_TRUE(weak.expired()) << "released once the call returned";
    EXPECT_EQ(g_lua.getLiveObjectCount(), liveBefore - 1);
    // The global o is still a userdata, but with its object gone a member lookup gives nil.
    EXPECT_EQ(eval("o.runThenTouch"), "nil");
}

// Under ASan: the same for a bound function, whose userdata a script can
// reach through the debug library.
TEST_F(BinderTest, ABoundFunctionReleasedByHandDuringItsCallLivesToTheEnd)
{
    // Shared ownership lets the test see when the function's captured state is destroyed, and 40
    // characters usually put the text on the heap, where ASan can watch it.
    auto text = std::make_shared<std::string>(40, 'x');
    const std::weak_ptr<std::string> weak = text;
    // Runs the script's callback from slot 1 first and reads the captured text afterwards, so the
    // capture has to survive a release made inside the callback.
    g_lua.registerGlobalFunction("runThenTouch", [text](LuaInterface* lua) {
        lua->pushValue(1);
        lua->safeCall(0, 0);
        lua->pushString(*text);
        return 1;
    });
    // From here the captured copy is the owner of the text, so weak expires exactly when the
    // function's state goes.
    text.reset();
    const int liveBefore = g_lua.getLiveFunctionCount();
    // Clearing the global leaves f as the way to the function. Its first upvalue is the userdata
    // that holds the C++ side, and the callback runs that userdata's finaliser while the function
    // is still executing.
    run("local f = runThenTouch runThenTouch = nil "
        "local _, block = debug.getupvalue(f, 1) "
        "result = f(function() getmetatable(block).__gc(block) end) "
        "again = pcall(f, function() end)");
    EXPECT_EQ(eval("result"), std::string(40, 'x'));
    EXPECT_TRUE(weak.expired()) << "released once the call returned";
    EXPECT_EQ(g_lua.getLiveFunctionCount(), liveBefore - 1);
    EXPECT_EQ(eval("again"), "false") << "a released function refuses further calls";
}

// A function of the binding templates keeps its adapter in its own
// userdata: released by hand in the middle of its call, it finishes the
// call, is counted once, and refuses the calls after.
TEST_F(BinderTest, ATemplateBoundFunctionReleasedByHandFinishesItsCall)
{
    g_lua.bindGlobalFunction("viewAcrossCallback", &viewAcrossCallback);
    const int liveBefore = g_lua.getLiveFunctionCount();
    // The release is called twice during the call and must count once. Afterwards it is given a
    // number and the Lua function itself, neither of which is the userdata it expects, and the
    // script has to get past both.
    run("local f = viewAcrossCallback viewAcrossCallback = nil "
        "local _, block = debug.getupvalue(f, 1) "
        "local release = getmetatable(block).__gc "
        "result = f('kept', function() release(block) release(block) end) "
        "again, message = pcall(f, 'next', function() end) "
        "release(42) release(f)");
    EXPECT_EQ(eval("result"), "kept");
    EXPECT_EQ(g_lua.getLiveFunctionCount(), liveBefore - 1);
    EXPECT_EQ(eval("again"), "false");
    // The later call fails as an emptied callable does, not with a conversion error, since its
    // arguments are valid.
    EXPECT_NE(eval("message").find("bad_function_call"), std::string::npos) << eval("message");
    // The collector now finalises the same userdata that was already released by hand, which must
    // not lower the count again.
    g_lua.collectGarbage();
    EXPECT_EQ(g_lua.getLiveFunctionCount(), liveBefore - 1) << "collected without a second count";
}

// Under ASan: the view's text must outlive a collection inside the call.
TEST_F(BinderTest, AViewArgumentOutlivesACollectionInsideTheCall)
{
    g_lua.bindGlobalFunction("viewAcrossCallback", &viewAcrossCallback);
    // churn creates 200 strings of growing length and then collects twice, all between the reading
    // of the view and its use. The loop repeats this with 20 different texts, each longer than 40
    // characters, and compares the returned copy with the expected one.
    run(R"(
        function churn() for i = 1, 200 do local t = {('y'):rep(i)} end collectgarbage() collectgarbage() end
        for n = 1, 20 do
            local expected = ('x'):rep(40) .. n
            assert(viewAcrossCallback(('x'):rep(40) .. n, churn) == expected)
        end
    )");
}

} // namespace
