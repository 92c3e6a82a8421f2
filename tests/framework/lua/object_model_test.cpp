/*
 * Checks how C++ objects behave as Lua userdata: method lookup through the class chain, getters
 * and setters, fields a script adds, identity, release and calls with wrong values. The fixtures
 * register TBase and TDerived with g_lua, objects become globals through pushObject, and the tests
 * then change them from either side and compare. Both sides can own an object: the userdata holds
 * a shared pointer, while the added fields live in a table the C++ object refers to, so they
 * outlive the userdata. MethodLookupTest repeats its lookup tests with and without a getter on the
 * class.
 */
#include <functional>
#include <thread>
#include <utility>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/thread.h"
#include "lua_test_helpers.h"

class TBase : public LuaObject
{
public:
    int getValue() const { return m_value; }
    void setValue(int value) { m_value = value; }
    int add(int a, int b) { return a + b + m_value; }

    int level = 0;

private:
    // A 7 read from Lua shows that the bound C++ method answered, not a field or a replacement.
    int m_value = 7;
};

class TDerived : public TBase
{
public:
    std::string derivedOnly() const { return "derived"; }
};

// Never registered with g_lua, for the test of the fatal push.
class TUnbound : public LuaObject
{};

namespace {

class ObjectModelTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_lua.registerClass("TBase");
        // The base goes first: a class whose base is not registered yet gets no __index to inherit
        // through, as RegistrationEdges shows.
        g_lua.registerClass("TDerived", "TBase");
        g_lua.bindClassMemberFunction<TBase>("getValue", &TBase::getValue);
        g_lua.bindClassMemberFunction<TBase>("setValue", &TBase::setValue);
        g_lua.bindClassMemberFunction<TBase>("add", &TBase::add);
        g_lua.bindClassMemberFunction<TDerived>("derivedOnly", &TDerived::derivedOnly);
        g_lua.registerClassMemberField(
            "TBase", "level",
            [](LuaInterface* lua) {
                // toObject gives the base type; if the value is no TBase the cast is null and the
                // getter answers -1.
                const auto self = std::dynamic_pointer_cast<TBase>(lua->toObject(1));
                lua->pushInteger(self ? self->level : -1);
                return 1;
            },
            [](LuaInterface* lua) {
                if (const auto self = std::dynamic_pointer_cast<TBase>(lua->toObject(1)))
                    self->level = static_cast<int>(lua->toInteger(2));
                return 0;
            });
    }

    void setGlobalObject(const char* name, const LuaObjectPtr& obj)
    {
        g_lua.pushObject(obj);
        g_lua.setGlobal(name);
    }
};

TEST_F(ObjectModelTest, MethodsGettersAndSettersAreInherited)
{
    const auto derived = std::make_shared<TDerived>();
    setGlobalObject("o", derived);
    EXPECT_EQ(eval("o:getValue()"), "7");
    EXPECT_EQ(eval("o:add(1, 2)"), "10");
    EXPECT_EQ(eval("o:derivedOnly()"), "derived");
    EXPECT_EQ(eval("o:getClassName()"), "TDerived");
    // setValue is a method and level a field with a setter; both must reach the C++ object.
    run("o:setValue(3) o.level = 5");
    EXPECT_EQ(derived->getValue(), 3);
    EXPECT_EQ(derived->level, 5);
    EXPECT_EQ(eval("o.level"), "5");
    // The setter took the value: nothing went to the object's own table.
    EXPECT_EQ(eval("o:getFieldsTable()"), "nil");
    EXPECT_EQ(eval("TDerived_mt.__name .. ' ' .. TDerived.__baseName"), "TDerived TBase");
    EXPECT_EQ(eval("getmetatable(o) == TDerived_mt"), "true");
}

// getFieldsTable reads its object like every member: called with a dot and
// no object (the frame is empty then) it is skipped with the warning, and a
// value that is no object is refused with the cast error, even inside pcall.
TEST_F(ObjectModelTest, GetFieldsTableTakesOnlyAnObjectAsSelf)
{
    setGlobalObject("o", std::make_shared<TBase>());
    // Makes the fields table exist, so the first two calls have something to find in it.
    run("o.kept = 1");
    struct Case
    {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        {"o:getFieldsTable().kept", "1"},
        {"o:getFieldsTable(5, 6).kept", "1"},
        {"o.getFieldsTable()", "nil"},
        {"LuaObject.getFieldsTable()", "nil"},
        {"LuaObject.getFieldsTable(nil)", "nil"},
        {"select('#', LuaObject.getFieldsTable())", "1"},
        {"select(2, pcall(LuaObject.getFieldsTable, {}))", "attempt to cast a 'table' lua value to 'std::shared_ptr<LuaObject>'"},
        {"select(2, pcall(LuaObject.getFieldsTable, 0))", "attempt to cast a 'number' lua value to 'std::shared_ptr<LuaObject>'"},
        {"select(2, pcall(LuaObject.getFieldsTable, 'x'))", "attempt to cast a 'string' lua value to 'std::shared_ptr<LuaObject>'"},
        {"select(2, pcall(LuaObject.getFieldsTable, print))", "attempt to cast a 'function' lua value to 'std::shared_ptr<LuaObject>'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string result = eval(c.call);
        // A search for part of the text, so whatever Lua puts around the message does not matter.
        EXPECT_NE(result.find(c.expected), std::string::npos) << result;
    }
    EXPECT_TRUE(logged("Lua warning: member function call skipped because the passed object is nil"));
    // The frames below came through whole: a call after them sees its own.
    EXPECT_EQ(eval("(function(a, b) pcall(o.getFieldsTable) return a + b end)(2, 3)"), "5");
}

TEST_F(ObjectModelTest, FieldLookupOrder)
{
    setGlobalObject("a", std::make_shared<TBase>());
    setGlobalObject("b", std::make_shared<TBase>());
    EXPECT_EQ(eval("a.unknown"), "nil");
    run("a.unknown = 1 a.getValue = 5 a[1] = 'one' a[true] = 'empty key' a.level = 2");
    EXPECT_EQ(eval("a.unknown"), "1");
    // A per-object field shadows the method for that object only.
    EXPECT_EQ(eval("a.getValue"), "5");
    EXPECT_EQ(eval("b:getValue()"), "7");
    // Number keys become text, so a[1] and a['1'] are one field.
    EXPECT_EQ(eval("a[1] .. ' ' .. a['1']"), "one one");
    EXPECT_EQ(eval("a['']"), "empty key");
    // The getter shadows everything.
    run("a:getFieldsTable().level = 99");
    // The 99 went straight into the fields table past the setter; reading by name still asks the
    // getter, which has the 2.
    EXPECT_EQ(eval("a.level"), "2");
}

TEST_F(ObjectModelTest, LookupOrderHoldsPastTheKeyCaches)
{
    setGlobalObject("a", std::make_shared<TBase>());
    // More distinct keys than the getter and setter name caches keep.
    run(R"(
        for i = 1, 5000 do
            assert(a['k' .. i] == nil)
            a['s' .. i] = i
        end
        assert(a.s4999 == 4999)
        assert(a:getValue() == 7 and a.level == 0)
        a.level = 3
        a.getValue = 'own'
    )");
    // Called through the class table, the method is still there and gives 7 although the object's
    // own field hides it.
    EXPECT_EQ(eval("a.level .. ' ' .. a.getValue .. ' ' .. TBase.getValue(a)"), "3 own 7");
    // A getter added by a script shadows the object's field.
    run("TBase_fieldmethods.get_s1 = function(self) return 'getter' end");
    // a.s1 held 1 and a.s2 held 2 from the loop; only the name with a getter changes its answer.
    EXPECT_EQ(eval("a.s1 .. ' ' .. a.s2"), "getter 2");
}

TEST_F(ObjectModelTest, FieldsOutliveTheUserdataAndIdentityDecidesEquality)
{
    const auto obj = std::make_shared<TBase>();
    setGlobalObject("o", obj);
    EXPECT_EQ(eval("o:getFieldsTable()"), "nil");
    // first holds on to the table itself, to compare it after the collection; clearing o leaves
    // the userdata without a reference.
    run("o.kept = 'still here' first = o:getFieldsTable() o = nil");
    g_lua.collectGarbage();
    setGlobalObject("o", obj);
    setGlobalObject("same", obj);
    setGlobalObject("other", std::make_shared<TBase>());
    EXPECT_EQ(eval("o.kept"), "still here");
    EXPECT_EQ(eval("o:getFieldsTable() == first and o:getFieldsTable() == same:getFieldsTable()"), "true");
    EXPECT_EQ(eval("rawequal(o, same)"), "true") << "pushing an object again pushes the same value";
    EXPECT_EQ(eval("o == same"), "true");
    EXPECT_EQ(eval("o == other"), "false");
    run("keys = {} keys[o] = 1 keys[same] = 2 keys[other] = 3");
    // keys[same] = 2 replaced the 1 stored under o, so the two reads give 2 and 3.
    EXPECT_EQ(eval("keys[o] .. keys[other]"), "23") << "one object, one key";
}

TEST_F(ObjectModelTest, CollectionReleasesTheObject)
{
    const int liveBefore = g_lua.getLiveObjectCount();
    std::weak_ptr<TBase> weak;
    {
        const auto obj = std::make_shared<TBase>();
        weak = obj;
        setGlobalObject("o", obj);
        setGlobalObject("o2", obj);
        run("o.field = {}");
        EXPECT_EQ(obj->getUseCount(), 2) << "the test and the one userdata both globals hold";
    }
    // The block's own pointer is gone, so from here the userdata alone keeps the object alive.
    EXPECT_EQ(g_lua.getLiveObjectCount(), liveBefore + 1);
    run("o = nil o2 = nil");
    g_lua.collectGarbage();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(g_lua.getLiveObjectCount(), liveBefore);
}

TEST_F(ObjectModelTest, EventFieldsAreMarkedOnWrite)
{
    const auto obj = std::make_shared<TBase>();
    setGlobalObject("o", obj);
    // Names that begin with "on" are marked, "on" itself included; "o" is too short and "other"
    // does not match.
    run("o.onClick = nil o.on = 1 o.o = 1 o.other = 1");
    const auto& cache = obj->luaFieldCache();
    EXPECT_TRUE(cache.present(luaFieldId("onClick")));
    EXPECT_TRUE(cache.known(luaFieldId("on")));
    EXPECT_FALSE(cache.known(luaFieldId("o")));
    EXPECT_FALSE(cache.known(luaFieldId("other")));
    // The mark records the write, not a value: onClick was assigned nil, so it is present in the
    // cache yet no field is set.
    EXPECT_FALSE(obj->hasLuaField("onClick"));
    EXPECT_TRUE(obj->hasLuaField("on"));
}

TEST_F(ObjectModelTest, EngineSideFieldOperations)
{
    const auto obj = std::make_shared<TBase>();
    EXPECT_FALSE(obj->hasLuaField("x"));
    // Without a table this still pushes one value, a nil, for the caller to pop.
    obj->luaGetFieldsTable();
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    // Clearing a field creates the table when there is none, so the reference is no longer -1.
    obj->clearLuaField("x");
    EXPECT_NE(obj->getFieldsTableRef(), -1);
    g_lua.pushInteger(4);
    // Takes the value from the top of the stack; luaGetField pushes it back, which leaves the
    // stack even after the pop.
    obj->luaSetField("x");
    obj->luaGetField("x");
    EXPECT_EQ(g_lua.popInteger(), 4);
    EXPECT_EQ(g_lua.stackSize(), 0);
    // A copy never shares the registry reference of the original.
    TBase copy(*obj);
    EXPECT_EQ(copy.getFieldsTableRef(), -1);
    obj->releaseLuaFieldsTable();
    EXPECT_EQ(obj->getFieldsTableRef(), -1);
}

TEST_F(ObjectModelTest, RegistrationEdges)
{
    g_lua.registerClass("Orphan", "NotYetRegistered");
    EXPECT_EQ(eval("getmetatable(Orphan).__index"), "nil");
    EXPECT_EQ(eval("getmetatable(LuaObject)"), "nil");
    EXPECT_EQ(eval("LuaObject.__baseName"), "LuaObject");
    run("g_thing = 5");
    // Replaces the 5 under that name with an empty table: type gives "table" and next gives nil.
    g_lua.registerSingletonClass("g_thing");
    EXPECT_EQ(eval("type(g_thing) .. tostring(next(g_thing))"), "tablenil");

    // Starts out set, so the test sees that casting nil succeeds and clears the pointer.
    LuaObjectPtr out = std::make_shared<TBase>();
    g_lua.pushNil();
    EXPECT_TRUE(luavalue_cast(-1, out));
    EXPECT_EQ(out, nullptr);
    g_lua.pushInteger(1);
    EXPECT_FALSE(luavalue_cast(-1, out));
    g_lua.pop(2);
}

TEST_F(ObjectModelTest, HostileScriptsGetErrorsNotCrashes)
{
    const auto obj = std::make_shared<TBase>();
    setGlobalObject("o", obj);
    static int marker = 0;
    g_lua.pushLightUserdata(&marker);
    g_lua.setGlobal("light");
    g_lua.registerGlobalFunction("isObject", [](LuaInterface* lua) {
        LuaObjectPtr obj;
        // Casting nil succeeds with a null pointer, so success alone does not mean there is an
        // object.
        lua->pushBoolean(luavalue_cast(1, obj) && obj != nullptr);
        return 1;
    });
    // The copies carry the real __index, __newindex and __gc, so the handlers can be reached with
    // userdata that holds no object, and having these entries must not be taken as proof of one.
    run(R"(
        -- Userdata dressed up with copies of an object metatable.
        fake = newproxy(true)
        for k, v in pairs(TBase_mt) do getmetatable(fake)[k] = v end
        for k, v in pairs(TBase_mt) do getmetatable(io.stdout)[k] = v end
    )");
    const char* foreign[] = {"io.stdout", "light", "fake", "newproxy()", "5", "{}"};
    for (const char* value : foreign) {
        SCOPED_TRACE(value);
        EXPECT_EQ(eval(std::string("isObject(") + value + ")"), "false");
        EXPECT_NE(eval(std::string("select(2, pcall(TBase.getValue, ") + value + "))").find("lua value to 'std::shared_ptr<TBase>'"), std::string::npos);
        EXPECT_EQ(eval(std::string("TBase_mt.__index(") + value + ", 'x')"), "nil");
        EXPECT_NE(eval(std::string("select(2, pcall(LuaObject.getFieldsTable, ") + value + "))").find("lua value to 'std::shared_ptr<LuaObject>'"),
                  std::string::npos);
        // None of these calls may raise an error: run would let it through as an exception and
        // fail the test.
        run(std::string("TBase_mt.__newindex(") + value + ", 'x', 1) TBase_mt.__gc(" + value + ")");
        EXPECT_EQ(eval(std::string("TBase_mt.__eq(") + value + ", o)"), "false");
    }
    // An object of a base class as self is skipped like nil.
    EXPECT_EQ(eval("TDerived.derivedOnly(o)"), "");
    EXPECT_TRUE(logged("Lua warning: member function call skipped because the passed object is nil"));

    // "__gc" by hand releases once; the object is gone for the script.
    const int liveBefore = g_lua.getLiveObjectCount();
    // The second call finds the userdata already released and must not lower the count again.
    run("getmetatable(o).__gc(o) getmetatable(o).__gc(o)");
    EXPECT_EQ(g_lua.getLiveObjectCount(), liveBefore - 1);
    EXPECT_EQ(eval("o.anything"), "nil");
    // o is still a userdata, but its lookups give nil, so the call ends in an ordinary Lua error.
    EXPECT_NE(eval("select(2, pcall(function() return o:getValue() end))").find("attempt to call method 'getValue'"), std::string::npos);
    EXPECT_EQ(eval("isObject(o)"), "false");
    run("o.x = 1");

    // The released userdata is not pushed again: the object gets a new one.
    setGlobalObject("again", obj);
    EXPECT_EQ(eval("rawequal(o, again)"), "false");
    EXPECT_EQ(eval("again:getValue()"), "7");
    EXPECT_EQ(eval("isObject(again) and again ~= o"), "true");
    run("o = nil again = nil");
    g_lua.collectGarbage();
    // Collecting the second userdata takes back the one it added, so the count is again one below
    // the start.
    EXPECT_EQ(g_lua.getLiveObjectCount(), liveBefore - 1);
}

TEST_F(ObjectModelTest, ReleaseOffTheLuaThreadWaitsForTheLuaThread)
{
    auto obj = std::make_shared<TBase>();
    // Creates the fields table, so there is a reference to follow.
    obj->clearLuaField("x");
    const int ref = obj->getFieldsTableRef();
    // Makes this thread the Lua thread, so the one started next counts as another.
    g_luaThreadId = static_cast<int16_t>(stdext::getThreadId());
    // The thread gets the last owner, so the object is destroyed there; mutable lets the lambda
    // reset its capture, and join ends it before the table is looked at.
    std::thread([held = std::move(obj)]() mutable { held.reset(); }).join();
    // The object is gone but its table is still registered: the release has only been queued.
    g_lua.getRef(ref);
    EXPECT_TRUE(g_lua.isTable());
    g_lua.pop();
    // Performs the queued release on the Lua thread, after which the reference leads to no table.
    g_lua.releasePendingRefs();
    g_lua.getRef(ref);
    EXPECT_FALSE(g_lua.isTable());
    g_lua.pop();
    // Keeps this thread's id from staying set for later tests.
    g_luaThreadId = -1;
}

TEST_F(ObjectModelTest, PushingAnUnboundClassIsFatal)
{
    const auto pushUnbound = [] {
        // The fatal exit leaves a state open on purpose: only that one may
        // leak.
        g_lua.terminate();
#ifdef __SANITIZE_ADDRESS__
        __lsan_disable();
#endif
        g_lua.init();
        g_lua.pushObject(std::make_shared<TUnbound>());
    };
    // The process has pool threads: the child must start afresh, not fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(pushUnbound(), testing::ExitedWithCode(255), "");
}

// The lookup of objects without fields of their own, with and without a
// getter anywhere (a getter shadows the methods, so it changes how objects
// are looked up).
class MethodLookupTest : public LuaTest, public testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_lua.registerClass("TBase");
        g_lua.registerClass("TDerived", "TBase");
        g_lua.bindClassMemberFunction<TBase>("getValue", &TBase::getValue);
        g_lua.bindClassMemberFunction<TDerived>("derivedOnly", &TDerived::derivedOnly);
        const LuaCppFunction getter = [](LuaInterface* lua) {
            const auto self = std::dynamic_pointer_cast<TBase>(lua->toObject(1));
            lua->pushInteger(self ? self->level : -1);
            return 1;
        };
        // Without a getter an empty function is registered: level can then be written by name but
        // not read, and eval gives nil.
        g_lua.registerClassMemberField("TBase", "level", withGetter() ? getter : LuaCppFunction(), [](LuaInterface* lua) {
            if (const auto self = std::dynamic_pointer_cast<TBase>(lua->toObject(1)))
                self->level = static_cast<int>(lua->toInteger(2));
            return 0;
        });
        a = std::make_shared<TDerived>();
        b = std::make_shared<TDerived>();
        for (const auto& [name, obj] : {std::pair{"a", a}, std::pair{"b", b}}) {
            g_lua.pushObject(obj);
            g_lua.setGlobal(name);
        }
    }

    static bool withGetter() { return GetParam(); }

    std::shared_ptr<TDerived> a;
    std::shared_ptr<TDerived> b;
};

TEST_P(MethodLookupTest, ChangesToTheClassChainReachObjectsAlreadyPushed)
{
    // a is called between the changes, so a lookup result remembered from an earlier call would
    // show up as a failed assert.
    run(R"(
        function TBase:later() return 'base' end
        assert(a:later() == 'base', 'a method added to the base later')
        function TDerived:later() return 'derived' end
        assert(a:later() == 'derived', 'an override added later')
        TBase.getValue = function() return 'replaced' end
        assert(a:getValue() == 'replaced', 'a base method replaced')
        TDerived.later = nil
        assert(a:later() == 'base', 'the override removed')

        -- A class of the script's own put between the two.
        Middle = setmetatable({middle = function() return 'middle' end}, {__index = TBase})
        getmetatable(TDerived).__index = Middle
        assert(a:middle() == 'middle' and a:later() == 'base' and a:derivedOnly() == 'derived')
        assert(TBase.middle == nil)
    )");
    g_lua.pushObject(std::make_shared<TDerived>());
    g_lua.setGlobal("c");
    EXPECT_EQ(eval("c:middle() .. ' ' .. c:getValue()"), "middle replaced") << "an object pushed after the changes";
    EXPECT_EQ(eval("rawequal(getmetatable(a), TDerived_mt) and rawequal(getmetatable(c), TDerived_mt)"), "true");
}

TEST_P(MethodLookupTest, OwnFieldsShadowMethodsUntilCleared)
{
    // Lends its fields table to a in the third way; clearing through source shows that both use
    // the same table.
    const auto source = std::make_shared<TBase>();
    struct Way
    {
        const char* name;
        std::function<void()> give;
        std::function<void()> clear;
    };
    const Way ways[] = {
        {"script write", [&] { run("a.getValue = 5"); }, [&] { run("a.getValue = nil"); }},
        {"engine store",
         [&] {
             g_lua.pushInteger(5);
             a->luaSetField("getValue");
         },
         [&] { a->clearLuaField("getValue"); }},
        {"shared table",
         [&] {
             g_lua.pushInteger(5);
             source->luaSetField("getValue");
             a->shareLuaFieldsTable(*source);
         },
         [&] { source->clearLuaField("getValue"); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        EXPECT_EQ(eval("a:getValue()"), "7");
        way.give();
        EXPECT_EQ(eval("a.getValue"), "5");
        EXPECT_EQ(eval("b:getValue()"), "7") << "other objects of the class keep the method";
        way.clear();
        EXPECT_EQ(eval("a:getValue()"), "7");
        EXPECT_EQ(eval("rawequal(getmetatable(a), TDerived_mt)"), "true");
        // Drops the table, so the next way starts from an object without fields again.
        a->releaseLuaFieldsTable();
    }
}

TEST_P(MethodLookupTest, WritesToAnObjectWithoutFields)
{
    run("a.level = 3");
    EXPECT_EQ(a->level, 3) << "the setter took it";
    EXPECT_EQ(eval("a:getFieldsTable()"), "nil");
    EXPECT_EQ(eval("a.level"), withGetter() ? "3" : "nil");

    run("function a.onClick() return 'own' end a[1] = 'one'");
    EXPECT_TRUE(a->luaFieldCache().present(luaFieldId("onClick")));
    EXPECT_EQ(eval("a.onClick() .. ' ' .. a['1'] .. ' ' .. a:getValue()"), "own one 7");
    EXPECT_EQ(eval("a:getFieldsTable().onClick == a.onClick"), "true");
    EXPECT_EQ(eval("b.onClick"), "nil");
}

TEST_P(MethodLookupTest, AGetterAddedLaterShadowsTheMethods)
{
    run("TBase_fieldmethods.get_getValue = function(self) return 'getter' end");
    EXPECT_EQ(eval("a.getValue .. ' ' .. TBase.getValue(a)"), "getter 7");
    // Gives b a fields table, since an object with fields of its own must find the getter too.
    run("b.own = 1");
    EXPECT_EQ(eval("b.getValue"), "getter");
    // A class registered after the change takes over the getters of its base.
    g_lua.registerClass("TLater", "TBase");
    EXPECT_EQ(eval("TLater_fieldmethods.get_getValue ~= nil"), "true");
}

TEST_P(MethodLookupTest, AUserdataReleasedByHandReadsEmpty)
{
    // Releases the userdata only; the fixture still owns the C++ object.
    run("getmetatable(a).__gc(a)");
    EXPECT_EQ(eval("a.getValue"), "nil");
    EXPECT_EQ(eval("b:getValue()"), "7");
}

// Runs each TEST_P twice, without and with the getter.
INSTANTIATE_TEST_SUITE_P(Getters, MethodLookupTest, testing::Bool(), [](const auto& info) { return info.param ? "WithGetter" : "WithoutGetter"; });

TEST_F(ObjectModelTest, ClassNamesComeFromTheDynamicType)
{
    // Held as the base pointer, so the name can only come from the object's real type.
    const LuaObjectPtr asBase = std::make_shared<TDerived>();
    EXPECT_EQ(asBase->getClassName(), "TDerived");
    std::string fromOtherThread;
    std::thread([&] { fromOtherThread = asBase->getClassName(); }).join();
    EXPECT_EQ(fromOtherThread, "TDerived");
}

} // namespace
