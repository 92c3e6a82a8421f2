#pragma once

// Positions and lights as Lua tables: {x, y, z} (nil for the unset
// position) and {color, intensity}. Their casts take a table and nothing
// else; missing fields read as 0.

class Position;
struct Light;
class Outfit;

int luavalue_push(const Position& position);
bool luavalue_cast(int index, Position& position);

int luavalue_push(const Light& light);
bool luavalue_cast(int index, Light& light);

// An outfit as {type, auxType, head, body, legs, feet} and, as the game's
// features switch them on, addons, mount, familiar, wings, effects, auras
// and shaders. The cast reads only the keys the push writes.
int luavalue_push(const Outfit& outfit);
bool luavalue_cast(int index, Outfit& outfit);
