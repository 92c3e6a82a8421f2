/*
 * Keeps a module's descriptive data beside its run state, and declares the steps that
 * ModuleManager drives. The manager creates the object, passes it the descriptor node through
 * discover, and calls load and unload afterwards. Outside code reads the fields through const
 * getters, so changes to them go through the class's own methods.
 */
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "framework/ksml/declarations.h"
#include "framework/lua/lua_object.h"

// One Lua module: a directory of scripts described by a ".ksmod" file. Loads,
// unloads and reloads on the Lua thread.
class Module : public LuaObject
{
public:
    struct Device
    {
        int32_t type = 0; // 0 matches every device type
        int32_t os = 0;   // 0 matches every operating system
    };

    explicit Module(std::string name);
    ~Module() override;

    // May run more than once on one object: ModuleManager::discoverModule looks the name up first
    // and hands a known module its descriptor again.
    void discover(const KSMLNodePtr& moduleNode);
    // False means failure. ensureModuleLoaded treats that as fatal, while the bulk loads ignore it
    // and go on to the next module.
    [[nodiscard]] bool load();
    void unload();
    [[nodiscard]] bool reload();

    bool canReload();
    bool canUnload();
    bool isLoaded() const { return m_loaded; }
    bool isReloadable() const { return m_reloadable; }
    bool isSandboxed() const { return m_sandboxed; }
    bool isAutoLoad() const { return m_autoLoad; }
    bool isEnabled() const { return m_enabled; }
    // Lower numbers load first: autoLoadModules walks upwards and stops at the first priority
    // above its limit, so a limit of 99 leaves a module with 100 for a later call.
    int getAutoLoadPriority() const { return m_autoLoadPriority; }
    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const std::string& getAuthor() const { return m_author; }
    const std::string& getWebsite() const { return m_website; }
    const std::string& getVersion() const { return m_version; }
    int getSandboxRef() const { return m_sandboxEnv; }

    const std::vector<std::string>& getDependencies() const { return m_dependencies; }
    const std::vector<std::string>& getScripts() const { return m_scripts; }
    const std::vector<std::string>& getLoadLaterModules() const { return m_loadLaterModules; }
    const std::vector<Device>& getDevices() const { return m_devices; }

    bool hasDependency(const std::string& name, bool recursive = false);
    bool isDependent() const;

private:
    bool matchesRunningDevice() const;
    bool hasDependency(const std::string& name, bool recursive, std::unordered_set<const Module*>& visited);
    // Needs a shared_ptr that already owns the module, so it can't be used in the constructor or
    // destructor.
    std::shared_ptr<Module> self() { return std::static_pointer_cast<Module>(shared_from_this()); }
    void setPackageLoaded(bool loaded);
    void restoreGlobalEnvironment();
    void runInline(const std::string& code, const std::string& chunkName);

    std::string m_name;
    std::string m_description;
    std::string m_author;
    std::string m_website;
    std::string m_version;
    bool m_enabled = true;
    bool m_loaded = false;
    bool m_autoLoad = false;
    bool m_reloadable = false;
    bool m_sandboxed = false;
    int m_autoLoadPriority = 0;
    int m_sandboxEnv = -1;
    // The Lua state the environment belongs to, so that a module outliving
    // it releases nothing in its successor.
    uint32_t m_luaStateSerial = 0;
    std::string m_onLoadCode;
    std::string m_onLoadChunk;
    std::string m_onUnloadCode;
    std::string m_onUnloadChunk;
    std::vector<std::string> m_dependencies;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_loadLaterModules;
    std::vector<Device> m_devices;
};

using ModulePtr = std::shared_ptr<Module>;
