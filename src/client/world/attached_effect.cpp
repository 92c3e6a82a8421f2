/*
 * Draws one decoration on a map object or tile, a thing type or an image, and keeps its animation,
 * movement and loop count going. Owners work on copies from clone, each with its own timers, and
 * the setters fill in the offsets, waves and flags that draw reads. The drawing pass advances the
 * state and leaves the shown phase and move in m_drawnPhase, m_movedX and m_movedY; the light pass
 * reads those instead of advancing anything. Child effects are visited recursively, which relies
 * on attachEffect keeping cycles out.
 */
#include "client/world/attached_effect.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "client/game/game_config.h"
#include "client/things/thing_type_manager.h"
#include "client/world/draw_support.h"
#include "client/things/light_view.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/animated_texture.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/shader_manager.h"
#include "framework/graphics/texture_manager.h"

namespace {

// Valid ids run from 1 to the list size less one: with 500 entries, 499 passes and 500 fails. The
// category is tested first, so getThingTypes is asked only for categories up to Missile.
bool isValidThing(uint16_t thingId, ThingCategory category)
{
    if (static_cast<uint8_t>(category) > static_cast<uint8_t>(ThingCategory::Missile) || thingId == 0)
        return false;
    return thingId < g_things.getThingTypes(category).size();
}

} // namespace

AttachedEffectPtr AttachedEffect::create(uint16_t thingId, ThingCategory category)
{
    if (!isValidThing(thingId, category)) {
        g_logger.error("AttachedEffectManager::getInstance({}, {}): invalid thing with id or category.", thingId, static_cast<int>(category));
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->m_thingId = thingId;
    effect->m_thingCategory = category;
    return effect;
}

// The copy constructor carries the settings over, so only the running state is reset here. The
// child list is copied as shared pointers: source and copy draw the same child objects, with one
// set of timers between them.
AttachedEffectPtr AttachedEffect::clone()
{
    auto copy = std::make_shared<AttachedEffect>(*this);
    copy->m_frame = 0;
    copy->m_animationTimer.restart();
    copy->m_bounce.timer.restart();
    copy->m_pulse.timer.restart();
    copy->m_fade.timer.restart();
    // A template registered by image holds only the path; the texture is fetched when a copy is
    // made.
    if (!m_texturePath.empty()) {
        copy->m_texture = g_textures.getTexture(m_texturePath, m_smooth);
        if (copy->m_texture && copy->m_texture->isAnimatedTexture())
            std::static_pointer_cast<AnimatedTexture>(copy->m_texture)->restart();
    }
    // Handlers set on a template are seen by every copy handed out.
    copy->shareLuaFieldsTable(*this);
    return copy;
}

uint8_t AttachedEffect::toPercent(float factor)
{
    const float percent = factor * 100.0f;
    // The negated comparison also sends NaN to 0, as it fails any ordering test. A factor of 1.5
    // gives 150, while 3.0 would be 300 and is held at 255.
    if (!(percent > 0.0f))
        return 0;
    return percent >= 255.0f ? 255 : static_cast<uint8_t>(percent);
}

void AttachedEffect::setWave(Bounce& wave, uint8_t minHeight, uint8_t height, uint16_t speed)
{
    wave.minHeight = minHeight;
    wave.height = height;
    wave.speed = speed;
    // Restarting puts the wave at its bottom. With height 10, speed 200 and scale 1 a step lasts 2
    // ms, so the top comes after 20 ms and the bottom again after 40 ms.
    wave.timer.restart();
}

bool AttachedEffect::logBadDirection(Ksc::Direction direction, const char* what)
{
    // True means the direction was refused and the caller must skip its write, which would
    // otherwise index past the eight entries of m_directionControl.
    if (direction <= Ksc::NorthWest)
        return false;
    g_logger.error("AttachedEffect::{}: invalid direction {}.", what, static_cast<int>(direction));
    return true;
}

void AttachedEffect::setOnTop(bool onTop)
{
    for (auto& control : m_directionControl)
        control.onTop = onTop;
}

void AttachedEffect::setOnTopByDir(Ksc::Direction direction, bool onTop)
{
    if (!logBadDirection(direction, "setOnTopByDir"))
        m_directionControl[direction].onTop = onTop;
}

// Overwrites the offsets of all directions, so setDirOffset has to come after this call to have a
// lasting effect. The on-top flags are left alone.
void AttachedEffect::setOffset(int16_t x, int16_t y)
{
    for (auto& control : m_directionControl)
        control.offset = Point(x, y);
}

void AttachedEffect::setDirOffset(Ksc::Direction direction, int8_t x, int8_t y, bool onTop)
{
    if (logBadDirection(direction, "setDirOffset"))
        return;
    m_directionControl[direction].offset = Point(x, y);
    m_directionControl[direction].onTop = onTop;
}

void AttachedEffect::setShader(const std::string& name) { m_shader = g_shaders.getShader(name); }

void AttachedEffect::attachEffect(const AttachedEffectPtr& child)
{
    if (!child)
        return;
    // A child holding this effect somewhere below it would make a cycle:
    // drawn without end, and never freed.
    std::vector<const AttachedEffect*> pending{child.get()};
    std::unordered_set<const AttachedEffect*> seen;
    // Walks everything reachable from the child with an explicit stack. If A holds B and B holds
    // C, attaching A to C visits A, B, then C, which is this effect, and is refused. Attaching an
    // effect to itself is caught on the first step.
    while (!pending.empty()) {
        const AttachedEffect* effect = pending.back();
        pending.pop_back();
        if (effect == this) {
            g_logger.error("AttachedEffect::attachEffect: effect {} would contain itself.", m_id);
            return;
        }
        // A child may hang under several parents; its branch is searched once.
        if (!seen.insert(effect).second)
            continue;
        for (const AttachedEffectPtr& next : effect->m_childEffects)
            pending.push_back(next.get());
    }
    m_childEffects.push_back(child);
}

void AttachedEffect::move(const Position& from, const Position& to)
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    // The move is kept in unscaled pixels: two squares east at a sprite size of 32 gives (64, 0).
    // The timer restarts because draw measures the progress of the move from it.
    m_toPoint = Point((to.x - from.x) * spriteSize, (to.y - from.y) * spriteSize);
    m_animationTimer.restart();
}

ThingType* AttachedEffect::getThingType() const
{
    if (m_thingId == 0)
        return nullptr;
    return g_things.getThingTypeRecord(m_thingId, m_thingCategory);
}

int AttachedEffect::getCurrentPhase()
{
    // An image uses m_frame as its phase; get receives the frame and the timer to work on, so it
    // has to run before m_frame is read.
    if (m_texture) {
        if (m_texture->isAnimatedTexture())
            std::static_pointer_cast<AnimatedTexture>(m_texture)->get(m_frame, m_animationTimer);
        return static_cast<int>(m_frame);
    }

    const ThingType* type = getThingType();
    if (!type)
        return 0;
    const float speed = static_cast<float>(m_speed) / 100.0f;
    // Speed 0 holds the animation still rather than dividing by it.
    if (!(speed > 0.0f))
        return 0;

    // The idle animator has precedence; the ordinary one serves only types that always animate.
    // The branches below are reached when neither is available.
    Animator* animator = type->getIdleAnimator();
    if (!animator && type->isAnimateAlways())
        animator = type->getAnimator();
    if (animator)
        return animator->getPhaseAt(m_animationTimer, speed);

    if (m_thingCategory == ThingCategory::Effect) {
        const int phases = type->getAnimationPhases();
        if (phases < 1)
            return 0;
        // At 75 ticks per frame and speed 1.5 a phase lasts 50 ms, so 120 ms gives phase 2. The
        // lower bound of 1 keeps high speeds from causing a division by zero.
        const int ticks = std::max(1, static_cast<int>(static_cast<float>(g_gameConfig.getEffectTicksPerFrame()) / speed));
        const int64_t phase = m_animationTimer.ticksElapsed() / ticks;
        if (phase < phases - 1)
            return static_cast<int>(phase);
        // However late the call comes, the last phase is returned once and the timer restarts, so
        // the next round begins at phase 0, the return draw counts loops by.
        m_animationTimer.restart();
        return phases - 1;
    }

    if (type->isAnimateAlways() && m_thingCategory == ThingCategory::Creature) {
        const int phases = type->getAnimationPhases();
        if (phases < 1)
            return 0;
        // Based on the global clock, so creatures with equal phase counts and speeds animate in
        // step. With 8 phases at speed 1 a phase lasts 125 ms: at 1300 ms, 1300 % 1000 = 300 falls
        // in phase 2.
        const auto ticks = static_cast<int64_t>(std::round((1000.0f / static_cast<float>(phases)) / speed));
        const int64_t now = g_clock.millis();
        if (ticks > 1)
            return static_cast<int>((now % (phases * ticks)) / ticks);
        return static_cast<int>(now % phases);
    }
    return 0;
}

// The offset is subtracted, the move added. At scale 2, dest (100, 100), offset (8, 4) and move
// (32, 0) give (84, 92), then (148, 92). A bounce shifts the point up and to the left by its
// height.
Point AttachedEffect::placedAt(const Point& dest, float scale, const Point& moved) const
{
    const Point& offset = getDirControl(m_direction).offset;
    Point point(dest.x - static_cast<int>(static_cast<float>(offset.x) * scale), dest.y - static_cast<int>(static_cast<float>(offset.y) * scale));
    point.x += static_cast<int>(static_cast<float>(moved.x) * scale);
    point.y += static_cast<int>(static_cast<float>(moved.y) * scale);
    if (m_bounce.isOn()) {
        const int height = m_bounce.value(scale);
        point -= Point(height, height);
    }
    return point;
}

void AttachedEffect::draw(const Point& dest, bool isOnTop, LightView* lightView, bool drawThing)
{
    if (!drawThing) {
        if (getDirControl(m_direction).onTop == isOnTop)
            addLight(dest, lightView);
        return;
    }
    if (m_transform)
        return;

    const ThingType* type = getThingType();
    if (type || m_texture) {
        // The call for the other layer must leave before getCurrentPhase and the loop count, or
        // one frame could advance them twice.
        if (getDirControl(m_direction).onTop != isOnTop)
            return;
        if (!m_canDrawOnUI && drawsupport::currentPoolType() == DrawPoolType::FOREGROUND)
            return;

        const int phase = getCurrentPhase();
        m_drawnPhase.store(phase);
        // A finished effect (loop 0) waits for its owner to take it away; it
        // never counts on into the endless -1.
        const int8_t loop = m_loop.load();
        if (loop == 0)
            return;
        // A loop is counted when the phase comes back to 0 from another one; repeated draws of one
        // phase count once. With loop 2, the first return to 0 stores 1, the second stores 0 and
        // ends the drawing, so two full rounds are shown.
        if (loop > 0 && phase != m_lastAnimationPhase) {
            m_lastAnimationPhase = static_cast<uint8_t>(phase);
            if (phase == 0) {
                m_loop.store(static_cast<int8_t>(loop - 1));
                if (loop == 1)
                    return;
            }
        }
        if (!m_texture && (type->isNull() || type->getAnimationPhases() == 0))
            return;

        DrawPool* pool = g_drawPool.getCurrentPool();
        // Kept to undo the pulse below. A pulse value of 20 on a base of 1.0 gives 1.2, and the
        // scale is read again afterwards so that position and image size follow it.
        const float baseScale = pool ? pool->getScaleFactor() : 1.0f;
        if (pool) {
            if (m_shader)
                pool->setShaderProgram(m_shader.get(), true);
            if (m_opacity < 100)
                pool->setOpacity(static_cast<float>(m_opacity) / 100.0f, true);
            if (m_pulse.isOn())
                pool->setScaleFactor(baseScale + static_cast<float>(m_pulse.value(baseScale)) / 100.0f);
            if (m_fade.isOn())
                pool->setOpacity(std::clamp(static_cast<float>(m_fade.value(baseScale)) / 100.0f, 0.0f, 1.0f));
        }
        const float scale = pool ? pool->getScaleFactor() : 1.0f;

        Point moved;
        if (m_toPoint != Point()) {
            // Duration 0 jumps straight to the target. Otherwise a move of 64 pixels over 400 ms
            // stands at 16 after 100 ms, and stays at 64 once the time is up.
            const float f = m_duration == 0 ? 1.0f : std::min(1.0f, static_cast<float>(m_animationTimer.ticksElapsed()) / static_cast<float>(m_duration));
            moved = Point(static_cast<int>(static_cast<float>(m_toPoint.x) * f), static_cast<int>(static_cast<float>(m_toPoint.y) * f));
        }
        m_movedX.store(moved.x);
        m_movedY.store(moved.y);
        const Point point = placedAt(dest, scale, moved);
        // The light stays on the owner's square, wherever the effect moves.
        if (lightView && m_light.intensity != 0)
            lightView->addLightSource(dest, m_light, 1.0f);

        // Only the map pool gets the effect's own order; the previous one is remembered, since
        // later drawing goes into the same pool.
        const DrawOrder order = pool ? pool->getDrawOrder() : FIRST;
        if (pool && drawsupport::currentPoolType() == DrawPoolType::MAP)
            pool->setDrawOrder(static_cast<DrawOrder>(m_drawOrder));
        if (type) {
            drawsupport::drawThingType(*type, point, 0, m_direction, 0, 0, phase, Color::white, true, lightView);
        } else {
            // A size of (-1, -1) stands for the texture's own size; any other size stretches the
            // image.
            const Size own = m_size == Size(-1, -1) ? m_texture->getSize() : m_size;
            const int w = static_cast<int>(static_cast<float>(own.width()) * scale);
            const int h = static_cast<int>(static_cast<float>(own.height()) * scale);
            TexturePtr frame = m_texture;
            if (const auto animated = std::dynamic_pointer_cast<AnimatedTexture>(m_texture))
                frame = animated->get(m_frame, m_animationTimer);
            if (frame)
                g_drawPool.addTexturedRect(Rect(point, Size(w, h)), frame, Rect(Point(0, 0), frame->getSize()), Color::white);
        }
        if (pool) {
            pool->setDrawOrder(order);
            if (m_pulse.isOn())
                pool->setScaleFactor(baseScale);
            if (m_fade.isOn())
                pool->setOpacity(1.0f);
        }
    }

    // Children start from the owner's dest, not from this effect's moved point, and apply their
    // own offsets.
    for (const AttachedEffectPtr& child : m_childEffects)
        child->draw(dest, isOnTop, lightView, true);
}

// Repeats draw's conditions for showing anything, so a transform or finished effect sheds no
// light. It only reads the loop count and never changes it.
void AttachedEffect::addLight(const Point& dest, LightView* lightView)
{
    if (m_transform)
        return;
    const ThingType* type = getThingType();
    if (!type && !m_texture)
        return;
    if (!m_canDrawOnUI && drawsupport::currentPoolType() == DrawPoolType::FOREGROUND)
        return;
    if (m_loop.load() == 0)
        return;
    if (!m_texture && (type->isNull() || type->getAnimationPhases() == 0))
        return;
    if (lightView && m_light.intensity != 0)
        lightView->addLightSource(dest, m_light, 1.0f);
    if (type) {
        DrawPool* pool = g_drawPool.getCurrentPool();
        // Placed with the stored move, which is unscaled; placedAt applies the scale.
        const Point point = placedAt(dest, pool ? pool->getScaleFactor() : 1.0f, Point(m_movedX.load(), m_movedY.load()));
        drawsupport::drawThingType(*type, point, 0, m_direction, 0, 0, m_drawnPhase.load(), Color::white, false, lightView);
    }
}

void AttachedEffect::drawLight(const Point& dest, LightView* lightView)
{
    // Early returns in addLight concern this effect alone, so its children still get their turn.
    addLight(dest, lightView);
    for (const AttachedEffectPtr& child : m_childEffects)
        child->drawLight(dest, lightView);
}
