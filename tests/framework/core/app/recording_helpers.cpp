/*
 * Turns each service call into one line of text in a mutex-guarded log that tests read back as a
 * copy. Lua start and end are logged and also carried out on the real g_lua, so a script's
 * record(text) lands in the same log as the engine's calls and their order can be compared. Window
 * polls, UI renders and draws then run a hook if the test set one, which lets it inject events or
 * exceptions into a running loop.
 */
#include "recording_services.h"

#include <fmt/format.h>

#include "framework/core/graphical_application.h"
#include "framework/lua/lua_interface.h"
#include "framework/platform/input_event.h"

namespace {

std::string sizeText(const Size& s) { return fmt::format("{}x{}", s.width(), s.height()); }

// Only connectionPoll is dropped; a recorded uiRender, for example, still shows up in
// lifecycleCalls.
bool isLoopCall(const std::string& call) { return call == "connectionPoll"; }

} // namespace

void RecordingServices::record(std::string call)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
}

std::vector<std::string> RecordingServices::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> RecordingServices::lifecycleCalls() const
{
    std::vector<std::string> result;
    for (auto& call : calls())
        if (!isLoopCall(call))
            result.push_back(call);
    return result;
}

bool RecordingServices::called(const std::string& call) const
{
    const auto all = calls();
    return std::find(all.begin(), all.end(), call) != all.end();
}

void RecordingServices::luaInit()
{
    record("luaInit");
    g_lua.init();
    // The registered function keeps a reference to this object, which must outlive every script
    // that calls record.
    registerRecordFunction(*this);
}

// The table the tests hang their handlers on, with the one engine function
// their scripts call.
void RecordingServices::luaRegisterFunctions()
{
    record("luaRegisterFunctions");
    g_lua.registerSingletonClass("g_app");
    g_lua.registerClassStaticFunction("g_app", "exit", [](LuaInterface*) {
        g_app.exit();
        return 0;
    });
}

void RecordingServices::luaTerminate()
{
    record("luaTerminate");
    g_lua.terminate();
}

bool RecordingServices::spawnProcess(const std::string& program, const std::vector<std::string>& args)
{
    // No process is started. The brackets keep arguments with spaces apart: "/tmp/a b" and "-x"
    // become "[/tmp/a b] [-x]".
    std::string call = "spawnProcess " + program;
    for (const auto& a : args)
        call += " [" + a + "]";
    record(call);
    return true;
}

void RecordingServices::windowPoll()
{
    // Incremented before the hook runs, so the first poll is number 1.
    const int n = ++windowPolls;
    if (onWindowPoll)
        onWindowPoll(n);
}

void RecordingServices::windowSetTitleBarColor(const Color& color)
{
    record(fmt::format("windowSetTitleBarColor {:08x}", color.rgba()));
}

void RecordingServices::windowSetCallbacks(ResizeCallback r, InputCallback i, CloseCallback c)
{
    record("windowSetCallbacks");
    onResize = std::move(r), onInput = std::move(i), onClose = std::move(c);
}

void RecordingServices::uiResize(const Size& s) { record("uiResize " + sizeText(s)); }

void RecordingServices::uiRender(DrawPoolType)
{
    uiRenderThread = std::this_thread::get_id();
    // Recorded before the hook, so a hook that throws still leaves the call in the log.
    record("uiRender");
    if (onUiRender)
        onUiRender();
}

void RecordingServices::graphicsResize(const Size& s)
{
    viewport = s;
    record("graphicsResize " + sizeText(s));
}

void RecordingServices::releaseUnusedThingTextures(uint8_t category, size_t begin, size_t end, int64_t unusedTime)
{
    record(fmt::format("releaseUnusedThingTextures {} {}-{} {}", category, begin, end, unusedTime));
}

void RecordingServices::drawPoolResize(DrawPoolType pool, const Size& s)
{
    record(fmt::format("drawPoolResize {} {}", static_cast<int>(pool), sizeText(s)));
}

void RecordingDrawEvents::draw(DrawPoolType type)
{
    {
        // The lock ends with this block, before onDraw runs: a hook that called drawn() under it
        // would lock a non-recursive mutex twice.
        std::lock_guard lock(m_mutex);
        m_drawn.emplace_back(type, std::this_thread::get_id());
    }
    if (onDraw)
        onDraw(type);
}

std::vector<std::pair<DrawPoolType, std::thread::id>> RecordingDrawEvents::drawn() const
{
    std::lock_guard lock(m_mutex);
    return m_drawn;
}

void registerRecordFunction(RecordingServices& services)
{
    g_lua.registerGlobalFunction("record", [&services](LuaInterface* lua) {
        services.record(lua->toString(1));
        return 0;
    });
}
