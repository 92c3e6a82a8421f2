/*
 * Implements the behaviour that the kinds of map things share. Most answers are read from the
 * thing type, fetched through the virtual getThingType on each call, with a fallback when it is
 * null. The rest works on the thing's own fields: the position drives the tile, container and
 * stack lookups, while the marking colours and the scale are stored once and turned into a
 * time-dependent value when read. Constructors, destructor and the two life methods keep the
 * counts of created and destroyed things.
 */
#include "client/world/thing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/things/thing_type_manager.h"
#include "client/world/attached_effect.h"
#include "client/world/tile.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/graphics/shader_manager.h"

Thing::Thing() { ++g_stats.thingsCreated; }

// Members are copied by hand because the copy has to be counted as a created thing. A field added
// to the class must be added to this list, or copies silently start with its default.
Thing::Thing(const Thing& other)
    : AttachableObject(other)
    , m_markedColor(other.m_markedColor)
    , m_highlightColor(other.m_highlightColor)
    , m_scaleTimer(other.m_scaleTimer)
    , m_scaleDuration(other.m_scaleDuration)
    , m_scale(other.m_scale)
    , m_position(other.m_position)
    , m_id(other.m_id)
    , m_stackPos(other.m_stackPos)
    , m_patternX(other.m_patternX)
    , m_patternY(other.m_patternY)
    , m_patternZ(other.m_patternZ)
    , m_shaderId(other.m_shaderId)
    , m_drawable(other.m_drawable)
    , m_animate(other.m_animate)
{
    ++g_stats.thingsCreated;
}

Thing::~Thing() { ++g_stats.thingsDestroyed; }

// Puts the fields back to their defaults so the object can serve again, and counts a destroyed
// thing as the destructor does. beginThingLife then adds the creation that pairs with the next
// end. With the id at 0, canDraw refuses the object in between.
void Thing::endThingLife() noexcept
{
    resetLuaState();
    m_markedColor = Color::white;
    m_highlightColor = Color::white;
    m_scaleDuration = 0;
    m_scale = 100;
    m_position = Position();
    m_id = 0;
    m_stackPos = -1;
    m_patternX = m_patternY = m_patternZ = 0;
    m_shaderId = 0;
    m_drawable = true;
    m_animate = true;
    ++g_stats.thingsDestroyed;
}

void Thing::beginThingLife()
{
    // The scale timer is read only while a scale duration is set, and
    // setting one restarts it: the earlier life's start time is never seen.
    ++g_stats.thingsCreated;
}

// The base ignores the stack position; setStackPos stores it. Setting the position the thing
// already has calls no hook.
void Thing::setPosition(const Position& position, uint8_t)
{
    if (position == m_position)
        return;
    // Copied before the member is overwritten, so the hook gets both positions while m_position
    // already holds the new one.
    const Position oldPosition = m_position;
    m_position = position;
    onPositionChange(position, oldPosition);
}

Point Thing::getDisplacement() const
{
    const ThingType* type = getThingType();
    return type ? type->getDisplacement() : Point(0, 0);
}

int Thing::getDisplacementX() const { return getDisplacement().x; }

int Thing::getDisplacementY() const { return getDisplacement().y; }

int Thing::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    // 0 until the phase's texture is built.
    ThingType* type = getThingType();
    return type ? type->getExactSize(layer, xPattern, yPattern, zPattern, animationPhase) : 0;
}

Light Thing::getLight() const
{
    const ThingType* type = getThingType();
    return type ? type->getLight() : Light{};
}

TilePtr Thing::getTile() const { return g_map.getTile(m_position); }

int Thing::getStackPos() const
{
    // For an item at x 65535 the slot in z is the answer: (65535, 0x42, 5) gives 5. An item whose
    // position is unset also ends here and gives 255.
    if (m_position.x == 65535 && isItem())
        return m_position.z;
    if (m_stackPos >= 0)
        return m_stackPos;
    g_logger.traceError("got a thing with invalid stackpos");
    return -1;
}

// The first match decides, so the order of the tests matters: a type flagged both Ground and OnTop
// gives 0. Creatures are settled before the flags are read, and a non-creature without a type
// ranks with ordinary things at 5.
int Thing::getStackPriority() const
{
    // One type lookup: tiles ask this for every thing they pass on insertion.
    const ThingType* type = getThingType();
    if (type && type->isSplash() && g_game.getClientVersion() < Ksc::Version801)
        return 0;
    if (isCreature())
        return 4;
    if (!type)
        return 5;
    const uint64_t flags = type->getFlags();
    if (flags & thingAttrMask(ThingAttr::Ground))
        return 0;
    if (flags & thingAttrMask(ThingAttr::GroundBorder))
        return 1;
    if (flags & thingAttrMask(ThingAttr::OnBottom))
        return 2;
    if (flags & thingAttrMask(ThingAttr::OnTop))
        return 3;
    return 5;
}

ContainerPtr Thing::getParentContainer() const
{
    // Container slots are (65535, 0x40 | container, slot); inventory slots
    // lack the bit.
    if (m_position.x != 65535 || (m_position.y & 0x40) == 0)
        return nullptr;
    // Clearing the bit leaves the container's number: y 0x43 asks for container 3.
    return g_game.getContainer(m_position.y & ~0x40);
}

void Thing::setShader(const std::string& name)
{
    // Cleared first, so an empty name or one that yields no shader drops the earlier shader
    // instead of keeping it.
    m_shaderId = 0;
    if (name.empty())
        return;
    if (const PainterShaderProgramPtr shader = g_shaders.getShader(name))
        m_shaderId = shader->getId();
}

PainterShaderProgramPtr Thing::getShader() const { return g_shaders.getShaderById(m_shaderId); }

// Const because it turns the attached effects and not the thing itself. Effects without a type, or
// of other categories, keep their direction.
void Thing::setAttachedEffectDirection(Ksc::Direction direction) const
{
    for (const AttachedEffectPtr& effect : getAttachedEffects()) {
        const ThingCategory category = effect->getThingCategory();
        if (effect->getThingType() && (category == ThingCategory::Creature || category == ThingCategory::Missile))
            effect->setDirection(direction);
    }
}

void Thing::setMarked(const std::string& colorText)
{
    // White stands for no marking, so a text that reads as white removes it.
    const Color color = Color::fromString(colorText);
    if (color != m_markedColor)
        m_markedColor = color;
}

void Thing::setHighlight(const std::string& colorText)
{
    const Color color = Color::fromString(colorText);
    if (color != m_highlightColor)
        m_highlightColor = color;
}

Color Thing::pulse(Color& stored) const
{
    // White is returned untouched; writing an alpha into it would make it differ from Color::white
    // and count as a marking.
    if (stored == Color::white)
        return Color::white;
    const int64_t t = g_clock.millis();
    // The alpha runs down and up once a second: 0.6 at 0 ms, 0.35 at 250, 0.1 at 500, then back
    // towards 0.6. It depends on the clock alone, so things read at the same moment pulse
    // together.
    stored.setAlpha(static_cast<float>(std::abs(static_cast<int>(t % 1000) - 500)) / 1000.0f + 0.1f);
    return stored;
}

void Thing::setScaleFactor(float scale, uint16_t durationMs)
{
    // The percent is 16 bits: what a script gives beyond it is held at its
    // ends, and a factor that is no number changes nothing.
    if (std::isnan(scale)) {
        g_logger.error("Thing::setScaleFactor: the scale factor is not a number");
        return;
    }
    // Stored as whole percents, the fraction cut off: 1.5 becomes 150, and a factor of 1000 is
    // held at 65535, which reads back as 655.35.
    m_scale = static_cast<uint16_t>(std::clamp(scale * 100.0f, 0.0f, 65535.0f));
    m_scaleDuration = durationMs;
    m_scaleTimer.restart();
}

float Thing::getScaleFactor() const
{
    // Full size skips the growth, even when a duration was given with it.
    if (m_scale == 100)
        return 1.0f;
    if (m_scaleDuration == 0)
        return static_cast<float>(m_scale) / 100.0f;
    // Growth starts from nothing, not from the former scale. With 200 percent over 1000 ms, 250 ms
    // give 200 * 250 / 1000 = 50, a factor of 0.5; from 1000 ms on the minimum holds it at 2.0.
    const float grown = static_cast<float>(m_scale) * static_cast<float>(m_scaleTimer.ticksElapsed()) / static_cast<float>(m_scaleDuration);
    return std::min(static_cast<float>(m_scale), grown) / 100.0f;
}

bool Thing::canDraw(const Color& color) const { return canDrawType(getThingType(), color); }

Animator* Thing::getAnimator() const
{
    const ThingType* type = getThingType();
    return type ? type->getAnimator() : nullptr;
}

Animator* Thing::getIdleAnimator() const
{
    const ThingType* type = getThingType();
    return type ? type->getIdleAnimator() : nullptr;
}

int Thing::getAnimationPhases() const
{
    const ThingType* type = getThingType();
    return type ? type->getAnimationPhases() : 0;
}

// Without a type this is (-1, -1), while getWidth and getHeight give 0.
Size Thing::getSize() const
{
    const ThingType* type = getThingType();
    return type ? type->getSize() : Size(-1, -1);
}

std::vector<uint32_t> Thing::getRestrictVocation() const
{
    const ThingType* type = getThingType();
    return type ? type->getRestrictVocation() : std::vector<uint32_t>{};
}

const MarketData& Thing::getMarketData() const
{
    // Static because a reference is returned: it must outlive the call.
    static const MarketData empty;
    const ThingType* type = getThingType();
    return type ? type->getMarketData() : empty;
}

const std::vector<NPCData>& Thing::getNpcSaleData() const
{
    static const std::vector<NPCData> empty;
    const ThingType* type = getThingType();
    return type ? type->getNpcSaleData() : empty;
}

int Thing::getMeanPrice() const
{
    const ThingType* type = getThingType();
    return type ? type->getMeanPrice() : 0;
}

bool Thing::isDecoKit() const { return flag(ThingAttr::DecoKit); }

bool Thing::isAmmo() const
{
    const ThingType* type = getThingType();
    return type && type->isAmmo();
}

bool Thing::isDualWield() const
{
    const ThingType* type = getThingType();
    return type && type->isDualWield();
}

bool Thing::isSingleGround() const { return isGround() && getWidth() * getHeight() == 1; }

bool Thing::isSingleGroundBorder() const { return isGroundBorder() && getWidth() * getHeight() == 1; }

// The sum is 4 for 2 by 2, and also for 1 by 3 and 3 by 1.
bool Thing::isDoubleGround() const { return isGround() && getWidth() + getHeight() == 4; }

bool Thing::isDoubleGroundBorder() const { return isGroundBorder() && getWidth() + getHeight() == 4; }

bool Thing::isSingleDimension() const { return getWidth() * getHeight() == 1; }

bool Thing::isTall(bool useRealSize) const
{
    const ThingType* type = getThingType();
    if (!type)
        return false;
    // Either the real size exceeds one sprite, or the type is more than one unit high.
    return useRealSize ? type->getRealSize() > g_gameConfig.getSpriteSize() : type->getHeight() > 1;
}

// A type that does not know yet (255) is not opaque.
bool Thing::isOpaque() const
{
    const ThingType* type = getThingType();
    return type && type->getOpaqueState() == 1;
}

bool Thing::isLoading() const
{
    const ThingType* type = getThingType();
    return type && type->isTextureLoading();
}

// A thing without a type that is no creature counts as common, because the flag tests all answer
// false for it.
bool Thing::isCommon() const { return !isGround() && !isGroundBorder() && !isOnTop() && !isCreature() && !isOnBottom(); }
