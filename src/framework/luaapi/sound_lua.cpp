#include "framework/luaapi/framework_lua_classes.h"

// The sound table and classes come last, after the network classes; their
// API work fills these in.
void registerSoundTable() {}
void registerSoundClasses() {}
