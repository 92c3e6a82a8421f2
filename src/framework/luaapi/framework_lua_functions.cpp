#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/stdext/exception.h"

// The framework's singleton tables. Their functions are called with a dot
// (g_app.getName()); arguments start at index 1. The binding templates take
// this over later without changing what scripts see.
namespace {

constexpr std::string_view AppTable = "g_app";
constexpr std::string_view LoggerTable = "g_logger";
constexpr std::string_view ResourcesTable = "g_resources";

void bindApp(std::string_view name, LuaCppFunction function) { g_lua.registerClassStaticFunction(AppTable, name, function); }

[[noreturn]] void badArgument(LuaInterface* lua, int index, std::string_view expected)
{
    throw stdext::exception("bad argument #{} ({} expected, got {})", index, expected, lua->typeName(index));
}

double numberArgument(LuaInterface* lua, int index)
{
    if (!lua->isNumber(index))
        badArgument(lua, index, "number");
    return lua->toNumber(index);
}

uint16_t u16Argument(LuaInterface* lua, int index)
{
    const double value = numberArgument(lua, index);
    if (!(value >= 0 && value <= std::numeric_limits<uint16_t>::max()))
        throw stdext::exception("bad argument #{} (a value from 0 to 65535 expected, got {})", index, value);
    return static_cast<uint16_t>(value);
}

float floatArgument(LuaInterface* lua, int index) { return static_cast<float>(numberArgument(lua, index)); }

std::string stringArgument(LuaInterface* lua, int index)
{
    if (!lua->isString(index))
        badArgument(lua, index, "string");
    return lua->toString(index);
}

// A missing or nil name gives the empty text.
std::string optionalStringArgument(LuaInterface* lua, int index)
{
    if (lua->stackSize() < index || lua->isNil(index))
        return {};
    return stringArgument(lua, index);
}

bool boolArgument(LuaInterface* lua, int index) { return lua->toBoolean(index); }

int push(LuaInterface* lua, bool value) { return lua->pushBoolean(value), 1; }
int push(LuaInterface* lua, const std::string& value) { return lua->pushString(value), 1; }
int push(LuaInterface* lua, uint16_t value) { return lua->pushInteger(value), 1; }

template<typename F>
void getter(std::string_view name, F read)
{
    bindApp(name, [read](LuaInterface* lua) { return push(lua, read()); });
}

template<typename F>
void action(std::string_view name, F run)
{
    bindApp(name, [run](LuaInterface*) { return run(), 0; });
}

template<typename F>
void setter(std::string_view name, F write)
{
    bindApp(name, [write](LuaInterface* lua) { return write(lua), 0; });
}

void registerApplicationFunctions()
{
    setter("setName", [](LuaInterface* lua) { g_app.setName(stringArgument(lua, 1)); });
    setter("setCompactName", [](LuaInterface* lua) { g_app.setCompactName(stringArgument(lua, 1)); });
    setter("setOrganizationName", [](LuaInterface* lua) { g_app.setOrganizationName(stringArgument(lua, 1)); });
    getter("isRunning", [] { return g_app.isRunning(); });
    getter("isStopping", [] { return g_app.isStopping(); });
    getter("getName", [] { return g_app.getName(); });
    getter("getCompactName", [] { return g_app.getCompactName(); });
    getter("getVersion", [] { return Application::getVersion(); });
    getter("getBuildCompiler", [] { return Application::getBuildCompiler(); });
    getter("getBuildDate", [] { return Application::getBuildDate(); });
    getter("getBuildRevision", [] { return Application::getBuildRevision(); });
    getter("getBuildCommit", [] { return Application::getBuildCommit(); });
    getter("getBuildType", [] { return Application::getBuildType(); });
    getter("isDevBuild", [] { return Application::isDevBuild(); });
    getter("getBuildArch", [] { return Application::getBuildArch(); });
    getter("getOs", [] { return g_app.getOs(); });
    getter("getStartupOptions", [] { return g_app.getStartupOptions(); });
    action("exit", [] { g_app.exit(); });
    action("restart", [] { g_app.restart(); });
}

void registerGraphicalApplicationFunctions()
{
    getter("isOnInputEvent", [] { return g_app.isOnInputEvent(); });
    setter("optimize", [](LuaInterface* lua) { g_app.optimize(boolArgument(lua, 1)); });
    setter("forceEffectOptimization", [](LuaInterface* lua) { g_app.forceEffectOptimization(boolArgument(lua, 1)); });
    setter("setDrawEffectOnTop", [](LuaInterface* lua) { g_app.setDrawEffectOnTop(boolArgument(lua, 1)); });
    getter("getFps", [] { return g_app.getFps(); });
    getter("getGraphicsFps", [] { return g_app.getGraphicsFps(); });
    getter("getProcessingFps", [] { return g_app.getProcessingFps(); });
    getter("getMaxFps", [] { return g_app.getMaxFps(); });
    setter("setMaxFps", [](LuaInterface* lua) { g_app.setMaxFps(u16Argument(lua, 1)); });
    getter("getTargetFps", [] { return g_app.getTargetFps(); });
    setter("setTargetFps", [](LuaInterface* lua) { g_app.setTargetFps(u16Argument(lua, 1)); });
    action("resetTargetFps", [] { g_app.resetTargetFps(); });
    getter("isDrawingTexts", [] { return g_app.isDrawingTexts(); });
    setter("setDrawTexts", [](LuaInterface* lua) { g_app.setDrawTexts(boolArgument(lua, 1)); });
    setter("setLoadingAsyncTexture", [](LuaInterface* lua) { g_app.setLoadingAsyncTexture(boolArgument(lua, 1)); });
    getter("isEncrypted", [] { return GraphicalApplication::isEncrypted(); });
    getter("isScaled", [] { return g_app.isScaled(); });
    setter("setHUDScale", [](LuaInterface* lua) { g_app.setHUDScale(floatArgument(lua, 1)); });
    setter("setCreatureInformationScale", [](LuaInterface* lua) { g_app.setCreatureInformationScale(floatArgument(lua, 1)); });
    setter("setAnimatedTextScale", [](LuaInterface* lua) { g_app.setAnimatedTextScale(floatArgument(lua, 1)); });
    setter("setStaticTextScale", [](LuaInterface* lua) { g_app.setStaticTextScale(floatArgument(lua, 1)); });
    setter("doScreenshot", [](LuaInterface* lua) { g_app.doScreenshot(optionalStringArgument(lua, 1)); });
    setter("doMapScreenshot", [](LuaInterface* lua) { g_app.doMapScreenshot(optionalStringArgument(lua, 1)); });
}

void registerLoggerFunctions()
{
    constexpr std::pair<std::string_view, Fw::LogLevel> Levels[] = {
        {"debug", Fw::LogDebug}, {"info", Fw::LogInfo}, {"warning", Fw::LogWarning}, {"error", Fw::LogError}, {"fatal", Fw::LogFatal}};
    for (const auto& [name, level] : Levels) {
        g_lua.registerClassStaticFunction(LoggerTable, name, [level = level](LuaInterface* lua) {
            g_logger.log(level, stringArgument(lua, 1));
            return 0;
        });
    }
    g_lua.registerClassStaticFunction(LoggerTable, "log", [](LuaInterface* lua) {
        const double level = numberArgument(lua, 1);
        if (!(level >= Fw::LogFine && level <= Fw::LogFatal))
            throw stdext::exception("bad argument #1 (a log level from 0 to 5 expected, got {})", level);
        g_logger.log(static_cast<Fw::LogLevel>(level), stringArgument(lua, 2));
        return 0;
    });
}

// What scripts need to place the write directory before anything is saved.
void registerResourceFunctions()
{
    g_lua.registerSingletonClass(ResourcesTable);
    const auto fn = [](std::string_view name, LuaCppFunction function) { g_lua.registerClassStaticFunction(ResourcesTable, name, function); };
    fn("setupUserWriteDir", [](LuaInterface* lua) { return push(lua, g_resources.setupUserWriteDir(stringArgument(lua, 1))); });
    fn("setWriteDir", [](LuaInterface* lua) { return push(lua, g_resources.setWriteDir(stringArgument(lua, 1), boolArgument(lua, 2))); });
    fn("getWriteDir", [](LuaInterface* lua) { return push(lua, g_resources.getWriteDir()); });
    fn("getWorkDir", [](LuaInterface* lua) { return push(lua, g_resources.getWorkDir()); });
}

} // namespace

void Application::registerLuaFunctions()
{
    g_lua.registerSingletonClass(AppTable);
    registerApplicationFunctions();
    g_lua.registerSingletonClass(LoggerTable);
    registerLoggerFunctions();
    registerResourceFunctions();
    registerGraphicalApplicationFunctions();
    registerUIWidgetClass();
    registerLayoutAndMediaClasses();
}
