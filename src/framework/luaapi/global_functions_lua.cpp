#include "framework/luaapi/framework_lua_classes.h"

void registerGlobalFunctions() {}
