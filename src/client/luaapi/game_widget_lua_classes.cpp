// The game widget classes, registered last of the client's classes: each
// under UIWidget with its factory first, then the minimap's anchor layout.
// Only this unit instantiates their call adapters.
#include <memory>
#include <string_view>

#include "client/luaapi/client_lua_registration.h"
#include "client/widgets/ui_creature.h"
#include "client/widgets/ui_effect.h"
#include "client/widgets/ui_graph.h"
#include "client/widgets/ui_item.h"
#include "client/widgets/ui_map.h"
#include "client/widgets/ui_map_anchor_layout.h"
#include "client/widgets/ui_minimap.h"
#include "client/widgets/ui_missile.h"
#include "client/world/tile.h"
#include "client/world/world_lua_values.h"
#include "framework/graphics/draw_pool_type.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/lua/lua_value_casts.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"
#include "framework/ui/ui_progress_rect.h"
#include "framework/ui/ui_sprite.h"
// After every conversion it instantiates: their overloads are looked up
// where the templates are defined.
#include "framework/lua/lua_binder.h"
#include "framework/luaapi/lua_object_factory.h"
#include "client/luaapi/lua_member_binding.h"

namespace {

using luamembers::bindMember;

// The class under its engine name with UIWidget as its Lua base, and the
// factory that markup calls through "__class" as much as scripts do.
template<class W>
void registerWidgetClass(const LuaCppFunction& factory = luaObjectFactory<W>())
{
    // The class is registered before its factory and before any member, because all of those
    // entries are added under its name. The base is passed as a plain string, which the compiler
    // cannot check, and it is the same for every widget: no class registered through here inherits
    // the entries of another game widget.
    g_lua.registerClass(luabinder::classNameOf<W>(), "UIWidget");
    // The default factory is a default argument, so it is built only for callers that pass none. A
    // widget that needs setup before scripts see it passes its own, which then serves every caller
    // of "create".
    g_lua.registerClassStaticFunction(luabinder::classNameOf<W>(), "create", factory);
}

// A minimap made by a script or a layout file holds its map anchor layout
// from the start: the widget tree would give it a plain anchor layout with
// its first child, and scripts reach the layout by its class.
LuaCppFunction minimapFactory()
{
    // The lambda works on the raw Lua stack, so its C++ type tells nothing about what scripts pass
    // or receive. The signature text supplies that and has to be kept in step with the body by
    // hand.
    return luabinder::withSignature("() -> UIMinimap", [](LuaInterface* lua) {
        // Whatever was passed is discarded, so surplus arguments are ignored rather than refused,
        // and the new widget is the only value left on the stack. A call with two arguments finds
        // a stack of two, pops both and then pushes the minimap.
        lua->pop(lua->stackSize());
        // The minimap has to be owned by a shared pointer before the layout is made, because the
        // layout's constructor is given that pointer. The widget's own constructor could not do
        // this step, as no shared owner exists while it runs.
        const auto minimap = std::make_shared<UIMinimap>();
        // Setting the layout before the push means that a script never holds a minimap made here
        // without its map layout. A minimap created directly in C++ does not pass through this
        // factory and gets no layout from it.
        minimap->setLayout(std::make_shared<UIMapAnchorLayout>(minimap));
        // The local pointer goes away when the lambda returns, so from then on the object lives
        // through the reference handed to Lua and through any others taken in the meantime.
        lua->pushObject(minimap);
        // The number of results the call gives back to Lua, which must match the single push
        // above.
        return 1;
    });
}

// Each of the following functions has the same two steps: the class with its factory first, then
// its members. Nothing is kept between them, so a widget can be added or taken out as one function
// and its call in registerGameWidgetClasses.
void registerItemWidget()
{
    registerWidgetClass<UIItem>();
    // The class is written out for each binding instead of being read from the pointer, so a
    // member inherited from a base would still be published under UIItem. Scripts call these as
    // methods: in item:setItemId(100) the widget itself arrives first and 100 is the member's
    // argument.
    bindMember<UIItem>("setItemId", &UIItem::setItemId);
    bindMember<UIItem>("setItemCount", &UIItem::setItemCount);
    bindMember<UIItem>("setItemSubType", &UIItem::setItemSubType);
    bindMember<UIItem>("setItemVisible", &UIItem::setItemVisible);
    bindMember<UIItem>("setItem", &UIItem::setItem);
    bindMember<UIItem>("setVirtual", &UIItem::setVirtual);
    bindMember<UIItem>("setShowCount", &UIItem::setShowCount);
    bindMember<UIItem>("setShowDuration", &UIItem::setShowDuration);
    bindMember<UIItem>("setShowCharges", &UIItem::setShowCharges);
    bindMember<UIItem>("setDisplayCount", &UIItem::setDisplayCount);
    bindMember<UIItem>("clearItem", &UIItem::clearItem);
    bindMember<UIItem>("getItemId", &UIItem::getItemId);
    bindMember<UIItem>("getItemCount", &UIItem::getItemCount);
    bindMember<UIItem>("getItemSubType", &UIItem::getItemSubType);
    bindMember<UIItem>("getItemCountOrSubType", &UIItem::getItemCountOrSubType);
    bindMember<UIItem>("getItem", &UIItem::getItem);
    bindMember<UIItem>("isVirtual", &UIItem::isVirtual);
    bindMember<UIItem>("isItemVisible", &UIItem::isItemVisible);
    bindMember<UIItem>("setFlipDirection", &UIItem::setFlipDirection);
    bindMember<UIItem>("getFlipDirection", &UIItem::getFlipDirection);
}

void registerEffectWidget()
{
    registerWidgetClass<UIEffect>();
    bindMember<UIEffect>("setEffectId", &UIEffect::setEffectId);
    bindMember<UIEffect>("setEffectVisible", &UIEffect::setEffectVisible);
    bindMember<UIEffect>("setEffect", &UIEffect::setEffect);
    // Items, effects and missiles each bind a setVirtual and isVirtual of their own. They share
    // only the UIWidget base in Lua, so an entry added to one of them does not appear on the other
    // two.
    bindMember<UIEffect>("setVirtual", &UIEffect::setVirtual);
    bindMember<UIEffect>("clearEffect", &UIEffect::clearEffect);
    bindMember<UIEffect>("getEffectId", &UIEffect::getEffectId);
    bindMember<UIEffect>("getEffect", &UIEffect::getEffect);
    bindMember<UIEffect>("isVirtual", &UIEffect::isVirtual);
    bindMember<UIEffect>("isEffectVisible", &UIEffect::isEffectVisible);
}

void registerMissileWidget()
{
    registerWidgetClass<UIMissile>();
    bindMember<UIMissile>("setMissileId", &UIMissile::setMissileId);
    bindMember<UIMissile>("setMissileVisible", &UIMissile::setMissileVisible);
    bindMember<UIMissile>("setMissile", &UIMissile::setMissile);
    bindMember<UIMissile>("setVirtual", &UIMissile::setVirtual);
    bindMember<UIMissile>("clearMissile", &UIMissile::clearMissile);
    bindMember<UIMissile>("getMissileId", &UIMissile::getMissileId);
    bindMember<UIMissile>("getMissile", &UIMissile::getMissile);
    bindMember<UIMissile>("isVirtual", &UIMissile::isVirtual);
    bindMember<UIMissile>("isMissileVisible", &UIMissile::isMissileVisible);
    bindMember<UIMissile>("setDirection", &UIMissile::setDirection);
    bindMember<UIMissile>("getDirection", &UIMissile::getDirection);
}

// UISprite belongs to the framework's widgets rather than to the client's, but it is registered
// here among them and in the same way, with the default factory.
void registerSpriteWidget()
{
    registerWidgetClass<UISprite>();
    bindMember<UISprite>("setSpriteId", &UISprite::setSpriteId);
    bindMember<UISprite>("clearSprite", &UISprite::clearSprite);
    bindMember<UISprite>("getSpriteId", &UISprite::getSpriteId);
    bindMember<UISprite>("setSpriteColor", &UISprite::setSpriteColor);
    bindMember<UISprite>("hasSprite", &UISprite::hasSprite);
}

void registerCreatureWidget()
{
    registerWidgetClass<UICreature>();
    bindMember<UICreature>("setCreature", &UICreature::setCreature);
    bindMember<UICreature>("setOutfit", &UICreature::setOutfit);
    bindMember<UICreature>("setCreatureSize", &UICreature::setCreatureSize);
    bindMember<UICreature>("getCreature", &UICreature::getCreature);
    bindMember<UICreature>("getCreatureSize", &UICreature::getCreatureSize);
    bindMember<UICreature>("getDirection", &UICreature::getDirection);
    bindMember<UICreature>("setDirection", &UICreature::setDirection);
    bindMember<UICreature>("setCenter", &UICreature::setCenter);
    bindMember<UICreature>("isCentered", &UICreature::isCentered);
}

// Entries bound here take precedence over UIWidget entries of the same name when the object is a
// map. Before adding one, check whether the base already answers that name, because scripts that
// call it on map widgets will reach the new function instead.
void registerMapWidget()
{
    registerWidgetClass<UIMap>();
    bindMember<UIMap>("drawSelf", &UIMap::drawSelf);
    bindMember<UIMap>("movePixels", &UIMap::movePixels);
    bindMember<UIMap>("setZoom", &UIMap::setZoom);
    bindMember<UIMap>("zoomIn", &UIMap::zoomIn);
    bindMember<UIMap>("zoomOut", &UIMap::zoomOut);
    bindMember<UIMap>("followCreature", &UIMap::followCreature);
    bindMember<UIMap>("setCameraPosition", &UIMap::setCameraPosition);
    bindMember<UIMap>("setMaxZoomIn", &UIMap::setMaxZoomIn);
    bindMember<UIMap>("setMaxZoomOut", &UIMap::setMaxZoomOut);
    bindMember<UIMap>("lockVisibleFloor", &UIMap::lockVisibleFloor);
    bindMember<UIMap>("unlockVisibleFloor", &UIMap::unlockVisibleFloor);
    bindMember<UIMap>("setVisibleDimension", &UIMap::setVisibleDimension);
    bindMember<UIMap>("setFloorViewMode", &UIMap::setFloorViewMode);
    bindMember<UIMap>("setDrawNames", &UIMap::setDrawNames);
    bindMember<UIMap>("setDrawHealthBars", &UIMap::setDrawHealthBars);
    bindMember<UIMap>("setDrawLights", &UIMap::setDrawLights);
    bindMember<UIMap>("setLimitVisibleDimension", &UIMap::setLimitVisibleDimension);
    bindMember<UIMap>("setDrawManaBar", &UIMap::setDrawManaBar);
    bindMember<UIMap>("setKeepAspectRatio", &UIMap::setKeepAspectRatio);
    // The map's own setShader and getPosition, not the widget's of the same
    // names, which map widgets still answer through UIWidget.
    bindMember<UIMap>("setShader", static_cast<void (UIMap::*)(std::string_view, float, float)>(&UIMap::setShader));
    bindMember<UIMap>("getShader", &UIMap::getShader);
    bindMember<UIMap>("getNextShader", &UIMap::getNextShader);
    bindMember<UIMap>("isSwitchingShader", &UIMap::isSwitchingShader);
    bindMember<UIMap>("setMinimumAmbientLight", &UIMap::setMinimumAmbientLight);
    bindMember<UIMap>("setShadowFloorIntensity", &UIMap::setShadowFloorIntensity);
    bindMember<UIMap>("setLimitVisibleRange", &UIMap::setLimitVisibleRange);
    bindMember<UIMap>("setDrawViewportEdge", &UIMap::setDrawViewportEdge);
    bindMember<UIMap>("isDrawingNames", &UIMap::isDrawingNames);
    bindMember<UIMap>("isDrawingHealthBars", &UIMap::isDrawingHealthBars);
    bindMember<UIMap>("isDrawingLights", &UIMap::isDrawingLights);
    bindMember<UIMap>("isLimitedVisibleDimension", &UIMap::isLimitedVisibleDimension);
    bindMember<UIMap>("isDrawingManaBar", &UIMap::isDrawingManaBar);
    bindMember<UIMap>("isLimitVisibleRangeEnabled", &UIMap::isLimitVisibleRangeEnabled);
    bindMember<UIMap>("isKeepAspectRatioEnabled", &UIMap::isKeepAspectRatioEnabled);
    bindMember<UIMap>("isInRange", &UIMap::isInRange);
    bindMember<UIMap>("getVisibleDimension", &UIMap::getVisibleDimension);
    bindMember<UIMap>("getFloorViewMode", &UIMap::getFloorViewMode);
    bindMember<UIMap>("getFollowingCreature", &UIMap::getFollowingCreature);
    bindMember<UIMap>("getCameraPosition", &UIMap::getCameraPosition);
    // The cast names one exact signature, a const member that takes a Point and returns a
    // Position. Without it, a name that stands for several functions could not be deduced by
    // bindMember. It also ties the entry to that form: if the signature changes, this line stops
    // compiling instead of publishing another function.
    bindMember<UIMap>("getPosition", static_cast<Position (UIMap::*)(const Point&) const>(&UIMap::getPosition));
    bindMember<UIMap>("getTile", &UIMap::getTile);
    bindMember<UIMap>("getMaxZoomIn", &UIMap::getMaxZoomIn);
    bindMember<UIMap>("getMaxZoomOut", &UIMap::getMaxZoomOut);
    bindMember<UIMap>("getZoom", &UIMap::getZoom);
    bindMember<UIMap>("getMinimumAmbientLight", &UIMap::getMinimumAmbientLight);
    bindMember<UIMap>("getSpectators", &UIMap::getSpectators);
    bindMember<UIMap>("getSightSpectators", &UIMap::getSightSpectators);
    bindMember<UIMap>("setCrosshairTexture", &UIMap::setCrosshairTexture);
    bindMember<UIMap>("setDrawHighlightTarget", &UIMap::setDrawHighlightTarget);
    bindMember<UIMap>("setCursorAnimations", &UIMap::setCursorAnimations);
    bindMember<UIMap>("setAntiAliasingMode", &UIMap::setAntiAliasingMode);
    bindMember<UIMap>("setFloorFading", &UIMap::setFloorFading);
    bindMember<UIMap>("clearTiles", &UIMap::clearTiles);
    bindMember<UIMap>("setDrawHarmony", &UIMap::setDrawHarmony);
}

void registerMinimapWidget()
{
    // The only widget registered with a factory of its own. minimapFactory() runs here just to
    // build the callable, and no minimap exists until something calls "create".
    registerWidgetClass<UIMinimap>(minimapFactory());
    // The minimap's Lua base is UIWidget and not UIMap, so it gets nothing from the map's list.
    // Zoom and camera entries that share a name with the map's are bound again here, to the
    // UIMinimap members.
    bindMember<UIMinimap>("zoomIn", &UIMinimap::zoomIn);
    bindMember<UIMinimap>("zoomOut", &UIMinimap::zoomOut);
    bindMember<UIMinimap>("setZoom", &UIMinimap::setZoom);
    bindMember<UIMinimap>("setMixZoom", &UIMinimap::setMixZoom);
    bindMember<UIMinimap>("setMaxZoom", &UIMinimap::setMaxZoom);
    bindMember<UIMinimap>("setCameraPosition", &UIMinimap::setCameraPosition);
    bindMember<UIMinimap>("floorUp", &UIMinimap::floorUp);
    bindMember<UIMinimap>("floorDown", &UIMinimap::floorDown);
    bindMember<UIMinimap>("getTilePoint", &UIMinimap::getTilePoint);
    bindMember<UIMinimap>("getTilePosition", &UIMinimap::getTilePosition);
    bindMember<UIMinimap>("getTileRect", &UIMinimap::getTileRect);
    bindMember<UIMinimap>("getCameraPosition", &UIMinimap::getCameraPosition);
    bindMember<UIMinimap>("getMinZoom", &UIMinimap::getMinZoom);
    bindMember<UIMinimap>("getMaxZoom", &UIMinimap::getMaxZoom);
    bindMember<UIMinimap>("getZoom", &UIMinimap::getZoom);
    bindMember<UIMinimap>("getScale", &UIMinimap::getScale);
    bindMember<UIMinimap>("anchorPosition", &UIMinimap::anchorPosition);
    bindMember<UIMinimap>("fillPosition", &UIMinimap::fillPosition);
    bindMember<UIMinimap>("centerInPosition", &UIMinimap::centerInPosition);
    bindMember<UIMinimap>("setSatelliteMode", &UIMinimap::setSatelliteMode);
    bindMember<UIMinimap>("setUseStaticMinimap", &UIMinimap::setUseStaticMinimap);
    bindMember<UIMinimap>("isUseStaticMinimap", &UIMinimap::isUseStaticMinimap);
    bindMember<UIMinimap>("isSatelliteMode", &UIMinimap::isSatelliteMode);
    bindMember<UIMinimap>("setFloorSeparatorOpacity", &UIMinimap::setFloorSeparatorOpacity);
    bindMember<UIMinimap>("getFloorSeparatorOpacity", &UIMinimap::getFloorSeparatorOpacity);
}

// Another framework widget registered with the client's own. Its entries use the members'
// signatures directly, so the units and ranges that scripts have to respect are those of
// UIProgressRect.
void registerProgressRectWidget()
{
    registerWidgetClass<UIProgressRect>();
    bindMember<UIProgressRect>("setPercent", &UIProgressRect::setPercent);
    bindMember<UIProgressRect>("getPercent", &UIProgressRect::getPercent);
    // stop cancels the pending step, clears the running flag and clamps
    // the elapsed time: what the script's "stop" means.
    bindMember<UIProgressRect>("stop", &UIProgressRect::stop);
    bindMember<UIProgressRect>("setDuration", &UIProgressRect::setDuration);
    bindMember<UIProgressRect>("start", &UIProgressRect::start);
    bindMember<UIProgressRect>("showTime", &UIProgressRect::showTime);
    bindMember<UIProgressRect>("showProgress", &UIProgressRect::showProgress);
    bindMember<UIProgressRect>("getTimeElapsed", &UIProgressRect::getTimeElapsed);
    bindMember<UIProgressRect>("getDuration", &UIProgressRect::getDuration);
}

// As the types are deduced, the order and number of arguments a script passes are exactly those
// declared in UIGraph. Reordering parameters there changes the script interface without any
// change, or any compile error, in this list.
void registerGraphWidget()
{
    registerWidgetClass<UIGraph>();
    bindMember<UIGraph>("clear", &UIGraph::clear);
    bindMember<UIGraph>("createGraph", &UIGraph::createGraph);
    bindMember<UIGraph>("getGraphsCount", &UIGraph::getGraphsCount);
    bindMember<UIGraph>("addValue", &UIGraph::addValue);
    bindMember<UIGraph>("setCapacity", &UIGraph::setCapacity);
    bindMember<UIGraph>("setTitle", &UIGraph::setTitle);
    bindMember<UIGraph>("setShowLabels", &UIGraph::setShowLabels);
    bindMember<UIGraph>("setShowInfo", &UIGraph::setShowInfo);
    bindMember<UIGraph>("setLineWidth", &UIGraph::setLineWidth);
    bindMember<UIGraph>("setLineColor", &UIGraph::setLineColor);
    bindMember<UIGraph>("setInfoText", &UIGraph::setInfoText);
    bindMember<UIGraph>("setInfoLineColor", &UIGraph::setInfoLineColor);
    bindMember<UIGraph>("setTextBackground", &UIGraph::setTextBackground);
    bindMember<UIGraph>("setGraphVisible", &UIGraph::setGraphVisible);
}

} // namespace

// The bases UIWidget and UIAnchorLayout are referred to by name and not registered here. Calling
// this ahead of their registration would name bases that Lua does not have yet.
void registerGameWidgetClasses()
{
    // The order among the nine widgets is free: each names UIWidget as its base and none refers to
    // another. A widget whose call is missing here still compiles, but scripts get neither its
    // "create" entry nor its members.
    registerItemWidget();
    registerEffectWidget();
    registerMissileWidget();
    registerSpriteWidget();
    registerCreatureWidget();
    registerMapWidget();
    // The factory registered by this call makes a UIMapAnchorLayout, whose class is registered
    // only at the end of this function. That is early enough, because the factory's body runs when
    // a minimap is created and not while it is being registered.
    registerMinimapWidget();
    registerProgressRectWidget();
    registerGraphWidget();
    // No entries of its own: a minimap's layout answers the anchor-layout
    // entries, but pushing it needs its class.
    g_lua.registerClass(luabinder::classNameOf<UIMapAnchorLayout>(), "UIAnchorLayout");
}
