#include "framework/luaapi/framework_lua_classes.h"

// The window, input, graphics and interface tables are published by their
// own API work; the slot keeps their place in the order.
void registerWindowAndGraphicsTables() {}
