#pragma once

#include <span>

// One registration per group of the framework's Lua API, in the order in
// which Application::registerLuaFunctions runs them: a class is registered
// after its Lua base, a table before its entries.
void registerGlobalFunctions();
void registerCoreServiceTables();
void registerLoginHttpClass();
void registerServiceTables();
void registerCoreClasses();
void registerWindowAndGraphicsTables();
void registerUIWidgetClass();
void registerLayoutAndMediaClasses();
void registerNetworkClasses();
void registerSoundTable();
void registerSoundClasses();

// Tables of the core services whose place in the order lies inside other
// units: g_dispatcher and g_stats among the resource and network tables,
// the graphical half of g_app after the core classes.
void registerDispatcherTable();
void registerStatsTable();
void registerGraphicalApplicationTable();

// The units by name, in their order. Application::registerLuaFunctions runs
// exactly these; tests capture each one's registrations on its own and
// compare them with the unit's checked-in manifest (the name is the file
// name of that list).
struct FrameworkLuaUnit
{
    const char* name;
    void (*registerUnit)();
};
std::span<const FrameworkLuaUnit> frameworkLuaUnits();
