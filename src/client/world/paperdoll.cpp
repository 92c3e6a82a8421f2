/*
 * Draws an extra creature layer with its own colours, offsets and animation, and leaves its light.
 * The setters fill two tables of four directions, one for walking and one for riding, and draw
 * picks its entry from them by m_direction. The drawing pass works out the animation phase and
 * stores it in m_drawnPhase; the light pass reads it there, so that both show the same picture.
 * The type is looked up by id in the loaded data for each draw.
 */
#include "client/world/paperdoll.h"

#include <cmath>

#include "client/things/thing_type_manager.h"
#include "client/world/draw_support.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/shader_manager.h"

namespace {

// The mask layer of each part, in the order head, body, legs, feet; it must match the order of
// maskColors in draw.
constexpr int PaperdollMaskLayers[4] = {4, 1, 2, 3};

} // namespace

PaperdollPtr Paperdoll::clone()
{
    // The copy takes every setting and the last drawn phase, but shares the thing type and the
    // shader with the template.
    auto copy = std::make_shared<Paperdoll>(*this);
    // Handlers set on a template are seen by every copy of it.
    copy->shareLuaFieldsTable(*this);
    return copy;
}

uint8_t Paperdoll::toPercent(float factor)
{
    // Past 2.55 the percentage stays at its top instead of wrapping round.
    const float percent = factor * 100.0f;
    // Written as a negated comparison so that a NaN ends here too, instead of reaching the cast.
    if (!(percent > 0.0f))
        return 0;
    return percent >= 255.0f ? 255 : static_cast<uint8_t>(percent);
}

// Copies palette indexes, not colours; draw turns them into colours.
void Paperdoll::setColorByOutfit(const Outfit& outfit)
{
    m_headColor = outfit.getHead();
    m_bodyColor = outfit.getBody();
    m_legsColor = outfit.getLegs();
    m_feetColor = outfit.getFeet();
}

Paperdoll::DirControl* Paperdoll::control(std::array<DirControl, 4>& table, int direction, const char* what)
{
    if (direction < 0 || direction >= static_cast<int>(table.size())) {
        g_logger.error("Paperdoll::{}({}): direction out of range, ignored", what, direction);
        return nullptr;
    }
    return &table[static_cast<size_t>(direction)];
}

void Paperdoll::setOnTop(bool onTop)
{
    for (DirControl& entry : m_directionControl)
        entry.onTop = onTop;
    for (DirControl& entry : m_mountDirectionControl)
        entry.onTop = onTop;
}

void Paperdoll::setOnTopByDir(int direction, bool onTop)
{
    if (DirControl* entry = control(m_directionControl, direction, "setOnTopByDir"))
        entry->onTop = onTop;
}

void Paperdoll::setMountOnTopByDir(int direction, bool onTop)
{
    if (DirControl* entry = control(m_mountDirectionControl, direction, "setMountOnTopByDir"))
        entry->onTop = onTop;
}

void Paperdoll::setOffset(int16_t x, int16_t y)
{
    for (DirControl& entry : m_directionControl)
        entry.offset = Point(x, y);
}

void Paperdoll::setMountOffset(int16_t x, int16_t y)
{
    for (DirControl& entry : m_mountDirectionControl)
        entry.offset = Point(x, y);
}

void Paperdoll::setDirOffset(int direction, int8_t x, int8_t y, bool onTop)
{
    if (DirControl* entry = control(m_directionControl, direction, "setDirOffset"))
        *entry = {onTop, Point(x, y)};
}

void Paperdoll::setMountDirOffset(int direction, int8_t x, int8_t y, bool onTop)
{
    if (DirControl* entry = control(m_mountDirectionControl, direction, "setMountDirOffset"))
        *entry = {onTop, Point(x, y)};
}

// A direction outside the table falls back to entry 0, so the reference returned is valid for any
// input.
const Paperdoll::DirControl& Paperdoll::getDirControl(uint8_t direction, bool mounted) const
{
    const auto& table = mounted ? m_mountDirectionControl : m_directionControl;
    return table[direction < table.size() ? direction : 0];
}

void Paperdoll::setShader(const std::string& name) { m_shader = name.empty() ? nullptr : g_shaders.getShader(name); }

// Only these settings go back to their defaults; ids, colours, speed, opacity, shader and the two
// mount flags keep their values.
void Paperdoll::reset()
{
    m_onlyAddon = false;
    m_canDrawOnUI = true;
    m_addons = 0;
    m_sizeFactor = 1.0f;
    m_directionControl.fill(DirControl{});
    m_mountDirectionControl.fill(DirControl{});
}

// Diagonals turn to their east or west side. Any other value keeps the last direction, so
// m_direction stays one of the four that the tables hold.
void Paperdoll::setDirection(Ksc::Direction direction)
{
    switch (direction) {
        case Ksc::NorthEast:
        case Ksc::SouthEast:
            m_direction = Ksc::East;
            break;
        case Ksc::SouthWest:
        case Ksc::NorthWest:
            m_direction = Ksc::West;
            break;
        case Ksc::North:
        case Ksc::East:
        case Ksc::South:
        case Ksc::West:
            m_direction = direction;
            break;
        default:
            break;
    }
}

// Changes no member, which is why the light pass can call it; getThingType may replace the held
// type and belongs to the drawing side. The result is null until setThingType has been given a
// type.
const ThingType* Paperdoll::currentThingType() const
{
    if (!m_hasThingType)
        return nullptr;
    // A data load replaces every type: the one of the same id is drawn
    // from then on, and none when the new data lacks it.
    const auto& types = g_things.getThingTypes(ThingCategory::Creature);
    if (m_thingId >= types.size() || !types[m_thingId])
        return nullptr;
    const ThingType* current = types[m_thingId].get();
    return current->isNull() ? nullptr : current;
}

const ThingType* Paperdoll::getThingType()
{
    const ThingType* current = currentThingType();
    // The held type follows the data, so that no old one is kept alive.
    if (current && current != m_thingType.get())
        m_thingType = g_things.getThingTypes(ThingCategory::Creature)[m_thingId];
    return current;
}

// The idle animator comes first and runs even without AnimateAlways; a type with neither stays at
// phase 0. The clock is used only when there is no animator at all.
int Paperdoll::getCurrentAnimationPhase()
{
    const ThingType* type = getThingType();
    if (!type)
        return 0;
    const float speed = static_cast<float>(m_speed) / 100.0f;
    if (const Animator* idle = type->getIdleAnimator())
        return idle->getPhaseAt(m_animationTimer, speed);
    if (!type->hasAttribute(ThingAttr::AnimateAlways))
        return 0;
    if (const Animator* animator = type->getAnimator())
        return animator->getPhaseAt(m_animationTimer, speed);
    if (type->getCategory() != ThingCategory::Creature)
        return 0;
    const int phases = type->getAnimationPhases();
    // A speed of 0 stands still at phase 0, which also keeps the division below from dividing by
    // zero.
    if (phases < 1 || !(speed > 0.0f))
        return 0;
    // At speed 1 the whole cycle lasts about a second. With 4 phases a phase lasts 250 ms, so at
    // 1300 ms the rest is 300 and the phase is 1.
    const auto ticks = static_cast<int64_t>(std::round(1000.0 / phases / speed));
    const int64_t now = g_clock.millis();
    if (ticks > 1)
        return static_cast<int>((now % (phases * ticks)) / ticks);
    return static_cast<int>(now % phases);
}

void Paperdoll::draw(const Point& dest, int phase, bool mounted, bool isOnTop, bool drawThings, const Color& color, LightView* lightView)
{
    // Without drawThings this is the light pass, so the lookup that leaves the held type alone is
    // used.
    const ThingType* type = drawThings ? getThingType() : currentThingType();
    if (!type || (mounted && !m_showOnMount))
        return;
    const DirControl& entry = getDirControl(m_direction, mounted);
    // The layer is drawn only when the caller's under or over pass matches the flag for this
    // direction.
    if (entry.onTop != isOnTop)
        return;
    const int zPattern = m_useMountPattern && mounted ? 1 : 0;
    if (!m_canDrawOnUI && drawsupport::currentPoolType() == DrawPoolType::FOREGROUND)
        return;

    if (drawThings && m_shader)
        drawsupport::setNextShader(m_shader);
    if (drawThings && m_opacity < 100)
        drawsupport::setNextOpacity(static_cast<float>(m_opacity) / 100.0f);

    // Read before the layer's own size is set, because the offset follows the caller's scale and
    // both paths below put that scale back. Offsets are subtracted: (8, 4) at scale 0.5 moves the
    // layer 4 left and 2 up.
    const float scale = drawsupport::currentScaleFactor();
    const Point point(dest.x - static_cast<int>(static_cast<float>(entry.offset.x) * scale),
                      dest.y - static_cast<int>(static_cast<float>(entry.offset.y) * scale));
    if (!drawThings) {
        drawsupport::setScaleFactor(m_sizeFactor);
        drawsupport::drawThingType(*type, point, 0, m_direction, 0, 0, phase == 0 ? m_drawnPhase.load() : phase, color, false, lightView);
        drawsupport::setScaleFactor(scale);
        return;
    }
    // Phase 0 asks for the layer's own animation; any other phase is drawn as given.
    if (phase == 0)
        phase = getCurrentAnimationPhase();
    m_drawnPhase.store(phase);

    drawsupport::setScaleFactor(m_sizeFactor);

    if (!m_onlyAddon)
        drawsupport::drawThingType(*type, point, 0, m_direction, 0, 0, phase, color, true, lightView);
    // A silhouette pass paints the whole shape in one colour: no masks.
    const bool masks = type->getLayers() > 1 && !drawsupport::isTinting();
    const Color maskColors[4] = {Outfit::getColor(m_headColor), Outfit::getColor(m_bodyColor), Outfit::getColor(m_legsColor),
                                 Outfit::getColor(m_feetColor)};
    for (int y = 0; y < type->getNumPatternY(); ++y) {
        // Row 0 is the body and row y the addon of bit y - 1, so m_addons 2 takes row 2 and not
        // row 1. The limit of 32 keeps the shift inside the 32 bits.
        const bool taken = y == 0 ? !m_onlyAddon : (y <= 32 && (m_addons & (1u << (y - 1))) != 0);
        if (!taken)
            continue;
        if (m_shader)
            drawsupport::setNextShader(m_shader);
        drawsupport::drawThingType(*type, point, 0, m_direction, y, zPattern, phase, color, true, nullptr);
        if (!masks)
            continue;
        // Each mask is multiplied over the row just drawn to colour one part. The mode must return
        // to Normal before the next row, or that row would be multiplied too.
        drawsupport::setCompositionMode(CompositionMode::Multiply);
        for (int i = 0; i < 4; ++i)
            drawsupport::drawThingType(*type, point, PaperdollMaskLayers[i], m_direction, y, zPattern, phase, maskColors[i], true, nullptr);
        drawsupport::setCompositionMode(CompositionMode::Normal);
    }
    drawsupport::setScaleFactor(scale);
}

void Paperdoll::drawLight(const Point& dest, bool mounted, LightView* lightView)
{
    if (!lightView)
        return;
    // Passing the layer's own flag makes the under or over check in draw succeed, so one call is
    // enough for the light.
    draw(dest, 0, mounted, getDirControl(m_direction, mounted).onTop, false, Color::white, lightView);
}
