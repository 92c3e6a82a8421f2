#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_set>

#include <lua.hpp>

#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value.h"
#include "framework/stdext/exception.h"

namespace {

// Far deeper than any settings tree; a script table nested further, or a
// parsed tree (markup files may nest without bound), is taken for a mistake
// rather than walked until the C or the Lua stack runs out. Both ways share
// the bound, so every tree a cast made can be pushed back.
constexpr int MaxTreeDepth = 256;

[[noreturn]] void throwTooDeep()
{
    throw stdext::exception("KSML tree too deep for Lua (more than {} levels)", MaxTreeDepth);
}

bool isIntegerText(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '-' ? i != 0 : (text[i] < '0' || text[i] > '9'))
            return false;
    return true;
}

bool isDecimalText(const std::string& text)
{
    size_t points = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (i == 0 || i + 1 == text.size())
                return false;
            ++points;
        } else if (c == '-' ? i != 0 : (c < '0' || c > '9')) {
            return false;
        }
    }
    return points == 1;
}

// The value text exactly as stored, as a boolean, integer, number or string.
void pushValueText(lua_State* L, const std::string& text)
{
    if (text == "true" || text == "false")
        lua_pushboolean(L, text == "true");
    else if (isIntegerText(text)) {
        // A 32-bit reading that keeps the nearest end on overflow, as stored
        // settings written by 32-bit readers expect.
        const long long wide = std::strtoll(text.c_str(), nullptr, 10);
        lua_pushinteger(L, static_cast<int32_t>(std::clamp<long long>(wide, INT32_MIN, INT32_MAX)));
    } else if (isDecimalText(text))
        lua_pushnumber(L, std::atof(text.c_str()));
    else
        lua_pushlstring(L, text.data(), text.size());
}

// A child's value: its text, or a table of its own children, or nil when
// neither gives anything. A tree too deep fails whole: a table cut short
// would lose settings without a word.
void pushSubnode(lua_State* L, const KSMLNodePtr& node, int depth)
{
    if (!node->rawValue().empty()) {
        pushValueText(L, node->rawValue());
        return;
    }
    const auto children = node->children();
    if (children.empty()) {
        lua_pushnil(L);
        return;
    }
    if (depth > MaxTreeDepth || !lua_checkstack(L, 4))
        throwTooDeep();
    lua_createtable(L, 0, 0);
    int position = 2;
    bool stored = false;
    for (const auto& child : children) {
        pushSubnode(L, child, depth + 1);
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

std::string valueText(lua_State* L, int index)
{
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
            return lua_toboolean(L, index) ? "true" : "false";
        case LUA_TNUMBER:
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            return std::string(text, length);
        }
        default:
            return {};
    }
}

// The tables on the path from the root, so that a table holding itself
// fails instead of recursing without end.
bool castTable(lua_State* L, int index, const KSMLNodePtr& node, std::unordered_set<const void*>& path, int depth)
{
    const void* table = lua_topointer(L, index);
    if (depth > MaxTreeDepth || !path.insert(table).second || !lua_checkstack(L, 4))
        return false;

    lua_pushnil(L);
    while (lua_next(L, index)) {
        std::string key;
        const int keyType = lua_type(L, -2);
        if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
            // A copy, since converting the key itself would confuse lua_next.
            lua_pushvalue(L, -2);
            key = valueText(L, -1);
            lua_pop(L, 1);
        }
        if (lua_istable(L, -1)) {
            auto child = KSMLNode::create(key, true);
            if (key.empty())
                child->setUnique(false);
            if (!castTable(L, lua_gettop(L), child, path, depth + 1)) {
                lua_pop(L, 2);
                return false;
            }
            node->addChild(child);
        } else if (!key.empty()) {
            node->addChild(KSMLNode::create(key, valueText(L, -1)));
        } else {
            node->writeIn(valueText(L, -1));
        }
        lua_pop(L, 1);
    }
    path.erase(table);
    return true;
}

} // namespace

int luavalue_push(const KSMLNodePtr& node)
{
    lua_State* L = g_lua.getLuaState();
    if (!node) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 0);
    int position = 2;
    for (const auto& child : node->children()) {
        if (!lua_checkstack(L, 4))
            throwTooDeep();
        pushSubnode(L, child, 1);
        if (child->isUnique() && !child->tag().empty())
            lua_setfield(L, -2, child->tag().c_str());
        else
            lua_rawseti(L, -2, position++);
    }
    return 1;
}

bool luavalue_cast(int index, KSMLNodePtr& node)
{
    node = KSMLNode::create({}, false);
    node->setUnique(true);
    lua_State* L = g_lua.getLuaState();
    if (!lua_istable(L, index))
        return false;
    const int absolute = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    std::unordered_set<const void*> path;
    return castTable(L, absolute, node, path, 0);
}
