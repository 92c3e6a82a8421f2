// The Lua classes of the map's own objects: tiles, creatures and their
// kinds, static and animated texts. Only this unit instantiates their call
// adapters.
#include <string>

#include "client/luaapi/client_lua_registration.h"
#include "client/world/animated_text.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/monster.h"
#include "client/world/npc.h"
#include "client/world/player.h"
#include "client/world/static_text.h"
#include "client/world/tile.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"
#include "framework/ui/ui_widget.h"
// After every conversion it instantiates: their overloads are looked up
// where the templates are defined.
#include "framework/lua/lua_binder.h"

namespace {

template<class C, class D, typename R, typename... A>
void bind(std::string_view name, R (D::*member)(A...))
{
    g_lua.registerClassMemberFunction(luabinder::typeName<C>(), name, luabinder::bindMember<D, R, decltype(member), A...>(name, member));
}

template<class C, class D, typename R, typename... A>
void bind(std::string_view name, R (D::*member)(A...) const)
{
    g_lua.registerClassMemberFunction(luabinder::typeName<C>(), name, luabinder::bindMember<D, R, decltype(member), A...>(name, member));
}

template<class C>
std::shared_ptr<C> self(LuaInterface* lua)
{
    auto object = std::dynamic_pointer_cast<C>(lua->toObject(1));
    if (!object)
        throw stdext::exception("attempt to call a method on a null or wrong object");
    return object;
}

bool given(LuaInterface* lua, int index) { return lua->stackSize() >= index && !lua->isNil(index); }

template<typename T>
T optional(LuaInterface* lua, int index, T fallback)
{
    return given(lua, index) ? lua->castValue<T>(index) : fallback;
}

template<class C>
void call(std::string_view name, LuaCppFunction function)
{
    g_lua.registerClassMemberFunction(luabinder::typeName<C>(), name, std::move(function));
}

void registerTile()
{
    g_lua.registerClass("Tile", "AttachableObject");
    bind<Tile>("clean", &Tile::clean);
    call<Tile>("addThing", [](LuaInterface* lua) {
        self<Tile>(lua)->addThing(lua->castValue<ThingPtr>(2), optional<int32_t>(lua, 3, -1));
        return 0;
    });
    bind<Tile>("getThing", &Tile::getThing);
    bind<Tile>("getThings", &Tile::getThings);
    bind<Tile>("getItems", &Tile::getItems);
    bind<Tile>("getThingStackPos", &Tile::getThingStackPos);
    bind<Tile>("getThingCount", &Tile::getThingCount);
    bind<Tile>("getTopThing", &Tile::getTopThing);
    bind<Tile>("removeThing", &Tile::removeThing);
    bind<Tile>("getTopLookThing", &Tile::getTopLookThing);
    bind<Tile>("getTopUseThing", &Tile::getTopUseThing);
    call<Tile>("getTopCreature", [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->getTopCreature(optional(lua, 2, false))); });
    bind<Tile>("getTopMoveThing", &Tile::getTopMoveThing);
    bind<Tile>("getTopMultiUseThing", &Tile::getTopMultiUseThing);
    bind<Tile>("getPosition", &Tile::getPosition);
    bind<Tile>("getCreatures", &Tile::getCreatures);
    bind<Tile>("getGround", &Tile::getGround);
    call<Tile>("isWalkable", [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->isWalkable(optional(lua, 2, false))); });
    call<Tile>("hasElevation", [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->hasElevation(optional<int32_t>(lua, 2, 1))); });
    bind<Tile>("hasFloorChange", &Tile::hasFloorChange);
    bind<Tile>("isCovered", &Tile::isCovered);
    call<Tile>("isCompletelyCovered", [](LuaInterface* lua) {
        return luavalue_push(self<Tile>(lua)->isCompletelyCovered(lua->castValue<uint8_t>(2), optional(lua, 3, false)));
    });
    bind<Tile>("isFullGround", &Tile::isFullGround);
    bind<Tile>("isFullyOpaque", &Tile::isFullyOpaque);
    bind<Tile>("isLookPossible", &Tile::isLookPossible);
    bind<Tile>("isEmpty", &Tile::isEmpty);
    bind<Tile>("isClickable", &Tile::isClickable);
    bind<Tile>("isPathable", &Tile::isPathable);
    bind<Tile>("hasCreatures", &Tile::hasCreatures);
    call<Tile>("select", [](LuaInterface* lua) {
        self<Tile>(lua)->select(optional(lua, 2, FILTERED_SELECTION));
        return 0;
    });
    bind<Tile>("unselect", &Tile::unselect);
    bind<Tile>("isSelected", &Tile::isSelected);
    bind<Tile>("setText", &Tile::setText);
    bind<Tile>("getText", &Tile::getText);
    bind<Tile>("setTimer", &Tile::setTimer);
    bind<Tile>("getTimer", &Tile::getTimer);
    bind<Tile>("setFill", &Tile::setFill);
    bind<Tile>("canShoot", &Tile::canShoot);
}

void registerCreature()
{
    g_lua.registerClass("Creature", "Thing");
    bind<Creature>("getId", &Creature::getId);
    bind<Creature>("getMasterId", &Creature::getMasterId);
    bind<Creature>("getName", &Creature::getName);
    bind<Creature>("getHealthPercent", &Creature::getHealthPercent);
    bind<Creature>("getManaPercent", &Creature::getManaPercent);
    bind<Creature>("getSpeed", &Creature::getSpeed);
    bind<Creature>("getBaseSpeed", &Creature::getBaseSpeed);
    bind<Creature>("getSkull", &Creature::getSkull);
    bind<Creature>("getShield", &Creature::getShield);
    bind<Creature>("getEmblem", &Creature::getEmblem);
    bind<Creature>("getType", &Creature::getType);
    bind<Creature>("getIcon", &Creature::getIcon);
    bind<Creature>("getIcons", &Creature::getIcons);
    call<Creature>("setOutfit", [](LuaInterface* lua) {
        self<Creature>(lua)->setOutfit(lua->castValue<Outfit>(2), optional(lua, 3, true));
        return 0;
    });
    bind<Creature>("getOutfit", &Creature::getOutfit);
    bind<Creature>("getDirection", &Creature::getDirection);
    call<Creature>("getStepDuration", [](LuaInterface* lua) {
        const auto creature = self<Creature>(lua);
        return luavalue_push(creature->getStepDuration(optional(lua, 2, false), optional(lua, 3, Ksc::InvalidDirection)));
    });
    bind<Creature>("getStepProgress", &Creature::getStepProgress);
    bind<Creature>("getWalkTicksElapsed", &Creature::getWalkTicksElapsed);
    bind<Creature>("getStepTicksLeft", &Creature::getStepTicksLeft);
    bind<Creature>("setDirection", &Creature::setDirection);
    bind<Creature>("setStaticWalking", &Creature::setStaticWalking);
    bind<Creature>("setManaPercent", &Creature::setManaPercent);
    bind<Creature>("showStaticSquare", &Creature::showStaticSquare);
    bind<Creature>("hideStaticSquare", &Creature::hideStaticSquare);
    bind<Creature>("isWalking", &Creature::isWalking);
    bind<Creature>("isInvisible", &Creature::isInvisible);
    bind<Creature>("isDead", &Creature::isDead);
    bind<Creature>("isRemoved", &Creature::isRemoved);
    bind<Creature>("canBeSeen", &Creature::canBeSeen);
    bind<Creature>("jump", &Creature::jump);
    bind<Creature>("setNameShader", &Creature::setNameShader);
    bind<Creature>("getNameShader", &Creature::getNameShader);
    bind<Creature>("setDrawOutfitColor", &Creature::setDrawOutfitColor);
    bind<Creature>("setDisableWalkAnimation", &Creature::setDisableWalkAnimation);
    bind<Creature>("isDisabledWalkAnimation", &Creature::isDisabledWalkAnimation);
    bind<Creature>("isTimedSquareVisible", &Creature::isTimedSquareVisible);
    bind<Creature>("getTimedSquareColor", &Creature::getTimedSquareColor);
    bind<Creature>("isStaticSquareVisible", &Creature::isStaticSquareVisible);
    bind<Creature>("getStaticSquareColor", &Creature::getStaticSquareColor);
    bind<Creature>("setBounce", &Creature::setBounce);
    bind<Creature>("setTyping", &Creature::setTyping);
    bind<Creature>("getTyping", &Creature::getTyping);
    bind<Creature>("getWidgetInformation", &Creature::getWidgetInformation);
    bind<Creature>("setWidgetInformation", &Creature::setWidgetInformation);
    bind<Creature>("isFullHealth", &Creature::isFullHealth);
    bind<Creature>("isCovered", &Creature::isCovered);
    bind<Creature>("setText", &Creature::setText);
    bind<Creature>("getText", &Creature::getText);
    bind<Creature>("clearText", &Creature::clearText);
    bind<Creature>("canShoot", &Creature::canShoot);
    bind<Creature>("setVocation", &Creature::setVocation);
    bind<Creature>("getVocation", &Creature::getVocation);

    g_lua.registerClass("Player", "Creature");
    g_lua.registerClass("Npc", "Creature");
    g_lua.registerClass("Monster", "Creature");
}

void registerTexts()
{
    g_lua.registerClass("StaticText");
    g_lua.registerClassStaticFunction("StaticText", "create", [](LuaInterface* lua) {
        lua->pop(lua->stackSize());
        return luavalue_push(std::make_shared<StaticText>());
    });
    bind<StaticText>("addMessage", &StaticText::addMessage);
    bind<StaticText>("setText", &StaticText::setText);
    bind<StaticText>("setFont", &StaticText::setFont);
    bind<StaticText>("getColor", &StaticText::getColor);

    g_lua.registerClass("AnimatedText");
    bind<AnimatedText>("getText", &AnimatedText::getText);
    bind<AnimatedText>("getOffset", &AnimatedText::getOffset);
    bind<AnimatedText>("getColor", &AnimatedText::getColor);
}

} // namespace

void registerMapObjectClasses()
{
    registerTexts();
    registerTile();
    registerCreature();
}
