#include "framework/luaapi/framework_lua_classes.h"

// Configurations, modules and events join here once their bindings land.
void registerCoreClasses() {}
