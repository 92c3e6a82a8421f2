// How a creature is put together on the map and in widgets: its squares,
// its scale, the layered draw of attachments, paperdolls, mount and outfit,
// the tint pass, the outfit's colour masks, its frame and its light.
#include <algorithm>
#include <optional>
#include <cmath>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/things/light_view.h"
#include "client/things/thing_type.h"
#include "client/world/attached_effect.h"
#include "client/world/creature.h"
#include "client/world/draw_support.h"
#include "client/world/paperdoll.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/graphics/shader_manager.h"

namespace {

// Draws a creature's body, squares and light: draw and drawLight serve the map, drawOutfit a
// widget. Both draw and drawOutfit run drawLayered once plainly and, for a marked or highlighted
// creature, once more tinted. drawLayered stacks effects, paperdolls and mount around
// drawOutfitLayers, which adds the addons and the colour masks. They share the current scale
// factor: draw sets it before drawLayered reads it and puts it back afterwards, so that later
// drawing is not resized.
int trunc(float value) { return static_cast<int>(value); }
int scaled(int value, float scale) { return static_cast<int>(static_cast<float>(value) * scale); }
Point scaled(const Point& p, float scale) { return Point(scaled(p.x, scale), scaled(p.y, scale)); }
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, where trunc would give 2 and -2.
int roundHalfAway(double value) { return static_cast<int>(std::round(value)); }

// The mask layers of an outfit's colour template, head to feet.
constexpr int MaskLayers[4] = {4, 1, 2, 3};

// The map's ambient light once the map offers it; daylight before.
template<typename M>
int ambientIntensity(const M& map)
{
    // The test works because M is a template parameter: the branch that does not fit is discarded.
    // In a plain function a map without getLight would fail to compile.
    if constexpr (requires { map.getLight().intensity; })
        return map.getLight().intensity;
    else
        return 255;
}

} // namespace

void Creature::draw(const Point& dest, bool drawThings, LightView*)
{
    if (!canBeSeen() || !canDraw(Color::white) || !drawThings)
        return;
    if (m_healthPercent == 0 && m_type != TypeWithoutInformation && g_game.getClientVersion() >= Ksc::Version1273)
        return;

    const float s = drawsupport::currentScaleFactor();
    const int size = g_gameConfig.getSpriteSize();
    const Point displacement = getDisplacement();

    if (m_timedSquareVisible) {
        // The timed square lies 2 pixels inside the static one: with 32-pixel sprites, 2 + 28 + 2
        // fills the side. Its border is kept at 1 pixel or more, as 2 * s truncates to 0 for
        // scales below a half.
        const Point topLeft = dest + Point(trunc(static_cast<float>(m_walkOffset.x - displacement.x + 2) * s),
                                           trunc(static_cast<float>(m_walkOffset.y - displacement.y + 2) * s));
        const int side = trunc(28.0f * s);
        drawsupport::addBoundingRect(Rect(topLeft.x, topLeft.y, side, side), m_timedSquareColor, std::max(1, trunc(2.0f * s)));
    }
    if (m_staticSquareVisible) {
        const Point topLeft = dest + Point(trunc(static_cast<float>(m_walkOffset.x - displacement.x) * s),
                                           trunc(static_cast<float>(m_walkOffset.y - displacement.y) * s));
        const int side = trunc(static_cast<float>(size) * s);
        drawsupport::addBoundingRect(Rect(topLeft.x, topLeft.y, side, side), m_staticSquareColor, std::max(1, trunc(2.0f * s)));
    }

    // drawLayered knows nothing of the walk offset, so it has to be in the point already.
    Point point = dest + scaled(m_walkOffset, s);

    float factor = s;
    if (m_scale != 100) {
        float percent = m_scale;
        // The creature grows from nothing to its full scale over the duration: with a scale of
        // 150, half the time gives 75 percent. The minimum holds it at m_scale once the time is
        // over.
        if (m_scaleDuration != 0)
            percent = std::min<float>(m_scale, static_cast<float>(m_scale) * static_cast<float>(m_scaleTimer.ticksElapsed()) / m_scaleDuration);
        // The creature's own scale is added to the map's, not multiplied with it: 150 percent on a
        // map scaled by 2 gives 1.5 + 1 = 2.5.
        factor = percent / 100.0f + (s - 1.0f);
        if (factor != s) {
            // The larger or smaller creature stays centred on its square.
            const int hx = (size + displacement.x) / 2;
            const int hy = (size + displacement.y) / 2;
            // With 32-pixel sprites and a displacement of 8, hx is 20; a factor 0.5 above s moves
            // the point 10 pixels left, and a factor below s moves it right.
            point.x -= trunc(static_cast<float>(hx) * (factor - s));
            point.y -= trunc(static_cast<float>(hy) * (factor - s));
        }
        // drawLayered and the calls below it read this factor back, so it must be set before the
        // passes. The point above was still worked out with s.
        drawsupport::setScaleFactor(factor);
    }

    drawLayered(point, Color::white, false);
    // The second pass lies over the first. A mark takes precedence, so a creature that is both
    // marked and highlighted shows the mark colour.
    if (isMarked())
        drawLayered(point, getMarkedColor(), true);
    else if (isHighlighted())
        drawLayered(point, getHighlightColor(), true);

    if (factor != s)
        drawsupport::setScaleFactor(s);
}

void Creature::drawLayered(const Point& dest, const Color& color, bool tinted)
{
    const float s = drawsupport::currentScaleFactor();

    Point p = dest;
    // A jump takes precedence over the bounce; the two are not added. Either one moves p but
    // leaves dest alone, so whatever is drawn at dest stays on the ground.
    if (m_jumpOffset.x != 0 || m_jumpOffset.y != 0) {
        p.x -= roundHalfAway(static_cast<double>(m_jumpOffset.x * s));
        p.y -= roundHalfAway(static_cast<double>(m_jumpOffset.y * s));
    } else if (m_bounce.isOn()) {
        const int height = m_bounce.value(s);
        p -= Point(height, height);
    }

    // Held in an optional so that the tint can start here under a condition and still last until
    // the function returns, covering each draw below.
    std::optional<drawsupport::TintScope> tint;
    // Effects belong to the plain pass, or a marked creature would show them twice. The call with
    // false comes before the body, the one with true after it.
    if (tinted)
        tint.emplace();
    else
        drawAttachedEffect(dest, p, nullptr, false);

    // A hidden owner loses its body, mount and paperdolls, while its attached effects and
    // particles are still drawn.
    if (!isOwnerHidden()) {
        const int phase = getCurrentAnimationPhase(false);
        const bool mounted = m_outfit.getMount() != 0;
        for (const PaperdollPtr& paperdoll : m_paperdolls)
            paperdoll->draw(p, phase, mounted, false, true, color, nullptr);

        ThingType* type = getThingType();
        const ThingCategory category = m_outfit.getCategory();
        if (category != ThingCategory::Creature) {
            if (type) {
                int n = type->getAnimationPhases();
                int ticks = g_gameConfig.getItemTicksPerFrame();
                if (category == ThingCategory::Effect) {
                    // An effect is shown without its first and last phase: of 8 phases, n becomes
                    // 6 and the frame, raised by one further down, runs from 1 to 6.
                    n = std::max(1, n - 2);
                    ticks = g_gameConfig.getInvisibleTicksPerFrame();
                }
                int frame = 0;
                // An item with an idle animator follows that; the rest take their frame from the
                // clock. With 4 phases of 100 ticks, a clock at 250 gives 250 % 400 / 100 = 2. The
                // checks on n and ticks prevent a division by zero.
                if (category == ThingCategory::Item && type->getIdleAnimator())
                    frame = type->getIdleAnimator()->getPhase();
                else if (n > 1 && ticks > 0)
                    frame = static_cast<int>((g_clock.millis() % (static_cast<int64_t>(n) * ticks)) / ticks);
                if (category == ThingCategory::Effect)
                    frame = std::min(frame + 1, n);
                if (!tinted && m_shaderId != 0)
                    drawsupport::setNextShader(g_shaders.getShaderById(m_shaderId));
                drawsupport::drawThingType(*type, p - scaled(getDisplacement(), s), 0, 0, 0, 0, frame, color, true, nullptr);
            }
        } else if (type) {
            if (ThingType* mount = getMountThingType()) {
                // The mount is drawn at its own displacement, then the rider's is added back: with
                // 10 for the mount and 8 for the rider at scale 1, the outfit lands 2 pixels up
                // and left. p keeps this shift for the outfit, the later paperdolls and the front
                // effects.
                p -= scaled(mount->getDisplacement(), s);
                if (!tinted && m_mountShaderId != 0)
                    drawsupport::setNextShader(g_shaders.getShaderById(m_mountShaderId));
                drawsupport::drawThingType(*mount, p, 0, m_patternX, 0, 0, getCurrentAnimationPhase(true), color, true, nullptr);
                p += scaled(getDisplacement(), s);
            }

            // Left null in a tinted pass, which therefore goes straight to the plain branch and
            // needs no frame buffer.
            const PainterShaderProgramPtr shader = !tinted && m_shaderId != 0 ? g_shaders.getShaderById(m_shaderId) : nullptr;
            if (shader && shader->useFramebuffer()) {
                // The shader works on the whole outfit at once: drawn into a
                // square of its own, the outfit at its centre.
                drawsupport::setNextShader(shader);
                // The square is at least two sprites wide. For a 1x1 outfit of 32 pixels at scale
                // 1, side is 64 and half is 16; releasing the buffer at p minus half cancels that
                // margin, so the outfit still lands on p.
                const int k = std::max(type->getWidth() * type->getHeight(), 2);
                const int side = trunc(static_cast<float>(k * g_gameConfig.getSpriteSize()) * s);
                const int half = trunc(static_cast<float>(side - type->getExactHeight()) * 0.5f);
                drawsupport::bindFrameBuffer(Size(side, side), Color::white);
                drawOutfitLayers(Point(half, half), phase, color, tinted, true);
                drawsupport::releaseFrameBuffer(Rect(p.x - half, p.y - half, side, side));
                drawsupport::setShader(nullptr);
            } else {
                drawOutfitLayers(p, phase, color, tinted, false);
            }

            for (const PaperdollPtr& paperdoll : m_paperdolls)
                paperdoll->draw(p, phase, mounted, true, true, color, nullptr);
        }
    }

    if (!tinted) {
        // The front effects follow the body through jump, bounce and mount shift by way of p,
        // while the particles stay at dest.
        drawAttachedEffect(dest, p, nullptr, true);
        drawAttachedParticlesEffect(dest);
    }
}

void Creature::drawOutfitLayers(const Point& dest, int phase, const Color& color, bool tinted, bool frameBuffer)
{
    ThingType* type = getThingType();
    if (!type)
        return;
    const int patterns = type->getNumPatternY();
    // Masks need a template layer besides the base. A tinted pass leaves them out, as the outfit's
    // own colours would mix with the mark colour.
    const bool masks = m_drawOutfitColor && !tinted && type->getLayers() >= 2;
    const Color maskColors[4] = {m_outfit.getHeadColor(), m_outfit.getBodyColor(), m_outfit.getLegsColor(), m_outfit.getFeetColor()};
    for (int y = 0; y < patterns; ++y) {
        // Pattern 0 is the bare outfit and is drawn in any case; pattern y after it needs addon
        // bit y - 1. Addons of 2 draw patterns 0 and 2 and skip 1.
        if (y > 0 && !(m_outfit.getAddons() & (1 << (y - 1))))
            continue;
        // Inside a frame buffer the caller has already set the shader for the whole picture, so
        // the single layers must not get it again.
        if (!tinted && m_shaderId != 0 && !frameBuffer)
            drawsupport::setNextShader(g_shaders.getShaderById(m_shaderId));
        drawsupport::drawThingType(*type, dest, 0, m_patternX, y, m_patternZ, phase, color, true, nullptr);
        if (!masks)
            continue;
        drawsupport::setCompositionMode(CompositionMode::Multiply);
        for (int i = 0; i < 4; ++i)
            drawsupport::drawThingType(*type, dest, MaskLayers[i], m_patternX, y, m_patternZ, phase, maskColors[i], true, nullptr);
        // Put back within the loop, because the next addon's base layer would otherwise be
        // multiplied onto what is already drawn.
        drawsupport::setCompositionMode(CompositionMode::Normal);
    }
}

int Creature::getCurrentAnimationPhase(bool mount) const
{
    if (!m_animate)
        return 0;
    const ThingType* type = mount ? getMountThingType() : getThingType();
    if (!type)
        return 0;

    if (Animator* idle = type->getIdleAnimator()) {
        // Walk phases are stored behind the idle ones, and walk phase 1 is the first of them: with
        // 4 idle phases it becomes 4, and walk phase 3 becomes 6.
        if (m_walkAnimationPhase != 0)
            return m_walkAnimationPhase + idle->getAnimationPhases() - 1;
        return idle->getPhase();
    }
    if (type->hasAttribute(ThingAttr::AnimateAlways)) {
        if (Animator* animator = type->getAnimator())
            return type->getIdleAnimationPhases() + animator->getPhase();
        const int n = type->getAnimationPhases();
        if (n <= 0)
            return 0;
        // Shares one second among the phases: 8 phases get 125 ms each. Very many phases would
        // round to 0, so the floor of 1 keeps the modulo below from dividing by zero.
        int f = roundHalfAway(1000.0 / n);
        if (f < 2)
            f = 1;
        return type->getIdleAnimationPhases() + static_cast<int>((g_clock.millis() % (static_cast<int64_t>(n) * f)) / f);
    }
    return m_disableWalkAnimationCount != 0 ? 0 : m_walkAnimationPhase;
}

void Creature::drawOutfit(const Rect& destRect, int resize, bool center, const Color& color)
{
    if (!canDraw(Color::white))
        return;
    const int size = g_gameConfig.getSpriteSize();
    int frame = getExactSize();
    if (!g_gameConfig.isUseCropSizeForUIDraw())
        frame = std::max(frame, getRealSize());

    drawsupport::bindFrameBuffer(Size(2 * size, 2 * size), Color::white);
    Point point = getDisplacement();
    // Centring works out to about half the frame: with 32-pixel sprites a frame of 32 gives 16, 48
    // gives 24 and 64 gives 32, the same point as without centring.
    if (center)
        point += Point((2 * size - frame) / 2 + (frame - size), (2 * size - frame) / 2 + (frame - size));
    else
        point += Point(size, size);
    // A widget's colour tints the normal pass only: mount, paperdolls and
    // effects are drawn as ever, and the mark pass still follows.
    drawLayered(point, color, false);
    if (isMarked())
        drawLayered(point, getMarkedColor(), true);
    else if (isHighlighted())
        drawLayered(point, getHighlightColor(), true);
    // A resize other than 0 draws a square of that side at the widget's top left corner; 0
    // stretches the picture over the whole rectangle.
    drawsupport::releaseFrameBuffer(resize != 0 ? Rect(destRect.topLeft(), Size(resize, resize)) : destRect);
}

void Creature::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView)
        return;
    const float s = drawsupport::currentScaleFactor();
    Light light = getLight();
    bool add = light.intensity != 0;
    // Until the map offers its light, ambientIntensity answers 255 and the floor test alone
    // decides. A player without light gets intensity 2; one with light keeps its strength, and a
    // colour of 0 or above 215 becomes 215.
    if (isLocalPlayer() && (ambientIntensity(g_map) < 64 || m_position.z > g_gameConfig.getMapSeaFloor())) {
        // The player always sees a little around itself in the dark.
        if (light.intensity == 0)
            light.intensity = 2;
        else if (light.color == 0 || light.color > 215)
            light.color = 215;
        add = true;
    }
    if (add) {
        // The light starts from the middle of the square, whereas the attached effects below are
        // given its corner.
        const int half = g_gameConfig.getSpriteSize() / 2;
        lightView->addLightSource(dest + scaled(m_walkOffset + Point(half, half), s), light, 1.0f);
    }

    const Point effectsAt = dest + scaled(m_walkOffset, s);
    for (const AttachedEffectPtr& effect : getAttachedEffects())
        effect->drawLight(effectsAt, lightView);

    const bool mounted = m_outfit.getMount() != 0;
    for (const PaperdollPtr& paperdoll : m_paperdolls)
        paperdoll->drawLight(dest, mounted, lightView);
}

void Creature::addTimedSquare(uint8_t color)
{
    m_timedSquareVisible = true;
    // Colour 0 is taken as 1. Values up to 215 are three base-6 digits for red, green and blue, in
    // steps of 51: 180 is 5, 0, 0 and gives 255, 0, 0, while 215 is 5, 5, 5 and gives white.
    const int value = color == 0 ? 1 : color;
    m_timedSquareColor = value <= 215 ? Color(static_cast<uint8_t>(value / 36 * 51), static_cast<uint8_t>(value / 6 % 6 * 51),
                                              static_cast<uint8_t>(value % 6 * 51), 255)
                                      : Color::white;
    const auto self = static_self_cast<Creature>();
    // A later square does not move the first one's expiry: that hides it too.
    g_dispatcher.scheduleEvent([self] { self->m_timedSquareVisible = false; }, g_gameConfig.getVolatileSquareDuration());
}

void Creature::setMountShader(const std::string& name)
{
    // Cleared first, so that an empty or unknown name leaves 0, which drawLayered takes as no
    // shader.
    m_mountShaderId = 0;
    if (name.empty())
        return;
    if (const PainterShaderProgramPtr shader = g_shaders.getShader(name))
        m_mountShaderId = shader->getId();
}
