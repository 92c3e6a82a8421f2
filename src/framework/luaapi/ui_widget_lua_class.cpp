#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"

// The interface tree hands widgets to scripts from its first event on, so
// the class exists before its members do.
void registerUIWidgetClass() { g_lua.registerClass("UIWidget"); }
