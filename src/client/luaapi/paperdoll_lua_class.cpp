// The Paperdoll class, the g_paperdolls table and the creature members
// that draw, mark and dress a creature. Only this unit instantiates their
// call adapters.
#include <string>

#include "client/luaapi/client_lua_registration.h"
#include "client/world/creature.h"
#include "client/world/paperdoll.h"
#include "client/world/paperdoll_manager.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"
// After every conversion it instantiates: their overloads are looked up
// where the templates are defined.
#include "framework/lua/lua_binder.h"
#include "client/luaapi/lua_member_binding.h"

namespace {

using luamembers::bindMember;
using luamembers::self;

constexpr std::string_view PaperdollsTable = "g_paperdolls";

// For functions of the table itself, which scripts call with a dot. No object comes first, so
// arguments are read from index 1, not from 2 as in the class members below.
template<typename F>
void bindPaperdolls(std::string_view name, F function)
{
    // The inner lambda keeps its own copy of the function, because the registration is used long
    // after this call has returned.
    g_lua.registerClassStaticFunction(PaperdollsTable, name, [function](LuaInterface* lua) { return function(lua); });
}

void call(std::string_view className, std::string_view name, LuaCppFunction function)
{
    g_lua.registerClassMemberFunction(className, name, std::move(function));
}

void registerPaperdollClass()
{
    // No create function is registered: scripts obtain paperdolls from g_paperdolls, from a
    // creature or by cloning one they already have.
    g_lua.registerClass("Paperdoll");
    // Paperdoll is named as the class to publish on, while the class of the member pointer is
    // deduced, so a member inherited from a base could be bound in the same way.
    bindMember<Paperdoll>("clone", &Paperdoll::clone);
    bindMember<Paperdoll>("getId", &Paperdoll::getId);
    bindMember<Paperdoll>("getSpeed", &Paperdoll::getSpeed);
    bindMember<Paperdoll>("setSpeed", &Paperdoll::setSpeed);
    bindMember<Paperdoll>("setOpacity", &Paperdoll::setOpacity);
    bindMember<Paperdoll>("setSizeFactor", &Paperdoll::setSizeFactor);
    bindMember<Paperdoll>("setPriority", &Paperdoll::setPriority);
    bindMember<Paperdoll>("setColor", &Paperdoll::setColor);
    bindMember<Paperdoll>("setHeadColor", &Paperdoll::setHeadColor);
    bindMember<Paperdoll>("setBodyColor", &Paperdoll::setBodyColor);
    bindMember<Paperdoll>("setLegsColor", &Paperdoll::setLegsColor);
    bindMember<Paperdoll>("setFeetColor", &Paperdoll::setFeetColor);
    bindMember<Paperdoll>("getHeadColor", &Paperdoll::getHeadColor);
    bindMember<Paperdoll>("getBodyColor", &Paperdoll::getBodyColor);
    bindMember<Paperdoll>("getLegsColor", &Paperdoll::getLegsColor);
    bindMember<Paperdoll>("getFeetColor", &Paperdoll::getFeetColor);
    bindMember<Paperdoll>("setColorByOutfit", &Paperdoll::setColorByOutfit);
    bindMember<Paperdoll>("setAddons", &Paperdoll::setAddons);
    bindMember<Paperdoll>("setAddon", &Paperdoll::setAddon);
    bindMember<Paperdoll>("removeAddon", &Paperdoll::removeAddon);
    bindMember<Paperdoll>("hasAddon", &Paperdoll::hasAddon);
    bindMember<Paperdoll>("setOnlyAddon", &Paperdoll::setOnlyAddon);
    bindMember<Paperdoll>("setUseMountPattern", &Paperdoll::setUseMountPattern);
    bindMember<Paperdoll>("setShowOnMount", &Paperdoll::setShowOnMount);
    bindMember<Paperdoll>("setCanDrawOnUI", &Paperdoll::setCanDrawOnUI);
    bindMember<Paperdoll>("canDrawOnUI", &Paperdoll::canDrawOnUI);
    bindMember<Paperdoll>("setOnTop", &Paperdoll::setOnTop);
    bindMember<Paperdoll>("setOnTopByDir", &Paperdoll::setOnTopByDir);
    bindMember<Paperdoll>("setMountOnTopByDir", &Paperdoll::setMountOnTopByDir);
    bindMember<Paperdoll>("setOffset", &Paperdoll::setOffset);
    bindMember<Paperdoll>("setMountOffset", &Paperdoll::setMountOffset);
    bindMember<Paperdoll>("setDirOffset", &Paperdoll::setDirOffset);
    bindMember<Paperdoll>("setMountDirOffset", &Paperdoll::setMountDirOffset);
    bindMember<Paperdoll>("setShader", &Paperdoll::setShader);
    bindMember<Paperdoll>("reset", &Paperdoll::reset);
}

void registerPaperdollsTable()
{
    // Has to precede the functions below, which are added to this table by name.
    g_lua.registerSingletonClass(PaperdollsTable);
    bindPaperdolls("register", [](LuaInterface* lua) {
        // Both numbers are converted to uint16_t, so they have to fit 0..65535. The result of the
        // registration is returned to the script, which can go on to configure it without a lookup
        // through getById.
        return luavalue_push(g_paperdolls.registerPaperdoll(lua->castValue<uint16_t>(1), lua->castValue<uint16_t>(2)));
    });
    bindPaperdolls("getById", [](LuaInterface* lua) { return luavalue_push(g_paperdolls.getById(lua->castValue<uint16_t>(1))); });
    bindPaperdolls("remove", [](LuaInterface* lua) {
        g_paperdolls.remove(lua->castValue<uint16_t>(1));
        // Nothing was pushed, so the script gets no result and cannot tell from the call whether
        // the id was known.
        return 0;
    });
    // The parameter is unnamed because no argument is read; whatever a script passes is ignored.
    bindPaperdolls("clear", [](LuaInterface*) {
        g_paperdolls.clear();
        return 0;
    });
}

// Adds to the Creature class without registering it. The class comes from registerCreature in
// map_object_lua_classes.cpp, which must have run by then. A new creature member that has to do
// with drawing belongs here, so that its call adapter is instantiated in this unit.
void registerCreatureDrawingMembers()
{
    bindMember<Creature>("attachPaperdoll", &Creature::attachPaperdoll);
    bindMember<Creature>("detachPaperdollById", &Creature::detachPaperdollById);
    bindMember<Creature>("getPaperdollById", &Creature::getPaperdollById);
    bindMember<Creature>("getPaperdolls", &Creature::getPaperdolls);
    bindMember<Creature>("clearPaperdolls", &Creature::clearPaperdolls);
    bindMember<Creature>("addTimedSquare", &Creature::addTimedSquare);
    bindMember<Creature>("setMountShader", &Creature::setMountShader);
    bindMember<Creature>("setSkullTexture", &Creature::setSkullTexture);
    bindMember<Creature>("setShieldTexture", &Creature::setShieldTexture);
    bindMember<Creature>("setEmblemTexture", &Creature::setEmblemTexture);
    bindMember<Creature>("setTypeTexture", &Creature::setTypeTexture);
    bindMember<Creature>("setIconTexture", &Creature::setIconTexture);
    bindMember<Creature>("setTypingIconTexture", &Creature::setTypingIconTexture);
    // Written by hand, so the types read from Lua are the ones spelled out in the body.
    call("Creature", "setIconsTexture", [](LuaInterface* lua) {
        // The object is argument 1, so the three values are at 2, 3 and 4, and none has a
        // fallback. Each is read by its own fixed index because C++ leaves the order in which call
        // arguments are evaluated open; reads that depended on one another could change places.
        self<Creature>(lua)->setIconsTexture(lua->castValue<std::string>(2), lua->castValue<Rect>(3), lua->castValue<uint16_t>(4));
        return 0;
    });
}

} // namespace

// The table and the class do not depend on each other while they are being registered; a Paperdoll
// is pushed only once a script calls one of the functions. The last step does have a condition:
// the Creature class must already exist.
void registerPaperdolls()
{
    registerPaperdollsTable();
    registerPaperdollClass();
    registerCreatureDrawingMembers();
}
