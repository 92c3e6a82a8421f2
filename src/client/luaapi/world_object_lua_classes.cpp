// The members of the Lua class ThingType, in the API's order. Only this
// unit instantiates their call adapters.
#include "client/luaapi/client_lua_registration.h"
#include "client/luaapi/thing_lua_values.h"
#include "client/things/thing_type.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_value_records.h"
#include "framework/lua/lua_value_scalars.h"
#include "framework/lua/lua_binder.h"

namespace {

template<typename M>
void bindThingType(std::string_view name, M member)
{
    g_lua.bindClassMemberFunction<ThingType>(name, member);
}

} // namespace

void registerThingTypeMembers()
{
    bindThingType("getId", &ThingType::getId);
    bindThingType("getClothSlot", &ThingType::getClothSlot);
    bindThingType("getCategory", &ThingType::getCategory);
    bindThingType("getSize", &ThingType::getSize);
    bindThingType("getWidth", &ThingType::getWidth);
    bindThingType("getHeight", &ThingType::getHeight);
    bindThingType("getDisplacement", &ThingType::getDisplacement);
    bindThingType("getDisplacementX", &ThingType::getDisplacementX);
    bindThingType("getDisplacementY", &ThingType::getDisplacementY);
    bindThingType("getRealSize", &ThingType::getRealSize);
    bindThingType("getLayers", &ThingType::getLayers);
    bindThingType("getNumPatternX", &ThingType::getNumPatternX);
    bindThingType("getNumPatternY", &ThingType::getNumPatternY);
    bindThingType("getNumPatternZ", &ThingType::getNumPatternZ);
    bindThingType("getAnimationPhases", &ThingType::getAnimationPhases);
    bindThingType("getGroundSpeed", &ThingType::getGroundSpeed);
    bindThingType("getMaxTextLength", &ThingType::getMaxTextLength);
    bindThingType("getLight", &ThingType::getLight);
    bindThingType("getMinimapColor", &ThingType::getMinimapColor);
    bindThingType("getLensHelp", &ThingType::getLensHelp);
    bindThingType("getElevation", &ThingType::getElevation);
    bindThingType("isGround", &ThingType::isGround);
    bindThingType("isGroundBorder", &ThingType::isGroundBorder);
    bindThingType("isOnBottom", &ThingType::isOnBottom);
    bindThingType("isOnTop", &ThingType::isOnTop);
    bindThingType("isContainer", &ThingType::isContainer);
    bindThingType("isStackable", &ThingType::isStackable);
    bindThingType("isForceUse", &ThingType::isForceUse);
    bindThingType("isMultiUse", &ThingType::isMultiUse);
    bindThingType("isWritable", &ThingType::isWritable);
    bindThingType("isChargeable", &ThingType::isChargeable);
    bindThingType("isWritableOnce", &ThingType::isWritableOnce);
    bindThingType("isFluidContainer", &ThingType::isFluidContainer);
    bindThingType("isSplash", &ThingType::isSplash);
    bindThingType("isNotWalkable", &ThingType::isNotWalkable);
    bindThingType("isNotMoveable", &ThingType::isNotMoveable);
    bindThingType("blockProjectile", &ThingType::blockProjectile);
    bindThingType("isNotPathable", &ThingType::isNotPathable);
    bindThingType("setPathable", &ThingType::setPathable);
    bindThingType("isPickupable", &ThingType::isPickupable);
    bindThingType("isHangable", &ThingType::isHangable);
    bindThingType("isHookSouth", &ThingType::isHookSouth);
    bindThingType("isHookEast", &ThingType::isHookEast);
    bindThingType("isRotateable", &ThingType::isRotateable);
    bindThingType("hasLight", &ThingType::hasLight);
    bindThingType("isDontHide", &ThingType::isDontHide);
    bindThingType("isTranslucent", &ThingType::isTranslucent);
    bindThingType("hasDisplacement", &ThingType::hasDisplacement);
    bindThingType("hasElevation", &ThingType::hasElevation);
    bindThingType("hasFloorChange", &ThingType::hasFloorChange);
    bindThingType("isLyingCorpse", &ThingType::isLyingCorpse);
    bindThingType("isAnimateAlways", &ThingType::isAnimateAlways);
    bindThingType("hasMiniMapColor", &ThingType::hasMiniMapColor);
    bindThingType("hasLensHelp", &ThingType::hasLensHelp);
    bindThingType("isFullGround", &ThingType::isFullGround);
    bindThingType("isIgnoreLook", &ThingType::isIgnoreLook);
    bindThingType("isCloth", &ThingType::isCloth);
    bindThingType("isMarketable", &ThingType::isMarketable);
    bindThingType("getMarketData", &ThingType::getMarketData);
    bindThingType("getNpcSaleData", &ThingType::getNpcSaleData);
    bindThingType("getMeanPrice", &ThingType::getMeanPrice);
    bindThingType("isUsable", &ThingType::isUsable);
    bindThingType("isWrapable", &ThingType::isWrapable);
    bindThingType("isUnwrapable", &ThingType::isUnwrapable);
    bindThingType("isTopEffect", &ThingType::isTopEffect);
    bindThingType("getSprites", &ThingType::getSprites);
    bindThingType("hasAttribute", &ThingType::hasAttribute);
    bindThingType("getClassification", &ThingType::getClassification);
    bindThingType("hasWearOut", &ThingType::hasWearOut);
    bindThingType("hasClockExpire", &ThingType::hasClockExpire);
    bindThingType("hasExpire", &ThingType::hasExpire);
    bindThingType("hasExpireStop", &ThingType::hasExpireStop);
    bindThingType("isPodium", &ThingType::isPodium);
    bindThingType("getDefaultAction", &ThingType::getDefaultAction);
    bindThingType("getName", &ThingType::getName);
    bindThingType("getDescription", &ThingType::getDescription);
    bindThingType("isAmmo", &ThingType::isAmmo);
    bindThingType("isDualWield", &ThingType::isDualWield);
    bindThingType("hasSkillWheelGem", &ThingType::hasSkillWheelGem);
    bindThingType("getSkillWheelGemQualityId", &ThingType::getSkillWheelGemQualityId);
    bindThingType("getSkillWheelGemVocationId", &ThingType::getSkillWheelGemVocationId);
    bindThingType("getCyclopediaType", &ThingType::getCyclopediaType);
    bindThingType("getProficiencyId", &ThingType::getProficiencyId);
    bindThingType("getWeaponType", &ThingType::getWeaponType);
    bindThingType("getMinimumLevel", &ThingType::getMinimumLevel);
    bindThingType("getImbueSlots", &ThingType::getImbueSlots);
    bindThingType("getRestrictVocation", &ThingType::getRestrictVocation);
}
