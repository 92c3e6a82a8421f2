#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/things/light.h"
#include "client/things/thing_category.h"
#include "client/world/bounce.h"
#include "client/world/declarations.h"
#include "client/world/direction.h"
#include "client/world/outfit.h"
#include "client/world/pass_value.h"
#include "client/world/position.h"
#include "framework/core/timer.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/texture.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/point.h"
#include "framework/stdext/size.h"

class ThingType;

// A decoration hung on a map object or tile: a thing type of any category
// or an image, with its own timing, offsets and flags its owner reads.
// Copies made by clone share the source's Lua fields table.
class AttachedEffect : public LuaObject
{
public:
    struct DirControl
    {
        bool onTop = false;
        Point offset;
    };

    AttachedEffect() = default;

    // Null, with the error logged, for a category above 3 or an id that is
    // 0 or beyond the category's thing types.
    static AttachedEffectPtr create(uint16_t thingId, ThingCategory category);
    AttachedEffectPtr clone();

    uint16_t getId() const { return m_id; }
    float getSpeed() const { return static_cast<float>(m_speed) / 100.0f; }
    void setSpeed(float speed) { m_speed = toPercent(speed); }
    float getOpacity() const { return static_cast<float>(m_opacity) / 100.0f; }
    void setOpacity(float opacity) { m_opacity = toPercent(opacity); }
    uint16_t getDuration() const { return m_duration; }
    void setDuration(uint16_t duration) { m_duration = duration; }
    int8_t getLoop() const { return m_loop.load(); }
    void setLoop(int8_t loop) { m_loop.store(loop); }
    uint8_t getDrawOrder() const { return m_drawOrder; }
    void setDrawOrder(uint8_t order) { m_drawOrder = order; }

    bool isHidingOwner() const { return m_hideOwner; }
    void setHideOwner(bool hide) { m_hideOwner = hide; }
    bool isTransform() const { return m_transform; }
    void setTransform(bool transform) { m_transform = transform; }
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation; }
    void setDisableWalkAnimation(bool disable) { m_disableWalkAnimation = disable; }
    bool isFollowingOwner() const { return m_followOwner; }
    void setFollowOwner(bool follow) { m_followOwner = follow; }
    bool isPermanent() const { return m_permanent; }
    void setPermanent(bool permanent) { m_permanent = permanent; }
    bool canDrawOnUI() const { return m_canDrawOnUI; }
    void setCanDrawOnUI(bool can) { m_canDrawOnUI = can; }

    const Light& getLight() const { return m_light; }
    void setLight(const Light& light) { m_light = light; }
    const Size& getSize() const { return m_size; }
    void setSize(const Size& size) { m_size = size; }

    Ksc::Direction getDirection() const { return m_direction; }
    void setDirection(Ksc::Direction direction) { m_direction = direction > Ksc::NorthWest ? Ksc::NorthWest : direction; }
    void setOnTop(bool onTop);
    void setOnTopByDir(Ksc::Direction direction, bool onTop);
    void setOffset(int16_t x, int16_t y);
    void setDirOffset(Ksc::Direction direction, int8_t x, int8_t y, bool onTop);
    const DirControl& getDirControl(Ksc::Direction direction) const { return m_directionControl[direction > Ksc::NorthWest ? Ksc::NorthWest : direction]; }

    void setBounce(uint8_t minHeight, uint8_t height, uint16_t speed) { setWave(m_bounce, minHeight, height, speed); }
    void setPulse(uint8_t minHeight, uint8_t height, uint16_t speed) { setWave(m_pulse, minHeight, height, speed); }
    void setFade(uint8_t minHeight, uint8_t height, uint16_t speed) { setWave(m_fade, minHeight, height, speed); }
    const Bounce& getBounce() const { return m_bounce; }

    void setShader(const std::string& name);
    const PainterShaderProgramPtr& getShader() const { return m_shader; }

    // Null children are ignored.
    void attachEffect(const AttachedEffectPtr& child);
    const std::vector<AttachedEffectPtr>& getChildEffects() const { return m_childEffects; }

    void move(const Position& from, const Position& to);
    const Point& getToPoint() const { return m_toPoint; }

    uint16_t getThingId() const { return m_thingId; }
    ThingCategory getThingCategory() const { return m_thingCategory; }
    const std::string& getName() const { return m_name; }
    const std::string& getTexturePath() const { return m_texturePath; }
    const TexturePtr& getTexture() const { return m_texture; }
    Outfit& getOwnerOutfit() { return m_ownerOutfit; }
    void setOwnerOutfit(const Outfit& outfit) { m_ownerOutfit = outfit; }

    // The thing type of (thingId, thingCategory), looked up anew each time.
    ThingType* getThingType() const;
    int getCurrentPhase();
    void draw(const Point& dest, bool isOnTop, LightView* lightView, bool drawThing = true);
    // The light pass, recorded beside the drawing pass on another thread:
    // it advances no animation, loop or timer, and places the light by the
    // phase and the move the drawing pass showed last.
    void drawLight(const Point& dest, LightView* lightView);

    Timer& getAnimationTimer() { return m_animationTimer; }

private:
    friend class AttachedEffectManager;

    // Percentages above 255 are held at 255 rather than wrapped.
    static uint8_t toPercent(float factor);
    static void setWave(Bounce& wave, uint8_t minHeight, uint8_t height, uint16_t speed);
    static bool logBadDirection(Ksc::Direction direction, const char* what);
    // Where the effect's drawing starts: dest less the direction's offset,
    // plus the move made so far, less the bounce, at the pool's scale.
    Point placedAt(const Point& dest, float scale, const Point& moved) const;
    // The light pass of this effect alone.
    void addLight(const Point& dest, LightView* lightView);

    PassValue<int8_t> m_loop{-1};
    uint8_t m_speed = 100;
    uint8_t m_opacity = 100;
    uint8_t m_lastAnimationPhase = 0;
    uint8_t m_drawOrder = 2;
    uint16_t m_id = 0;
    uint16_t m_duration = 0;
    uint32_t m_frame = 0;
    bool m_hideOwner = false;
    bool m_transform = false;
    bool m_canDrawOnUI = true;
    bool m_disableWalkAnimation = false;
    bool m_permanent = false;
    bool m_smooth = true;
    bool m_followOwner = false;
    Outfit m_ownerOutfit;
    Light m_light;
    uint16_t m_thingId = 0;
    ThingCategory m_thingCategory = ThingCategory::Invalid;
    Size m_size{-1, -1};
    Timer m_animationTimer;
    Ksc::Direction m_direction = Ksc::North;
    std::array<DirControl, 8> m_directionControl{};
    std::string m_texturePath;
    Bounce m_bounce;
    Bounce m_pulse;
    Bounce m_fade;
    PainterShaderProgramPtr m_shader;
    TexturePtr m_texture;
    std::string m_name;
    std::vector<AttachedEffectPtr> m_childEffects;
    Point m_toPoint;
    // What the drawing pass last showed, for the light pass.
    PassValue<int> m_drawnPhase{0};
    PassValue<int32_t> m_movedX{0};
    PassValue<int32_t> m_movedY{0};
};
