#pragma once

#include "framework/lua/lua_value.h"

class Color;
template<typename T>
class TRect;
template<typename T>
class TPoint;
template<typename T>
class TSize;

// The framework records as tables: a colour as {r, g, b, a} from 0 to 255, a
// rectangle as {x, y, width, height}, a point as {x, y}, a size as {width,
// height}. Their casts also take the record's text form, and nil.

int luavalue_push(const Color& color);
bool luavalue_cast(int index, Color& color);

int luavalue_push(const TRect<int>& rect);
bool luavalue_cast(int index, TRect<int>& rect);

int luavalue_push(const TPoint<int>& point);
bool luavalue_cast(int index, TPoint<int>& point);

int luavalue_push(const TSize<int>& size);
bool luavalue_cast(int index, TSize<int>& size);

// Reads field name of the table at index as an integer (0 when missing or
// not numeric); the stack is left as it was.
int64_t luavalue_read_integer_field(int index, const char* name);
