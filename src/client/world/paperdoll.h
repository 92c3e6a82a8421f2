#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "client/things/thing_type.h"
#include "client/world/direction.h"
#include "client/world/outfit.h"
#include "client/world/pass_value.h"
#include "framework/core/timer.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/color.h"
#include "framework/stdext/point.h"

class LightView;
class Paperdoll;
using PaperdollPtr = std::shared_ptr<Paperdoll>;

// An extra outfit layer a creature wears: a creature thing type drawn
// under or over the creature's own outfit, in the creature's direction,
// with its own colours, addons, offsets and on-top flags per direction
// (apart for a riding creature), size, speed, opacity and shader. Logic
// thread; the map-drawing tasks only draw it.
class Paperdoll : public LuaObject
{
public:
    struct DirControl
    {
        bool onTop = true;
        Point offset;
    };

    Paperdoll() = default;

    PaperdollPtr clone();

    uint16_t getId() const { return m_id; }
    void setId(uint16_t id) { m_id = id; }
    uint16_t getThingId() const { return m_thingId; }
    void setThingId(uint16_t id) { m_thingId = id; }

    float getSpeed() const { return static_cast<float>(m_speed) / 100.0f; }
    void setSpeed(float factor) { m_speed = toPercent(factor); }
    uint8_t getSpeedPercent() const { return m_speed; }
    void setOpacity(float factor) { m_opacity = toPercent(factor); }
    uint8_t getOpacityPercent() const { return m_opacity; }
    void setSizeFactor(float factor) { m_sizeFactor = factor; }
    float getSizeFactor() const { return m_sizeFactor; }
    void setPriority(uint8_t priority) { m_priority = priority; }
    uint8_t getPriority() const { return m_priority; }

    void setColor(uint8_t color) { m_headColor = m_bodyColor = m_legsColor = m_feetColor = color; }
    void setHeadColor(uint8_t color) { m_headColor = color; }
    void setBodyColor(uint8_t color) { m_bodyColor = color; }
    void setLegsColor(uint8_t color) { m_legsColor = color; }
    void setFeetColor(uint8_t color) { m_feetColor = color; }
    uint8_t getHeadColor() const { return m_headColor; }
    uint8_t getBodyColor() const { return m_bodyColor; }
    uint8_t getLegsColor() const { return m_legsColor; }
    uint8_t getFeetColor() const { return m_feetColor; }
    void setColorByOutfit(const Outfit& outfit);

    void setAddons(uint32_t addons) { m_addons = addons; }
    void setAddon(uint32_t addon) { m_addons |= addon; }
    void removeAddon(uint32_t addon) { m_addons &= ~addon; }
    uint32_t hasAddon(uint32_t addon) const { return (m_addons & addon) == addon ? 1 : 0; }
    uint32_t getAddons() const { return m_addons; }

    void setOnlyAddon(bool only) { m_onlyAddon = only; }
    void setUseMountPattern(bool use) { m_useMountPattern = use; }
    void setShowOnMount(bool show) { m_showOnMount = show; }
    void setCanDrawOnUI(bool can) { m_canDrawOnUI = can; }
    bool canDrawOnUI() const { return m_canDrawOnUI; }

    void setOnTop(bool onTop);
    void setOnTopByDir(int direction, bool onTop);
    void setMountOnTopByDir(int direction, bool onTop);
    void setOffset(int16_t x, int16_t y);
    void setMountOffset(int16_t x, int16_t y);
    void setDirOffset(int direction, int8_t x, int8_t y, bool onTop);
    void setMountDirOffset(int direction, int8_t x, int8_t y, bool onTop);
    const DirControl& getDirControl(uint8_t direction, bool mounted) const;

    void setShader(const std::string& name);
    const PainterShaderProgramPtr& getShader() const { return m_shader; }
    void reset();

    // The creature's drawn direction, its cardinal look.
    void setDirection(Ksc::Direction direction);
    Ksc::Direction getDirection() const { return m_direction; }

    // The type drawn. Held, not borrowed, so a data reload never leaves a
    // freed type here; once looked up it follows the loaded data by id.
    void setThingType(ThingTypePtr type)
    {
        m_hasThingType = type != nullptr;
        m_thingType = std::move(type);
    }
    const ThingType* getThingType();

    int getCurrentAnimationPhase();
    int getCurrentPhase() { return getCurrentAnimationPhase(); }
    void draw(const Point& dest, int phase, bool mounted, bool isOnTop, bool drawThings, const Color& color, LightView* lightView);
    // The light pass, recorded beside the drawing pass on another thread:
    // it changes nothing (no timer, no held type) and shows the phase the
    // drawing pass showed last.
    void drawLight(const Point& dest, bool mounted, LightView* lightView);

private:
    static uint8_t toPercent(float factor);
    // Direction indexes come from scripts: outside the table they are
    // told and ignored.
    DirControl* control(std::array<DirControl, 4>& table, int direction, const char* what);
    // The type of the loaded data for the id, looked up without holding it.
    const ThingType* currentThingType() const;

    ThingTypePtr m_thingType;
    bool m_hasThingType = false;
    PassValue<int> m_drawnPhase{0};
    PainterShaderProgramPtr m_shader;
    Timer m_animationTimer;
    std::array<DirControl, 4> m_directionControl;
    std::array<DirControl, 4> m_mountDirectionControl;
    float m_sizeFactor = 1.0f;
    uint32_t m_addons = 0;
    uint16_t m_id = 0;
    uint16_t m_thingId = 0;
    uint8_t m_priority = 1;
    uint8_t m_headColor = 0;
    uint8_t m_bodyColor = 0;
    uint8_t m_legsColor = 0;
    uint8_t m_feetColor = 0;
    uint8_t m_speed = 100;
    uint8_t m_opacity = 100;
    Ksc::Direction m_direction = Ksc::North;
    bool m_onlyAddon = false;
    bool m_canDrawOnUI = true;
    bool m_useMountPattern = false;
    bool m_showOnMount = true;
};
