/*
 * Turns a module's descriptor node into settings and a script list, then runs the module's life
 * cycle in Lua. discover must fill the object before load, which loads the dependencies, runs the
 * scripts and then the inline load code; unload runs the inline unload code and tears the state
 * down. Both work on one environment table, held by a registry reference and published in
 * package.loaded under the module's name. Loading recurses through g_modules, which also holds the
 * current module and the load order.
 */
#include "framework/core/module.h"

#include <algorithm>

#include "framework/core/core_hooks.h"
#include "framework/core/logger.h"
#include "framework/core/module_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_interface.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/path.h"
#include "framework/stdext/string.h"
#include "framework/stdext/time.h"

namespace {

// The text of every entry of a list key, list items and tagged children alike.
std::vector<std::string> listEntries(const KSMLNodePtr& moduleNode, std::string_view key)
{
    // A missing key gives an empty list, so callers loop over the result without a check.
    std::vector<std::string> entries;
    if (const KSMLNodePtr list = moduleNode->get(key))
        for (const auto& entry : list->children())
            entries.push_back(entry->value<std::string>());
    return entries;
}

// Cuts at the last dot only when it comes after the last slash: "/a/init.lua" becomes "/a/init",
// while "/a.b/init" stays whole.
std::string withoutExtension(std::string path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);
    return path;
}

} // namespace

// The environment is created for every module, sandboxed or not, since load publishes it either
// way. The state serial records which Lua state the reference belongs to.
Module::Module(std::string name)
    : m_name(std::move(name)), m_sandboxEnv(g_lua.newSandboxEnv()), m_luaStateSerial(g_lua.getStateSerial())
{}

// A module dropped before the state closes (a new module whose descriptor
// failed, a cleared manager) gives its environment back; it would otherwise
// stay in the registry until the state closes.
Module::~Module()
{
    // A reference is a number in one state's registry; released in a later state, it could free
    // another object's slot.
    if (m_sandboxEnv >= 0 && g_lua.hasState() && g_lua.getStateSerial() == m_luaStateSerial)
        g_lua.unref(m_sandboxEnv);
}

// Absent keys take the defaults given here. The lists are appended to and not cleared first, so
// call this once per object.
void Module::discover(const KSMLNodePtr& moduleNode)
{
    m_description = moduleNode->valueAt<std::string>("description", "");
    m_author = moduleNode->valueAt<std::string>("author", "");
    m_website = moduleNode->valueAt<std::string>("website", "");
    m_version = moduleNode->valueAt<std::string>("version", "");
    m_enabled = moduleNode->valueAt<bool>("enabled", true);
    m_autoLoad = moduleNode->valueAt<bool>("autoload", false);
    m_reloadable = moduleNode->valueAt<bool>("reloadable", true);
    m_sandboxed = moduleNode->valueAt<bool>("sandboxed", false);
    m_autoLoadPriority = moduleNode->valueAt<int>("autoload-priority", 9999);

    for (const auto& entry : listEntries(moduleNode, "devices")) {
        // An entry reads "type:os"; without the second part the os keeps its default.
        const auto parts = stdext::split(entry, ":");
        if (parts.empty())
            continue;
        Device device;
        device.type = g_coreHooks.deviceTypeFromName(parts[0]);
        if (parts.size() > 1)
            device.os = g_coreHooks.osFromName(parts[1]);
        m_devices.push_back(device);
    }

    for (auto& name : listEntries(moduleNode, "dependencies"))
        m_dependencies.push_back(std::move(name));
    for (auto& name : listEntries(moduleNode, "load-later"))
        m_loadLaterModules.push_back(std::move(name));

    if (const KSMLNodePtr scripts = moduleNode->get("scripts")) {
        for (const auto& entry : scripts->children()) {
            std::string path = withoutExtension(stdext::resolve_path(entry->value<std::string>(), scripts->source()));
            if (path.empty() || path.back() != '*') {
                m_scripts.push_back(std::move(path));
                continue;
            }
            path.pop_back();
            if (!path.empty() && path.back() == '/')
                path.pop_back();
            for (const auto& file : g_resources.listDirectoryFiles(path, true, false, true)) {
                if (!g_resources.isFileType(file, "lua"))
                    continue;
                std::string script = file.substr(0, file.size() - 4);
                // A script already named above the wildcard keeps its earlier place, so a
                // descriptor can put one file ahead of the rest.
                if (std::find(m_scripts.begin(), m_scripts.end(), script) == m_scripts.end())
                    m_scripts.push_back(std::move(script));
            }
        }
    }

    if (const KSMLNodePtr onLoad = moduleNode->get("@onLoad")) {
        m_onLoadCode = onLoad->value<std::string>();
        // Lua takes a chunk name starting with "@" as a file name, so errors in the inline code
        // point to the descriptor.
        m_onLoadChunk = "@" + onLoad->source() + ":[@onLoad]";
    }
    if (const KSMLNodePtr onUnload = moduleNode->get("@onUnload")) {
        m_onUnloadCode = onUnload->value<std::string>();
        m_onUnloadChunk = "@" + onUnload->source() + ":[@onUnload]";
    }
}

bool Module::matchesRunningDevice() const
{
    if (m_devices.empty())
        return true;
    const CoreHooks::Device running = g_coreHooks.runningDevice();
    return std::any_of(m_devices.begin(), m_devices.end(), [&](const Device& d) {
        // Zero in an entry matches everything, and one matching entry is enough.
        return (d.type == 0 || d.type == running.type) && (d.os == 0 || d.os == running.os);
    });
}

// While the entry is set, Lua's require of this name returns the environment table; nil removes
// it. The stack ends as it began.
void Module::setPackageLoaded(bool loaded)
{
    g_lua.getGlobalField("package", "loaded");
    if (loaded)
        g_lua.getRef(m_sandboxEnv);
    else
        g_lua.pushNil();
    g_lua.setField(m_name);
    g_lua.pop();
}

// Goes back to the base environment, not to whichever was active before; load's order of steps
// depends on this.
void Module::restoreGlobalEnvironment() { g_lua.setGlobalEnvironment(g_lua.getGlobalEnvironment()); }

void Module::runInline(const std::string& code, const std::string& chunkName)
{
    g_lua.loadBuffer(code, chunkName);
    if (m_sandboxed) {
        g_lua.getRef(m_sandboxEnv);
        // The environment lies on top of the stack, so the compiled chunk is at -2.
        g_lua.setEnv(-2);
    }
    g_lua.safeCall(0, 0);
}

// True also covers a module skipped as disabled or meant for another device, so such a dependency
// does not fail its dependents. Ask isLoaded to know whether it ran.
bool Module::load()
{
    if (m_loaded || !m_enabled)
        return true;
    if (!matchesRunningDevice())
        return true;

    const int64_t start = stdext::millis();
    // Dependencies loaded below set themselves as current, so each call puts back the value it
    // found, on success and on failure.
    const ModulePtr previous = g_modules.getCurrentModule();
    g_modules.setCurrentModule(self());

    try {
        setPackageLoaded(true);

        for (const auto& dependency : m_dependencies) {
            if (dependency == m_name)
                throw stdext::exception("cannot depend on itself");
            const ModulePtr module = g_modules.getModule(dependency);
            if (!module)
                throw stdext::exception("dependency '{}' was not found", dependency);
            // Must come before the nested load: with a and b depending on each other, neither is
            // marked loaded yet and the calls would recurse without end.
            if (module->hasDependency(m_name, true))
                throw stdext::exception("dependency '{}' is recursively depending on itself", dependency);
            if (!module->isLoaded() && !module->load())
                throw stdext::exception("dependency '{}' has failed to load", dependency);
        }

        // Set after the dependencies, because a sandboxed one ends its load by restoring the base
        // environment, which would undo this.
        if (m_sandboxed)
            g_lua.setGlobalEnvironment(m_sandboxEnv);

        for (const auto& script : m_scripts) {
            g_lua.loadScript(script);
            g_lua.safeCall(0, 0);
        }

        // Runs after the scripts so that it can call what they define.
        if (!m_onLoadCode.empty())
            runInline(m_onLoadCode, m_onLoadChunk);

        if (m_sandboxed)
            restoreGlobalEnvironment();

        // Marked before the load-later modules start, so one that depends on this module finds it
        // loaded instead of loading it again.
        m_loaded = true;
        g_logger.debug("Loaded module '{}' ({:.2f}s)", m_name, static_cast<double>(stdext::millis() - start) / 1000.0);
        g_modules.updateModuleLoadOrder(self());

        for (const auto& name : m_loadLaterModules) {
            const ModulePtr module = g_modules.getModule(name);
            if (!module) {
                g_logger.error("Unable to find module '{}' required by '{}'", name, m_name);
                continue;
            }
            // A module that fails logs it; this one stays loaded.
            if (!module->isLoaded())
                (void)module->load();
        }
    } catch (const stdext::exception& e) {
        // Dependencies that were already loaded stay loaded; just this module's package entry is
        // withdrawn.
        setPackageLoaded(false);
        if (m_sandboxed)
            restoreGlobalEnvironment();
        g_logger.error("Unable to load module '{}': {}", m_name, e.what());
        g_modules.setCurrentModule(previous);
        return false;
    }

    g_modules.setCurrentModule(previous);
    return true;
}

// Does not look for dependents; canUnload answers that beforehand. An exception from the unload
// code is logged and the teardown still goes on.
void Module::unload()
{
    if (!m_loaded)
        return;

    try {
        if (m_sandboxed)
            g_lua.setGlobalEnvironment(m_sandboxEnv);
        if (!m_onUnloadCode.empty())
            runInline(m_onUnloadCode, m_onUnloadChunk);
        if (m_sandboxed)
            restoreGlobalEnvironment();
    } catch (const stdext::exception& e) {
        if (m_sandboxed)
            restoreGlobalEnvironment();
        g_logger.error("Unable to unload module '{}': {}", m_name, e.what());
    }

    // Emptied in place after the unload code has used it; the reference stays valid for the next
    // load.
    g_lua.getRef(m_sandboxEnv);
    g_lua.clearTable();
    g_lua.pop();
    setPackageLoaded(false);

    m_loaded = false;
    g_modules.updateModuleLoadOrder(self());
}

// The descriptor is not read again, so the settings and script list from discover stay in force.
bool Module::reload()
{
    unload();
    return load();
}

bool Module::canReload() { return m_reloadable && !isDependent(); }

bool Module::canUnload() { return m_loaded && m_reloadable && !isDependent(); }

// Direct dependencies suffice: if a needs b and b needs this module, the loaded b already counts.
bool Module::isDependent() const
{
    for (const auto& module : g_modules.getModules())
        if (module->isLoaded() && module->hasDependency(m_name, false))
            return true;
    return false;
}

bool Module::hasDependency(const std::string& name, bool recursive)
{
    std::unordered_set<const Module*> visited;
    return hasDependency(name, recursive, visited);
}

// Each module is asked once, so a cycle among the dependencies (a on b, b
// and c on each other) ends instead of recursing without end.
bool Module::hasDependency(const std::string& name, bool recursive, std::unordered_set<const Module*>& visited)
{
    if (!visited.insert(this).second)
        return false;
    if (std::find(m_dependencies.begin(), m_dependencies.end(), name) != m_dependencies.end())
        return true;
    if (recursive) {
        for (const auto& dependency : m_dependencies) {
            // An unknown module counts as no dependency here; load reports it by name.
            const ModulePtr module = g_modules.getModule(dependency);
            if (module && module->hasDependency(name, true, visited))
                return true;
        }
    }
    return false;
}
