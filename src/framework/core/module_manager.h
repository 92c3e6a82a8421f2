#pragma once

#include <deque>
#include <map>
#include <string>

#include "framework/core/module.h"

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

    void updateModuleLoadOrder(const ModulePtr& module);
    void clear();

private:
    std::deque<ModulePtr> m_modules;
    std::multimap<int, ModulePtr> m_autoLoadModules;
    ModulePtr m_currentModule;
};

extern ModuleManager g_modules;
