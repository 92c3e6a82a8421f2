/*
 * Fills the global tables through which Lua scripts reach the framework's core services, such as
 * the platform, the clock, the logger and the event dispatcher. Each register function works on
 * one table: it ties Lua names either to methods of a global service object or to free functions
 * that adapt or check the arguments first. The g_app table is built in two steps, so
 * registerCoreServiceTables has to run before registerGraphicalApplicationTable. The dispatcher
 * and stats tables have entry points of their own because other units register them at their place
 * in the order.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/clock.h"
#include "framework/core/config.h"
#include "framework/core/config_manager.h"
#include "framework/core/crypt.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/core/scheduled_event.h"
#include "framework/core/stats.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/device_lua_value.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/platform/platform.h"
#include "framework/stdext/exception.h"

// The framework's core service tables. Their functions are called with a
// dot (g_app.getName()); arguments start at index 1.
namespace {

// A table is created and filled through the same constant, so the two names cannot drift apart.
// AppTable matters most, as two separate functions bind into it.
constexpr std::string_view PlatformTable = "g_platform";
constexpr std::string_view AppTable = "g_app";
constexpr std::string_view CryptTable = "g_crypt";
constexpr std::string_view ClockTable = "g_clock";
constexpr std::string_view ConfigsTable = "g_configs";
constexpr std::string_view LoggerTable = "g_logger";
constexpr std::string_view DispatcherTable = "g_dispatcher";
constexpr std::string_view StatsTable = "g_stats";

// Each entry pairs a method with the object it runs on. The argument and result types come from
// the method pointer, so changing a Platform method's signature also changes what scripts must
// pass.
void registerPlatformTable()
{
    Platform* const platform = &g_platform;
    g_lua.registerSingletonClass(PlatformTable);
    g_lua.bindSingletonFunction(PlatformTable, "spawnProcess", &Platform::spawnProcess, platform);
    g_lua.bindSingletonFunction(PlatformTable, "getProcessId", &Platform::getProcessId, platform);
    g_lua.bindSingletonFunction(PlatformTable, "isProcessRunning", &Platform::isProcessRunning, platform);
    g_lua.bindSingletonFunction(PlatformTable, "copyFile", &Platform::copyFile, platform);
    g_lua.bindSingletonFunction(PlatformTable, "fileExists", &Platform::fileExists, platform);
    g_lua.bindSingletonFunction(PlatformTable, "removeFile", &Platform::removeFile, platform);
    g_lua.bindSingletonFunction(PlatformTable, "killProcess", &Platform::killProcess, platform);
    g_lua.bindSingletonFunction(PlatformTable, "getTempPath", &Platform::getTempPath, platform);
    g_lua.bindSingletonFunction(PlatformTable, "openUrl", &Platform::openUrl, platform);
    g_lua.bindSingletonFunction(PlatformTable, "getCPUName", &Platform::getCPUName, platform);
    g_lua.bindSingletonFunction(PlatformTable, "getTotalSystemMemory", &Platform::getTotalSystemMemory, platform);
    g_lua.bindSingletonFunction(PlatformTable, "getMemoryUsage", &Platform::getMemoryUsage, platform);
    g_lua.bindSingletonFunction(PlatformTable, "getOSName", &Platform::getOSName, platform);
    g_lua.bindSingletonFunction(PlatformTable, "getFileModificationTime", &Platform::getFileModificationTime, platform);
    // A device reaches scripts as a {type, os} table through the luavalue_push declared in
    // device_lua_value.h. That include has to stay, although nothing here calls the function by
    // name.
    g_lua.bindSingletonFunction(PlatformTable, "getDevice", &Platform::getDevice, platform);
    g_lua.bindSingletonFunction(PlatformTable, "getDeviceShortName", &Platform::getDeviceShortName, platform);
    g_lua.bindSingletonFunction(PlatformTable, "getOsShortName", &Platform::getOsShortName, platform);
    g_lua.bindSingletonFunction(PlatformTable, "isDesktop", &Platform::isDesktop, platform);
    g_lua.bindSingletonFunction(PlatformTable, "isMobile", &Platform::isMobile, platform);
    g_lua.bindSingletonFunction(PlatformTable, "isBrowser", &Platform::isBrowser, platform);
    g_lua.bindSingletonFunction(PlatformTable, "isConsole", &Platform::isConsole, platform);
    g_lua.bindSingletonFunction(PlatformTable, "openDir", &Platform::openDir, platform);
}

// Creates g_app and binds the half that belongs to the Application base class. The entries
// specific to GraphicalApplication are added later by registerGraphicalApplicationTable, which
// counts on this table being there.
void registerApplicationTable()
{
    Application* const app = &g_app;
    g_lua.registerSingletonClass(AppTable);
    g_lua.bindSingletonFunction(AppTable, "setName", &Application::setName, app);
    g_lua.bindSingletonFunction(AppTable, "setCompactName", &Application::setCompactName, app);
    g_lua.bindSingletonFunction(AppTable, "setOrganizationName", &Application::setOrganizationName, app);
    g_lua.bindSingletonFunction(AppTable, "isRunning", &Application::isRunning, app);
    g_lua.bindSingletonFunction(AppTable, "isStopping", &Application::isStopping, app);
    g_lua.bindSingletonFunction(AppTable, "getName", &Application::getName, app);
    g_lua.bindSingletonFunction(AppTable, "getCompactName", &Application::getCompactName, app);
    // The version and build queries are static members, so they are bound without an object. A
    // method that needs the application's state has to use bindSingletonFunction with app instead.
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

// Stored texts are keyed to this machine.
std::string encryptText(const std::string& text) { return g_crypt.encrypt(text, true); }
// The flag has to stay the same as in encryptText: both directions must use the same machine-bound
// key, or a stored text could not be read back.
std::string decryptText(const std::string& text) { return g_crypt.decrypt(text, true); }
// Scripts choose the letter case of the checksum through the second argument, which is passed on
// unchanged.
std::string crc32Text(const std::string& data, bool upperCase) { return g_crypt.crc32(data, upperCase); }
std::string sha256Text(const std::string& data) { return g_crypt.sha256(data); }

// Mixes two kinds of entry. Those bound with crypt run directly on g_crypt, while encrypt,
// decrypt, crc32 and sha256 go through the free functions above. For encrypt and decrypt this
// fixes the machine flag, so scripts see a single text argument and cannot choose the flag.
void registerCryptTable()
{
    Crypt* const crypt = &g_crypt;
    g_lua.registerSingletonClass(CryptTable);
    g_lua.bindSingletonFunction(CryptTable, "genUUID", &Crypt::genUUID, crypt);
    g_lua.bindSingletonFunction(CryptTable, "setMachineUUID", &Crypt::setMachineUUID, crypt);
    g_lua.bindSingletonFunction(CryptTable, "getMachineUUID", &Crypt::getMachineUUID, crypt);
    g_lua.bindClassStaticFunction(CryptTable, "encrypt", &encryptText);
    g_lua.bindClassStaticFunction(CryptTable, "decrypt", &decryptText);
    g_lua.bindSingletonFunction(CryptTable, "rsaSetPublicKey", &Crypt::rsaSetPublicKey, crypt);
    g_lua.bindSingletonFunction(CryptTable, "rsaSetPrivateKey", &Crypt::rsaSetPrivateKey, crypt);
    g_lua.bindSingletonFunction(CryptTable, "rsaGetSize", &Crypt::rsaGetSize, crypt);
    g_lua.bindClassStaticFunction(CryptTable, "crc32", &crc32Text);
    g_lua.bindClassStaticFunction(CryptTable, "sha256", &sha256Text);
}

void registerClockTable()
{
    Clock* const clock = &g_clock;
    g_lua.registerSingletonClass(ClockTable);
    g_lua.bindSingletonFunction(ClockTable, "micros", &Clock::micros, clock);
    g_lua.bindSingletonFunction(ClockTable, "millis", &Clock::millis, clock);
    g_lua.bindSingletonFunction(ClockTable, "seconds", &Clock::seconds, clock);
    g_lua.bindSingletonFunction(ClockTable, "realMillis", &Clock::realMillis, clock);
    g_lua.bindSingletonFunction(ClockTable, "realMicros", &Clock::realMicros, clock);
}

// Binds the manager's methods only. The methods of a single Config belong to the class that
// registerConfigClass sets up, in a later unit.
void registerConfigsTable()
{
    ConfigManager* const configs = &g_configs;
    g_lua.registerSingletonClass(ConfigsTable);
    g_lua.bindSingletonFunction(ConfigsTable, "getSettings", &ConfigManager::getSettings, configs);
    g_lua.bindSingletonFunction(ConfigsTable, "get", &ConfigManager::get, configs);
    g_lua.bindSingletonFunction(ConfigsTable, "loadSettings", &ConfigManager::loadSettings, configs);
    g_lua.bindSingletonFunction(ConfigsTable, "load", &ConfigManager::load, configs);
    g_lua.bindSingletonFunction(ConfigsTable, "unload", &ConfigManager::unload, configs);
    g_lua.bindSingletonFunction(ConfigsTable, "create", &ConfigManager::create, configs);
    g_lua.bindSingletonFunction(ConfigsTable, "saveSettings", &ConfigManager::saveSettings, configs);
}

// A level above the known ones is written as info (the history keeps it);
// one that no byte holds is refused rather than cut to its low bits, which
// could turn it into a fatal line.
void logChecked(double level, std::string_view message)
{
    // Written as a negated range so that NaN is refused too: every comparison with NaN is false,
    // so the negation is true and the call throws. A level of 256 or -1 also throws, while 255
    // passes.
    if (!(level >= 0 && level < 256))
        throw stdext::exception("bad argument #1 (a log level from 0 to 255 expected, got {})", level);
    // The check above makes the conversion to int well defined. It cuts the fraction, so 2.9 is
    // logged at level 2; the second cast then gives the enumeration value.
    g_logger.log(static_cast<Fw::LogLevel>(static_cast<int>(level)), message);
}

void registerLoggerTable()
{
    using Line = void (Logger::*)(std::string_view);
    Logger* const logger = &g_logger;
    g_lua.registerSingletonClass(LoggerTable);
    // logChecked takes a double so that the number arrives whole. A Fw::LogLevel parameter would
    // go through the enumeration cast, which keeps only the bits of the storage width: in one
    // byte, 260 would arrive as 4 before any check could see it. The signature text still names
    // the log level, which is what scripts are meant to pass.
    g_lua.registerClassStaticFunction(LoggerTable, "log",
                                      luabinder::withSignature("(Fw::LogLevel, string view) -> nothing", luabinder::bind_fun(&logChecked)));
    g_lua.bindSingletonFunction(LoggerTable, "fireOldMessages", &Logger::fireOldMessages, logger);
    g_lua.bindSingletonFunction(LoggerTable, "setLogFile", &Logger::setLogFile, logger);
    g_lua.bindSingletonFunction(LoggerTable, "setOnLog", &Logger::setOnLog, logger);
    // These logger methods are overloaded, so the cast to Line picks the version that takes one
    // finished text. Without it the compiler could not tell which overload the pointer means.
    g_lua.bindSingletonFunction(LoggerTable, "debug", static_cast<Line>(&Logger::debug), logger);
    g_lua.bindSingletonFunction(LoggerTable, "info", static_cast<Line>(&Logger::info), logger);
    g_lua.bindSingletonFunction(LoggerTable, "warning", static_cast<Line>(&Logger::warning), logger);
    g_lua.bindSingletonFunction(LoggerTable, "error", static_cast<Line>(&Logger::error), logger);
    g_lua.bindSingletonFunction(LoggerTable, "fatal", static_cast<Line>(&Logger::fatal), logger);
    g_lua.bindSingletonFunction(LoggerTable, "setLevel", &Logger::setLevel, logger);
    g_lua.bindSingletonFunction(LoggerTable, "getLevel", &Logger::getLevel, logger);
}

// Events posted by scripts run on the logic thread's dispatcher.
EventPtr addEvent(const Event::Callback& callback) { return g_dispatcher.addEvent(callback); }
// The Ex variants take a name before the callback and hand it to the dispatcher; in scripts the
// name is therefore the first argument.
EventPtr addEventEx(const std::string& name, const Event::Callback& callback) { return g_dispatcher.addEventEx(name, callback); }
// Returns the scheduled event, so a script can hold it and use the methods bound for
// ScheduledEvent and Event, such as cancel or remainingTicks. The delay is passed on without a
// check here.
ScheduledEventPtr scheduleEvent(const Event::Callback& callback, int32_t delay) { return g_dispatcher.scheduleEvent(callback, delay); }
ScheduledEventPtr scheduleEventEx(const std::string& name, const Event::Callback& callback, int32_t delay)
{
    return g_dispatcher.scheduleEventEx(name, callback, delay);
}
// Has the same arguments and result type as scheduleEvent, so the handle offers the same methods;
// only the dispatcher call differs.
ScheduledEventPtr cycleEvent(const Event::Callback& callback, int32_t delay) { return g_dispatcher.cycleEvent(callback, delay); }
ScheduledEventPtr cycleEventEx(const std::string& name, const Event::Callback& callback, int32_t delay)
{
    return g_dispatcher.cycleEventEx(name, callback, delay);
}
// Unlike the add, schedule and cycle functions, the two defer functions return nothing, so a
// script gets no handle with which to cancel the event.
void deferEvent(const Event::Callback& callback) { g_dispatcher.deferEvent(callback); }
void deferEventEx(const std::string& name, const Event::Callback& callback) { g_dispatcher.deferEventEx(name, callback); }

} // namespace

// Runs as one unit. Each call creates its own table before binding into it, and g_app must be
// among them because a later unit extends it. g_dispatcher and g_stats are left out on purpose, as
// their registration happens inside other units.
void registerCoreServiceTables()
{
    registerPlatformTable();
    registerApplicationTable();
    registerCryptTable();
    registerClockTable();
    registerConfigsTable();
    registerLoggerTable();
}

// Binds the free functions above rather than methods of g_dispatcher, so no object is passed; the
// wrappers reach the dispatcher themselves when a script calls them. Their signatures define the
// Lua arguments: scheduleEvent takes a callback and a delay, scheduleEventEx a name, a callback
// and a delay.
void registerDispatcherTable()
{
    g_lua.registerSingletonClass(DispatcherTable);
    g_lua.bindClassStaticFunction(DispatcherTable, "addEvent", &addEvent);
    g_lua.bindClassStaticFunction(DispatcherTable, "addEventEx", &addEventEx);
    g_lua.bindClassStaticFunction(DispatcherTable, "scheduleEvent", &scheduleEvent);
    g_lua.bindClassStaticFunction(DispatcherTable, "scheduleEventEx", &scheduleEventEx);
    g_lua.bindClassStaticFunction(DispatcherTable, "cycleEvent", &cycleEvent);
    g_lua.bindClassStaticFunction(DispatcherTable, "cycleEventEx", &cycleEventEx);
    g_lua.bindClassStaticFunction(DispatcherTable, "deferEvent", &deferEvent);
    g_lua.bindClassStaticFunction(DispatcherTable, "deferEventEx", &deferEventEx);
}

// Forwards straight to g_stats with no checks or adapters in between, so the methods' own
// signatures are what scripts see.
void registerStatsTable()
{
    Stats* const stats = &g_stats;
    g_lua.registerSingletonClass(StatsTable);
    g_lua.bindSingletonFunction(StatsTable, "types", &Stats::types, stats);
    g_lua.bindSingletonFunction(StatsTable, "get", &Stats::get, stats);
    g_lua.bindSingletonFunction(StatsTable, "clear", &Stats::clear, stats);
    g_lua.bindSingletonFunction(StatsTable, "clearAll", &Stats::clearAll, stats);
    g_lua.bindSingletonFunction(StatsTable, "pause", &Stats::pause, stats);
    g_lua.bindSingletonFunction(StatsTable, "resume", &Stats::resume, stats);
    g_lua.bindSingletonFunction(StatsTable, "getSlow", &Stats::getSlow, stats);
    g_lua.bindSingletonFunction(StatsTable, "clearSlow", &Stats::clearSlow, stats);
    g_lua.bindSingletonFunction(StatsTable, "getSleepTime", &Stats::getSleepTime, stats);
    g_lua.bindSingletonFunction(StatsTable, "resetSleepTime", &Stats::resetSleepTime, stats);
    g_lua.bindSingletonFunction(StatsTable, "getWidgetsInfo", &Stats::getWidgetsInfo, stats);
}

// A frame rate outside 16 bits is refused: cut to its low bits, 65536
// would read as 0, which lifts every limit.
uint16_t frameRateArgument(double fps)
{
    // The negated range also catches NaN, for which both comparisons are false. 65535 passes,
    // while 65536 and -1 throw with the offending value in the message.
    if (!(fps >= 0 && fps < 65536))
        throw stdext::exception("bad argument #1 (a frame rate from 0 to 65535 expected, got {})", fps);
    // Cuts the fraction, so 59.9 becomes 59. The range check has to come first, because converting
    // a double that does not fit in 16 bits is undefined.
    return static_cast<uint16_t>(fps);
}

// Takes a double for the sake of the check. With a uint16_t parameter the Lua cast would narrow
// the number beforehand, and 65537 would arrive as 1, which looks like a valid rate.
void setMaxFpsChecked(double fps) { g_app.setMaxFps(frameRateArgument(fps)); }
void setTargetFpsChecked(double fps) { g_app.setTargetFps(frameRateArgument(fps)); }

// Added to the g_app table of the first half, which is not created again.
void registerGraphicalApplicationTable()
{
    // The same global as in registerApplicationTable, but held by its full type, since the methods
    // below are not members reached through the Application base.
    GraphicalApplication* const app = &g_app;
    g_lua.bindSingletonFunction(AppTable, "isOnInputEvent", &GraphicalApplication::isOnInputEvent, app);
    g_lua.bindSingletonFunction(AppTable, "optimize", &GraphicalApplication::optimize, app);
    g_lua.bindSingletonFunction(AppTable, "forceEffectOptimization", &GraphicalApplication::forceEffectOptimization, app);
    g_lua.bindSingletonFunction(AppTable, "setDrawEffectOnTop", &GraphicalApplication::setDrawEffectOnTop, app);
    g_lua.bindSingletonFunction(AppTable, "getFps", &GraphicalApplication::getFps, app);
    g_lua.bindSingletonFunction(AppTable, "getGraphicsFps", &GraphicalApplication::getGraphicsFps, app);
    g_lua.bindSingletonFunction(AppTable, "getProcessingFps", &GraphicalApplication::getProcessingFps, app);
    g_lua.bindSingletonFunction(AppTable, "getMaxFps", &GraphicalApplication::getMaxFps, app);
    // The signature text is given by hand because the function itself takes a double; it shows
    // scripts the 16-bit range that frameRateArgument enforces. setTargetFps below follows the
    // same pattern, so both limits refuse the same values.
    g_lua.registerClassStaticFunction(AppTable, "setMaxFps", luabinder::withSignature("(uint16) -> nothing", luabinder::bind_fun(&setMaxFpsChecked)));
    g_lua.bindSingletonFunction(AppTable, "getTargetFps", &GraphicalApplication::getTargetFps, app);
    g_lua.registerClassStaticFunction(AppTable, "setTargetFps", luabinder::withSignature("(uint16) -> nothing", luabinder::bind_fun(&setTargetFpsChecked)));
    g_lua.bindSingletonFunction(AppTable, "resetTargetFps", &GraphicalApplication::resetTargetFps, app);
    g_lua.bindSingletonFunction(AppTable, "isDrawingTexts", &GraphicalApplication::isDrawingTexts, app);
    g_lua.bindSingletonFunction(AppTable, "setDrawTexts", &GraphicalApplication::setDrawTexts, app);
    g_lua.bindSingletonFunction(AppTable, "setLoadingAsyncTexture", &GraphicalApplication::setLoadingAsyncTexture, app);
    // A static member, so it is bound without app, unlike its neighbours.
    g_lua.bindClassStaticFunction(AppTable, "isEncrypted", &GraphicalApplication::isEncrypted);
    g_lua.bindSingletonFunction(AppTable, "isScaled", &GraphicalApplication::isScaled, app);
    g_lua.bindSingletonFunction(AppTable, "setHUDScale", &GraphicalApplication::setHUDScale, app);
    g_lua.bindSingletonFunction(AppTable, "setCreatureInformationScale", &GraphicalApplication::setCreatureInformationScale, app);
    g_lua.bindSingletonFunction(AppTable, "setAnimatedTextScale", &GraphicalApplication::setAnimatedTextScale, app);
    g_lua.bindSingletonFunction(AppTable, "setStaticTextScale", &GraphicalApplication::setStaticTextScale, app);
    g_lua.bindSingletonFunction(AppTable, "doScreenshot", &GraphicalApplication::doScreenshot, app);
    g_lua.bindSingletonFunction(AppTable, "doMapScreenshot", &GraphicalApplication::doMapScreenshot, app);
}
