// The game widget classes, registered last of the client's classes.
#include "client/luaapi/client_lua_registration.h"

void registerGameWidgetClasses()
{
}
