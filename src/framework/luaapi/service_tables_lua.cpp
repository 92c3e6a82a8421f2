#include <string_view>

#include "framework/core/resource_manager.h"
#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"

namespace {

constexpr std::string_view ResourcesTable = "g_resources";

// What scripts need to place the write directory before anything is saved.
void registerResourceFunctions()
{
    g_lua.registerSingletonClass(ResourcesTable);
    g_lua.bindSingletonFunction(ResourcesTable, "setupUserWriteDir", &ResourceManager::setupUserWriteDir, &g_resources);
    g_lua.bindSingletonFunction(ResourcesTable, "setWriteDir", &ResourceManager::setWriteDir, &g_resources);
    g_lua.bindSingletonFunction(ResourcesTable, "getWriteDir", &ResourceManager::getWriteDir, &g_resources);
    g_lua.bindSingletonFunction(ResourcesTable, "getWorkDir", &ResourceManager::getWorkDir, &g_resources);
}

} // namespace

void registerServiceTables() { registerResourceFunctions(); }
