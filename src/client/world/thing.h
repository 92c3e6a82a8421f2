/*
 * Gives map things one interface over two sources: a few fields of their own and the shared thing
 * type. A kind supplies getThingType, usually a table lookup by id, and the helpers flag and
 * typeValue turn it into the many small getters, answering false or a zero value when there is no
 * type. Virtual methods are the points where a kind departs from that, with drawing and the
 * position hooks empty here. Marking and highlight colours share the pulse helper, which changes
 * the stored colour as it is read. An object can also be kept and reused through a pair of life
 * methods.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/things/light.h"
#include "client/things/market_data.h"
#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"
#include "client/world/attachable_object.h"
#include "client/world/direction.h"
#include "client/world/position.h"
#include "framework/core/timer.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/stdext/color.h"
#include "framework/stdext/point.h"
#include "framework/stdext/size.h"

// The base of everything that stands on a map tile. Everything beyond its
// position, id, stack position, shader, marking and scale it answers from
// its thing type, which each kind supplies.
class Thing : public AttachableObject
{
public:
    Thing();
    // Written out so that copies are counted too; it needs care whenever a field is added.
    Thing(const Thing& other);
    ~Thing() override;

    bool isThing() const override { return true; }

    // Draws nothing by default, so a kind that is visible overrides it.
    virtual void draw(const Point& /*dest*/, bool /*drawThings*/ = true, LightView* /*lightView*/ = nullptr) {}
    virtual void drawLight(const Point& /*dest*/, LightView* /*lightView*/) {}
    // The base drops the id. A kind that stores one in m_id has 16 bits for it, though the
    // parameter has 32.
    virtual void setId(uint32_t /*id*/) {}
    // An override that replaces this has to store the position and call onPositionChange itself,
    // or call the base.
    virtual void setPosition(const Position& position, uint8_t stackPos = 0);
    virtual uint32_t getId() const { return m_id; }
    virtual Position getPosition() const { return m_position; }

    // The kind tests answer false here, and each kind overrides its own. Other methods of this
    // class rely on them: isCreature decides the ground and border tests, isItem the stack
    // position.
    virtual bool isItem() const { return false; }
    virtual bool isEffect() const { return false; }
    virtual bool isMissile() const { return false; }
    virtual bool isCreature() const { return false; }
    virtual bool isNpc() const { return false; }
    virtual bool isMonster() const { return false; }
    virtual bool isPlayer() const { return false; }
    virtual bool isLocalPlayer() const { return false; }

    virtual Point getDisplacement() const;
    virtual int getDisplacementX() const;
    virtual int getDisplacementY() const;
    virtual int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0);
    virtual Light getLight() const;
    // Virtual, unlike most flag getters, so that a kind can answer from more than its type.
    virtual bool hasLight() const { return flag(ThingAttr::Light); }
    virtual bool isContainer() const { return flag(ThingAttr::Container); }
    // Called by setPosition after the new position is stored, and only when it differs from the
    // old one.
    virtual void onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/) {}
    virtual void onAppear() {}
    virtual void onDisappear() {}
    // The kind's thing type; null when the id names none.
    virtual ThingType* getThingType() const = 0;

    // Looked up in the map by the current position on each call; the thing keeps no link to its
    // tile.
    TilePtr getTile() const;
    // More than a getter: items at x 65535 answer from their position, and an unset value is
    // logged and returned as -1.
    int getStackPos() const;
    // A negative value means unset.
    void setStackPos(int16_t stackPos) { m_stackPos = stackPos; }
    int getStackPriority() const;
    ContainerPtr getParentContainer() const;

    void setShader(const std::string& name);
    PainterShaderProgramPtr getShader() const;
    // 0 when no shader is set.
    uint8_t getShaderId() const { return m_shaderId; }
    void setAttachedEffectDirection(Ksc::Direction direction) const;

    void setMarked(const std::string& colorText);
    bool isMarked() const { return m_markedColor != Color::white; }
    // Not const: the pulse writes its alpha into the stored colour. A caller that wants the colour
    // without advancing the pulse uses getMarkedColorValue.
    Color getMarkedColor() { return pulse(m_markedColor); }
    // The alpha in it is the one the last pulse left, if the colour was pulsed since it was set.
    const Color& getMarkedColorValue() const { return m_markedColor; }
    void setMarkedColor(const Color& color) { m_markedColor = color; }
    void setHighlight(const std::string& colorText);
    bool isHighlighted() const { return m_highlightColor != Color::white; }
    Color getHighlightColor() { return pulse(m_highlightColor); }

    // A duration of 0 applies the scale at once; otherwise the thing grows to it from nothing.
    // Each call restarts the growth.
    void setScaleFactor(float scale, uint16_t durationMs);
    float getScaleFactor() const;
    void setAnimate(bool animate) { m_animate = animate; }
    bool canAnimate() const { return m_animate; }
    void setDrawable(bool drawable) { m_drawable = drawable; }
    bool isDrawable() const { return m_drawable; }
    // Fails without a type, with id 0, when set not drawable, or when the colour or the type is
    // all but transparent.
    bool canDraw(const Color& color = Color::white) const;

    Animator* getAnimator() const;
    Animator* getIdleAnimator() const;
    int getAnimationPhases() const;
    Size getSize() const;
    // The getters from here to getImbueSlots give 0 without a type, so a caller that divides by a
    // size or a pattern count must test for it.
    int getWidth() const { return typeValue(&ThingType::getWidth); }
    int getHeight() const { return typeValue(&ThingType::getHeight); }
    int getRealSize() const { return typeValue(&ThingType::getRealSize); }
    int getLayers() const { return typeValue(&ThingType::getLayers); }
    int getNumPatternX() const { return typeValue(&ThingType::getNumPatternX); }
    int getNumPatternY() const { return typeValue(&ThingType::getNumPatternY); }
    int getNumPatternZ() const { return typeValue(&ThingType::getNumPatternZ); }
    uint16_t getGroundSpeed() const { return typeValue(&ThingType::getGroundSpeed); }
    int getMaxTextLength() const { return typeValue(&ThingType::getMaxTextLength); }
    int getMinimapColor() const { return typeValue(&ThingType::getMinimapColor); }
    int getLensHelp() const { return typeValue(&ThingType::getLensHelp); }
    int getElevation() const { return typeValue(&ThingType::getElevation); }
    int getClothSlot() const { return typeValue(&ThingType::getClothSlot); }
    // Without a type this is the action whose value is 0.
    PLAYER_ACTION getDefaultAction() const { return typeValue(&ThingType::getDefaultAction); }
    uint16_t getClassification() const { return typeValue(&ThingType::getClassification); }
    uint32_t getCyclopediaType() const { return typeValue(&ThingType::getCyclopediaType); }
    uint32_t getProficiencyId() const { return typeValue(&ThingType::getProficiencyId); }
    uint32_t getWeaponType() const { return typeValue(&ThingType::getWeaponType); }
    uint32_t getMinimumLevel() const { return typeValue(&ThingType::getMinimumLevel); }
    uint32_t getImbueSlots() const { return typeValue(&ThingType::getImbueSlots); }
    std::vector<uint32_t> getRestrictVocation() const;
    // Refers to the type's own data, or to a shared empty record when there is no type.
    const MarketData& getMarketData() const;
    const std::vector<NPCData>& getNpcSaleData() const;
    int getMeanPrice() const;

    // A creature is never ground, border, bottom or top, whatever its type's flags say.
    // getStackPriority agrees by testing for creatures before those flags.
    bool isGround() const { return !isCreature() && flag(ThingAttr::Ground); }
    bool isGroundBorder() const { return !isCreature() && flag(ThingAttr::GroundBorder); }
    bool isOnBottom() const { return !isCreature() && flag(ThingAttr::OnBottom); }
    bool isOnTop() const { return !isCreature() && flag(ThingAttr::OnTop); }
    bool isStackable() const { return flag(ThingAttr::Stackable); }
    bool isForceUse() const { return flag(ThingAttr::ForceUse); }
    bool isMultiUse() const { return flag(ThingAttr::MultiUse); }
    bool isWritable() const { return flag(ThingAttr::Writable); }
    bool isChargeable() const { return flag(ThingAttr::Chargeable); }
    bool isWritableOnce() const { return flag(ThingAttr::WritableOnce); }
    bool isFluidContainer() const { return flag(ThingAttr::FluidContainer); }
    bool isSplash() const { return flag(ThingAttr::Splash); }
    bool isNotWalkable() const { return flag(ThingAttr::NotWalkable); }
    bool isNotMoveable() const { return flag(ThingAttr::NotMoveable); }
    // Not the plain opposite of isNotMoveable: without a type both are false.
    bool isMoveable() const { return getThingType() && !flag(ThingAttr::NotMoveable); }
    bool blockProjectile() const { return flag(ThingAttr::BlockProjectile); }
    bool isNotPathable() const { return flag(ThingAttr::NotPathable); }
    bool isPickupable() const { return flag(ThingAttr::Pickupable); }
    bool isHangable() const { return flag(ThingAttr::Hangable); }
    bool isHookSouth() const { return flag(ThingAttr::HookSouth); }
    bool isHookEast() const { return flag(ThingAttr::HookEast); }
    bool isRotateable() const { return flag(ThingAttr::Rotateable); }
    bool isDontHide() const { return flag(ThingAttr::DontHide); }
    bool isTranslucent() const { return flag(ThingAttr::Translucent); }
    bool hasDisplacement() const { return flag(ThingAttr::Displacement); }
    bool hasElevation() const { return flag(ThingAttr::Elevation); }
    bool isLyingCorpse() const { return flag(ThingAttr::LyingCorpse); }
    bool isAnimateAlways() const { return flag(ThingAttr::AnimateAlways); }
    bool hasMiniMapColor() const { return flag(ThingAttr::MinimapColor); }
    bool hasLensHelp() const { return flag(ThingAttr::LensHelp); }
    bool isFullGround() const { return flag(ThingAttr::FullGround); }
    bool isIgnoreLook() const { return flag(ThingAttr::IgnoreLook); }
    bool isCloth() const { return flag(ThingAttr::Cloth); }
    bool isMarketable() const { return flag(ThingAttr::Market); }
    bool isUsable() const { return flag(ThingAttr::Usable); }
    bool isWrapable() const { return flag(ThingAttr::Wrapable); }
    bool isUnwrapable() const { return flag(ThingAttr::Unwrapable); }
    bool hasWearOut() const { return flag(ThingAttr::WearOut); }
    bool hasClockExpire() const { return flag(ThingAttr::ClockExpire); }
    bool hasExpire() const { return flag(ThingAttr::Expire); }
    bool hasExpireStop() const { return flag(ThingAttr::ExpireStop); }
    bool isPodium() const { return flag(ThingAttr::Podium); }
    bool isTopEffect() const { return flag(ThingAttr::TopEffect); }
    bool hasDefaultAction() const { return flag(ThingAttr::DefaultAction); }
    bool isDecoKit() const;
    bool isAmmo() const;
    bool hasFloorChange() const { return flag(ThingAttr::FloorChange); }
    bool isDualWield() const;

    bool isSingleGround() const;
    bool isSingleGroundBorder() const;
    bool isDoubleGround() const;
    bool isDoubleGroundBorder() const;
    bool isSingleDimension() const;
    // By default the type's height decides; with useRealSize its real size is compared with the
    // configured sprite size.
    bool isTall(bool useRealSize = false) const;
    bool isOpaque() const;
    bool isLoading() const;
    // One phase is a still picture, and 0 phases mean there is no type.
    bool isAnimatedType() const { return getAnimationPhases() > 1; }
    bool isCommon() const;

    // The base offers no setter for the patterns: a kind writes the protected fields.
    uint8_t getPatternX() const { return m_patternX; }
    uint8_t getPatternY() const { return m_patternY; }
    uint8_t getPatternZ() const { return m_patternZ; }

protected:
    // The null test sits here once, so a thing without a type simply has no attribute and callers
    // need not ask.
    bool flag(ThingAttr attr) const
    {
        const ThingType* type = getThingType();
        return type && type->hasAttribute(attr);
    }
    // Takes a pointer to a const getter of ThingType, calls it on the current type, and gives R{}
    // when there is none: 0 for numbers.
    template<typename R>
    R typeValue(R (ThingType::*getter)() const) const
    {
        const ThingType* type = getThingType();
        return type ? (type->*getter)() : R{};
    }
    // For getters that return a reference. Being the more specialised overload, it is chosen for
    // them and hands back a copy. The one above would deduce R as a reference, and its fallback
    // would then refer to a temporary.
    template<typename R>
    R typeValue(const R& (ThingType::*getter)() const) const
    {
        const ThingType* type = getThingType();
        return type ? (type->*getter)() : R{};
    }
    // The thing type of id in category, without a log line for an id the
    // data does not hold (things ask on every draw).
    // Inline: a drawn thing asks for its type several times.
    static ThingType* lookUpThingType(uint16_t id, ThingCategory category)
    {
        // The id is the index into the list. With 400 entries, 399 is the last that can be found
        // and 400 gives null. The raw pointer is borrowed: the list keeps ownership, so it must
        // not be deleted.
        const ThingTypeList& types = g_things.getThingTypes(category);
        return id < types.size() ? types[id].get() : nullptr;
    }
    // One more than the highest id lookUpThingType can find in that category.
    static size_t thingTypeCount(ThingCategory category) { return g_things.getThingTypes(category).size(); }

    // Returns the colour with the alpha for the current moment, or plain white when nothing is
    // set.
    Color pulse(Color& stored) const;
    // canDraw with the thing's type already at hand.
    bool canDrawType(const ThingType* type, const Color& color) const
    {
        // The limit lies just under 1/255, about 0.0039, so an alpha of one step in 255 still
        // draws and 0 does not. The type is tested first because the last term reads through it.
        return type && m_drawable && m_id != 0 && color.aF() > 0.003f && type->getOpacity() > 0.003f;
    }

    // A kept object's life ends and a new one begins: the base's state
    // as the destructor leaves it and as the constructor makes it.
    void endThingLife() noexcept;
    // Only counts the new life. The fields are expected to be at their defaults already, as
    // endThingLife leaves them.
    void beginThingLife();

    // White means no marking, and likewise no highlight. The defaults from here on are repeated in
    // endThingLife; a change to one has to be made in both places.
    Color m_markedColor = Color::white;
    Color m_highlightColor = Color::white;
    // Start of the growth; it has meaning only while m_scaleDuration is not 0.
    Timer m_scaleTimer;
    // In milliseconds; 0 means the scale applies without growth.
    uint16_t m_scaleDuration = 0;
    // In percent, 100 being full size.
    uint16_t m_scale = 100;
    // Starts unset, with x 65535, the same x that marks container and inventory slots.
    Position m_position;
    // 0 means no id, and such a thing is not drawn.
    uint16_t m_id = 0;
    // Full width: a tile may hold more than 127 things.
    int16_t m_stackPos = -1;
    uint8_t m_patternX = 0;
    uint8_t m_patternY = 0;
    uint8_t m_patternZ = 0;
    uint8_t m_shaderId = 0;
    // Switches drawing off for this thing alone, while its type stays shared with others.
    bool m_drawable = true;
    bool m_animate = true;
};
