#include "framework/lua/lua_value_ksml.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_exception.h"
#include "framework/lua/lua_interface.h"

namespace {

// Deeper tables are refused: settings and styles nest a few levels at most.
constexpr int MaxCastDepth = 256;
// Stack slots one level of the push or the cast needs.
constexpr int SlotsPerLevel = 4;

lua_State* state() { return g_lua.getLuaState(); }

void reserve(lua_State* L)
{
    if (!lua_checkstack(L, SlotsPerLevel))
        throw LuaException("stack overflow while converting a markup node");
}

bool onlyChars(std::string_view text, std::string_view allowed) { return text.find_first_not_of(allowed) == std::string_view::npos; }

// A minus sign may only lead.
bool minusOnlyFirst(std::string_view text) { return text.find('-', 1) == std::string_view::npos; }

// The integer of the text as a 32-bit value; texts beyond the range keep
// its nearest end.
lua_Integer integerOf(const std::string& text)
{
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<lua_Integer>(value);
}

void pushScalar(lua_State* L, const std::string& text)
{
    if (text == "true") {
        lua_pushboolean(L, 1);
        return;
    }
    if (text == "false") {
        lua_pushboolean(L, 0);
        return;
    }
    if (minusOnlyFirst(text)) {
        if (onlyChars(text, "-0123456789")) {
            lua_pushinteger(L, integerOf(text));
            return;
        }
        const size_t dot = text.find('.');
        if (onlyChars(text, "-0123456789.") && dot != std::string::npos && text.find('.', dot + 1) == std::string::npos &&
            dot != 0 && dot != text.size() - 1) {
            lua_pushnumber(L, std::atof(text.c_str()));
            return;
        }
    }
    lua_pushlstring(L, text.data(), text.size());
}

// The value of a child node: a scalar, nil, or a table of its children in
// which nil values take no place.
void pushSubnode(lua_State* L, const KSMLNodePtr& node)
{
    reserve(L);
    if (!node->rawValue().empty()) {
        pushScalar(L, node->rawValue());
        return;
    }
    if (!node->hasChildren()) {
        lua_pushnil(L);
        return;
    }
    lua_createtable(L, 0, 0);
    int position = 2;
    bool stored = false;
    for (const KSMLNodePtr& child : node->children()) {
        pushSubnode(L, child);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        if (child->isUnique()) {
            lua_pushlstring(L, child->tag().data(), child->tag().size());
            lua_insert(L, -2);
            lua_rawset(L, -3);
        } else {
            lua_rawseti(L, -2, position++);
        }
        stored = true;
    }
    if (!stored) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

void addTaggedValue(const KSMLNodePtr& node, const std::string& tag, std::string value)
{
    KSMLNodePtr child = KSMLNode::create(tag);
    child->setValue(std::move(value));
    child->setUnique(true);
    node->addChild(child);
}

void addValue(const KSMLNodePtr& node, std::string value)
{
    KSMLNodePtr child = KSMLNode::create();
    child->setValue(std::move(value));
    node->addChild(child);
}

// The text of a key or value without converting the slot itself.
std::string textAt(lua_State* L, int index)
{
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result = text ? std::string(text, length) : std::string();
    lua_pop(L, 1);
    return result;
}

// Fills node from the table at the absolute index. The tables being walked
// are in path, so a table met again inside itself is a cycle.
bool castTable(lua_State* L, int index, const KSMLNodePtr& node, std::vector<const void*>& path)
{
    if (static_cast<int>(path.size()) >= MaxCastDepth || !lua_checkstack(L, SlotsPerLevel))
        return false;
    const void* self = lua_topointer(L, index);
    for (const void* table : path)
        if (table == self)
            return false;
    path.push_back(self);

    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const int keyType = lua_type(L, -2);
        const std::string key = keyType == LUA_TSTRING || keyType == LUA_TNUMBER ? textAt(L, -2) : std::string();

        if (lua_istable(L, -1)) {
            KSMLNodePtr child = KSMLNode::create();
            child->setUnique(true);
            if (!castTable(L, lua_gettop(L), child, path)) {
                lua_pop(L, 2);
                return false;
            }
            if (key.empty())
                child->setUnique(false);
            else
                child->setTag(key);
            node->addChild(child);
        } else {
            std::string text;
            switch (lua_type(L, -1)) {
                case LUA_TBOOLEAN: text = lua_toboolean(L, -1) ? "true" : "false"; break;
                case LUA_TSTRING:
                case LUA_TNUMBER: text = textAt(L, -1); break;
                default: break;
            }
            if (key.empty())
                addValue(node, std::move(text));
            else
                addTaggedValue(node, key, std::move(text));
        }
        lua_pop(L, 1);
    }
    path.pop_back();
    return true;
}

} // namespace

int luavalue_push(const KSMLNodePtr& node)
{
    lua_State* L = state();
    if (!node) {
        lua_pushnil(L);
        return 1;
    }
    reserve(L);
    lua_createtable(L, 0, 0);
    int position = 2;
    for (const KSMLNodePtr& child : node->children()) {
        pushSubnode(L, child);
        if (child->isUnique() && !child->tag().empty())
            lua_setfield(L, -2, child->tag().c_str());
        else
            lua_rawseti(L, -2, position++);
    }
    return 1;
}

bool luavalue_cast(int index, KSMLNodePtr& node)
{
    lua_State* L = state();
    node = KSMLNode::create();
    node->setUnique(true);
    if (!lua_istable(L, index))
        return false;
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    std::vector<const void*> path;
    return castTable(L, index, node, path);
}
