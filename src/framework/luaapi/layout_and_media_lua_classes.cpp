#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"

// The layouts that widgets create for themselves; the other classes of the
// group join them as their engine classes appear.
void registerLayoutAndMediaClasses()
{
    g_lua.registerClass("UILayout");
    g_lua.registerClass("UIBoxLayout", "UILayout");
    g_lua.registerClass("UIVerticalLayout", "UIBoxLayout");
    g_lua.registerClass("UIAnchorLayout", "UILayout");
}
