/*
 * Rebuilds, floor by floor, the lists of tiles to draw and of tiles that cut light, and keeps the
 * timers that fade floors in and out. A rebuild runs only when one was requested: it empties the
 * old lists, works out the visible floors and the fades from the camera's move, then walks the
 * squares diagonal by diagonal. A large view may split that walk among workers, whose finds are
 * merged on the calling thread. The range of filled floors is reset and widened along the way and
 * tells the next rebuild what to empty.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/map_view.h"
#include "client/things/light_view.h"
#include "client/world/tile.h"
#include "framework/core/globals.h"
#include "framework/core/worker_pool.h"

namespace {

bool isDrawable(const Tile& tile)
{
    return !tile.getThings().empty() || !tile.getWalkingCreatures().empty() || !tile.getEffects().empty() || !tile.getAttachedEffects().empty();
}

bool cutsLight(const Tile& tile) { return tile.isFullyOpaque() || tile.hasLargeGround(false); }

} // namespace

// Share of the fade that has passed, not capped: 500 ticks of a 250 tick fade give 2. Without a
// fade time, or for a floor past the caches, the fade counts as complete.
float MapView::fadeProgress(uint8_t z) const
{
    if (z >= m_floorCaches.size() || m_floorFading == 0)
        return 1.0f;
    return static_cast<float>(m_floorCaches[z].fadeTimer.ticksElapsed()) / static_cast<float>(m_floorFading);
}

void MapView::onTileCleaned(const Position& position)
{
    if (m_lastHighlightTile && m_lastHighlightTile->getPosition() == position) {
        m_lastHighlightTile->unselect();
        m_lastHighlightTile.reset();
    }
    m_visibleTilesUpdateRequested = true;
}

void MapView::updateVisibleTiles()
{
    if (m_visibleTilesUpdateRequested)
        updateVisibleTilesCache();
    // While the first visible floor fades in, covered tiles stay listed. Once it is done, one more
    // rebuild is requested to drop them, on the next call; m_fadeInFinished keeps this from
    // repeating until another floor appears.
    if (m_floorViewMode == Ksc::FloorViewFade && m_floorFading > 0 && fadeProgress(m_cachedFirstVisibleFloor) >= 1 && !m_fadeInFinished) {
        m_fadeInFinished = true;
        m_visibleTilesUpdateRequested = true;
    }
    g_map.updateAttachedWidgets(static_self_cast<MapView>());
}

void MapView::noteFilledFloor(uint8_t z)
{
    if (z < m_minFilledFloor)
        m_minFilledFloor = z;
    else if (z > m_maxFilledFloor)
        m_maxFilledFloor = z;
}

void MapView::updateVisibleTilesCache()
{
    const Position camera = m_posInfo.camera;
    if (camera.isUnset())
        return;

    // Only the floors noted as filled are emptied, so a tile may not be added without
    // noteFilledFloor.
    for (int z = m_minFilledFloor; z <= m_maxFilledFloor && z < static_cast<int>(m_floorCaches.size()); ++z) {
        m_floorCaches[static_cast<size_t>(z)].shades.clear();
        m_floorCaches[static_cast<size_t>(z)].tiles.clear();
    }
    // Makes the range empty: with a maximum of 7 the minimum becomes 8, and noting floor 7 brings
    // it back to 7.
    m_minFilledFloor = static_cast<uint8_t>(m_maxFilledFloor + 1);

    // The camera floor in the locked mode, else whatever a script locked.
    m_lockedFirstVisibleFloor = m_floorViewMode == Ksc::FloorViewLocked ? camera.z : m_scriptLockedFloor;
    const uint8_t f0 = m_cachedFirstVisibleFloor;

    if (camera != m_lastCameraPosition) {
        if (camera.z != m_lastCameraPosition.z)
            updateLight();
        m_cachedFirstVisibleFloor = calcFirstVisibleFloor(m_floorViewMode != Ksc::FloorViewAll);
        m_minFilledFloor = m_maxFilledFloor = camera.z;
        m_cachedLastVisibleFloor = std::max(m_cachedFirstVisibleFloor, calcLastVisibleFloor());
    }

    const bool fading = m_floorViewMode == Ksc::FloorViewFade && m_floorFading > 0;
    uint8_t walkFloor = m_cachedFirstVisibleFloor;
    if (m_floorViewMode == Ksc::FloorViewAllTranslucent || fading)
        walkFloor = calcFirstVisibleFloor(false);

    const Position& last = m_lastCameraPosition;
    // A move of (2, 2) squares is about 2.83 long and counts as a step; (3, 0) is a jump. The
    // differences are taken in 64 bits because two int coordinates can lie further apart than int
    // holds.
    const bool jump = last.isUnset() || last.z != camera.z ||
                      std::hypot(static_cast<double>(int64_t{camera.x} - last.x), static_cast<double>(int64_t{camera.y} - last.y)) >= 3.0;
    const auto restartFade = [this](int z, int32_t shift) {
        if (z >= 0 && z < static_cast<int>(m_floorCaches.size()))
            m_floorCaches[static_cast<size_t>(z)].fadeTimer.restart(shift);
    };
    const auto remaining = [this](int z) {
        const int64_t elapsed = z < static_cast<int>(m_floorCaches.size()) ? m_floorCaches[static_cast<size_t>(z)].fadeTimer.ticksElapsed() : 0;
        return static_cast<int32_t>(std::max<int64_t>(0, m_floorFading - elapsed));
    };
    if (jump) {
        m_fadeDirection = 0;
        for (int z = m_cachedLastVisibleFloor; z >= walkFloor; --z)
            restartFade(z, m_floorFading);
    } else {
        const uint8_t f1 = m_cachedFirstVisibleFloor;
        // With f0 at 5 and f1 at 7, floors 5 and 6 go out of view. Each timer restarts with the
        // time its last fade had left: 200 of 500 ticks elapsed passes 300.
        if (f0 < f1) {
            m_fadeDirection = 2;
            for (int z = f0; z < f1; ++z)
                restartFade(z, remaining(z));
        } else if (f1 < f0) {
            m_fadeInFinished = false;
            m_fadeDirection = 1;
            for (int z = f1; z < f0; ++z)
                restartFade(z, remaining(z));
        }
    }

    // The reference named last is bound to this member, so it must not change before the jump test
    // is done.
    m_lastCameraPosition = camera;
    clearHighlightTile();

    const bool coverTest = !m_smallView && !(fading && fadeProgress(m_cachedFirstVisibleFloor) < 1);
    const int diagonals = m_drawDimension.width() + m_drawDimension.height() - 1;
    if (m_largeView && m_parallelRebuild && g_asyncPool && m_threadFloorCaches.size() > 1)
        collectInParallel(walkFloor, coverTest);
    else
        collectVisibleTiles(m_floorCaches, 0, diagonals, walkFloor, true, coverTest);

    m_visibleTilesUpdateRequested = false;
    m_resetCoveredCache = false;
    // Comes last because getTopTile searches the floor range just rebuilt.
    updateHighlightTile(m_mousePosition);
}

void MapView::collectVisibleTiles(std::vector<FloorCache>& caches, int firstDiagonal, int endDiagonal, uint8_t walkFloor, bool accept,
                                  bool coverTest)
{
    const int w = m_drawDimension.width();
    const int h = m_drawDimension.height();
    const Position c = m_posInfo.camera;
    const Point v = m_virtualCenterOffset;
    for (int z = m_cachedLastVisibleFloor; z >= walkFloor; --z) {
        FloorCache& cache = caches[static_cast<size_t>(z)];
        for (int i = firstDiagonal; i < endDiagonal; ++i) {
            // With w 4 and h 3, diagonal 1 visits (0, 1) and (1, 0), and diagonal 4 starts at (1,
            // 3).
            int x = i < h ? 0 : i - h;
            int y = i < h ? i : h;
            for (; x < w; ++x, --y) {
                // A camera at int's end (scripts may put it there) has no
                // squares past it.
                const int64_t px = int64_t{c.x} + x - v.x;
                const int64_t py = int64_t{c.y} + y - v.y;
                Position p(stdext::clampToInt(px), stdext::clampToInt(py), c.z);
                // A clamped coordinate differs from the one computed and is skipped, so no square
                // is taken twice at int's end. The shift leads from the camera's floor to z: 2
                // from floor 7 to 5, -2 from 7 to 9.
                if (p.x == px && p.y == py && p.coveredUp(static_cast<int8_t>(c.z - z))) {
                    const TilePtr& tile = g_map.getTile(p);
                    if (tile && isDrawable(*tile)) {
                        if (accept)
                            acceptTile(tile, static_cast<uint8_t>(z), coverTest, cache);
                        else
                            cache.tiles.push_back(tile);
                    }
                }
                if (y == 0)
                    break;
            }
        }
    }
}

void MapView::acceptTile(const TilePtr& tile, uint8_t z, bool coverTest, FloorCache& cache)
{
    const bool shade = m_drawLights && m_lightView->isDark() && cutsLight(*tile);
    if (coverTest && tile->isCompletelyCovered(m_cachedFirstVisibleFloor, m_resetCoveredCache)) {
        // In this mode a covered tile is still listed on the camera's floor and deeper, and above
        // it when isCovered denies cover at the first visible floor.
        const bool keep = m_floorViewMode == Ksc::FloorViewAllTranslucent &&
                          (z >= m_posInfo.camera.z || !tile->isCovered(static_cast<int8_t>(m_cachedFirstVisibleFloor)));
        if (!keep) {
            if (shade)
                cache.shades.push_back(tile);
            // A hidden tile still cuts light; its floor is noted so that the next rebuild empties
            // the shades.
            if (!cache.shades.empty())
                noteFilledFloor(z);
            return;
        }
    }
    cache.tiles.push_back(tile);
    tile->analyzeThings();
    if (shade)
        cache.shades.push_back(tile);
    noteFilledFloor(z);
}

void MapView::collectInParallel(uint8_t walkFloor, bool coverTest)
{
    // The workers only look tiles up; cover caches, draw summaries and the
    // floor range are the logic thread's, after the merge, in the order the
    // single walk would have taken.
    const int n = static_cast<int>(m_threadFloorCaches.size());
    const int diagonals = m_drawDimension.width() + m_drawDimension.height() - 1;
    // Rounds up so that no diagonal is left over: 31 diagonals for 4 workers give 8, 8, 8 and 7.
    const int chunk = (m_drawDimension.width() + m_drawDimension.height() + n - 2) / n;
    std::vector<std::future<void>> futures;
    futures.reserve(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        std::vector<FloorCache>& caches = m_threadFloorCaches[static_cast<size_t>(j)];
        for (FloorCache& cache : caches) {
            cache.tiles.clear();
            cache.shades.clear();
        }
        const int first = j * chunk;
        const int end = std::min(diagonals, (j + 1) * chunk);
        futures.push_back(g_asyncPool->submitTask([this, &caches, first, end, walkFloor] { collectVisibleTiles(caches, first, end, walkFloor, false, false); }));
    }
    // Every task ends before one's failure is passed on: they write into the view.
    for (auto& future : futures)
        future.wait();
    for (auto& future : futures)
        future.get();

    // Taking the workers in index order restores the diagonal order, as each one's range follows
    // the one before.
    for (int z = m_cachedLastVisibleFloor; z >= walkFloor; --z) {
        FloorCache& target = m_floorCaches[static_cast<size_t>(z)];
        for (int j = 0; j < n; ++j) {
            for (const TilePtr& tile : m_threadFloorCaches[static_cast<size_t>(j)][static_cast<size_t>(z)].tiles)
                acceptTile(tile, static_cast<uint8_t>(z), coverTest, target);
        }
    }
}
