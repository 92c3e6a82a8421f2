#pragma once

#include <span>

// One registration per group of the client's Lua API, in the order in
// which Client::registerLuaFunctions runs them: the singleton tables, the
// global functions, then the classes, each after its Lua base and each
// table before its entries.
void registerGameDataAndMapTables();
void registerGameTable();
void registerClientTables();
void registerClientGlobalFunctions();
void registerProtocolAndThingClasses();
void registerCreatureClass();
void registerWorldObjectClasses();
void registerPlayerClasses();
void registerTileClass();
void registerGameWidgetClasses();

// Steps whose place in the order lies inside a unit.
void registerGameDataTables();
void registerSatelliteMapTable();
void registerMapTable();
void registerMinimapTable();
void registerGameConfigTable();
// The members of LocalPlayer, after its class.
void registerGameClasses();

// The units by name, in their order. Client::registerLuaFunctions runs
// exactly these; tests capture each one's registrations on its own and
// compare them with the unit's checked-in manifest (the name is the file
// name of that list).
struct ClientLuaUnit
{
    const char* name;
    void (*registerUnit)();
};
std::span<const ClientLuaUnit> clientLuaUnits();
