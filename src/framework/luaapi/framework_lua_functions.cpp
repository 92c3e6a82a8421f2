#include "framework/core/application.h"
#include "framework/core/logger.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/stdext/exception.h"

std::span<const FrameworkLuaUnit> frameworkLuaUnits()
{
    static constexpr FrameworkLuaUnit units[] = {
        {"global_functions", &registerGlobalFunctions},
        {"core_service_tables", &registerCoreServiceTables},
        {"login_http_class", &registerLoginHttpClass},
        {"service_tables", &registerServiceTables},
        {"core_classes", &registerCoreClasses},
        {"window_graphics_ui_tables", &registerWindowAndGraphicsTables},
        {"ui_widget_class", &registerUIWidgetClass},
        {"layout_and_media_classes", &registerLayoutAndMediaClasses},
        {"network_classes", &registerNetworkClasses},
        {"sound_table", &registerSoundTable},
        {"sound_classes", &registerSoundClasses},
    };
    return units;
}

void Application::registerLuaFunctions()
{
    // A binding into a table that was never registered is a fault of this
    // code: start-up ends with the one line that names it.
    try {
        for (const FrameworkLuaUnit& unit : frameworkLuaUnits())
            unit.registerUnit();
    } catch (const stdext::exception& e) {
        g_logger.fatal("Unable to register the Lua functions: {}", e.what());
    }
}
