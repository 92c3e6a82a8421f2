/*
 * Checks what C++ results look like once a bound function has returned them to Lua, and how record
 * arguments are read on the way in. Most tests bind a function that returns a fixed value, call it
 * from a script and compare a text rendering of what arrived. Compile-time checks at the top
 * settle which types can be pushed at all. Objects, containers and views get cases of their own,
 * since null entries, dynamic classes and the lifetime of the viewed bytes matter there. The
 * fixture registers the classes before the tests bind members to them or push their objects.
 */
#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include "client/things/light.h"
#include "client/world/position.h"
#include "client/world/world_lua_values.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_binder.h"
#include "framework/stdext/color.h"
#include "framework/stdext/rect.h"
#include "lua_test_helpers.h"

// This enum and the two after it name no values, but a fixed underlying type lets them hold any
// value of that type, so the tests can cast 200, 65535 and -5 into them.
enum class TResByte : uint8_t
{
};
enum class TResShort : uint16_t
{
};
enum class TResSigned : int32_t
{
};
enum class TResStep : uint8_t
{
    East = 1,
    South = 2
};
// The outcomes are 0 and 3, so a pushed outcome cannot be mistaken for the count of 2 results that
// the path checks print beside it.
enum class TResOutcome : uint8_t
{
    Ok = 0,
    NoWay = 3
};

// The getters return references into the object, which lets a test change the members after a call
// and see whether the script's earlier result followed.
class TResBase : public LuaObject
{
public:
    std::string kind() const { return "base"; }
    const Light& getLight() const { return m_light; }
    const std::vector<uint32_t>& getSprites() const { return m_sprites; }
    const std::shared_ptr<TResBase>& getNext() const { return m_next; }

    Light m_light{7, 8};
    // The second value does not fit a signed 32-bit integer, so a push through int would show up
    // as a negative number.
    std::vector<uint32_t> m_sprites{1, 4294967295u};
    std::shared_ptr<TResBase> m_next;
};

// derivedOnly is bound to this class alone, so a script can reach it only when the object was
// pushed as its dynamic class.
class TResDerived : public TResBase
{
public:
    std::string derivedOnly() const { return "derived"; }
};

// A message that owns its bytes: a view result points into the object.
class TResMessage : public LuaObject
{
public:
    // The view is valid only while the object lives and m_buffer is unchanged.
    std::string_view getBuffer() const { return m_buffer; }
    // The length is given because the literal holds a NUL: 4 bytes, the NUL and 4 more make 9.
    // Without it the string would end after head.
    std::string m_buffer = std::string("head\0tail", 9);
};

// A record argument of the kind that must be a table.
struct TResRecord
{
    // The default differs from 0, which is what a missing field reads as, so a record that was
    // really converted can be told from an untouched one.
    int type = 128;
    int head = 0;
};

// Fills both fields from a table and returns false for anything else, leaving the record as it
// was; the tests below expect the binder to turn that false into a cast error. It stands in the
// same namespace as TResRecord, outside the unnamed one, so argument-dependent lookup finds it
// from the binder's templates.
bool luavalue_cast(int index, TResRecord& record)
{
    if (!g_lua.isTable(index))
        return false;
    record.type = static_cast<int32_t>(luavalue_read_integer_field(index, "type"));
    record.head = static_cast<int32_t>(luavalue_read_integer_field(index, "head"));
    return true;
}

// A record without any conversion, and types that convert implicitly to a
// scalar: none of them may reach Lua through a push.
struct TResNoPush
{};
// With plain overloads for int or bool, this type and the next would convert by themselves and be
// pushed as a scalar.
struct TResToInt
{
    operator int() const { return 1; }
};
struct TResToBool
{
    operator bool() const { return true; }
};
// True when an unqualified luavalue_push(v) compiles, counting overloads reached through implicit
// conversions, which is how an unwanted conversion would show.
template<typename T>
concept LuaPushable = requires(const T& v) { luavalue_push(v); };
// These checks run while compiling, so a push overload that becomes too permissive stops the build
// rather than failing a test.
static_assert(!LuaPushable<TResNoPush>);
static_assert(!LuaPushable<TResToInt>);
static_assert(!LuaPushable<TResToBool>);
static_assert(!LuaPushable<const TResBase*>, "a pointer is no boolean");
static_assert(!LuaPushable<long double>);
static_assert(LuaPushable<unsigned int> && LuaPushable<signed char> && LuaPushable<TResSigned> && LuaPushable<std::shared_ptr<TResDerived>>);

namespace {

// Registers the three classes and binds the two members that tell base from derived; other members
// are bound inside the tests that use them.
class ResultTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_lua.registerClass("TResBase");
        g_lua.registerClass("TResDerived", "TResBase");
        g_lua.registerClass("TResMessage");
        g_lua.bindClassMemberFunction<TResBase>("kind", &TResBase::kind);
        g_lua.bindClassMemberFunction<TResDerived>("derivedOnly", &TResDerived::derivedOnly);
        defineShowHelpers();
    }

    // Binds a function that returns the value as the global name.
    template<typename T>
    void bindValue(const std::string& name, T value)
    {
        // The value is captured by copy and returned by copy at each call, so temporaries can be
        // passed in. Because the lambda returns by value, results by reference need a bound member
        // function instead.
        g_lua.registerGlobalFunction(name, luabinder::bind_fun([value] { return value; }));
    }

    // The global becomes an owner of the object, so a test may drop its own pointer and leave the
    // object to the script.
    void setGlobalObject(const char* name, const LuaObjectPtr& obj)
    {
        g_lua.pushObject(obj);
        g_lua.setGlobal(name);
    }

    // Adds 1 for each log line that equals the warning exactly. The count covers the whole log so
    // far, so tests compare it with a number taken before the call.
    int warnings() const
    {
        int count = 0;
        for (const auto& line : logLines())
            count += line == "Lua warning: member function call skipped because the passed object is nil";
        return count;
    }
};

// Builds the start of the error text; callers compare it as a prefix because more text may follow.
std::string castError(std::string_view luaType, std::string_view cppType)
{
    return fmt::format("error: C++ call failed: LUA ERROR: attempt to cast a '{}' lua value to '{}'", luaType, cppType);
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

TEST_F(ResultTest, NumbersArriveWithTheirExactValue)
{
    bindValue("u32", 4000000000u);
    bindValue("u32max", 4294967295u);
    bindValue("i32neg", -1);
    bindValue("i32min", INT_MIN);
    bindValue("i32max", INT_MAX);
    bindValue("u8", static_cast<unsigned char>(255));
    bindValue("u16", static_cast<unsigned short>(40000));
    bindValue("i8", static_cast<signed char>(-1));
    bindValue("f01", 0.1f);
    bindValue("finf", std::numeric_limits<float>::infinity());
    bindValue("dnan", std::nan(""));
    bindValue("i64neg", -1LL);
    // A Lua number here is a double, which cannot hold 2^64 - 1; the nearest one is 2^64, and that
    // is what the row expects.
    bindValue("u64max", std::numeric_limits<unsigned long long>::max());
    // A power of two is exact in a double, but this one would turn negative if it passed through a
    // signed 64-bit integer.
    bindValue("u64top", 1ULL << 63);
    bindValue("byteEnum", static_cast<TResByte>(200));
    bindValue("shortEnum", static_cast<TResShort>(65535));
    bindValue("signedEnum", static_cast<TResSigned>(-5));
    bindValue("yes", true);
    bindValue("no", false);

    // The conditions are evaluated by Lua on the global v, so the value is not converted back to
    // C++ before it is judged. The float 0.1f is checked by its digits because widening it gives
    // 0.10000000149011612, not the double 0.1, and NaN is recognised by being unequal to itself.
    const std::pair<const char*, const char*> rows[] = {
        {"u32", "v == 4000000000"},
        {"u32max", "v == 4294967295"},
        {"i32neg", "v == -1"},
        {"i32min", "v == -2147483648"},
        {"i32max", "v == 2147483647"},
        {"u8", "v == 255"},
        {"u16", "v == 40000"},
        {"i8", "v == -1"},
        {"f01", "string.format('%.17g', v) == '0.10000000149011612'"},
        {"finf", "v == math.huge"},
        {"dnan", "v ~= v"},
        {"i64neg", "v == -1"},
        {"u64max", "v == 2^64"},
        {"u64top", "v == 2^63"},
        {"byteEnum", "v == 200"},
        {"shortEnum", "v == 65535"},
        {"signedEnum", "v == -5"},
    };
    for (const auto& [name, check] : rows) {
        // The functions take no parameters, so the three arguments are surplus and must not
        // disturb the result.
        run(fmt::format("v = {}(1, 2, 3)", name));
        EXPECT_EQ(eval("type(v)"), "number") << name;
        EXPECT_EQ(eval(check), "true") << name << " gave " << eval("string.format('%.17g', v)");
    }
    EXPECT_EQ(eval("type(yes()) .. tostring(yes()) .. tostring(no())"), "booleantruefalse") << "a boolean, never 1";
    EXPECT_EQ(eval("select('#', u32(1, 2, 3))"), "1");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(ResultTest, RecordsAndStrings)
{
    bindValue("color", Color(1.0f, 0.5f, 0.0f, 1.0f));
    TRect<int> rect;
    // The corners are inclusive: 29 - 10 + 1 gives a width of 20 and 59 - 20 + 1 a height of 40.
    rect.setCoords(10, 20, 29, 59);
    bindValue("rect", rect);
    bindValue("point", TPoint<int>(-3, 4));
    bindValue("size", TSize<int>(8, 9));
    bindValue("unset", Position());
    bindValue("position", Position(1, 2, 3));
    bindValue("text", std::string("a\0b", 3));
    bindValue("empty", std::string());

    // The green part 0.5 is 127.5 on a scale of 255 and is cut down to 127, not rounded up.
    EXPECT_EQ(eval("show(color())"), "{a=255,b=0,g=127,r=255}");
    EXPECT_EQ(eval("show(rect())"), "{height=40,width=20,x=10,y=20}");
    EXPECT_EQ(eval("show(point())"), "{x=-3,y=4}");
    EXPECT_EQ(eval("show(size())"), "{height=9,width=8}");
    // Counting with select tells one nil result from no result at all, which type or show could
    // not do reliably.
    EXPECT_EQ(eval("select('#', unset()) .. type(unset())"), "1nil") << "the unset position is one nil";
    EXPECT_EQ(eval("show(position())"), "{x=1,y=2,z=3}");
    EXPECT_EQ(eval("#text() .. (text() == 'a\\0b' and 'same' or 'cut')"), "3same");
    EXPECT_EQ(eval("type(empty()) .. #empty()"), "string0");

    // A reference result is copied at the call: changing the engine's
    // record afterwards leaves the script's tables as they were.
    g_lua.bindClassMemberFunction<TResBase>("getLight", &TResBase::getLight);
    g_lua.bindClassMemberFunction<TResBase>("getSprites", &TResBase::getSprites);
    const auto object = std::make_shared<TResBase>();
    setGlobalObject("o", object);
    run("light, sprites = o:getLight(), o:getSprites()");
    object->m_light = {1, 2};
    object->m_sprites.clear();
    EXPECT_EQ(eval("show(light) .. show(sprites)"), "{color=8,intensity=7}{1=1,2=4294967295}");
    // A second call reads the members afresh, so it shows the changed light and an empty list.
    EXPECT_EQ(eval("show(o:getLight()) .. show(o:getSprites())"), "{color=2,intensity=1}{}");
}

TEST_F(ResultTest, ContainersAndTuples)
{
    const auto a = std::make_shared<TResBase>();
    const auto b = std::make_shared<TResDerived>();
    // The null sits in the middle, so the check on index 3 fails if null entries are skipped and
    // the later ones move down.
    bindValue("holes", std::vector<std::shared_ptr<TResBase>>{a, nullptr, b});
    bindValue("tileList", std::list<std::shared_ptr<TResBase>>{nullptr, a});
    bindValue("noObjects", std::deque<std::shared_ptr<TResBase>>{});
    bindValue("noStrings", std::vector<std::string>{});
    bindValue("strings", std::deque<std::string>{"x", std::string("a\0b", 3)});
    bindValue("bytes", std::vector<unsigned char>{0, 255, 7});
    bindValue("counts", std::map<std::string, unsigned int>{{"all", 4294967295u}, {"none", 0}});
    bindValue("paths", std::map<std::string, std::tuple<int, int, int, std::string>>{{"k", {-1, 2, 3, "s"}}});
    bindValue("icons", std::vector<std::tuple<uint8_t, uint8_t, uint16_t>>{{255, 1, 65535}});
    using Path = std::tuple<std::vector<TResStep>, TResOutcome>;
    // A tuple returned directly becomes several Lua results, here the list and then the outcome,
    // while a tuple inside a container, as in paths and icons, becomes a nested table with keys
    // from 1.
    bindValue("path", Path{{TResStep::East, TResStep::South}, TResOutcome::Ok});
    bindValue("noPath", Path{std::vector<TResStep>(), TResOutcome::NoWay});

    EXPECT_EQ(eval("select('#', holes()) .. show(holes()[1] ~= nil) .. show(holes()[2]) .. holes()[3]:derivedOnly()"), "1truenilderived");
    EXPECT_EQ(eval("show(tileList()[1]) .. tileList()[2]:kind()"), "nilbase");
    for (const char* empty : {"noObjects", "noStrings"})
        EXPECT_EQ(eval(fmt::format("type({0}()) .. show({0}())", empty)), "table{}") << empty;
    // The expected x32 is the text x, then the 3 bytes of the string with a NUL, then the 2
    // entries of the list.
    EXPECT_EQ(eval("strings()[1] .. #strings()[2] .. #strings()"), "x32");
    EXPECT_EQ(eval("type(bytes()) .. show(bytes())"), "table{1=0,2=255,3=7}") << "bytes are a table, not a string";
    EXPECT_EQ(eval("show(counts())"), "{all=4294967295,none=0}");
    EXPECT_EQ(eval("show(paths())"), "{k={1=-1,2=2,3=3,4=s}}");
    EXPECT_EQ(eval("show(icons())"), "{1={1=255,2=1,3=65535}}");
    EXPECT_EQ(eval("select('#', path()) .. show(path()) .. select(2, path())"), "2{1=1,2=2}0");
    EXPECT_EQ(eval("select('#', noPath()) .. show(noPath()) .. select(2, noPath())"), "2{}3") << "an empty path still gives both values";
}

TEST_F(ResultTest, HashMapsKeyedByTheirKeys)
{
    const auto a = std::make_shared<TResBase>();
    const auto b = std::make_shared<TResDerived>();
    bindValue("byId", absl::flat_hash_map<int, std::shared_ptr<TResBase>>{{3, a}, {-7, b}, {9, nullptr}});
    bindValue("byName", absl::flat_hash_map<std::string, std::shared_ptr<TResBase>>{{"a", a}, {"b", b}});
    // The hasher is named because the container's default is absl's own hash, not std::hash. The
    // key Position() is pushed as nil, which Lua does not accept as a table key, so only two of
    // the three entries can arrive.
    bindValue("byPosition",
              absl::flat_hash_map<Position, std::shared_ptr<TResBase>, std::hash<Position>>{{Position(1, 2, 7), a}, {Position(4, 5, 6), b}, {Position(), a}});
    using Entry = std::tuple<std::string, unsigned int, std::string, int, bool, std::vector<unsigned char>>;
    bindValue("entries", absl::flat_hash_map<int, Entry>{{5, Entry{"name", 4294967295u, "", -2, true, {1, 200}}}});

    // The key sets, compared as sets: a hash map has no order.
    run(R"(
        function keySet(t)
            local keys = {}
            for k, v in pairs(t) do keys[#keys + 1] = tostring(k) .. ':' .. v:kind() end
            table.sort(keys)
            return table.concat(keys, ' ')
        end
    )");
    // Both entries say base although b is a TResDerived, because kind is not virtual. As text, -7
    // sorts before 3.
    EXPECT_EQ(eval("keySet(byId())"), "-7:base 3:base") << "a null value leaves its key out";
    EXPECT_EQ(eval("byId()[-7]:derivedOnly()"), "derived");
    EXPECT_EQ(eval("keySet(byName())"), "a:base b:base");
    run(R"(
        found = {}
        for k, v in pairs(byPosition()) do found[#found + 1] = show(k) end
        table.sort(found)
    )");
    EXPECT_EQ(eval("table.concat(found, ' ')"), "{x=1,y=2,z=7} {x=4,y=5,z=6}") << "the unset position cannot key a table";
    EXPECT_EQ(eval("show(entries())"), "{5={1=name,2=4294967295,3=,4=-2,5=true,6={1=1,2=200}}}");
}

TEST_F(ResultTest, ObjectsNodesAndViews)
{
    const auto derived = std::make_shared<TResDerived>();
    bindValue("asBase", std::shared_ptr<TResBase>(derived));
    bindValue("none", std::shared_ptr<TResBase>());
    EXPECT_EQ(eval("asBase():derivedOnly() .. ' ' .. asBase():getClassName()"), "derived TResDerived") << "the dynamic class";
    EXPECT_EQ(eval("select('#', none()) .. show(none())"), "1nil");
    // The object is pushed twice here, and scripts rely on both results comparing equal.
    EXPECT_EQ(eval("asBase() == asBase()"), "true");

    // A reference to a null pointer is nil too.
    g_lua.bindClassMemberFunction<TResBase>("getNext", &TResBase::getNext);
    setGlobalObject("o", derived);
    EXPECT_EQ(eval("show(o:getNext())"), "nil");
    derived->m_next = std::make_shared<TResBase>();
    EXPECT_EQ(eval("o:getNext():kind()"), "base");

    // Nodes: tags as keys, the other children from 2 upward; null is nil.
    KSMLNodePtr node = KSMLNode::create("root", true);
    node->addChild(KSMLNode::create("width", std::string("12")));
    for (const char* value : {"first", "second"}) {
        KSMLNodePtr item = KSMLNode::create();
        item->setValue(value);
        node->addChild(item);
    }
    KSMLNodePtr inner = KSMLNode::create("inner", true);
    inner->addChild(KSMLNode::create("on", std::string("true")));
    node->addChild(inner);
    bindValue("node", node);
    bindValue("noNode", KSMLNodePtr());
    EXPECT_EQ(eval("show(node())"), "{2=first,3=second,inner={on=true},width=12}");
    EXPECT_EQ(eval("select('#', noNode()) .. show(noNode())"), "1nil");

    // Under ASan: a view result into the object called on, or into an
    // argument, is pushed while both still live.
    g_lua.bindClassMemberFunction<TResMessage>("getBuffer", &TResMessage::getBuffer);
    // The returned view points into the parameter, which belongs to the binder for the length of
    // the call, so the result must be pushed before the converted arguments are destroyed. Without
    // a space find gives npos and the whole text is returned.
    g_lua.registerGlobalFunction("firstWord", luabinder::bind_fun([](const std::string& text) { return std::string_view(text).substr(0, text.find(' ')); }));
    EXPECT_EQ(eval("#TResMessage.getBuffer(nil)"), "0");
    {
        // The inner scope ends the test's ownership, leaving the global m as the owner of the
        // message.
        const auto message = std::make_shared<TResMessage>();
        setGlobalObject("m", message);
    }
    // Lua counts from 1: head takes 1 to 4, the NUL is 5, so sub(6) is tail.
    EXPECT_EQ(eval("#m:getBuffer() .. m:getBuffer():sub(6)"), "9tail");
    run("m = nil collectgarbage()");
    // The argument has 151 characters, too long for the usual inline buffer of std::string, so its
    // bytes are on the heap, where ASan notices a read after they are freed.
    EXPECT_EQ(eval("firstWord(('long '):rep(30) .. 'x')"), "long");
}

// The record rule of the outfit setters and the login: a record argument
// must be a table, read before the arguments left of it; missing values
// read as nil, surplus ones are dropped.
TEST_F(ResultTest, RecordArgumentsAndLongArgumentLists)
{
    TResRecord got;
    std::string login;
    int calls = 0;
    // The lambdas hold references to the locals above, so the bound functions may be called only
    // while this test runs.
    g_lua.registerGlobalFunction("changeRecord", luabinder::bind_fun([&](const TResRecord& record) {
        got = record;
        ++calls;
    }));
    const auto setRecord = [&](const std::shared_ptr<TResBase>& self, const TResRecord& record, bool flag) {
        if (!self)
            return luabinder::warnNilObject();
        got = record;
        // Adding 1000 makes the flag visible in the stored record without another variable.
        got.head += flag ? 1000 : 0;
        ++calls;
    };
    g_lua.registerClassMemberFunction<TResBase>("setRecord", luabinder::bind_fun(setRecord));
    const auto httpLogin = [&](const std::shared_ptr<TResBase>& self, const std::string& host, const std::string& path, uint16_t port,
                               const std::string& email, const std::string& password, int request, bool httpLogin, const std::string& extra) {
        login = fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}", self ? "self" : "nil", host, path, port, email, password, request, httpLogin, extra);
    };
    g_lua.registerClassMemberFunction<TResBase>("httpLogin", luabinder::bind_fun(httpLogin));
    setGlobalObject("o", std::make_shared<TResBase>());

    EXPECT_TRUE(startsWith(eval("try(changeRecord)"), castError("nil", "TResRecord")));
    EXPECT_TRUE(startsWith(eval("try(changeRecord, 5)"), castError("number", "TResRecord")));
    // Both failed casts happen before the body, so it has not run yet.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(eval("select('#', changeRecord({type = 3}, 'surplus', {}))"), "0");
    EXPECT_EQ(got.type, 3);
    EXPECT_EQ(got.head, 0) << "a missing field reads as 0";

    // The record fails before self is read, whatever self is.
    EXPECT_TRUE(startsWith(eval("try(TResBase.setRecord, 'not an object', 5)"), castError("number", "TResRecord")));
    // An empty table is a valid record with both fields 0, so reading goes on to the object, which
    // is now the one that fails.
    EXPECT_TRUE(startsWith(eval("try(TResBase.setRecord, 'not an object', {})"), castError("string", "std::shared_ptr<TResBase>")));
    const int before = warnings();
    EXPECT_EQ(eval("select('#', TResBase.setRecord(nil, {type = 9}))"), "0");
    EXPECT_EQ(warnings(), before + 1);
    run("o:setRecord({type = 4, head = 2}, 0)");
    EXPECT_EQ(got.type, 4);
    EXPECT_EQ(got.head, 1002) << "0 is true";
    // One run of changeRecord and one of setRecord with an object; the failed casts and the nil
    // object add nothing.
    EXPECT_EQ(calls, 2);

    // The five missing arguments arrive as two empty texts, 0, false and another empty text.
    run("o:httpLogin('host', 'path', 7171)");
    EXPECT_EQ(login, "self|host|path|7171|||0|false|");
    // The number 1 becomes the text 1, 65537 wraps in 16 bits to 1, 2.9 is cut to 2, and any text
    // counts as true.
    run("o:httpLogin(1, 'p', 65537, 'e', 'secret', 2.9, 'yes', 'x', 'surplus')");
    EXPECT_EQ(login, "self|1|p|1|e|secret|2|true|x");
    // Cleared first, so that a text still empty after the failing call proves the body did not
    // run.
    login.clear();
    EXPECT_TRUE(startsWith(eval("try(o.httpLogin, o, 'host', 'path', {})"), castError("table", "unsigned short")));
    EXPECT_EQ(login, "");
}

} // namespace
