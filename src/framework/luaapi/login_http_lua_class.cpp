#include "framework/luaapi/framework_lua_classes.h"

// Logins over HTTP join here once their engine class lands.
void registerLoginHttpClass() {}
