#pragma once

#include <memory>

#include "framework/lua/lua_value.h"

class KSMLNode;

// A markup node as a table: children under their tag when unique, the
// others in a list that starts at index 2; value texts become booleans,
// integers or numbers when they read as such. A table becomes a node tree
// in lua_next order; a table that contains itself, or nests deeper than
// the limit, fails the cast.
int luavalue_push(const std::shared_ptr<KSMLNode>& node);
bool luavalue_cast(int index, std::shared_ptr<KSMLNode>& node);
