#include "framework/core/module_manager.h"

#include <algorithm>
#include <atomic>

#include "framework/core/application.h"
#include "framework/core/core_hooks.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/worker_pool.h"
#include "framework/core/resource_manager.h"
#include "framework/ksml/ksml_document.h"
#include "framework/stdext/exception.h"

ModuleManager g_modules;

namespace {

// True while a live-reload check is queued or running, so that at most one
// check touches the recorded file times at a time.
std::atomic<bool> g_reloadCheckBusy{false};

int64_t fileTime(const std::string& path) { return g_coreHooks.fileModificationTime(g_resources.getRealPath(path)); }

// Runs on a worker thread: finds the first module with a newer file and
// hands its reload to the logic thread; further changes are found by the
// following checks.
void checkWatchedFiles(const std::vector<ModuleManager::WatchedModule>& watched)
{
    for (const auto& entry : watched) {
        for (const auto& file : entry.files) {
            const int64_t time = fileTime(file->path);
            if (time > file->time) {
                file->time = time;
                const ModulePtr module = entry.module;
                g_dispatcher.addEvent([module] {
                    g_logger.info("Reloading " + module->getName());
                    module->unload();
                    // A module that fails logs it.
                    (void)module->load();
                });
                g_reloadCheckBusy.store(false);
                return;
            }
        }
    }
    g_reloadCheckBusy.store(false);
}

} // namespace

void ModuleManager::discoverModules()
{
    m_autoLoadModules.clear();
    // A module is a directory right below a search-path root that holds its
    // descriptor.
    for (const auto& directory : g_resources.listDirectoryFiles("/")) {
        for (const auto& file : g_resources.listDirectoryFiles("/" + directory)) {
            if (!g_resources.isFileType(file, "ksmod"))
                continue;
            const ModulePtr module = discoverModule("/" + directory + "/" + file);
            if (module && module->isAutoLoad())
                m_autoLoadModules.emplace(module->getAutoLoadPriority(), module);
        }
    }
}

ModulePtr ModuleManager::discoverModule(const std::string& moduleFile)
{
    ModulePtr module;
    bool isNew = false;
    try {
        const KSMLDocumentPtr doc = KSMLDocument::parse(moduleFile);
        const KSMLNodePtr moduleNode = doc->at("Module");
        const std::string name = moduleNode->at("name")->value<std::string>();

        module = getModule(name);
        if (!module) {
            module = std::make_shared<Module>(name);
            isNew = true;
        }
        module->discover(moduleNode);
        if (isNew)
            m_modules.push_back(module);
    } catch (const stdext::exception& e) {
        g_logger.error("Unable to discover module from file '{}': {}", moduleFile, e.what());
        // A new module whose descriptor failed half-way exists nowhere: it
        // must not be handed back (nor auto-loaded) with the keys it read.
        if (isNew)
            module.reset();
    }
    return module;
}

void ModuleManager::autoLoadModules(int maxPriority)
{
    for (const auto& [priority, module] : m_autoLoadModules) {
        if (priority > maxPriority)
            break;
        // A module that fails logs it; the others still load.
        (void)module->load();
    }
}

void ModuleManager::ensureModuleLoaded(const std::string& moduleName)
{
    const ModulePtr module = getModule(moduleName);
    if (!module || !module->load())
        g_logger.fatal("Unable to load '{}' module", moduleName);
}

void ModuleManager::unloadModules()
{
    const auto modules = m_modules;
    for (const auto& module : modules)
        module->unload();
}

void ModuleManager::reloadModules()
{
    // A module unloads only once nothing loaded depends on it, so the
    // sequence fills from the modules nothing depends on towards the deepest
    // dependencies, and loading it front to back puts dependencies first.
    std::deque<ModulePtr> toLoad;
    for (int pass = 0; pass < 10; ++pass) {
        const auto modules = m_modules;
        for (const auto& module : modules) {
            if (module->isLoaded() && module->canUnload()) {
                module->unload();
                toLoad.push_front(module);
            }
        }
    }
    // A module that fails logs it; the others still load.
    for (const auto& module : toLoad)
        (void)module->load();
}

ModulePtr ModuleManager::getModule(const std::string& moduleName) const
{
    for (const auto& module : m_modules)
        if (module->getName() == moduleName)
            return module;
    return nullptr;
}

void ModuleManager::enableAutoReload()
{
    if (m_reloadEnable)
        return;
    m_reloadEnable = true;
    g_coreHooks.setWindowTitle(g_app.getName() + " (LIVE RELOAD ENABLED)");

    std::vector<WatchedModule> watched;
    const auto modules = m_modules;
    for (const auto& module : modules) {
        if (!module->isReloadable())
            continue;
        WatchedModule entry{module, {}};
        for (const auto& file : g_resources.listDirectoryFiles("/" + module->getName(), true, false, true)) {
            const int64_t time = fileTime(file);
            if (time > 0)
                entry.files.push_back(std::make_shared<FileInfo>(FileInfo{file, time}));
        }
        if (entry.files.empty()) {
            g_logger.warning("ERROR: unable to find any file for module(" + module->getName() + ")");
            continue;
        }
        watched.push_back(std::move(entry));
    }

    m_reloadCheck = g_dispatcher.cycleEvent([watched = std::move(watched)] {
        if (g_reloadCheckBusy.exchange(true))
            return;
        g_asyncPool->detachTask([watched] { checkWatchedFiles(watched); });
    }, 500);
}

void ModuleManager::updateModuleLoadOrder(const ModulePtr& module)
{
    auto it = std::find(m_modules.begin(), m_modules.end(), module);
    if (it != m_modules.end())
        m_modules.erase(it);
    if (module->isLoaded())
        m_modules.push_front(module);
    else
        m_modules.push_back(module);
}

void ModuleManager::clear()
{
    if (m_reloadCheck)
        m_reloadCheck->cancel();
    m_reloadCheck.reset();
    m_reloadEnable = false;
    m_modules.clear();
    m_autoLoadModules.clear();
    m_currentModule.reset();
}
