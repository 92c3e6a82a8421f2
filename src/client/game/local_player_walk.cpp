// The local player walking ahead of the server, the walk lock and the
// auto-walk with its path search and retries.
#include <algorithm>

#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/world/tile.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/scheduled_event.h"
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/lua/lua_callouts.h"

namespace {

// A found path longer than this is cut to its first 127 steps before it is sent. The auto-walk
// destination stays the full one.
constexpr size_t WalkPathMaxSteps = 127;
// Used by cancelWalk and by an auto-walk that is not a retry. A retry sets no lock of its own.
constexpr uint16_t CancelLockMillis = 250;
// Upper bound in milliseconds on how long unconfirmed predictions may stand, however slow the step
// or the connection.
constexpr int32_t AdjustDelayCap = 1000;

} // namespace

// The checks run from the hardest refusal to the softest: no health, the lock, too many
// unconfirmed steps, a walk in progress, and last the time since the previous step. ignoreLock
// skips the lock alone.
bool LocalPlayer::canWalk(bool ignoreLock)
{
    if (getHealthPercent() == 0)
        return false;
    if (m_walkLockExpiration != 0 && g_clock.millis() < m_walkLockExpiration && !ignoreLock)
        return false;

    const uint8_t maxSteps = g_game.getWalkMaxSteps();
    // With a limit of 2, two pending predictions still pass and three refuse. With a limit of 0, a
    // pending prediction refuses as long as the newest one differs from m_position.
    if (maxSteps != 0) {
        if (m_preWalks.size() > maxSteps)
            return false;
    } else if (!m_preWalks.empty() && m_preWalks.back() != m_position) {
        return false;
    }

    if (isWalking()) {
        // During an auto-walk the step time is not checked. In other walks a pending prediction
        // refuses, and without one the time check below decides.
        if (isAutoWalking())
            return true;
        if (!m_preWalks.empty())
            return false;
    }
    return getWalkTicksElapsed() >= getStepDuration(false, Ksc::InvalidDirection);
}

// Shows a step before the server has answered. The base class methods are called by name because
// the overrides here treat their input as the server's word: walk() would take a lone prediction
// for confirmed and drop it, and onPositionChange() does nothing while predictions are pending.
void LocalPlayer::preWalk(Ksc::Direction direction)
{
    const Position from = getPosition();
    const Position to = from.translatedToDirection(direction);
    m_preWalks.push_back(to);
    Creature::walk(from, to);
    Creature::onPositionChange(to, from);
    registerAdjustInvalidPosEvent();
}

void LocalPlayer::registerAdjustInvalidPosEvent()
{
    ++m_adjustInvalidPosRequests;
    // One timer serves all pending predictions, so each new step restarts the wait.
    cancelAdjustInvalidPosEvent();
    // Long enough for the server's answer to arrive, never a second or more.
    const int32_t step = getStepDuration(false, Ksc::InvalidDirection);
    // With a step of 500 and a ping of 80 the wait is 600 ms. With a ping of 950 the sum is 1050,
    // which is cut to 1000.
    const int32_t delay = std::min(std::max(step, g_game.getPing()) + 100, AdjustDelayCap);
    const auto self = static_self_cast<LocalPlayer>();
    m_adjustInvalidPosEvent = g_dispatcher.scheduleEvent(
        [self] {
            self->m_preWalks.clear();
            g_game.setWalkAnswerTime(0);
            // cancelWalk and cancelAdjustInvalidPosEvent read null as no timer pending.
            self->m_adjustInvalidPosEvent = nullptr;
        },
        delay);
}

// Stops the timer only. The predictions stay, so a caller that wants them gone must clear them
// itself, as walk() does.
void LocalPlayer::cancelAdjustInvalidPosEvent()
{
    if (!m_adjustInvalidPosEvent)
        return;
    m_adjustInvalidPosEvent->cancel();
    m_adjustInvalidPosEvent = nullptr;
}

// A lock can be extended but not shortened: at time 1000 with a lock until 1400, a call with 250
// gives 1250 and the lock stays at 1400.
void LocalPlayer::lockWalk(uint16_t millis) { m_walkLockExpiration = std::max(m_walkLockExpiration, g_clock.millis() + static_cast<int64_t>(millis)); }

bool LocalPlayer::isWalkLocked() const { return m_walkLockExpiration != 0 && m_walkLockExpiration > g_clock.millis(); }

// True on the same floor and at least one tile inside the aware range. With range.left at 8, a
// distance of 7 passes and 8 does not. The left and top ranges are applied to both sides.
bool LocalPlayer::hasSight(const Position& position) const
{
    const AwareRange& range = g_map.getAwareRange();
    return position.z == m_position.z && std::abs(position.x - m_position.x) <= range.left - 1 &&
           std::abs(position.y - m_position.y) <= range.top - 1;
}

void LocalPlayer::walk(const Position& oldPos, const Position& newPos)
{
    // A step from the server, predicted or not, ends the run of failed auto-walk attempts.
    m_autoWalkRetries = 0;
    // The step the server confirms was shown already.
    if (!m_preWalks.empty() && m_preWalks.front() == newPos) {
        // Only the oldest prediction is settled. Later ones stay pending, and their timer keeps
        // running.
        m_preWalks.pop_front();
        return;
    }
    // The server's step is not the oldest prediction, so the later ones start from a wrong place
    // and all are dropped. Emptying the list also lets the next onPositionChange through.
    cancelAdjustInvalidPosEvent();
    m_preWalks.clear();
    m_serverWalking = true;
    Creature::walk(oldPos, newPos);
}

// While predictions are pending the call is ignored, because preWalk has already passed the shown
// position to Creature. Arrival at the auto-walk destination is therefore noticed only once the
// list is empty.
void LocalPlayer::onPositionChange(const Position& newPos, const Position& oldPos)
{
    if (!m_preWalks.empty())
        return;
    Creature::onPositionChange(newPos, oldPos);
    if (newPos == m_autoWalkDestination) {
        m_autoWalkDestination = Position();
        if (m_autoWalkRetryEvent)
            m_autoWalkRetryEvent->cancel();
    }
    m_serverWalking = false;
}

void LocalPlayer::terminateWalk()
{
    Creature::terminateWalk();
    m_serverWalking = false;
    // Called last, so the script sees the walk already ended.
    callLuaField("onWalkFinish");
}

// Gives up a prediction when a creature that cannot be passed stands on the last predicted tile.
void LocalPlayer::onWalkUpdate()
{
    if (m_preWalks.empty())
        return;
    const TilePtr& tile = g_map.getTile(m_preWalks.back());
    if (!tile)
        return;
    const auto self = static_self_cast<LocalPlayer>();
    for (const CreaturePtr& creature : tile->getCreatures()) {
        if (creature == self)
            continue;
        // back() on an empty list is undefined, so this is tested before each use in the loop.
        if (m_preWalks.empty())
            return;
        if (creature->getPosition() == m_preWalks.back() && !creature->isPassable()) {
            // InvalidDirection leaves the player's direction as it is. The loop must end here,
            // since the cancel can empty m_preWalks.
            cancelWalk(Ksc::InvalidDirection);
            g_map.notifyTileUpdate(getPosition(), self, 2);
            return;
        }
    }
}

void LocalPlayer::cancelWalk(Ksc::Direction direction)
{
    if (isWalking() && !m_preWalks.empty())
        stopWalk();
    g_map.requestMapViewsRefresh();
    if (m_adjustInvalidPosEvent) {
        // Run now: the predictions go at once and the timer never fires.
        const ScheduledEventPtr event = m_adjustInvalidPosEvent;
        // The callback sets m_adjustInvalidPosEvent to null while it runs. The local copy keeps
        // the event alive until execute() returns.
        event->execute();
    }
    lockWalk(CancelLockMillis);
    // When a retry is scheduled the cancel stays silent: neither the direction nor the script's
    // onCancelWalk is touched.
    if (retryAutoWalk())
        return;
    if (direction != Ksc::InvalidDirection)
        setDirection(direction);
    callLuaField("onCancelWalk", direction);
}

bool LocalPlayer::autoWalk(const Position& destination, bool retry)
{
    m_autoWalkDestination = Position();
    if (m_autoWalkRetryEvent) {
        m_autoWalkRetryEvent->cancel();
        m_autoWalkRetryEvent = nullptr;
    }
    if (!retry)
        m_autoWalkRetries = 0;
    // The destination is already cleared here, so the result of an earlier search that is still
    // running no longer matches and is dropped.
    if (destination == m_position)
        return true;

    m_autoWalkDestination = destination;
    const auto self = static_self_cast<LocalPlayer>();
    // Numbers the searches so that only the newest one counts: if search 5 is running when 6
    // starts, the result of 5 is ignored even when both have the same destination.
    const uint32_t search = ++m_autoWalkSearch;
    g_map.findPathAsync(m_position, destination, [self, search](const PathFindResultPtr& result) {
        if (search == self->m_autoWalkSearch)
            self->onAutoWalkPath(result);
    });
    if (!retry)
        lockWalk(CancelLockMillis);
    return true;
}

// Takes the result of the newest search. A null result, or one whose destination was since cleared
// or replaced, is ignored without telling the script.
void LocalPlayer::onAutoWalkPath(const PathFindResultPtr& result)
{
    if (!result || result->destination != m_autoWalkDestination)
        return;

    // A found but empty path is not sent. It skips the retry too, and is reported to the script as
    // a failure with the status PathFound.
    if (result->status == Ksc::PathFound && !result->path.empty()) {
        std::vector<Ksc::Direction> path = result->path;
        if (path.size() > WalkPathMaxSteps)
            path.resize(WalkPathMaxSteps);
        g_game.autoWalk(path, result->start);
        return;
    }

    // After a server cancel the search is repeated until the server moves
    // the player, which resets the count.
    if (result->status != Ksc::PathFound && m_autoWalkRetries >= 1 && m_autoWalkRetries <= 3) {
        const auto self = static_self_cast<LocalPlayer>();
        const Position destination = result->destination;
        // One repeat pending at a time, so one search runs at a time.
        if (m_autoWalkRetryEvent)
            m_autoWalkRetryEvent->cancel();
        // The wait grows with the count of cancels: 300 ms at 1, 500 ms at 3. The count is not
        // raised here, only in retryAutoWalk.
        m_autoWalkRetryEvent = g_dispatcher.scheduleEvent([self, destination] { self->autoWalk(destination, true); },
            m_autoWalkRetries * 100 + 200);
        return;
    }

    // Cleared before the callback, so a script that starts a new auto-walk from onAutoWalkFail
    // keeps its destination.
    m_autoWalkDestination = Position();
    callLuaField("onAutoWalkFail", result->status);
}

// Called on a cancel. Counts 0 to 3 each schedule a new search, so four cancels in a row are
// retried. The fifth clears the destination and returns false, which lets cancelWalk tell the
// script.
bool LocalPlayer::retryAutoWalk()
{
    if (!isAutoWalking())
        return false;
    g_game.stop();
    if (m_autoWalkRetries > 3) {
        m_autoWalkDestination = Position();
        return false;
    }
    if (m_autoWalkRetryEvent)
        m_autoWalkRetryEvent->cancel();
    const auto self = static_self_cast<LocalPlayer>();
    const Position destination = m_autoWalkDestination;
    // Passing true for retry keeps the count raised below; a call with false would reset it and
    // the attempts would not run out.
    m_autoWalkRetryEvent = g_dispatcher.scheduleEvent([self, destination] { self->autoWalk(destination, true); }, 200);
    ++m_autoWalkRetries;
    return true;
}

// Clearing the destination also covers a search still running, whose result onAutoWalkPath then
// drops.
void LocalPlayer::stopAutoWalk()
{
    m_autoWalkDestination = Position();
    if (m_autoWalkRetryEvent)
        m_autoWalkRetryEvent->cancel();
}
