/*
 * Starts the global Lua state, replaces chosen fields with Lua functions that log their calls, and
 * reads the log back into C++. The log is the Lua global recordedEvents rather than a C++ member,
 * so it lasts only from construction to destruction. Fields must be watched before the events a
 * test expects are fired.
 */
#include "client/protocol/lua_event_recorder.h"

#include "client/world/client.h"
#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"

namespace {

// Table entries are sorted because pairs has no fixed order: {b=2, a=1} prints as {a=1 b=2}.
// Counting with select('#') keeps nil arguments, so recordEvent('f', nil, 1) logs f(nil,1).
constexpr const char* Prelude = R"lua(
recordedEvents = {}
local function show(v)
  if type(v) == 'table' then
    local entries = {}
    for k, x in pairs(v) do entries[#entries + 1] = tostring(k) .. '=' .. show(x) end
    table.sort(entries)
    return '{' .. table.concat(entries, ' ') .. '}'
  end
  if type(v) == 'userdata' then return 'object' end
  return tostring(v)
end
function recordEvent(name, ...)
  local parts = {}
  for i = 1, select('#', ...) do parts[i] = show((select(i, ...))) end
  recordedEvents[#recordedEvents + 1] = name .. '(' .. table.concat(parts, ',') .. ')'
end
function watchFields(holder, names, method)
  for _, name in ipairs(names) do
    if method then
      holder[name] = function(self, ...) recordEvent(name, ...) end
    else
      holder[name] = function(...) recordEvent(name, ...) end
    end
  end
end
)lua";

} // namespace

LuaEventRecorder::LuaEventRecorder()
{
    g_lua.init();
    g_client.registerLuaFunctions();
    g_lua.runBuffer(Prelude, "=recorder");
}

LuaEventRecorder::~LuaEventRecorder() { g_lua.terminate(); }

void LuaEventRecorder::watchGame(const std::vector<std::string>& fields)
{
    g_lua.getGlobal("watchFields");
    g_lua.getGlobal("g_game");
    luavalue_push(fields);
    g_lua.pushBoolean(false);
    g_lua.call(3, 0);
}

void LuaEventRecorder::expose(const std::string& name, const std::shared_ptr<LuaObject>& object)
{
    g_lua.pushObject(object);
    g_lua.setGlobal(name);
}

void LuaEventRecorder::watchObject(const std::shared_ptr<LuaObject>& object, const std::vector<std::string>& fields)
{
    g_lua.getGlobal("watchFields");
    g_lua.pushObject(object);
    luavalue_push(fields);
    // True makes the installed function drop its first argument, the object itself, from the
    // logged line.
    g_lua.pushBoolean(true);
    g_lua.call(3, 0);
}

std::vector<std::string> LuaEventRecorder::events() const
{
    g_lua.getGlobal("recordedEvents");
    std::vector<std::string> events;
    luavalue_cast(-1, events);
    g_lua.pop();
    return events;
}

// Installed functions look the global up on each call, so they carry on into the new table without
// being watched again.
void LuaEventRecorder::clear() { g_lua.runBuffer("recordedEvents = {}", "=recorder"); }

std::string LuaEventRecorder::run(const std::string& code)
{
    try {
        g_lua.runBuffer(code, "=test");
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string LuaEventRecorder::eval(const std::string& expression)
{
    g_lua.evaluateExpression("tostring(" + expression + ")");
    return g_lua.popString();
}
