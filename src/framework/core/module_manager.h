#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/module.h"

class ScheduledEvent;

// Owns every Module (g_modules): finds the descriptors, keeps the modules in
// load order and the auto-load list by priority, and loads and unloads them
// in bulk. Runs on the Lua thread.
class ModuleManager
{
public:
    void discoverModules();
    ModulePtr discoverModule(const std::string& moduleFile);
    void autoLoadModules(int maxPriority);
    void ensureModuleLoaded(const std::string& moduleName);
    void unloadModules();
    void reloadModules();

    ModulePtr getModule(const std::string& moduleName) const;
    std::deque<ModulePtr> getModules() const { return m_modules; }
    ModulePtr getCurrentModule() const { return m_currentModule; }
    void setCurrentModule(ModulePtr module) { m_currentModule = std::move(module); }

    // Watches the files of every reloadable module and reloads a module
    // whose file changed.
    void enableAutoReload();
    bool isAutoReloadEnabled() const { return m_reloadEnable; }

    void updateModuleLoadOrder(const ModulePtr& module);
    // Forgets every module, and stops the live reload that watched them.
    void clear();

    // One watched file of the live reload, shared between the watch list and
    // the checks.
    struct FileInfo
    {
        std::string path;
        int64_t time = 0;
    };
    struct WatchedModule
    {
        ModulePtr module;
        std::vector<std::shared_ptr<FileInfo>> files;
    };

private:
    std::deque<ModulePtr> m_modules;
    std::multimap<int, ModulePtr> m_autoLoadModules;
    ModulePtr m_currentModule;
    bool m_reloadEnable = false;
    std::shared_ptr<ScheduledEvent> m_reloadCheck;
};

extern ModuleManager g_modules;
