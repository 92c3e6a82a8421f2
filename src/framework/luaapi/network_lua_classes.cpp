#include "framework/luaapi/framework_lua_classes.h"

// Servers, connections, protocols and messages join here once their
// bindings land.
void registerNetworkClasses() {}
