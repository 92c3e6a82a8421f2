/*
 * Fills four global Lua tables, for HTTP, modules, resources and proxies, and fixes the order in
 * which they and the dispatcher and stats tables are registered. Most entries call a member of an
 * engine singleton directly; the rest go through free functions that adapt arguments, drop results
 * or add a check. Script paths into the work directory pass through staysInWorkDir before the
 * resource manager sees them, and each wrapper reports a refusal in its own way. Proxy entries
 * forward to g_proxyLuaHooks at the time of the call, so the hooks may be installed after the
 * tables are registered.
 */
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "framework/core/logger.h"
#include "framework/core/module.h"
#include "framework/core/module_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/luaapi/proxy_lua_hooks.h"
#include "framework/net/http.h"
#include "framework/stdext/exception.h"

// The default member initialisers give each hook a harmless body, so the proxy functions can be
// called before the client installs its own. This is a global with run-time construction, so
// install hooks once static initialisation is over, not from another global's constructor.
ProxyLuaHooks g_proxyLuaHooks;

namespace {

namespace fs = std::filesystem;

// Each table name is spelt once and used for both the registration and the binds, so a function
// cannot land in a differently spelt table.
constexpr std::string_view HttpTable = "g_http";
constexpr std::string_view ModulesTable = "g_modules";
constexpr std::string_view ResourcesTable = "g_resources";
constexpr std::string_view ProxyTable = "g_proxy";

// Scripts may pass a fifth argument, which is accepted and ignored; it is unnamed because post
// takes only the first four. The number post returns goes back to the script unchanged.
int32_t httpPost(const std::string& url, const std::string& data, int32_t timeout, bool isJson, bool)
{
    return g_http.post(url, data, timeout, isJson);
}

void registerHttpTable()
{
    // Each singleton bind stores this pointer next to the member to call, so the object must
    // outlive the Lua functions. A global meets that need during normal running.
    Http* const http = &g_http;
    g_lua.registerSingletonClass(HttpTable);
    g_lua.bindSingletonFunction(HttpTable, "setUserAgent", &Http::setUserAgent, http);
    g_lua.bindSingletonFunction(HttpTable, "setEnableTimeOutOnReadWrite", &Http::setEnableTimeOutOnReadWrite, http);
    g_lua.bindSingletonFunction(HttpTable, "addCustomHeader", &Http::addCustomHeader, http);
    g_lua.bindSingletonFunction(HttpTable, "get", &Http::get, http);
    // httpPost is a free function that reaches g_http by itself, so it is bound as a static
    // function and needs no instance pointer.
    g_lua.bindClassStaticFunction(HttpTable, "post", &httpPost);
    g_lua.bindSingletonFunction(HttpTable, "download", &Http::download, http);
    g_lua.bindSingletonFunction(HttpTable, "ws", &Http::ws, http);
    g_lua.bindSingletonFunction(HttpTable, "wsSend", &Http::wsSend, http);
    g_lua.bindSingletonFunction(HttpTable, "wsClose", &Http::wsClose, http);
    g_lua.bindSingletonFunction(HttpTable, "cancel", &Http::cancel, http);
}

// Copies the name into a std::string for the module manager. Being void, it gives the script no
// result; a script that wants the module asks getModule for it.
void ensureModuleLoaded(std::string_view name) { g_modules.ensureModuleLoaded(std::string(name)); }
ModulePtr getModule(std::string_view name) { return g_modules.getModule(std::string(name)); }

void registerModulesTable()
{
    ModuleManager* const modules = &g_modules;
    g_lua.registerSingletonClass(ModulesTable);
    g_lua.bindSingletonFunction(ModulesTable, "discoverModules", &ModuleManager::discoverModules, modules);
    g_lua.bindSingletonFunction(ModulesTable, "autoLoadModules", &ModuleManager::autoLoadModules, modules);
    g_lua.bindSingletonFunction(ModulesTable, "discoverModule", &ModuleManager::discoverModule, modules);
    g_lua.bindClassStaticFunction(ModulesTable, "ensureModuleLoaded", &ensureModuleLoaded);
    g_lua.bindSingletonFunction(ModulesTable, "unloadModules", &ModuleManager::unloadModules, modules);
    g_lua.bindSingletonFunction(ModulesTable, "reloadModules", &ModuleManager::reloadModules, modules);
    g_lua.bindClassStaticFunction(ModulesTable, "getModule", &getModule);
    g_lua.bindSingletonFunction(ModulesTable, "getModules", &ModuleManager::getModules, modules);
    g_lua.bindSingletonFunction(ModulesTable, "getCurrentModule", &ModuleManager::getCurrentModule, modules);
    g_lua.bindSingletonFunction(ModulesTable, "enableAutoReload", &ModuleManager::enableAutoReload, modules);
}

// Whether a script's work-directory path names a place inside the work
// directory: relative, without ".." escapes, and not through a link that
// leads out of it.
bool staysInWorkDir(const std::string& path)
{
    // The lexical check comes first and needs no disk access. An empty result means the path was
    // refused, and stopping here also keeps an empty path from standing for the work directory
    // itself.
    const fs::path relative = ResourceManager::safeRelativePath(path);
    if (relative.empty())
        return false;
    // With an error_code the filesystem calls report failure here instead of throwing, and each
    // failure is treated as a refusal: a path that cannot be resolved is not accepted.
    std::error_code error;
    // The root is resolved too, since the work directory may itself be reached through a link;
    // comparing an unresolved root with a resolved target would then reject valid paths.
    const fs::path root = fs::weakly_canonical(fs::path(g_resources.getWorkDir()), error);
    if (error || root.empty())
        return false;
    // weakly_canonical follows links in the part of the path that exists and accepts a missing
    // remainder, so a file about to be created can be checked before it is there.
    const fs::path target = fs::weakly_canonical(root / relative, error);
    if (error)
        return false;
    // Compares whole path components, not characters. With root /a/work, the target /a/work2/x
    // shares the text prefix, but the component work2 differs from work and is refused; /a/work/x
    // matches every root component and passes.
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t) {
        // A root written as /a/work/ ends in an empty component. Without this break it would be
        // compared with the target's next name, such as x, and a path inside the directory would
        // be refused.
        if (r->empty() && std::next(r) == root.end())
            break; // a trailing separator of the root
        // The end test must stand first, because a target shorter than the root, such as /a
        // against /a/work, has no component left to dereference.
        if (t == target.end() || *r != *t)
            return false;
    }
    return true;
}

// Logs and returns false in one call, so the writing functions can refuse a path with a single
// return statement.
bool refuseWorkDirPath(const std::string& path)
{
    g_logger.error("invalid workdir file path '{}'", path);
    return false;
}

// The && stops before the disk is asked about a refused path. Scripts get the same false as for a
// missing file, and nothing is logged.
bool fileExistsInWorkDir(const std::string& path) { return staysInWorkDir(path) && g_resources.fileExistsInWorkDir(path); }

std::string readFileContentsFromWorkDir(const std::string& path)
{
    // Throws because an empty string would look the same as the contents of an empty file.
    if (!staysInWorkDir(path))
        throw stdext::exception("invalid workdir file path '{}'", path);
    return g_resources.readFileContentsFromWorkDir(path);
}

std::string fileSha256InWorkDir(const std::string& path)
{
    // Unlike the read above, a refusal here is logged and gives an empty string. A real SHA-256 in
    // text form is never empty, so callers can test for that.
    if (!staysInWorkDir(path)) {
        g_logger.error("Unable to read workdir file '{}' for SHA-256: invalid workdir file path '{}'", path, path);
        return {};
    }
    return g_resources.fileSha256InWorkDir(path);
}

bool writeDownloadedFileToWorkDir(const std::string& download, const std::string& destination, bool decompress)
{
    // The check runs before the resource manager is called, so a refused destination leaves the
    // disk untouched. The script sees false, the same value it gets when the write itself reports
    // failure.
    if (!staysInWorkDir(destination))
        return refuseWorkDirPath(destination);
    return g_resources.writeDownloadedFileToWorkDir(download, destination, decompress);
}

bool extractDownloadedArchiveToWorkDir(const std::string& download, const std::string& destination, const std::string& folder, bool strip)
{
    if (!staysInWorkDir(destination))
        return refuseWorkDirPath(destination);
    return g_resources.extractDownloadedArchiveToWorkDir(download, destination, folder, strip);
}

bool writeFileContentsToWorkDir(const std::string& path, const std::string& data)
{
    if (!staysInWorkDir(path))
        return refuseWorkDirPath(path);
    return g_resources.writeFileContentsToWorkDir(path, data);
}

// The wrapped functions are static members of ResourceManager, so they need no singleton pointer
// and are bound like the other free functions.
std::string guessFilePath(const std::string& file, const std::string& type) { return ResourceManager::guessFilePath(file, type); }
bool isFileType(const std::string& file, const std::string& type) { return ResourceManager::isFileType(file, type); }

// The script calls return nothing; a failed update logs its reason.
void updateFiles(const std::set<std::string>& files) { (void)g_resources.updateFiles(files); }
void updateExecutable(const std::string& file) { (void)g_resources.updateExecutable(file); }

// Kept as no-ops for the scripts that call them.
std::string createArchive(const std::map<std::string, std::string>&) { return {}; }
std::map<std::string, std::string> decompressArchive(const std::string&) { return {}; }

void registerResourcesTable()
{
    ResourceManager* const resources = &g_resources;
    g_lua.registerSingletonClass(ResourcesTable);
    g_lua.bindSingletonFunction(ResourcesTable, "addSearchPath", &ResourceManager::addSearchPath, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "setupUserWriteDir", &ResourceManager::setupUserWriteDir, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "setWriteDir", &ResourceManager::setWriteDir, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "searchAndAddPackages", &ResourceManager::searchAndAddPackages, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "removeSearchPath", &ResourceManager::removeSearchPath, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "fileExists", &ResourceManager::fileExists, resources);
    // The entries that take a work-directory path are bound to the checking wrappers above, under
    // the same names as the ResourceManager members. Binding the member directly would compile
    // just as well but skip staysInWorkDir, so give any new entry of this kind a wrapper too.
    g_lua.bindClassStaticFunction(ResourcesTable, "fileExistsInWorkDir", &fileExistsInWorkDir);
    g_lua.bindSingletonFunction(ResourcesTable, "directoryExists", &ResourceManager::directoryExists, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "getRealDir", &ResourceManager::getRealDir, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "getWorkDir", &ResourceManager::getWorkDir, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "getUserDir", &ResourceManager::getUserDir, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "getWriteDir", &ResourceManager::getWriteDir, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "getSearchPaths", &ResourceManager::getSearchPaths, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "getRealPath", &ResourceManager::getRealPath, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "listDirectoryFiles", &ResourceManager::listDirectoryFiles, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "getDirectoryFiles", &ResourceManager::getDirectoryFiles, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "readFileContents", &ResourceManager::readFileContents, resources);
    g_lua.bindClassStaticFunction(ResourcesTable, "readFileContentsFromWorkDir", &readFileContentsFromWorkDir);
    g_lua.bindSingletonFunction(ResourcesTable, "writeFileContents", &ResourceManager::writeFileContents, resources);
    g_lua.bindClassStaticFunction(ResourcesTable, "guessFilePath", &guessFilePath);
    g_lua.bindClassStaticFunction(ResourcesTable, "isFileType", &isFileType);
    g_lua.bindSingletonFunction(ResourcesTable, "getFileName", &ResourceManager::getFileName, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "getFileTime", &ResourceManager::getFileTime, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "makeDir", &ResourceManager::makeDir, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "deleteFile", &ResourceManager::deleteFile, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "resolvePath", &ResourceManager::resolvePath, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "fileChecksum", &ResourceManager::fileChecksum, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "fileSha256", &ResourceManager::fileSha256, resources);
    g_lua.bindClassStaticFunction(ResourcesTable, "fileSha256InWorkDir", &fileSha256InWorkDir);
    g_lua.bindSingletonFunction(ResourcesTable, "writeDownloadedFile", &ResourceManager::writeDownloadedFile, resources);
    g_lua.bindClassStaticFunction(ResourcesTable, "writeDownloadedFileToWorkDir", &writeDownloadedFileToWorkDir);
    g_lua.bindSingletonFunction(ResourcesTable, "extractDownloadedArchive", &ResourceManager::extractDownloadedArchive, resources);
    g_lua.bindClassStaticFunction(ResourcesTable, "extractDownloadedArchiveToWorkDir", &extractDownloadedArchiveToWorkDir);
    g_lua.bindSingletonFunction(ResourcesTable, "extractDownloadedZip", &ResourceManager::extractDownloadedZip, resources);
    g_lua.bindClassStaticFunction(ResourcesTable, "writeFileContentsToWorkDir", &writeFileContentsToWorkDir);
    g_lua.bindSingletonFunction(ResourcesTable, "filesChecksums", &ResourceManager::filesChecksums, resources);
    g_lua.bindSingletonFunction(ResourcesTable, "selfChecksum", &ResourceManager::selfChecksum, resources);
    g_lua.bindClassStaticFunction(ResourcesTable, "updateFiles", &updateFiles);
    g_lua.bindClassStaticFunction(ResourcesTable, "updateExecutable", &updateExecutable);
    g_lua.bindClassStaticFunction(ResourcesTable, "createArchive", &createArchive);
    g_lua.bindClassStaticFunction(ResourcesTable, "decompressArchive", &decompressArchive);
}

// The hook is looked up on each call, so replacing it takes effect at once without binding again.
// An installed hook must hold a function, because calling an empty std::function throws
// std::bad_function_call.
void addProxy(const std::string& host, uint16_t port, int32_t priority) { g_proxyLuaHooks.addProxy(host, port, priority); }
void removeProxy(const std::string& host, uint16_t port) { g_proxyLuaHooks.removeProxy(host, port); }
void clearProxies() { g_proxyLuaHooks.clear(); }
void setMaxActiveProxies(int32_t count) { g_proxyLuaHooks.setMaxActiveProxies(count); }
std::map<std::string, uint32_t> getProxies() { return g_proxyLuaHooks.getProxies(); }
std::map<std::string, std::string> getProxiesDebugInfo() { return g_proxyLuaHooks.getProxiesDebugInfo(); }
// Gives 0 until a hook is installed, so a script cannot take 0 alone as proof of a measured ping.
int32_t getPing() { return g_proxyLuaHooks.getPing(); }

// Binds the forwarding functions and not the hooks themselves; a hook copied at this point would
// stay the default even after the client installed its own.
void registerProxyTable()
{
    g_lua.registerSingletonClass(ProxyTable);
    g_lua.bindClassStaticFunction(ProxyTable, "addProxy", &addProxy);
    g_lua.bindClassStaticFunction(ProxyTable, "removeProxy", &removeProxy);
    g_lua.bindClassStaticFunction(ProxyTable, "clear", &clearProxies);
    g_lua.bindClassStaticFunction(ProxyTable, "setMaxActiveProxies", &setMaxActiveProxies);
    g_lua.bindClassStaticFunction(ProxyTable, "getProxies", &getProxies);
    g_lua.bindClassStaticFunction(ProxyTable, "getProxiesDebugInfo", &getProxiesDebugInfo);
    g_lua.bindClassStaticFunction(ProxyTable, "getPing", &getPing);
}

} // namespace

// The dispatcher and stats tables are built outside this file but called here, which keeps the
// order of all six tables in one place. Each register function creates its table before binding to
// it.
void registerServiceTables()
{
    registerHttpTable();
    registerModulesTable();
    registerDispatcherTable();
    registerResourcesTable();
    registerStatsTable();
    registerProxyTable();
}
