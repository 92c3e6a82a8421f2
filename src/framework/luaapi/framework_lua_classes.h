#pragma once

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
