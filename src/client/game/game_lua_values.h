#pragma once

// The game's records as Lua tables, keyed by their field names.

struct UnjustifiedPoints;

int luavalue_push(const UnjustifiedPoints& points);
bool luavalue_cast(int index, UnjustifiedPoints& points);
