#pragma once

// The block of an object userdata, shared by the object model and the
// binding templates, which pin the object of a member call in place.

#include <cstdint>

#include <lua.hpp>

#include "framework/lua/declarations.h"

namespace luaobjects {

// The strong reference and a tag. Its size is taken by no other userdata a
// script can make (io files hold 16 bytes, newproxy none), and the tag is
// written only by pushObject, so neither a foreign userdata nor one dressed
// up with a copied metatable is ever read as an object.
//
// A bound member call holds its object only through the block (pinned), so
// a script that calls "__gc" by hand in the middle of it cannot free the
// object under the running member: the release waits for the last unpin.
struct ObjectBlock
{
    LuaObjectPtr object;
    uint64_t tag;
    uint32_t pins;
    bool releaseWhenUnpinned;
};
inline constexpr uint64_t ObjectBlockTag = 0x7a617265746f626aULL;

// A light userdata has no length, so the size test refuses it too.
inline ObjectBlock* objectBlock(lua_State* L, int index)
{
    auto* block = static_cast<ObjectBlock*>(lua_touserdata(L, index));
    if (!block || lua_objlen(L, index) != sizeof(ObjectBlock))
        return nullptr;
    return block->tag == ObjectBlockTag ? block : nullptr;
}

} // namespace luaobjects
