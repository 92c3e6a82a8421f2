#include <string_view>

#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/stdext/exception.h"

// The framework's singleton tables. Their functions are called with a dot
// (g_app.getName()); arguments start at index 1.
namespace {

constexpr std::string_view AppTable = "g_app";
constexpr std::string_view LoggerTable = "g_logger";

void registerApplicationFunctions()
{
    Application* const app = &g_app;
    g_lua.bindSingletonFunction(AppTable, "setName", &Application::setName, app);
    g_lua.bindSingletonFunction(AppTable, "setCompactName", &Application::setCompactName, app);
    g_lua.bindSingletonFunction(AppTable, "setOrganizationName", &Application::setOrganizationName, app);
    g_lua.bindSingletonFunction(AppTable, "isRunning", &Application::isRunning, app);
    g_lua.bindSingletonFunction(AppTable, "isStopping", &Application::isStopping, app);
    g_lua.bindSingletonFunction(AppTable, "getName", &Application::getName, app);
    g_lua.bindSingletonFunction(AppTable, "getCompactName", &Application::getCompactName, app);
    g_lua.bindClassStaticFunction(AppTable, "getVersion", &Application::getVersion);
    g_lua.bindClassStaticFunction(AppTable, "getBuildCompiler", &Application::getBuildCompiler);
    g_lua.bindClassStaticFunction(AppTable, "getBuildDate", &Application::getBuildDate);
    g_lua.bindClassStaticFunction(AppTable, "getBuildRevision", &Application::getBuildRevision);
    g_lua.bindClassStaticFunction(AppTable, "getBuildCommit", &Application::getBuildCommit);
    g_lua.bindClassStaticFunction(AppTable, "getBuildType", &Application::getBuildType);
    g_lua.bindClassStaticFunction(AppTable, "isDevBuild", &Application::isDevBuild);
    g_lua.bindClassStaticFunction(AppTable, "getBuildArch", &Application::getBuildArch);
    g_lua.bindSingletonFunction(AppTable, "getOs", &Application::getOs, app);
    g_lua.bindSingletonFunction(AppTable, "getStartupOptions", &Application::getStartupOptions, app);
    g_lua.bindSingletonFunction(AppTable, "exit", &Application::exit, app);
    g_lua.bindSingletonFunction(AppTable, "restart", &Application::restart, app);
}

void registerGraphicalApplicationFunctions()
{
    GraphicalApplication* const app = &g_app;
    g_lua.bindSingletonFunction(AppTable, "isOnInputEvent", &GraphicalApplication::isOnInputEvent, app);
    g_lua.bindSingletonFunction(AppTable, "optimize", &GraphicalApplication::optimize, app);
    g_lua.bindSingletonFunction(AppTable, "forceEffectOptimization", &GraphicalApplication::forceEffectOptimization, app);
    g_lua.bindSingletonFunction(AppTable, "setDrawEffectOnTop", &GraphicalApplication::setDrawEffectOnTop, app);
    g_lua.bindSingletonFunction(AppTable, "getFps", &GraphicalApplication::getFps, app);
    g_lua.bindSingletonFunction(AppTable, "getGraphicsFps", &GraphicalApplication::getGraphicsFps, app);
    g_lua.bindSingletonFunction(AppTable, "getProcessingFps", &GraphicalApplication::getProcessingFps, app);
    g_lua.bindSingletonFunction(AppTable, "getMaxFps", &GraphicalApplication::getMaxFps, app);
    g_lua.bindSingletonFunction(AppTable, "setMaxFps", &GraphicalApplication::setMaxFps, app);
    g_lua.bindSingletonFunction(AppTable, "getTargetFps", &GraphicalApplication::getTargetFps, app);
    g_lua.bindSingletonFunction(AppTable, "setTargetFps", &GraphicalApplication::setTargetFps, app);
    g_lua.bindSingletonFunction(AppTable, "resetTargetFps", &GraphicalApplication::resetTargetFps, app);
    g_lua.bindSingletonFunction(AppTable, "isDrawingTexts", &GraphicalApplication::isDrawingTexts, app);
    g_lua.bindSingletonFunction(AppTable, "setDrawTexts", &GraphicalApplication::setDrawTexts, app);
    g_lua.bindSingletonFunction(AppTable, "setLoadingAsyncTexture", &GraphicalApplication::setLoadingAsyncTexture, app);
    g_lua.bindClassStaticFunction(AppTable, "isEncrypted", &GraphicalApplication::isEncrypted);
    g_lua.bindSingletonFunction(AppTable, "isScaled", &GraphicalApplication::isScaled, app);
    g_lua.bindSingletonFunction(AppTable, "setHUDScale", &GraphicalApplication::setHUDScale, app);
    g_lua.bindSingletonFunction(AppTable, "setCreatureInformationScale", &GraphicalApplication::setCreatureInformationScale, app);
    g_lua.bindSingletonFunction(AppTable, "setAnimatedTextScale", &GraphicalApplication::setAnimatedTextScale, app);
    g_lua.bindSingletonFunction(AppTable, "setStaticTextScale", &GraphicalApplication::setStaticTextScale, app);
    g_lua.bindSingletonFunction(AppTable, "doScreenshot", &GraphicalApplication::doScreenshot, app);
    g_lua.bindSingletonFunction(AppTable, "doMapScreenshot", &GraphicalApplication::doMapScreenshot, app);
}

// The level of log stays checked: a script's level outside the known ones
// is refused rather than cut to a byte.
void logChecked(double level, std::string_view message)
{
    if (!(level >= static_cast<int>(Fw::LogFine) && level <= static_cast<int>(Fw::LogFatal)))
        throw stdext::exception("bad argument #1 (a log level from 0 to 5 expected, got {})", level);
    g_logger.log(static_cast<Fw::LogLevel>(level), message);
}

void registerLoggerFunctions()
{
    using Line = void (Logger::*)(std::string_view);
    g_lua.registerClassStaticFunction(LoggerTable, "log", luabinder::bind_fun(&logChecked));
    g_lua.bindSingletonFunction(LoggerTable, "debug", static_cast<Line>(&Logger::debug), &g_logger);
    g_lua.bindSingletonFunction(LoggerTable, "info", static_cast<Line>(&Logger::info), &g_logger);
    g_lua.bindSingletonFunction(LoggerTable, "warning", static_cast<Line>(&Logger::warning), &g_logger);
    g_lua.bindSingletonFunction(LoggerTable, "error", static_cast<Line>(&Logger::error), &g_logger);
    g_lua.bindSingletonFunction(LoggerTable, "fatal", static_cast<Line>(&Logger::fatal), &g_logger);
}

} // namespace

void registerCoreServiceTables()
{
    g_lua.registerSingletonClass(AppTable);
    registerApplicationFunctions();
    registerGraphicalApplicationFunctions();
    g_lua.registerSingletonClass(LoggerTable);
    registerLoggerFunctions();
}
