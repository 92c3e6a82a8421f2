#pragma once

// Positions and lights as Lua tables: {x, y, z} (nil for the unset
// position) and {color, intensity}. Their casts take a table and nothing
// else; missing fields read as 0.

class Position;
struct Light;

int luavalue_push(const Position& position);
bool luavalue_cast(int index, Position& position);

int luavalue_push(const Light& light);
bool luavalue_cast(int index, Light& light);
