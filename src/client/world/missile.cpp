/*
 * Flies a picture from one square to another and takes it off the map at the end. setPath has to
 * come first: it picks the direction, the flight time and the pixel distance, restarts the timer
 * and schedules the removal. draw then has getFlightOffset work out the place from the elapsed
 * time, so no step has to move the missile between frames.
 */
#include "client/world/missile.h"

#include <array>
#include <cmath>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/world/client.h"
#include "client/world/draw_support.h"
#include "framework/core/event_dispatcher.h"

namespace {

// Pattern (x, y) of each direction, north to north-west.
constexpr std::array<std::array<uint8_t, 2>, 8> DirectionPatterns{{{1, 0}, {2, 1}, {1, 2}, {0, 1}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}};

// The direction of each 45-degree sector, counter-clockwise from east.
constexpr std::array<Ksc::Direction, 8> SectorDirections{Ksc::East,      Ksc::NorthEast, Ksc::North,     Ksc::NorthWest,
                                                         Ksc::West,      Ksc::SouthWest, Ksc::South,     Ksc::SouthEast};

} // namespace

// An id at or past the number of missile types becomes 0, so a bad id is never stored.
void Missile::setId(uint32_t id) { m_id = id == 0 || id >= thingTypeCount(ThingCategory::Missile) ? 0 : static_cast<uint16_t>(id); }

void Missile::setDirection(Ksc::Direction direction)
{
    m_direction = direction;
    // The pattern table has eight entries, so a value past NorthWest must not index it. Such a
    // value gets the middle pattern (1, 1), which no entry of the table uses.
    if (direction <= Ksc::NorthWest) {
        m_patternX = DirectionPatterns[direction][0];
        m_patternY = DirectionPatterns[direction][1];
    } else {
        m_patternX = 1;
        m_patternY = 1;
    }
}

void Missile::setPath(const Position& fromPosition, const Position& toPosition)
{
    m_position = fromPosition;
    const int dx = toPosition.x - fromPosition.x;
    const int dy = toPosition.y - fromPosition.y;
    m_delta = Point(dx, dy);
    const float distance = std::sqrt(static_cast<float>(dx) * static_cast<float>(dx) + static_cast<float>(dy) * static_cast<float>(dy));
    const auto self = static_self_cast<Missile>();
    // With source and target on one square there is no angle to take: the removal is queued
    // without a delay, and direction and duration stay as they were.
    if (distance == 0.0f) {
        g_dispatcher.addEvent([self] { g_map.removeThing(self); });
        return;
    }

    // The y difference is taken the other way round from dy, so that a target with a smaller y,
    // which is north, gives a positive angle.
    float angle = std::atan2(static_cast<float>(fromPosition.y - toPosition.y), static_cast<float>(dx)) * 57.2957763671875f;
    if (angle < 0.0f)
        angle += 360.0f;
    // Adding half a sector centres each sector on its direction, and the modulo brings angles from
    // 337.5 up back to east. For dx 3 and dy -3 the angle is 45, and 67.5 / 45 gives sector 1,
    // NorthEast.
    const int sector = static_cast<int>((angle + 22.5f) / 45.0f) % 8;
    setDirection(SectorDirections[static_cast<size_t>(sector)]);

    // The time grows with the root of the distance: 1 square takes 2 frame times, 4 squares take
    // 4.
    m_flightDuration = static_cast<float>(g_gameConfig.getMissileTicksPerFrame()) * 2.0f * std::sqrt(distance);
    const int spriteSize = g_gameConfig.getSpriteSize();
    m_delta = Point(dx * spriteSize, dy * spriteSize);
    m_animationTimer.restart();
    g_dispatcher.scheduleEvent([self] { g_map.removeThing(self); }, static_cast<int32_t>(m_flightDuration));
}

Point Missile::getFlightOffset(float scaleFactor) const
{
    // Without a duration the whole distance counts as flown. With m_delta.x 96, 150 of 400 ticks
    // give 36 pixels, or 18 at scale 0.5.
    const float f = m_flightDuration > 0.0f ? static_cast<float>(m_animationTimer.ticksElapsed()) / m_flightDuration : 1.0f;
    const auto x = static_cast<int>(static_cast<float>(m_delta.x) * f);
    const auto y = static_cast<int>(static_cast<float>(m_delta.y) * f);
    return Point(static_cast<int>(static_cast<float>(x) * scaleFactor), static_cast<int>(static_cast<float>(y) * scaleFactor));
}

void Missile::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    if (!canDraw() || isOwnerHidden())
        return;
    const ThingType* type = getThingType();
    if (!type || type->isNull() || type->getAnimationPhases() == 0)
        return;
    const bool onMap = drawsupport::currentPoolType() == DrawPoolType::MAP;
    if (onMap)
        drawsupport::setDrawOrder(DrawOrder::FOURTH);
    if (drawThings) {
        // Kind 0 is the missile alpha, 1 to 4 the effect alphas of the same
        // kinds; they dim missiles on the map only.
        float alpha = 1.0f;
        if (m_alphaKind == 0)
            alpha = g_client.getMissileAlpha();
        else if (m_alphaKind <= 4)
            alpha = g_client.getEffectAlpha(m_alphaKind);
        if (onMap && alpha < 1.0f)
            drawsupport::setNextOpacity(alpha);
        drawsupport::setNextShader(getShader());
    }
    const Point offset = getFlightOffset(drawsupport::currentScaleFactor());
    drawsupport::drawThingType(*type, dest + offset, 0, m_patternX, m_patternY, 0, 0, Color::white, drawThings, lightView);
    drawsupport::setDrawOrder(DrawOrder::FIRST);
}
