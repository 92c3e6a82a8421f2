// The timing of a creature's steps, jumps and walk frames.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/world/creature.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"

namespace {

// A range test, so it holds only while the four diagonal directions stay contiguous in the enum,
// from NorthEast to NorthWest.
bool isDiagonal(Ksc::Direction direction) { return direction >= Ksc::NorthEast && direction <= Ksc::NorthWest; }

// Diagonals fold to east or west because a creature's look has only the four cardinal patterns; a
// cardinal or invalid direction passes through unchanged.
Ksc::Direction cardinalLook(Ksc::Direction direction)
{
    switch (direction) {
        case Ksc::NorthEast:
        case Ksc::SouthEast:
            return Ksc::East;
        case Ksc::SouthWest:
        case Ksc::NorthWest:
            return Ksc::West;
        default:
            return direction;
    }
}

Position moved(const Position& position, int dx, int dy) { return Position(position.x + dx, position.y + dy, position.z); }

// The direction indexes the table directly, so it must be one of the eight real ones;
// getStepDuration checks this before calling. Y grows southwards: NorthEast is entry 4 and gives
// (+1, -1).
Position movedTo(const Position& position, Ksc::Direction direction)
{
    static constexpr int Steps[8][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    return moved(position, Steps[direction][0], Steps[direction][1]);
}

int64_t roundWalkHalfAway(double value) { return static_cast<int64_t>(std::round(value)); }

} // namespace

// Changes only the look, here and on the attachments. Callers set m_direction themselves, since it
// keeps the diagonal that the look loses.
void Creature::applyLook(Ksc::Direction direction)
{
    const Ksc::Direction look = cardinalLook(direction);
    m_patternX = look;
    setLookOfAttachments(look);
}

// Returns the milliseconds one step takes, or 0 for a creature without speed, so callers must not
// divide by it unchecked. Besides answering, it refreshes m_stepDuration and
// m_diagonalStepDuration, which the progress, animation and elevation code reads directly.
uint16_t Creature::getStepDuration(bool ignoreDiagonal, Ksc::Direction direction)
{
    if (m_speed == 0)
        return 0;

    const Position position = getPosition();
    // InvalidDirection asks about the step last taken, a real direction about the neighbouring
    // square, and a value beyond the enum falls back to the creature's own square.
    Position destination = direction == Ksc::InvalidDirection ? m_lastStepToPosition : direction < Ksc::InvalidDirection ? movedTo(position, direction) : position;
    if (!destination.isValid())
        destination = position;

    const uint32_t revision = g_map.getGroundRevision();
    // Two levels of caching: the tile is looked up again only when the destination, the ground or
    // the speed changed, and the durations are recomputed only if that gives another ground speed
    // or the creature's own speed differs.
    if (destination != m_cachedDestination || revision != m_cachedGroundRevision || m_speed != m_cachedSpeed) {
        uint16_t groundSpeed = 150;
        if (const TilePtr tile = g_map.getTile(destination)) {
            if (const uint16_t speed = tile->getGroundSpeed(); speed != 0)
                groundSpeed = speed;
        }
        m_cachedDestination = destination;
        m_cachedGroundRevision = revision;
        if (groundSpeed != m_cachedGroundSpeed || m_speed != m_cachedSpeed)
            computeStepDurations(groundSpeed);
    }

    uint32_t duration = ignoreDiagonal || !isDiagonal(m_lastStepDirection) ? m_stepDuration : m_diagonalStepDuration;
    // The followed local player gets 10 ms more for each queued pre-walk, and at least 10: none or
    // one queued adds 10, three add 30.
    if (m_cameraFollowing && isLocalPlayer()) {
        const size_t queued = static_cast<const LocalPlayer*>(this)->getPreWalkCount();
        duration += 10u * static_cast<uint32_t>(std::max<size_t>(queued, 1));
    }
    return static_cast<uint16_t>(std::min<uint32_t>(duration, 65535));
}

// Derives all step timings from the ground speed. It records both speeds it used, which
// getStepDuration compares to decide whether the results still hold.
void Creature::computeStepDurations(uint16_t groundSpeed)
{
    m_cachedGroundSpeed = groundSpeed;
    m_cachedSpeed = m_speed;

    const uint32_t divisor = hasSpeedFormula() ? m_stepSpeed : m_speed;
    // Ground 150 at a divisor of 220 gives 150000 / 220 = 681 ms. With a server beat of 50 the
    // rounding below lifts that to the next multiple, 700.
    uint32_t interval = divisor != 0 ? groundSpeed * 1000u / divisor : 0;
    const uint16_t beat = g_game.getServerBeat();
    const uint16_t version = g_game.getClientVersion();
    const bool newFormula = g_gameConfig.isForcingNewWalkingFormula();
    // Before a login has set the beat there is nothing to round to.
    if ((newFormula || version >= Ksc::Version860) && beat != 0)
        interval = (interval + beat - 1) / beat * beat;
    // Capped after the rounding, which could otherwise push the value past what the 16-bit fields
    // hold and wrap it to a short step.
    interval = std::min<uint32_t>(interval, 65535);

    m_stepDuration = static_cast<uint16_t>(interval);
    // About one update per pixel, but at most 16 ms apart: 700 ms over 32 pixels would be 21, so
    // 16 is used. Very short steps give 0, which nextWalkUpdate raises to 1.
    m_walkUpdateInterval = static_cast<uint16_t>(std::min<uint32_t>(interval / g_gameConfig.getSpriteSize(), 16));

    double factor = 2.0;
    if (version >= Ksc::Version811 || newFormula)
        factor = isPlayer() ? g_gameConfig.getPlayerDiagonalWalkSpeed() : g_gameConfig.getCreatureDiagonalWalkSpeed();
    const double diagonal = interval * factor;
    // The factor comes from configuration, and converting a double that is not finite or out of
    // range to an integer is undefined, hence the check and the clamp.
    m_diagonalStepDuration = static_cast<uint16_t>(std::isfinite(diagonal) ? std::clamp(diagonal, 0.0, 65535.0) : 0.0);
}

// Measured against the straight duration and not clamped: 350 ms into a 700 ms step is 0.5, and a
// late step goes above 1.
float Creature::getStepProgress() const
{
    return m_stepDuration != 0 ? static_cast<float>(m_walkTimer.ticksElapsed()) / static_cast<float>(m_stepDuration) : 0.0f;
}

// Turns negative once the step is overdue.
float Creature::getStepTicksLeft() const
{
    const uint16_t duration = isDiagonal(m_lastStepDirection) ? m_diagonalStepDuration : m_stepDuration;
    return static_cast<float>(duration) - static_cast<float>(m_walkTimer.ticksElapsed());
}

// Starts a step's animation: derives direction and look from the two positions, resets the
// per-step state and runs the first update at once, so the offset already places the creature at
// the old square. Equal positions are ignored and leave a running step alone.
void Creature::walk(const Position& oldPos, const Position& newPos)
{
    if (oldPos == newPos)
        return;

    struct Sector
    {
        Ksc::Direction walk;
        Ksc::Direction look;
    };
    // From 22.5 degrees on, one 45-degree sector each, counter-clockwise
    // from east; the last one wraps round to east.
    static constexpr Sector Sectors[8] = {{Ksc::NorthEast, Ksc::East}, {Ksc::North, Ksc::North}, {Ksc::NorthWest, Ksc::West},
                                          {Ksc::West, Ksc::West},       {Ksc::SouthWest, Ksc::West}, {Ksc::South, Ksc::South},
                                          {Ksc::SouthEast, Ksc::East}, {Ksc::East, Ksc::East}};
    // The y difference is reversed because map y grows southwards while angles grow
    // counter-clockwise. A step from (100, 100) to (101, 99) gives 45 degrees, so (45 - 22.5) / 45
    // truncates to sector 0, north-east looking east.
    double angle = std::atan2(static_cast<double>(oldPos.y - newPos.y), static_cast<double>(newPos.x - oldPos.x));
    if (angle < 0)
        angle += 2 * std::numbers::pi;
    const double degrees = angle * 180.0 / std::numbers::pi;
    Sector sector{Ksc::East, Ksc::East};
    if (degrees >= 22.5 && degrees < 337.5)
        sector = Sectors[std::min(7, static_cast<int>((degrees - 22.5) / 45.0))];

    m_lastStepDirection = sector.walk;
    m_direction = sector.walk;
    m_lastStepFromPosition = oldPos;
    m_lastStepToPosition = newPos;
    m_patternX = sector.look;
    setLookOfAttachments(sector.look);

    m_walking = true;
    m_walkTimer.restart();
    m_walkedPixels = 0;
    // A turn still waiting from the previous step must not be applied at the end of this one.
    m_walkTurnDirection = Ksc::InvalidDirection;

    // The previous step may have left a delayed reset to the standing frame; left pending, it
    // would fire in the middle of this step.
    if (m_walkFinishAnimEvent) {
        m_walkFinishAnimEvent->cancel();
        m_walkFinishAnimEvent = nullptr;
    }
    nextWalkUpdate();
}

// The same handle also holds the cycle started by setStaticWalking, so starting or ending a real
// step stops walking in place too.
void Creature::cancelWalkUpdate()
{
    if (m_walkUpdateEvent) {
        m_walkUpdateEvent->cancel();
        m_walkUpdateEvent = nullptr;
    }
}

// Runs one update and books the next, until updateWalk ends the step and clears m_walking.
// Cancelling first keeps a single chain of events alive even when walk() interrupts a step.
void Creature::nextWalkUpdate()
{
    cancelWalkUpdate();
    updateWalk();
    onWalkUpdate();
    if (!m_walking)
        return;

    // The callback owns the creature, so it stays alive while an update is pending.
    const auto self = static_self_cast<Creature>();
    const auto next = [self] {
        // The event is already running, so its handle is dropped before the next round would try
        // to cancel it.
        self->m_walkUpdateEvent = nullptr;
        self->nextWalkUpdate();
    };
    // The creature the camera follows is updated again without a set delay, as its offset moves
    // the whole view; others wait for the computed interval.
    if (m_cameraFollowing)
        m_walkUpdateEvent = g_dispatcher.addEvent(next);
    else
        // At least a millisecond, so a creature without speed is not run
        // again and again within one poll.
        m_walkUpdateEvent = g_dispatcher.scheduleEvent(next, std::max<int32_t>(1, m_walkUpdateInterval));
}

// Turns elapsed time into walked pixels, then refreshes frame, offset and tile in that order: the
// tile is chosen from the new offset. Without speed the pixel count stands still and the step
// remains open.
void Creature::updateWalk()
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    // Diagonal steps also move at the straight pace; only the wait and the frames use the longer
    // time.
    const float duration = m_speed != 0 ? static_cast<float>(getStepDuration(true, Ksc::InvalidDirection)) : 0.0f;
    if (duration > 0) {
        const float msPerPixel = duration / static_cast<float>(spriteSize);
        // A 700 ms step over 32 pixels takes 21.875 ms per pixel, so 350 ms gives 16.
        const int pixels = std::min(spriteSize, static_cast<int>(static_cast<float>(m_walkTimer.ticksElapsed()) / msPerPixel));
        // Never goes back: if the duration grows during the step, the creature waits instead of
        // sliding backwards.
        m_walkedPixels = static_cast<uint8_t>(std::max<int>(m_walkedPixels, pixels));
    }

    const Point oldOffset = m_walkOffset;
    updateWalkAnimation();
    updateWalkOffset(m_walkedPixels);
    updateWalkingTile();

    if (m_cameraFollowing && oldOffset != m_walkOffset)
        g_map.requestMapViewsRefresh();
    // Comes last, because terminateWalk clears the pixel count and offset that the calls above
    // work with.
    if (m_walkedPixels == spriteSize)
        terminateWalk();
}

// The offset is relative to the destination: it starts a full sprite back towards the origin and
// shrinks to zero. Going east with 8 of 32 pixels walked, x is -24.
void Creature::updateWalkOffset(uint8_t totalPixelsWalked)
{
    const int s = g_gameConfig.getSpriteSize();
    const int p = totalPixelsWalked;
    m_walkOffset = Point(0, 0);
    switch (m_direction) {
        case Ksc::North:
            m_walkOffset.y = s - p;
            break;
        case Ksc::East:
            m_walkOffset.x = p - s;
            break;
        case Ksc::South:
            m_walkOffset.y = p - s;
            break;
        case Ksc::West:
            m_walkOffset.x = s - p;
            break;
        case Ksc::NorthEast:
            m_walkOffset = Point(p - s, s - p);
            break;
        case Ksc::SouthEast:
            m_walkOffset = Point(p - s, p - s);
            break;
        case Ksc::SouthWest:
            m_walkOffset = Point(s - p, p - s);
            break;
        case Ksc::NorthWest:
            m_walkOffset = Point(s - p, s - p);
            break;
        default:
            break;
    }
}

// Registers the creature with the tile it should be drawn on, which during a step can differ from
// the one it stands on. The tile is the one in the surrounding 3x3 block that holds the
// bottom-right corner of the shifted sprite.
void Creature::updateWalkingTile()
{
    const int s = g_gameConfig.getSpriteSize();
    const bool signedDisplacement = g_game.getFeature(Ksc::GameSignedDisplacement);
    // Measured from the block's top-left corner. With sprite size 32 and no displacement, a
    // resting creature gives 64, which falls in the middle column's range of 33 to 64; at the
    // start of a step east it gives 32, the column to the west.
    const int px = m_walkOffset.x - (signedDisplacement ? 0 : getDisplacementX()) + 2 * s;
    const int py = m_walkOffset.y - (signedDisplacement ? 0 : getDisplacementY()) + 2 * s;
    const Position position = getPosition();
    const TilePtr walkingTile = m_walkingTile.lock();

    TilePtr tile;
    for (int i = -1; i <= 1 && !tile; ++i) {
        for (int j = -1; j <= 1; ++j) {
            if ((i + 1) * s < px && px <= (i + 2) * s && (j + 1) * s < py && py <= (j + 2) * s) {
                tile = g_map.getOrCreateTile(moved(position, i, j));
                break;
            }
        }
    }

    // In the first half of a diagonal step up-left or down-right the
    // creature stays drawn where the squares overlap it least.
    if (m_walkedPixels < s / 2) {
        if (m_direction == Ksc::NorthWest)
            tile = walkingTile ? walkingTile : g_map.getTile(position);
        else if (m_direction == Ksc::SouthEast)
            tile = g_map.getTile(moved(position, -1, -1));
    }

    if (tile == walkingTile)
        return;
    const auto self = static_self_cast<Creature>();
    // Leaves the old tile before joining the new one, so the creature is listed on one walking
    // tile at most.
    if (walkingTile)
        walkingTile->removeWalkingCreature(self);
    if (tile) {
        tile->addWalkingCreature(self);
        if (m_cameraFollowing)
            g_map.notifyTileUpdate(tile->getPosition(), self, 2);
    }
    m_walkingTile = tile;
}

// Advances the walk frame on a timer of its own, which a new step does not restart, so the legs
// keep their rhythm across consecutive steps.
void Creature::updateWalkAnimation()
{
    if (m_outfit.getCategory() != ThingCategory::Creature)
        return;
    // A mounted creature is animated by its mount's phases, not the rider's.
    const ThingType* type = m_outfit.getMount() != 0 ? getMountThingType() : getThingType();
    if (!type)
        return;
    const bool enhanced = g_game.getFeature(Ksc::GameEnhancedAnimations);
    const int phases = type->getAnimationPhases();
    int count = phases;
    // The first phase is the standing frame.
    if (!enhanced && count > 2)
        --count;
    if (count <= 0)
        return;

    // All pixels are walked but the full step time, with its diagonal and camera additions, still
    // runs: the creature stands for the rest.
    if (m_speed != 0 && m_walkTimer.ticksElapsed() < getStepDuration(false, Ksc::InvalidDirection) && m_walkedPixels == g_gameConfig.getSpriteSize()) {
        m_walkAnimationPhase = 0;
        return;
    }

    // The limits follow the type's own phase count: a three-phase look
    // walks on two frames at the quicker pace.
    int floor = 20;
    int cap = 205;
    int divisor = count;
    if (phases > 2) {
        cap = 80;
        if (enhanced) {
            floor = 30;
            divisor = std::max(1, static_cast<int>(count / 1.5));
        }
    }

    // Walking in place has no step to time, so its fixed interval takes the place of the step
    // duration.
    const int stepTime = m_staticWalkInterval != 0 ? m_staticWalkInterval : isDiagonal(m_lastStepDirection) ? m_diagonalStepDuration : m_stepDuration;
    // Three phases without enhanced animations leave two frames: a 700 ms step gives 350, capped
    // to 80 ms per frame, while a 100 ms step gives 50.
    const int frameTime = std::min(std::max(stepTime / divisor, floor), cap);
    if (m_walkAnimationTimer.ticksElapsed() >= frameTime) {
        // Wraps to 1 rather than 0, so the standing frame does not appear within the cycle.
        m_walkAnimationPhase = m_walkAnimationPhase >= count ? 1 : static_cast<uint8_t>(m_walkAnimationPhase + 1);
        m_walkAnimationTimer.restart();
    }
}

// Ends the step: applies a turn that waited for it, leaves the walking tile and clears the offset,
// so the creature rests on its own square.
void Creature::terminateWalk()
{
    cancelWalkUpdate();

    if (m_walkTurnDirection != Ksc::InvalidDirection) {
        m_direction = m_walkTurnDirection;
        applyLook(m_walkTurnDirection);
        m_walkTurnDirection = Ksc::InvalidDirection;
    }

    if (const TilePtr walkingTile = m_walkingTile.lock())
        walkingTile->removeWalkingCreature(static_self_cast<Creature>());
    m_walkingTile.reset();

    m_walkedPixels = 0;
    m_walkOffset = Point(0, 0);
    m_walking = false;

    const auto self = static_self_cast<Creature>();
    // The standing frame waits one server beat. If the next step starts within it, walk() cancels
    // this event and the legs do not flicker between steps.
    m_walkFinishAnimEvent = g_dispatcher.scheduleEvent(
        [self] {
            self->m_walkAnimationPhase = 0;
            self->m_walkFinishAnimEvent = nullptr;
        },
        g_game.getServerBeat());
}

void Creature::stopWalk()
{
    if (m_walking)
        terminateWalk();
}

// During a step the turn is only remembered, because updateWalkOffset reads m_direction to place
// the sprite; terminateWalk applies it. InvalidDirection then withdraws a waiting turn, while at
// rest it does nothing.
void Creature::turnTo(Ksc::Direction direction)
{
    if (direction > Ksc::InvalidDirection)
        return;
    if (m_walking) {
        m_walkTurnDirection = direction;
        return;
    }
    if (direction == Ksc::InvalidDirection)
        return;
    m_direction = direction;
    applyLook(direction);
}

// Unlike turnTo, this takes effect at once, even during a step.
void Creature::setDirection(Ksc::Direction direction)
{
    if (direction >= Ksc::InvalidDirection)
        return;
    m_direction = direction;
    applyLook(direction);
}

// With smooth elevation the height is blended over the step's time between the two squares: from 0
// to 8, halfway through, it gives 4. In other cases the height of the walking tile counts, or of
// the creature's own tile when it has none.
int Creature::getDrawElevation() const
{
    const TilePtr walkingTile = m_walkingTile.lock();
    if (!walkingTile) {
        const TilePtr tile = getTile();
        return tile ? tile->getDrawElevation() : 0;
    }
    const int elevation = walkingTile->getDrawElevation();
    if (!g_game.getFeature(Ksc::GameSmoothWalkElevation))
        return elevation;
    const TilePtr from = g_map.getTile(m_lastStepFromPosition);
    const TilePtr to = g_map.getTile(m_lastStepToPosition);
    if (!from || !to || from->getDrawElevation() == to->getDrawElevation())
        return elevation;
    const int e0 = from->getDrawElevation();
    const int e1 = to->getDrawElevation();
    const uint16_t duration = isDiagonal(m_lastStepDirection) ? m_diagonalStepDuration : m_stepDuration;
    // A step without duration counts as finished, which gives the destination's height.
    const float t = duration != 0 ? std::clamp(static_cast<float>(m_walkTimer.ticksElapsed()) / static_cast<float>(duration), 0.0f, 1.0f) : 1.0f;
    return static_cast<int>(static_cast<float>(e1 - e0) * t + static_cast<float>(e0));
}

// A jump already in the air is not restarted; a nonzero offset marks it.
void Creature::jump(int height, int duration)
{
    if (m_jumpOffset.x != 0 || m_jumpOffset.y != 0)
        return;
    // No height or no time is no jump: the parabola would divide by zero.
    if (height == 0 || duration <= 0)
        return;
    m_jumpTimer.restart();
    m_jumpHeight = static_cast<float>(height);
    m_jumpDuration = static_cast<float>(duration);
    updateJump();
}

// Places the creature on a parabola that starts and lands at zero and peaks at the full height
// halfway, then books itself for the next visible change. Landing resets the offset, which lets
// jump() accept a new one.
void Creature::updateJump()
{
    const auto t = static_cast<double>(m_jumpTimer.ticksElapsed());
    const double d = m_jumpDuration;
    const double h = m_jumpHeight;
    if (t >= d || d <= 0 || h == 0) {
        m_jumpOffset = PointF(0, 0);
        return;
    }
    const double a = -4.0 * h / (d * d);
    const double b = 4.0 * h / d;
    const double y = a * t * t + b * t;
    m_jumpOffset = PointF(static_cast<float>(y), static_cast<float>(y));
    if (m_cameraFollowing)
        g_map.requestMapViewsRefresh();

    // When the drawn height next moves by a whole pixel.
    const auto mid = static_cast<int64_t>(d * 0.5);
    const auto now = static_cast<int64_t>(t);
    // The sign picks the half of the curve: rising looks for the next pixel up, falling for the
    // next one down.
    int w = now < mid ? 1 : now > mid ? -1 : 0;
    int64_t next = now;
    // Solves the parabola for the time of the next whole pixel. Height 10 over 200 ms gives a =
    // -0.001 and b = 0.2, so from time 0 pixel 1 is due at 5.13, a delay of 5 ms. If that lands on
    // the current millisecond, the pixel after it is tried.
    for (int k = 1; k <= 2; ++k) {
        const double target = static_cast<double>(roundWalkHalfAway(y) + w * k);
        // Beyond the peak the root would be of a negative number; zero gives the time of the peak
        // instead.
        const double r = std::sqrt(std::max(0.0, 4.0 * a * target + b * b));
        const double at = (w * r - b) / (2.0 * a);
        next = std::isfinite(at) ? roundWalkHalfAway(at) : now + 1;
        if (next < mid)
            w = 1;
        else if (next > mid)
            w = -1;
        if (next != now)
            break;
    }
    // Never due within this poll again, so the jump cannot spin.
    const auto delay = static_cast<int32_t>(std::clamp<int64_t>(next - now, 1, static_cast<int64_t>(d)));
    const auto self = static_self_cast<Creature>();
    m_jumpEvent = g_dispatcher.scheduleEvent([self] { self->updateJump(); }, delay);
}

// Animates the legs without moving the creature. A nonzero interval stands in for the step
// duration; zero stops the animation on the standing frame.
void Creature::setStaticWalking(uint16_t interval)
{
    if (!canDraw(Color::white))
        return;
    cancelWalkUpdate();
    m_staticWalkInterval = interval;
    if (interval == 0) {
        m_walkAnimationPhase = 0;
        return;
    }
    // It holds the creature only weakly and ends with it, so a creature
    // that walks in place is not kept alive by its own animation.
    const std::weak_ptr<Creature> weak = static_self_cast<Creature>();
    // The callback must be able to cancel its own event, which does not exist yet, so it shares a
    // slot filled in afterwards. The slot is weak, so event and callback do not keep each other
    // alive.
    const auto handle = std::make_shared<std::weak_ptr<Event>>();
    const auto delay = static_cast<int32_t>(std::max<int>(1, std::min<int>(interval / g_gameConfig.getSpriteSize(), 16)));
    const ScheduledEventPtr event = g_dispatcher.cycleEvent(
        [weak, handle] {
            if (const auto creature = weak.lock()) {
                creature->updateWalkAnimation();
            } else if (const auto self = handle->lock()) {
                self->cancel();
            }
        },
        delay);
    *handle = event;
    m_walkUpdateEvent = event;
}
