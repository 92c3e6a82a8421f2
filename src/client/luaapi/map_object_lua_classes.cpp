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

// A member of C or of one of its bases, published on C's class.
template<class C, class D, typename R, typename... A>
void bindMethod(std::string_view name, R (D::*member)(A...))
{
    g_lua.bindClassMemberFunction<C>(name, member);
}

template<class C, class D, typename R, typename... A>
void bindMethod(std::string_view name, R (D::*member)(A...) const)
{
    g_lua.bindClassMemberFunction<C>(name, member);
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
T optionalArg(LuaInterface* lua, int index, T fallback)
{
    return given(lua, index) ? lua->castValue<T>(index) : fallback;
}

template<class C>
void call(std::string_view name, LuaCppFunction function)
{
    g_lua.registerClassMemberFunction(luabinder::classNameOf<C>(), name, std::move(function));
}

void registerTile()
{
    g_lua.registerClass("Tile", "AttachableObject");
    bindMethod<Tile>("clean", &Tile::clean);
    call<Tile>("addThing", [](LuaInterface* lua) {
        self<Tile>(lua)->addThing(lua->castValue<ThingPtr>(2), optionalArg<int32_t>(lua, 3, -1));
        return 0;
    });
    bindMethod<Tile>("getThing", &Tile::getThing);
    bindMethod<Tile>("getThings", &Tile::getThings);
    bindMethod<Tile>("getItems", &Tile::getItems);
    bindMethod<Tile>("getThingStackPos", &Tile::getThingStackPos);
    bindMethod<Tile>("getThingCount", &Tile::getThingCount);
    bindMethod<Tile>("getTopThing", &Tile::getTopThing);
    bindMethod<Tile>("removeThing", &Tile::removeThing);
    bindMethod<Tile>("getTopLookThing", &Tile::getTopLookThing);
    bindMethod<Tile>("getTopUseThing", &Tile::getTopUseThing);
    call<Tile>("getTopCreature", [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->getTopCreature(optionalArg(lua, 2, false))); });
    bindMethod<Tile>("getTopMoveThing", &Tile::getTopMoveThing);
    bindMethod<Tile>("getTopMultiUseThing", &Tile::getTopMultiUseThing);
    bindMethod<Tile>("getPosition", &Tile::getPosition);
    bindMethod<Tile>("getCreatures", &Tile::getCreatures);
    bindMethod<Tile>("getGround", &Tile::getGround);
    call<Tile>("isWalkable", [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->isWalkable(optionalArg(lua, 2, false))); });
    call<Tile>("hasElevation", [](LuaInterface* lua) { return luavalue_push(self<Tile>(lua)->hasElevation(optionalArg<int32_t>(lua, 2, 1))); });
    bindMethod<Tile>("hasFloorChange", &Tile::hasFloorChange);
    bindMethod<Tile>("isCovered", &Tile::isCovered);
    call<Tile>("isCompletelyCovered", [](LuaInterface* lua) {
        return luavalue_push(self<Tile>(lua)->isCompletelyCovered(lua->castValue<uint8_t>(2), optionalArg(lua, 3, false)));
    });
    bindMethod<Tile>("isFullGround", &Tile::isFullGround);
    bindMethod<Tile>("isFullyOpaque", &Tile::isFullyOpaque);
    bindMethod<Tile>("isLookPossible", &Tile::isLookPossible);
    bindMethod<Tile>("isEmpty", &Tile::isEmpty);
    bindMethod<Tile>("isClickable", &Tile::isClickable);
    bindMethod<Tile>("isPathable", &Tile::isPathable);
    bindMethod<Tile>("hasCreatures", &Tile::hasCreatures);
    call<Tile>("select", [](LuaInterface* lua) {
        self<Tile>(lua)->select(optionalArg(lua, 2, FILTERED_SELECTION));
        return 0;
    });
    bindMethod<Tile>("unselect", &Tile::unselect);
    bindMethod<Tile>("isSelected", &Tile::isSelected);
    bindMethod<Tile>("setText", &Tile::setText);
    bindMethod<Tile>("getText", &Tile::getText);
    bindMethod<Tile>("setTimer", &Tile::setTimer);
    bindMethod<Tile>("getTimer", &Tile::getTimer);
    bindMethod<Tile>("setFill", &Tile::setFill);
    bindMethod<Tile>("canShoot", &Tile::canShoot);
}

void registerCreature()
{
    g_lua.registerClass("Creature", "Thing");
    bindMethod<Creature>("getId", &Creature::getId);
    bindMethod<Creature>("getMasterId", &Creature::getMasterId);
    bindMethod<Creature>("getName", &Creature::getName);
    bindMethod<Creature>("getHealthPercent", &Creature::getHealthPercent);
    bindMethod<Creature>("getManaPercent", &Creature::getManaPercent);
    bindMethod<Creature>("getSpeed", &Creature::getSpeed);
    bindMethod<Creature>("getBaseSpeed", &Creature::getBaseSpeed);
    bindMethod<Creature>("getSkull", &Creature::getSkull);
    bindMethod<Creature>("getShield", &Creature::getShield);
    bindMethod<Creature>("getEmblem", &Creature::getEmblem);
    bindMethod<Creature>("getType", &Creature::getType);
    bindMethod<Creature>("getIcon", &Creature::getIcon);
    bindMethod<Creature>("getIcons", &Creature::getIcons);
    call<Creature>("setOutfit", [](LuaInterface* lua) {
        self<Creature>(lua)->setOutfit(lua->castValue<Outfit>(2), optionalArg(lua, 3, true));
        return 0;
    });
    bindMethod<Creature>("getOutfit", &Creature::getOutfit);
    bindMethod<Creature>("getDirection", &Creature::getDirection);
    call<Creature>("getStepDuration", [](LuaInterface* lua) {
        const auto creature = self<Creature>(lua);
        return luavalue_push(creature->getStepDuration(optionalArg(lua, 2, false), optionalArg(lua, 3, Ksc::InvalidDirection)));
    });
    bindMethod<Creature>("getStepProgress", &Creature::getStepProgress);
    bindMethod<Creature>("getWalkTicksElapsed", &Creature::getWalkTicksElapsed);
    bindMethod<Creature>("getStepTicksLeft", &Creature::getStepTicksLeft);
    bindMethod<Creature>("setDirection", &Creature::setDirection);
    bindMethod<Creature>("setStaticWalking", &Creature::setStaticWalking);
    bindMethod<Creature>("setManaPercent", &Creature::setManaPercent);
    bindMethod<Creature>("showStaticSquare", &Creature::showStaticSquare);
    bindMethod<Creature>("hideStaticSquare", &Creature::hideStaticSquare);
    bindMethod<Creature>("isWalking", &Creature::isWalking);
    bindMethod<Creature>("isInvisible", &Creature::isInvisible);
    bindMethod<Creature>("isDead", &Creature::isDead);
    bindMethod<Creature>("isRemoved", &Creature::isRemoved);
    bindMethod<Creature>("canBeSeen", &Creature::canBeSeen);
    bindMethod<Creature>("jump", &Creature::jump);
    bindMethod<Creature>("setNameShader", &Creature::setNameShader);
    bindMethod<Creature>("getNameShader", &Creature::getNameShader);
    bindMethod<Creature>("setDrawOutfitColor", &Creature::setDrawOutfitColor);
    bindMethod<Creature>("setDisableWalkAnimation", &Creature::setDisableWalkAnimation);
    bindMethod<Creature>("isDisabledWalkAnimation", &Creature::isDisabledWalkAnimation);
    bindMethod<Creature>("isTimedSquareVisible", &Creature::isTimedSquareVisible);
    bindMethod<Creature>("getTimedSquareColor", &Creature::getTimedSquareColor);
    bindMethod<Creature>("isStaticSquareVisible", &Creature::isStaticSquareVisible);
    bindMethod<Creature>("getStaticSquareColor", &Creature::getStaticSquareColor);
    bindMethod<Creature>("setBounce", &Creature::setBounce);
    bindMethod<Creature>("setTyping", &Creature::setTyping);
    bindMethod<Creature>("getTyping", &Creature::getTyping);
    bindMethod<Creature>("getWidgetInformation", &Creature::getWidgetInformation);
    bindMethod<Creature>("setWidgetInformation", &Creature::setWidgetInformation);
    bindMethod<Creature>("isFullHealth", &Creature::isFullHealth);
    bindMethod<Creature>("isCovered", &Creature::isCovered);
    bindMethod<Creature>("setText", &Creature::setText);
    bindMethod<Creature>("getText", &Creature::getText);
    bindMethod<Creature>("clearText", &Creature::clearText);
    bindMethod<Creature>("canShoot", &Creature::canShoot);
    bindMethod<Creature>("setVocation", &Creature::setVocation);
    bindMethod<Creature>("getVocation", &Creature::getVocation);

    g_lua.registerClass("Player", "Creature");
    g_lua.registerClass("Npc", "Creature");
    g_lua.registerClass("Monster", "Creature");
    // Its methods are the game state's; the class must exist before any
    // event of the local player reaches Lua.
    g_lua.registerClass("LocalPlayer", "Player");
}

void registerTexts()
{
    g_lua.registerClass("StaticText");
    g_lua.registerClassStaticFunction("StaticText", "create", [](LuaInterface* lua) {
        lua->pop(lua->stackSize());
        return luavalue_push(std::make_shared<StaticText>());
    });
    bindMethod<StaticText>("addMessage", &StaticText::addMessage);
    bindMethod<StaticText>("setText", &StaticText::setText);
    bindMethod<StaticText>("setFont", &StaticText::setFont);
    bindMethod<StaticText>("getColor", &StaticText::getColor);

    g_lua.registerClass("AnimatedText");
    bindMethod<AnimatedText>("getText", &AnimatedText::getText);
    bindMethod<AnimatedText>("getOffset", &AnimatedText::getOffset);
    bindMethod<AnimatedText>("getColor", &AnimatedText::getColor);
}

} // namespace

void registerMapObjectClasses()
{
    registerTexts();
    registerTile();
    registerCreature();
}
