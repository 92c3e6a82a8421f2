/*
 * Times, places and draws a magic effect. An effect needs its id before its position, since
 * setPosition does nothing for id 0. onAppear then works out the duration, starts the timer and
 * schedules the removal; waitFor relies on that timer and duration of the earlier effect to refuse
 * or delay a new one. In the map pass, draw turns the timer into a phase and stores it in
 * m_drawnPhase, which the light pass reads in place of the timer.
 */
#include "client/world/effect.h"

#include <algorithm>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/world/client.h"
#include "client/world/draw_support.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"

namespace {

// Frames of this effect last four times the configured ticks; ticksPerFrame and onAppear must
// agree on that.
constexpr uint16_t LongEffectId = 33;

// Brings a remainder of a signed value into 0..count-1.
int wrapInto(int64_t value, int count)
{
    // In C++ the remainder takes the sign of the value: -3 % 4 is -3, which becomes 1 after adding
    // 4. The count must not be 0, so callers test it first.
    const int64_t r = value % count;
    return static_cast<int>(r < 0 ? r + count : r);
}

} // namespace

void Effect::setId(uint32_t id)
{
    // An id outside the table is ignored and the earlier one stays, unlike Item::setId, which
    // falls back to 0.
    if (id != 0 && id < thingTypeCount(ThingCategory::Effect))
        m_id = static_cast<uint16_t>(id);
}

void Effect::setPosition(const Position& position, uint8_t stackPos)
{
    if (m_id == 0)
        return;
    Thing::setPosition(position, stackPos);
    const ThingType* type = getThingType();
    const int numX = type ? type->getNumPatternX() : 0;
    const int numY = type ? type->getNumPatternY() : 0;
    if (numX == 0 || numY == 0) {
        g_logger.warning("Failed to send magic effect {}. No sprites declared.", m_id);
        return;
    }
    m_patternX = static_cast<uint8_t>(wrapInto(position.x, numX));
    m_patternY = static_cast<uint8_t>(wrapInto(position.y, numY));
}

uint32_t Effect::ticksPerFrame() const
{
    const uint16_t ticks = g_gameConfig.getEffectTicksPerFrame();
    // In 32 bits: four times 16384 would wrap to 0 in 16.
    return m_id == LongEffectId ? uint32_t{ticks} * 4u : ticks;
}

void Effect::onAppear()
{
    const ThingType* type = getThingType();
    const Animator* animator = type ? type->getIdleAnimator() : nullptr;
    // A type without an animator takes the frame-tick duration even with
    // enhanced animations: it would otherwise stay on its square for ever,
    // undrawn, and a server could pile up any number of them.
    if (animator && g_game.getFeature(Ksc::GameEnhancedAnimations)) {
        m_duration = animator->getTotalDuration();
        // These loop types have no end, so no removal is scheduled for them. The flag is only ever
        // raised here, so an earlier setPermanent(true) survives.
        const int32_t loopType = animator->getLoopType();
        if (loopType == 0 || loopType == -1)
            m_permanent = true;
    } else {
        // With 75 ticks and 8 phases this gives 600 ms, or 2400 for the long effect. The max keeps
        // a negative phase count from turning into a huge unsigned one.
        m_duration = static_cast<uint32_t>(g_gameConfig.getEffectTicksPerFrame()) * (m_id == LongEffectId ? 4u : 1u)
                     * static_cast<uint32_t>(std::max(0, getAnimationPhases()));
    }

    // Restarted before the permanent case returns, because looping effects also take their phase
    // from it.
    m_animationTimer.restart();
    if (m_permanent)
        return;
    const auto self = static_self_cast<Effect>();
    // The event holds a reference, so the effect stays alive until it runs. The cap keeps a longer
    // duration from becoming a negative delay.
    g_dispatcher.scheduleEvent([self] { g_map.removeThing(self); }, static_cast<int32_t>(std::min<uint32_t>(m_duration, INT32_MAX)));
}

bool Effect::waitFor(const EffectPtr& earlier)
{
    if (!earlier)
        return true;
    const int64_t age = earlier->m_animationTimer.ticksElapsed();
    const ThingType* type = getThingType();
    const Animator* animator = type ? type->getIdleAnimator() : nullptr;
    const uint16_t ticks = animator ? animator->getMinDuration() : g_gameConfig.getEffectTicksPerFrame();
    auto k = static_cast<uint8_t>(getAnimationPhases() / 3);
    if (k == 0)
        k = 1;
    // The earlier effect must be older than a third of this one's phases: with 9 phases of 100 ms,
    // an age of 300 is refused and 301 passes.
    if (static_cast<uint16_t>(k * ticks) >= age)
        return false;

    const bool optimized = (g_app.isOptimized() && static_cast<uint8_t>(g_app.getMaxFps()) >= g_app.getFps() && g_app.getFps() <= 57)
                           || g_app.isForcedEffectOptimization();
    const double divisor = optimized ? 1.5 : 3.0;
    // The wait is what remains of a third of the earlier duration, or of two thirds when
    // optimized. For a duration of 900 and an age of 350 that is 600 - 350 = 250 when optimized;
    // otherwise 300 - 350 is negative and becomes no delay.
    const double wait = static_cast<double>(static_cast<int64_t>(static_cast<double>(earlier->m_duration) / divisor))
                        - static_cast<double>(earlier->m_animationTimer.ticksElapsed());
    m_delay = static_cast<uint16_t>(std::clamp(wait, 0.0, 65535.0));
    if (m_delay > 0)
        m_drawnPhase.store(-1);
    return true;
}

int Effect::getCurrentPhase()
{
    if (!m_animate)
        return 0;
    if (g_game.getFeature(Ksc::GameEnhancedAnimations)) {
        const ThingType* type = getThingType();
        const Animator* animator = type ? type->getIdleAnimator() : nullptr;
        return animator ? animator->getPhaseAt(m_animationTimer, 1.0f) : -1;
    }
    const int phases = getAnimationPhases();
    const int64_t ticks = std::max<int64_t>(1, ticksPerFrame());
    // Stays on the last phase once time runs out: with 75 ticks and 8 phases, 700 ms gives 9, cut
    // to 7.
    return static_cast<int>(std::min<int64_t>(m_animationTimer.ticksElapsed() / ticks, std::max(0, phases - 1)));
}

Point Effect::getDrawPattern() const
{
    const ThingType* type = getThingType();
    const int numX = type ? type->getNumPatternX() : 0;
    const int numY = type ? type->getNumPatternY() : 0;
    // A type without patterns draws pattern 0 rather than dividing by 0.
    if (numX == 0 || numY == 0)
        return Point(0, 0);
    const Position& central = g_map.getCentralPosition();
    const int64_t dx = static_cast<int64_t>(m_position.x) - central.x;
    const int64_t dy = static_cast<int64_t>(m_position.y) - central.y;
    if (g_game.getFeature(Ksc::GameMapEffectPatterns))
        return Point(wrapInto(dx, numX), wrapInto(dy, numY));
    // The offset wraps as unsigned before the remainder, which differs from wrapInto when the
    // count is not a power of two: -1 with 3 patterns gives 0 here and 2 there. Swapping one for
    // the other would change the pattern shown.
    const int r = static_cast<int>(static_cast<uint32_t>(dx) % static_cast<uint32_t>(numX));
    return Point(wrapInto(1 - r, numX), static_cast<int>(static_cast<uint32_t>(dy) % static_cast<uint32_t>(numY)));
}

void Effect::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    int phase = m_drawnPhase.load();
    if (drawThings) {
        // The waiting test comes before getCurrentPhase, so a delayed effect stores -1 and the
        // light pass shows nothing either.
        phase = !canDraw() || isOwnerHidden() || m_animationTimer.ticksElapsed() < m_delay ? -1 : getCurrentPhase();
        m_drawnPhase.store(phase);
    }
    if (phase < 0)
        return;
    const Point pattern = getDrawPattern();
    const ThingType* type = getThingType();
    if (!type || type->isNull() || type->getAnimationPhases() == 0)
        return;
    if (drawThings) {
        // The alpha settings dim effects on the map only.
        if (drawsupport::currentPoolType() == DrawPoolType::MAP) {
            // One-shot settings are made only after the last early return; without a draw behind
            // them they would fall on whatever is drawn next.
            const float alpha = g_client.getEffectAlpha(m_alphaKind);
            if (alpha < 1.0f)
                drawsupport::setNextOpacity(alpha);
        }
        drawsupport::setNextShader(getShader());
    }
    drawsupport::drawThingType(*type, dest, 0, pattern.x, pattern.y, 0, phase, Color::white, drawThings, lightView);
}
