/*
 * Converts colours, rectangles, points and sizes to Lua tables with named integer fields and back.
 * The casts share one order of tests: a table is read field by field, a string or number goes
 * through its text form, nil gives the default-constructed value, and other kinds fail with the
 * output untouched. Each field read removes what it pushed, so the caller's index stays valid from
 * one field to the next.
 */
#include "framework/lua/lua_value_records.h"

#include <lua.hpp>

#include "framework/lua/lua_interface.h"
#include "framework/stdext/color.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/text_form.h"

namespace {

lua_State* recordState() { return g_lua.getLuaState(); }

// 32-bit arithmetic that wraps instead of overflowing.
int32_t wrapped(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Expects the table on top of the stack; the pushed value moves it to -2, and lua_setfield pops
// the value again.
void setIntegerField(lua_State* L, const char* name, int64_t value)
{
    lua_pushinteger(L, static_cast<lua_Integer>(value));
    lua_setfield(L, -2, name);
}

int32_t readField(int index, const char* name) { return wrapped(luavalue_read_integer_field(index, name)); }

// The text form of a string or number at index, read with its reader from
// a copy, so that a number keeps its type for the error that names it.
template<typename T>
bool castText(int index, T& value)
{
    lua_State* L = recordState();
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    bool ok = false;
    try {
        // The view points into the string held by the copy, so the copy may be popped only after
        // the reader is done. For a number, the copy is the only slot that holds this text.
        ok = stdext::fromText(std::string_view(text, length), value);
    } catch (const std::exception&) {
        // A colour whose reader gives up with an error is a text that does
        // not parse: the cast error names it, and the stack stays balanced.
    }
    lua_pop(L, 1);
    return ok;
}

} // namespace

// A missing field, or one that does not convert to a number, reads as 0, so the table casts never
// fail over a single field. lua_getfield honours an __index metamethod, so a table may inherit its
// fields.
int64_t luavalue_read_integer_field(int index, const char* name)
{
    lua_State* L = recordState();
    lua_getfield(L, index, name);
    const int64_t value = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return value;
}

int luavalue_push(const Color& color)
{
    lua_State* L = recordState();
    lua_createtable(L, 0, 4);
    // Component x 255 in single precision, truncated, low 8 bits.
    const auto byte = [](float c) { return static_cast<int64_t>(Color::byteOf(c)); };
    setIntegerField(L, "r", byte(color.rF()));
    setIntegerField(L, "g", byte(color.gF()));
    setIntegerField(L, "b", byte(color.bF()));
    setIntegerField(L, "a", byte(color.aF()));
    return 1;
}

bool luavalue_cast(int index, Color& color)
{
    lua_State* L = recordState();
    if (lua_istable(L, index)) {
        // The cast to uint8_t keeps the low 8 bits before scaling: 255 gives 1.0, while 256 wraps
        // to 0. A table without "a" therefore yields alpha 0.
        const auto component = [&](const char* name) { return static_cast<float>(static_cast<uint8_t>(luavalue_read_integer_field(index, name))) / 255.0f; };
        const float r = component("r");
        const float g = component("g");
        const float b = component("b");
        const float a = component("a");
        color = Color(r, g, b, a);
        return true;
    }
    // lua_isstring also accepts numbers, so a plain number is read through its text too.
    if (lua_isstring(L, index))
        return castText(index, color);
    if (lua_isnil(L, index)) {
        color = Color();
        return true;
    }
    return false;
}

int luavalue_push(const TRect<int>& rect)
{
    lua_State* L = recordState();
    lua_createtable(L, 0, 4);
    setIntegerField(L, "x", rect.left());
    setIntegerField(L, "y", rect.top());
    // Both edges belong to the rectangle, hence the + 1: left 10 and right 19 give width 10. The
    // subtraction runs in 64 bits, so edges far apart wrap in a defined way.
    setIntegerField(L, "width", wrapped(int64_t(rect.right()) - rect.left() + 1));
    setIntegerField(L, "height", wrapped(int64_t(rect.bottom()) - rect.top() + 1));
    return 1;
}

bool luavalue_cast(int index, TRect<int>& rect)
{
    lua_State* L = recordState();
    if (lua_istable(L, index)) {
        const int32_t x = readField(index, "x");
        const int32_t y = readField(index, "y");
        const int32_t width = readField(index, "width");
        const int32_t height = readField(index, "height");
        // Inverse of the push: x 10 and width 10 give right 19. A width of 0 gives right 9, one
        // before the left edge, which the push turns back into 0.
        rect.setCoords(x, y, wrapped(int64_t(x) + width - 1), wrapped(int64_t(y) + height - 1));
        return true;
    }
    if (lua_isstring(L, index))
        return castText(index, rect);
    if (lua_isnil(L, index)) {
        rect = TRect<int>();
        return true;
    }
    return false;
}

int luavalue_push(const TPoint<int>& point)
{
    lua_State* L = recordState();
    lua_createtable(L, 0, 2);
    setIntegerField(L, "x", point.x);
    setIntegerField(L, "y", point.y);
    return 1;
}

bool luavalue_cast(int index, TPoint<int>& point)
{
    lua_State* L = recordState();
    if (lua_istable(L, index)) {
        // An absent coordinate becomes 0 and does not keep the value point had before.
        point.x = readField(index, "x");
        point.y = readField(index, "y");
        return true;
    }
    if (lua_isstring(L, index))
        return castText(index, point);
    if (lua_isnil(L, index)) {
        point = TPoint<int>();
        return true;
    }
    return false;
}

int luavalue_push(const TSize<int>& size)
{
    lua_State* L = recordState();
    lua_createtable(L, 0, 2);
    setIntegerField(L, "width", size.width());
    setIntegerField(L, "height", size.height());
    return 1;
}

bool luavalue_cast(int index, TSize<int>& size)
{
    lua_State* L = recordState();
    if (lua_istable(L, index)) {
        // Sizes are taken as they come, with no range check: a negative width is passed on, and a
        // missing one is 0.
        size.setWidth(readField(index, "width"));
        size.setHeight(readField(index, "height"));
        return true;
    }
    if (lua_isstring(L, index))
        return castText(index, size);
    if (lua_isnil(L, index)) {
        size = TSize<int>();
        return true;
    }
    return false;
}
