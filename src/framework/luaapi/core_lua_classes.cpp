/*
 * Exposes configuration, module and event objects to Lua scripts by registering a class for each
 * in the shared g_lua and binding C++ methods under the names scripts call. Most entries hand a
 * member function pointer straight to the binder; getSandbox and ticks go through small adapters
 * instead. registerCoreClasses is the entry point: it runs the three class groups, then adds
 * entries to the g_app table, which must exist by then. Order matters throughout, as a class comes
 * before its methods and a base before the class derived from it.
 */
#include <cstdint>
#include <memory>

#include "framework/core/config.h"
#include "framework/core/event.h"
#include "framework/core/module.h"
#include "framework/core/scheduled_event.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"

namespace {

void registerConfigClass()
{
    g_lua.registerClass("Config");
    g_lua.bindClassMemberFunction<Config>("save", &Config::save);
    g_lua.bindClassMemberFunction<Config>("setValue", &Config::setValue);
    g_lua.bindClassMemberFunction<Config>("setList", &Config::setList);
    g_lua.bindClassMemberFunction<Config>("getValue", &Config::getValue);
    g_lua.bindClassMemberFunction<Config>("getList", &Config::getList);
    g_lua.bindClassMemberFunction<Config>("exists", &Config::exists);
    g_lua.bindClassMemberFunction<Config>("remove", &Config::remove);
    g_lua.bindClassMemberFunction<Config>("setNode", &Config::setNode);
    g_lua.bindClassMemberFunction<Config>("getNode", &Config::getNode);
    g_lua.bindClassMemberFunction<Config>("getNodeSize", &Config::getNodeSize);
    g_lua.bindClassMemberFunction<Config>("getOrCreateNode", &Config::getOrCreateNode);
    g_lua.bindClassMemberFunction<Config>("mergeNode", &Config::mergeNode);
    g_lua.bindClassMemberFunction<Config>("getFileName", &Config::getFileName);
    g_lua.bindClassMemberFunction<Config>("clear", &Config::clear);
}

// Every module has its sandbox environment from its creation on.
int pushSandbox(LuaInterface* lua)
{
    // This local shared_ptr keeps the module alive for the rest of the call, even after its stack
    // slot is removed below.
    const std::shared_ptr<Module> module = lua->castValue<std::shared_ptr<Module>>(1);
    // A nil module gives a warning and a nil result rather than a dereference of null; returning 1
    // tells Lua that the nil is the one result.
    if (!module) {
        luabinder::warnNilObject();
        lua->pushNil();
        return 1;
    }
    // With the argument gone, the table fetched by reference is what remains of this call on the
    // stack.
    lua->remove(1);
    lua->getRef(module->getSandboxRef());
    return 1;
}

void registerModuleClass()
{
    g_lua.registerClass("Module");
    g_lua.bindClassMemberFunction<Module>("load", &Module::load);
    g_lua.bindClassMemberFunction<Module>("unload", &Module::unload);
    g_lua.bindClassMemberFunction<Module>("reload", &Module::reload);
    g_lua.bindClassMemberFunction<Module>("canReload", &Module::canReload);
    g_lua.bindClassMemberFunction<Module>("canUnload", &Module::canUnload);
    g_lua.bindClassMemberFunction<Module>("isLoaded", &Module::isLoaded);
    // The Lua name is spelt so; scripts call it by that name.
    g_lua.bindClassMemberFunction<Module>("isReloadble", &Module::isReloadable);
    g_lua.bindClassMemberFunction<Module>("isSandboxed", &Module::isSandboxed);
    g_lua.bindClassMemberFunction<Module>("getDescription", &Module::getDescription);
    g_lua.bindClassMemberFunction<Module>("getName", &Module::getName);
    g_lua.bindClassMemberFunction<Module>("getAuthor", &Module::getAuthor);
    g_lua.bindClassMemberFunction<Module>("getWebsite", &Module::getWebsite);
    g_lua.bindClassMemberFunction<Module>("getVersion", &Module::getVersion);
    // Registered as a raw function because the result is a table held by reference, not a C++
    // value. The signature text is written by hand, since the type of pushSandbox says nothing
    // about its Lua arguments or result.
    g_lua.registerClassMemberFunction("Module", "getSandbox", luabinder::withSignature("() -> Lua table", &pushSandbox));
    g_lua.bindClassMemberFunction<Module>("isAutoLoad", &Module::isAutoLoad);
    g_lua.bindClassMemberFunction<Module>("getAutoLoadPriority", &Module::getAutoLoadPriority);
}

void registerEventClasses()
{
    g_lua.registerClass("Event");
    g_lua.bindClassMemberFunction<Event>("cancel", &Event::cancel);
    g_lua.bindClassMemberFunction<Event>("execute", &Event::execute);
    g_lua.bindClassMemberFunction<Event>("isCanceled", &Event::isCanceled);
    g_lua.bindClassMemberFunction<Event>("isExecuted", &Event::isExecuted);

    // Names Event as the Lua base, so Event has to be registered first. The four Event methods are
    // not bound again here.
    g_lua.registerClass("ScheduledEvent", "Event");
    g_lua.bindClassMemberFunction<ScheduledEvent>("nextCycle", &ScheduledEvent::nextCycle);
    // The adapter narrows the tick count to 32 bits before it reaches Lua. The leading plus turns
    // the lambda into a plain function pointer.
    luabinder::bindMemberAdapter<ScheduledEvent>("ticks", +[](ScheduledEvent& event) { return static_cast<int32_t>(event.ticks()); });
    g_lua.bindClassMemberFunction<ScheduledEvent>("remainingTicks", &ScheduledEvent::remainingTicks);
    g_lua.bindClassMemberFunction<ScheduledEvent>("delay", &ScheduledEvent::delay);
    g_lua.bindClassMemberFunction<ScheduledEvent>("cyclesExecuted", &ScheduledEvent::cyclesExecuted);
    g_lua.bindClassMemberFunction<ScheduledEvent>("maxCycles", &ScheduledEvent::maxCycles);
}

} // namespace

void registerCoreClasses()
{
    // These three only need g_lua, but the call after them relies on registerCoreServiceTables
    // having created g_app in an earlier unit.
    registerConfigClass();
    registerModuleClass();
    registerEventClasses();
    // The graphical half of g_app comes last, right before the window tables.
    registerGraphicalApplicationTable();
}
