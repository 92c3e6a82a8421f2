#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/things/animator.h"
#include "client/things/light.h"
#include "client/things/shared_slot.h"
#include "client/things/market_data.h"
#include "client/things/thing_attr.h"
#include "client/things/thing_category.h"
#include "framework/core/timer.h"
#include "framework/graphics/texture.h"
#include "framework/ksml/declarations.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/color.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class FileStream;
class Image;
namespace koravel::protobuf::appearances {
class Appearance;
class AppearanceFlags;
} // namespace koravel::protobuf::appearances
class LightView;
using FileStreamPtr = std::shared_ptr<FileStream>;

// One cell of a phase atlas, in atlas pixels: the cell, the smallest
// rectangle of its visible pixels, and where that starts inside the cell.
struct TextureFrame
{
    Rect bounds;
    Rect cell;
    Point offset;
};

// One animation phase's atlas: a cell per pattern combination (and per
// colour-mask slot of outfits). Published whole, frames first.
struct PhaseTexture
{
    TexturePtr texture;
    std::vector<TextureFrame> frames;
};
using PhaseTexturePtr = std::shared_ptr<const PhaseTexture>;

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
    ThingType() = default;
    ThingType(const ThingType&) = delete;
    ThingType& operator=(const ThingType&) = delete;

    // Reads one DAT record; throws stdext::exception on bad data.
    void unserialize(uint16_t clientId, ThingCategory category, FileStream& fin);
    // Applies the overrides of one thing node of a KSML override file.
    void unserializeKsml(const KSMLNodePtr& node);
    // Fills a fresh type from one appearance of the appearances file;
    // throws stdext::exception on what a type cannot hold.
    void unserializeAppearance(uint16_t clientId, ThingCategory category, const koravel::protobuf::appearances::Appearance& appearance);
    // Adds the flag bits and the values they carry; no bit is ever cleared,
    // so it also completes a type read from a DAT file.
    void unserializeAppearanceFlags(const koravel::protobuf::appearances::AppearanceFlags& flags);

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
    // The whole list as the sprite index reads it.
    std::vector<uint32_t> getSprites() const;
    // The sprite id at one place of the grid (0 when none is listed there).
    uint32_t getSpriteId(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int phase) const;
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
    // frame; with w and h both -1 the frame's own index; -1 for a type
    // without phases.
    int getSpriteIndex(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int phase) const;
    // The cell of a frame inside a phase texture.
    int getTextureIndex(int layer, int xPattern, int yPattern, int zPattern) const
    {
        return xPattern + m_numPatternX * (yPattern + m_numPatternY * (zPattern + m_numPatternZ * layer));
    }
    // The grid, in sprite cells, of a phase texture holding count frames of
    // w x h cells: the smallest power-of-two grid, the squarer one on a tie.
    static Size getBestTextureDimension(int w, int h, int count);

    // The phase's atlas, or the shared empty one while it is not built (a
    // build is then started here, or on the worker pool with asynchronous
    // loading). Any thread.
    PhaseTexturePtr getTexture(int phase);
    // The built atlas of the phase without starting a build; null if none.
    PhaseTexturePtr peekTexture(int phase) const;
    // Builds the phase's atlas on the calling thread: a CPU image only; the
    // upload waits for the first draw on the main thread.
    void buildTexture(int phase);
    // The phase's atlas image and its frames, as buildTexture makes them;
    // null when the build stops (a busy or missing sprite, no layout).
    std::shared_ptr<Image> composeAtlas(int phase, std::vector<TextureFrame>& frames, bool& transparent) const;
    void draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int phase, const Color& color = Color::white,
              bool drawThings = true, LightView* lightView = nullptr);
    void drawWithFrameBuffer(const PhaseTexture& entry, const Rect& rect, const TextureFrame& frame, const Color& color);
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int phase = 0);
    int getExactHeight();
    // 255 not yet known, 1 opaque, 0 not.
    uint8_t getOpaqueState() const { return m_opaque.load(std::memory_order_acquire); }
    void setOpaqueState(uint8_t state) { m_opaque.store(state, std::memory_order_release); }
    bool isTextureLoading() const { return m_textureLoading.load(std::memory_order_acquire) != 0; }

    // Milliseconds since one of the type's textures was last requested.
    int64_t getTextureIdleTime() const;
    bool hasTexture() const { return peekTexture(0) && peekTexture(0)->texture; }
    // Drops every texture; the frames stay.
    void unloadTextures();

    static const std::shared_ptr<const PhaseTexture>& emptyTexture();
    // While one lives, the draws of its thread keep the phase atlases they
    // look up, so that the next draw of the same phase takes neither the
    // slot's lock nor a reference; they are let go when the outermost scope
    // of the thread ends. A map pass holds one.
    class DrawScope
    {
    public:
        DrawScope();
        ~DrawScope();
        DrawScope(const DrawScope&) = delete;
        DrawScope& operator=(const DrawScope&) = delete;
    };
    // One slot per animation phase.
    int getTextureSlotCount() const { return textureSlotCount(); }
    // For the housekeeping's tests: a ready entry and a last use msAgo.
    void setPhaseTexture(int phase, PhaseTexturePtr entry);
    void markTextureUsed(int64_t msAgo = 0);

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
    // An appearance whose frame groups list fewer ids than their grids, or
    // whose groups have grids of different sizes, keeps only what each
    // group lists (in m_sprites, one group after another) and reads the
    // common grid through its groups: a grid is held by the ids it lists.
    // Empty when m_sprites is the whole list.
    struct SpriteGroup
    {
        uint32_t listStart;
        uint32_t listed;
        uint16_t phaseStart;
        uint16_t phases;
        uint8_t x, y, z, layers;
    };
    std::vector<SpriteGroup> m_spriteGroups;
    using TextureSlot = SharedSlot<const PhaseTexture>;
    // Made once, for the phases the type has, by the first thread that asks.
    // minimum: at least that many slots when this call makes them.
    TextureSlot* textureSlots(int minimum = 0) const;
    // The atlas a draw of the phase uses, as getTexture gives it; held keeps
    // it alive when no draw scope does.
    const PhaseTexture* drawnTexture(int phase, PhaseTexturePtr& held);
    int textureSlotCount() const;
    mutable std::once_flag m_textureSlotsOnce;
    mutable std::unique_ptr<TextureSlot[]> m_textureSlots;
    mutable int m_textureSlotCount = 0;
    std::atomic<uint8_t> m_textureLoading{0};
    std::atomic<int64_t> m_textureUsed{0};
    std::atomic<uint8_t> m_opaque{255};
    std::atomic<uint8_t> m_exactHeight{0};
    // A bit per phase whose missing sheet sprite was logged.
    mutable std::array<std::atomic<uint64_t>, 4> m_missingSpriteLogged{};
    std::string m_name;
    std::string m_description;
    uint32_t m_skillWheelGemQualityId = 0;
    uint32_t m_skillWheelGemVocationId = 0;
};

using ThingTypePtr = std::shared_ptr<ThingType>;
using ThingTypeList = std::vector<ThingTypePtr>;
