#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/things/animator.h"
#include "client/things/light.h"
#include "client/things/market_data.h"
#include "client/things/thing_attr.h"
#include "client/things/thing_category.h"
#include "framework/core/timer.h"
#include "framework/graphics/texture.h"
#include "framework/ksml/declarations.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/point.h"
#include "framework/stdext/size.h"

class FileStream;
using FileStreamPtr = std::shared_ptr<FileStream>;

// The action a click on an item does when the player set none.
enum PLAYER_ACTION : uint8_t
{
    PLAYER_ACTION_NONE = 0,
    PLAYER_ACTION_LOOK = 1,
    PLAYER_ACTION_USE = 2,
    PLAYER_ACTION_OPEN = 3,
    PLAYER_ACTION_AUTOWALK_HIGHLIGHT = 4
};

// The shared description of one appearance: its sprite layout (size in
// tiles, layers, pattern grid, phases), its animators, where it is drawn and
// what it is (a flag set and the values some flags carry). Made empty (the
// null state), filled once by one reader on the Lua thread, then read without
// locks by the Lua thread and the map-drawing tasks.
class ThingType : public LuaObject
{
public:
    struct TextureData
    {
        TexturePtr source;
    };

    ThingType() = default;
    ThingType(const ThingType&) = delete;
    ThingType& operator=(const ThingType&) = delete;

    // Reads one DAT record; throws stdext::exception on bad data.
    void unserialize(uint16_t clientId, ThingCategory category, FileStream& fin);
    // Applies the overrides of one thing node of a KSML override file.
    void unserializeKsml(const KSMLNodePtr& node);

    uint16_t getId() const { return m_id; }
    ThingCategory getCategory() const { return m_category; }
    bool isNull() const { return m_null; }

    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    const Point& getDisplacement() const { return m_displacement; }
    int getDisplacementX() const { return m_displacement.x; }
    int getDisplacementY() const { return m_displacement.y; }
    int getRealSize() const { return m_realSize; }
    int getLayers() const { return m_layers; }
    int getNumPatternX() const { return m_numPatternX; }
    int getNumPatternY() const { return m_numPatternY; }
    int getNumPatternZ() const { return m_numPatternZ; }
    int getAnimationPhases() const { return m_animator ? m_animator->getAnimationPhases() : m_animationPhases; }
    int getIdleAnimationPhases() const;
    Animator* getAnimator() const { return m_animator.get(); }
    Animator* getIdleAnimator() const { return m_idleAnimator.get(); }

    uint16_t getGroundSpeed() const { return m_groundSpeed; }
    uint16_t getClassification() const { return m_classification; }
    int getMaxTextLength() const { return m_maxTextLength; }
    int getMinimapColor() const { return m_minimapColor; }
    int getLensHelp() const { return m_lensHelp; }
    int getElevation() const { return m_elevation; }
    int getClothSlot() const { return m_clothSlot; }
    const Light& getLight() const { return m_light; }
    const MarketData& getMarketData() const { return m_marketData; }
    const std::vector<NPCData>& getNpcSaleData() const { return m_npcSaleData; }
    int getMeanPrice() const;
    const std::vector<uint32_t>& getSprites() const { return m_sprites; }
    PLAYER_ACTION getDefaultAction() const { return m_defaultAction; }
    std::string getName() const { return m_name; }
    std::string getDescription() const { return m_description; }
    uint32_t getCyclopediaType() const { return m_cyclopediaType; }
    uint32_t getProficiencyId() const { return m_proficiencyId; }
    uint32_t getSkillWheelGemQualityId() const { return m_skillWheelGemQualityId; }
    uint32_t getSkillWheelGemVocationId() const { return m_skillWheelGemVocationId; }
    uint32_t getWeaponType() const { return m_weaponType; }
    uint32_t getMinimumLevel() const { return m_minimumLevel; }
    uint32_t getImbueSlots() const { return m_imbueSlots; }
    const std::vector<uint32_t>& getRestrictVocation() const { return m_restrictVocation; }
    uint64_t getFlags() const { return m_flags; }
    float getOpacity() const { return m_opacity; }
    const std::string& getCustomImage() const { return m_customImage; }

    bool hasAttribute(ThingAttr attr) const { return (m_flags & thingAttrMask(attr)) != 0; }
    void setPathable(bool pathable);
    bool isTall(bool useRealSize = false) const;

    bool isGround() const { return hasAttribute(ThingAttr::Ground); }
    bool isGroundBorder() const { return hasAttribute(ThingAttr::GroundBorder); }
    bool isOnBottom() const { return hasAttribute(ThingAttr::OnBottom); }
    bool isOnTop() const { return hasAttribute(ThingAttr::OnTop); }
    bool isContainer() const { return hasAttribute(ThingAttr::Container); }
    bool isStackable() const { return hasAttribute(ThingAttr::Stackable); }
    bool isForceUse() const { return hasAttribute(ThingAttr::ForceUse); }
    bool isMultiUse() const { return hasAttribute(ThingAttr::MultiUse); }
    bool isWritable() const { return hasAttribute(ThingAttr::Writable); }
    bool isChargeable() const { return hasAttribute(ThingAttr::Chargeable); }
    bool isWritableOnce() const { return hasAttribute(ThingAttr::WritableOnce); }
    bool isFluidContainer() const { return hasAttribute(ThingAttr::FluidContainer); }
    bool isSplash() const { return hasAttribute(ThingAttr::Splash); }
    bool isNotWalkable() const { return hasAttribute(ThingAttr::NotWalkable); }
    bool isNotMoveable() const { return hasAttribute(ThingAttr::NotMoveable); }
    bool blockProjectile() const { return hasAttribute(ThingAttr::BlockProjectile); }
    bool isNotPathable() const { return hasAttribute(ThingAttr::NotPathable); }
    bool isPickupable() const { return hasAttribute(ThingAttr::Pickupable); }
    bool isHangable() const { return hasAttribute(ThingAttr::Hangable); }
    bool isHookSouth() const { return hasAttribute(ThingAttr::HookSouth); }
    bool isHookEast() const { return hasAttribute(ThingAttr::HookEast); }
    bool isRotateable() const { return hasAttribute(ThingAttr::Rotateable); }
    bool hasLight() const { return hasAttribute(ThingAttr::Light); }
    bool isDontHide() const { return hasAttribute(ThingAttr::DontHide); }
    bool isTranslucent() const { return hasAttribute(ThingAttr::Translucent); }
    bool hasDisplacement() const { return hasAttribute(ThingAttr::Displacement); }
    bool hasElevation() const { return hasAttribute(ThingAttr::Elevation); }
    bool isLyingCorpse() const { return hasAttribute(ThingAttr::LyingCorpse); }
    bool isAnimateAlways() const { return hasAttribute(ThingAttr::AnimateAlways); }
    bool hasMiniMapColor() const { return hasAttribute(ThingAttr::MinimapColor); }
    bool hasLensHelp() const { return hasAttribute(ThingAttr::LensHelp); }
    bool isFullGround() const { return hasAttribute(ThingAttr::FullGround); }
    bool isIgnoreLook() const { return hasAttribute(ThingAttr::IgnoreLook); }
    bool isCloth() const { return hasAttribute(ThingAttr::Cloth); }
    bool isMarketable() const { return hasAttribute(ThingAttr::Market); }
    bool isUsable() const { return hasAttribute(ThingAttr::Usable); }
    bool isWrapable() const { return hasAttribute(ThingAttr::Wrapable); }
    bool isUnwrapable() const { return hasAttribute(ThingAttr::Unwrapable); }
    bool isTopEffect() const { return hasAttribute(ThingAttr::TopEffect); }
    bool hasWearOut() const { return hasAttribute(ThingAttr::WearOut); }
    bool hasClockExpire() const { return hasAttribute(ThingAttr::ClockExpire); }
    bool hasExpire() const { return hasAttribute(ThingAttr::Expire); }
    bool hasExpireStop() const { return hasAttribute(ThingAttr::ExpireStop); }
    bool isPodium() const { return hasAttribute(ThingAttr::Podium); }
    bool hasFloorChange() const { return hasAttribute(ThingAttr::FloorChange); }
    bool isAmmo() const { return (m_flags & ThingFlag::Ammo) != 0; }
    bool isDualWield() const { return (m_flags & ThingFlag::DualWield) != 0; }
    bool hasSkillWheelGem() const { return (m_flags & ThingFlag::SkillWheelGem) != 0; }

    // The position in the sprites vector of one sprite cell (w, h) of a
    // frame; with w and h both -1 the frame's own index. Needs at least one
    // animation phase.
    int getSpriteIndex(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int phase) const;
    // The cell of a frame inside a phase texture.
    int getTextureIndex(int layer, int xPattern, int yPattern, int zPattern) const;
    // The grid, in sprite cells, of a phase texture holding count frames of
    // w x h cells: the smallest power-of-two grid, the squarer one on a tie.
    static Size getBestTextureDimension(int w, int h, int count);

    std::vector<TextureData>& getTextureData() { return m_textureData; }
    // Restarted whenever one of the type's textures is requested.
    Timer& getTextureTimer() { return m_textureTimer; }

    // Drops every texture; the entries stay.
    void unloadTextures()
    {
        for (auto& data : m_textureData)
            data.source.reset();
    }

private:
    // Returns the last attribute read, for the error texts.
    ThingAttr readAttributes(FileStream& fin, uint16_t version);
    void readFrameGroups(FileStream& fin, uint16_t version, ThingAttr lastAttr);

    ThingCategory m_category = ThingCategory::Invalid;
    bool m_null = true;
    Size m_size{-1, -1};
    Point m_displacement{0, 0};
    AnimatorPtr m_animator;
    AnimatorPtr m_idleAnimator;
    uint8_t m_animationPhases = 0;
    uint8_t m_realSize = 0;
    uint8_t m_numPatternX = 0;
    uint8_t m_numPatternY = 0;
    uint8_t m_numPatternZ = 0;
    uint8_t m_layers = 0;
    uint8_t m_minimapColor = 0;
    uint8_t m_clothSlot = 0;
    uint8_t m_lensHelp = 0;
    uint8_t m_elevation = 0;
    PLAYER_ACTION m_defaultAction = PLAYER_ACTION_NONE;
    uint16_t m_id = 0;
    uint16_t m_groundSpeed = 0;
    uint16_t m_maxTextLength = 0;
    uint16_t m_classification = 0;
    uint32_t m_cyclopediaType = 0;
    uint32_t m_proficiencyId = 0;
    uint32_t m_weaponType = 0;
    uint32_t m_minimumLevel = 0;
    uint32_t m_imbueSlots = 0;
    std::vector<uint32_t> m_restrictVocation;
    uint64_t m_flags = 0;
    MarketData m_marketData;
    std::vector<NPCData> m_npcSaleData;
    Light m_light;
    float m_opacity = 1.0f;
    std::string m_customImage;
    std::vector<uint32_t> m_sprites;
    std::vector<TextureData> m_textureData;
    Timer m_textureTimer;
    std::string m_name;
    std::string m_description;
    uint32_t m_skillWheelGemQualityId = 0;
    uint32_t m_skillWheelGemVocationId = 0;
};

using ThingTypePtr = std::shared_ptr<ThingType>;
using ThingTypeList = std::vector<ThingTypePtr>;
