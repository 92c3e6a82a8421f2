#pragma once

// The registration steps of the client's Lua API, one per file of this
// folder; Client::registerLuaFunctions runs them in the API's order.

void registerGameDataTables();
void registerSatelliteMapTable();
void registerThingTypeMembers();
void registerAttachedEffectsTable();
void registerWorldObjectClasses();
void registerMapObjectClasses();
void registerMapTables();
void registerPositionFunctions();
void registerGameTable();
void registerGameClasses();
// After the creature classes: the paperdoll table and class, and the
// creature members that draw and dress it.
void registerPaperdolls();
