#include "framework/core/application.h"
#include "framework/core/logger.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/stdext/exception.h"

void Application::registerLuaFunctions()
{
    // A binding into a table that was never registered is a fault of this
    // code: start-up ends with the one line that names it.
    try {
        registerGlobalFunctions();
        registerCoreServiceTables();
        registerLoginHttpClass();
        registerServiceTables();
        registerCoreClasses();
        registerWindowAndGraphicsTables();
        registerUIWidgetClass();
        registerLayoutAndMediaClasses();
        registerNetworkClasses();
        registerSoundTable();
        registerSoundClasses();
    } catch (const stdext::exception& e) {
        g_logger.fatal("Unable to register the Lua functions: {}", e.what());
    }
}
