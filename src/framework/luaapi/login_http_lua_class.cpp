/*
 * Lets Lua scripts create LoginHttp objects through a static create function and call httpLogin on
 * them, registering the class before its two entries.
 */
#include <memory>

#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/luaapi/lua_object_factory.h"
#include "framework/net/login_http.h"

void registerLoginHttpClass()
{
    g_lua.registerClass("LoginHttp");
    g_lua.registerClassStaticFunction("LoginHttp", "create", luaObjectFactory<LoginHttp>());
    g_lua.bindClassMemberFunction<LoginHttp>("httpLogin", &LoginHttp::httpLogin);
}
