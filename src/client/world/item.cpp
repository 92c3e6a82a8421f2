/*
 * Creates, copies, places and draws items. The patterns are worked out when the count or position
 * changes and then stored, so draw only has to find the phase, which comes from the type's
 * animator or the shared clock. A remaining duration has two forms: seconds while stopped, an end
 * time on the clock while running, with m_durationRunning telling which one counts. Items from
 * create come out of ItemPool, and recycle resets their fields between two lives.
 */
#include "client/world/item.h"

#include <array>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/world/draw_support.h"
#include "client/world/tile.h"
#include "framework/core/clock.h"
#include "framework/stdext/block_allocator.h"

namespace {

// Server fluid numbers 1 to 20 to the fluid values of the patterns.
constexpr std::array<uint8_t, 20> FluidValues{1, 7, 3, 3, 2, 4, 3, 5, 6, 7, 2, 5, 3, 5, 6, 3, 3, 8, 10, 9};

// For counts used as divisors: a count of 0 becomes 1, and a remainder by 1 is simply 0.
int atLeastOne(int count) { return count < 1 ? 1 : count; }

} // namespace

ItemPtr Item::create(uint16_t id)
{
    ItemPtr item = ItemPool::make();
    item->setId(id);
    return item;
}

// A new member needs its reset in recycle as well.
static_assert(sizeof(Item) == 288, "Item changed: update Item::recycle");

bool Item::recycle() noexcept
{
    // Tested before anything is reset, so an item refused for its attachments is left unchanged.
    if (!hasNoAttachments())
        return false;
    endThingLife();
    m_countOrSubType = 0;
    m_durationSeconds = 0;
    m_durationEndTime = 0;
    m_durationRunning = false;
    m_charges = 0;
    m_tier = 0;
    m_phase = 0;
    m_color = Color::white;
    m_lastPhaseTime = 0;
    m_syncAnimation = true;
    m_tooltip.clear();
    return true;
}

ItemPtr Item::clone() const
{
    // The copy constructor carries over the item's own fields, a running duration's end time
    // included. The memory comes from the block allocator, not from ItemPool, and attached effects
    // are copied in a separate step.
    auto copy = std::allocate_shared<Item>(stdext::BlockAllocator<Item>(), *this);
    copy->copyAttachedEffectsFrom(*this);
    return copy;
}

void Item::setId(uint32_t id)
{
    // An id outside the table becomes 0, which the pattern code treats as having no type. The
    // patterns are not worked out again here; resetPatterns or a move to another position does
    // that.
    m_id = id == 0 || id >= thingTypeCount(ThingCategory::Item) ? 0 : static_cast<uint16_t>(id);
    // An item on the map may change its type in place.
    Tile::notePathChange();
}

uint16_t Item::getSubType() const
{
    if (isSplash() || isFluidContainer())
        return m_countOrSubType;
    return g_game.getClientVersion() < Ksc::Version863 ? 1 : 0;
}

void Item::resetPatterns()
{
    // Cleared first because updatePatterns does not set all three in each case: a hangable item on
    // a tile without a hook, for one, sets none.
    m_patternX = m_patternY = m_patternZ = 0;
    if (m_id == 0)
        return;
    if (const ThingType* type = getThingType())
        updatePatterns(*type);
}

void Item::updatePatterns()
{
    if (const ThingType* type = getThingType())
        updatePatterns(*type);
}

void Item::updatePatterns(const ThingType& thingType)
{
    const ThingType* type = &thingType;
    const int numX = type->getNumPatternX();
    const int numY = type->getNumPatternY();
    int c = m_countOrSubType;

    // Only a 4 by 2 sheet shows the count; a stackable type with another layout goes on to the
    // cases below. A count of 3 gives pattern (2, 0), 7 gives (0, 1), 24 gives (1, 1) and 50 gives
    // (3, 1).
    if (type->isStackable() && numX == 4 && numY == 2) {
        if (c == 0) {
            m_patternX = 0;
            m_patternY = 0;
        } else if (c <= 4) {
            m_patternX = static_cast<uint8_t>(c - 1);
            m_patternY = 0;
        } else {
            m_patternX = c < 10 ? 0 : c < 25 ? 1 : c < 50 ? 2 : 3;
            m_patternY = 1;
        }
        return;
    }

    if (type->isHangable()) {
        const TilePtr tile = getTile();
        if (!tile)
            return;
        // The south hook wins if a tile has both. A type with too few patterns for its hook uses
        // pattern 0.
        if (tile->hasFlag(Tile::SOUTH_HOOK))
            m_patternX = numX > 1 ? 1 : 0;
        else if (tile->hasFlag(Tile::EAST_HOOK))
            m_patternX = numX > 2 ? 2 : 0;
        return;
    }

    if (type->isSplash() || type->isFluidContainer()) {
        // The range test guards the table index, so 0 and numbers above 20 become 0.
        if (g_game.getFeature(Ksc::GameNewFluids))
            c = c >= 1 && c <= 20 ? FluidValues[static_cast<size_t>(c - 1)] : 0;
        // The value counts through rows of four: 6 gives column 2, row 1. The second remainder
        // keeps the result inside types with fewer patterns.
        m_patternX = static_cast<uint8_t>((c % 4) % atLeastOne(numX));
        m_patternY = static_cast<uint8_t>((c / 4) % atLeastOne(numY));
        return;
    }

    placePatterns(*type);
}

int Item::calculateAnimationPhase() { return animationPhaseOf(getThingType()); }

int Item::animationPhaseOf(const ThingType* type) const
{
    if (!type || type->getAnimationPhases() <= 1 || !m_animate)
        return 0;
    if (Animator* idle = type->getIdleAnimator())
        return idle->getPhase();
    const int64_t ticks = atLeastOne(g_gameConfig.getItemTicksPerFrame());
    const int64_t phases = type->getAnimationPhases();
    // With 500 ticks and 4 phases a round takes 2000 ms: at clock 5300 the remainder is 1300, so
    // phase 2 is shown.
    return static_cast<int>((g_clock.millis() % (ticks * phases)) / ticks);
}

int Item::getExactSize(int layer, int, int, int, int)
{
    // The caller's patterns and phase are ignored in favour of the item's own; only the layer is
    // passed on.
    return Thing::getExactSize(layer, m_patternX, m_patternY, m_patternZ, calculateAnimationPhase());
}

void Item::setDuration(uint32_t seconds)
{
    m_durationSeconds = seconds;
    // A running countdown starts again from now with the new length; a stopped one just keeps the
    // seconds.
    if (m_durationRunning)
        m_durationEndTime = g_clock.millis() + static_cast<int64_t>(seconds) * 1000;
}

void Item::setDurationRunning(bool running)
{
    // Without this, a second start would move the end time forward, since m_durationSeconds still
    // holds the full length while the countdown runs.
    if (running == m_durationRunning)
        return;
    m_durationRunning = running;
    if (running) {
        m_durationEndTime = g_clock.millis() + static_cast<int64_t>(m_durationSeconds) * 1000;
        return;
    }
    const int64_t remaining = m_durationEndTime - g_clock.millis();
    // Rounded up, so stopping does not lose a started second: 1500 ms left is kept as 2.
    // getDurationTime rounds down while running and would report 1.
    m_durationSeconds = remaining > 0 ? static_cast<uint32_t>((remaining + 999) / 1000) : 0;
    m_durationEndTime = 0;
}

uint32_t Item::getDurationTime() const
{
    if (!m_durationRunning)
        return m_durationSeconds;
    const int64_t remaining = m_durationEndTime - g_clock.millis();
    return remaining > 0 ? static_cast<uint32_t>(remaining / 1000) : 0;
}

void Item::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    // One look-up of the type for the whole draw: it is the map's most
    // frequent call.
    const ThingType* type = getThingType();
    // The draws below dereference the type, so canDrawType has to turn away a null one.
    if (!canDrawType(type, m_color) || isOwnerHidden())
        return;
    const int phase = animationPhaseOf(type);

    drawAttachedEffect(dest, dest, lightView, false);
    // Most items have no shader, and asking the shader list takes its lock.
    if (drawThings && m_shaderId != 0)
        drawsupport::setNextShader(getShader());
    drawsupport::drawThingType(*type, dest, 0, m_patternX, m_patternY, m_patternZ, phase, m_color, drawThings, lightView);
    drawAttachedEffect(dest, dest, lightView, true);
    drawAttachedParticlesEffect(dest);

    // The pulsing silhouette over the item, without attachments or light.
    if (isMarked() || isHighlighted()) {
        // The tint lasts for this block only, so later things draw normally. When an item is both
        // marked and highlighted, the marked colour is used.
        const drawsupport::TintScope tint;
        drawsupport::drawThingType(*type, dest, 0, m_patternX, m_patternY, m_patternZ, phase, isMarked() ? getMarkedColor() : getHighlightColor(),
                                   drawThings, nullptr);
    }
}

void Item::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView)
        return;
    // Phase 0 is passed whatever the clock says, so this light does not follow the animation.
    // Attached lights are drawn below even if the item has no type.
    if (const ThingType* type = getThingType())
        drawsupport::drawThingType(*type, dest, 0, m_patternX, m_patternY, m_patternZ, 0, Color::white, false, lightView);
    drawAttachedLightEffect(dest, lightView);
}
