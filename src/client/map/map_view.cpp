/*
 * Works out which part of the map the view covers and converts between map squares, framebuffer
 * pixels and window points. A change of size or smoothing goes through updateGeometry, which
 * settles scale, tile size and drawn area and then derives the viewports for each walking
 * direction. The camera is a followed creature's position or a stored one; the floor range reads
 * the copy kept in m_posInfo, while point lookups ask for it directly. Changes to camera or floors
 * raise request flags rather than rebuild tiles on the spot. Framebuffer work is posted to the
 * main thread with the pool and plain values, not the view.
 */
#include "client/map/map_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/map/map_view_gl.h"
#include "client/things/light_view.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/shader_manager.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_manager.h"
#include "framework/platform/platform_window.h"
#include "framework/stdext/saturate.h"

namespace {

// Stands for "no lock" in both lock fields, so locking to floor 255 has the same effect as
// unlocking.
constexpr uint8_t NoFloor = 255;
// A longer side above this makes the view large. Scaling down starts sooner, past 100 tiles, so a
// side of 101 to 115 is already halved in scale yet still counts as small.
constexpr int LargeViewTiles = 115;

// Read once, at the first use: the caches of the parallel rebuild are sized by it.
unsigned workerCount()
{
    // The value is fixed by the first call: if there is no pool at that moment, the count stays 1
    // for the rest of the run. A pool that reports no threads also yields 1, so at least one set
    // of caches exists.
    static const unsigned count = g_asyncPool ? std::max(1u, g_asyncPool->getThreadCount()) : 1u;
    return count;
}

} // namespace

MapView::MapView(DrawPool* pool) : m_pool(pool), m_lightView(std::make_unique<LightView>(Size(-1, -1))), m_gl(std::make_shared<GlSide>())
{
    const size_t floors = static_cast<size_t>(maxZ()) + 1;
    // The caches are indexed by z itself, from 0 up to and including the deepest floor, hence one
    // more entry than maxZ().
    m_floorCaches.resize(floors);
    m_threadFloorCaches.assign(workerCount(), std::vector<FloorCache>(floors));

    const Size size(15, 11);
    m_drawViewportEdgeEffective = m_drawViewportEdge;
    const AwareRange& aware = g_map.getAwareRange();
    if (2 * aware.top < size.height() || 2 * aware.left < size.width()) {
        // Leaves the view without geometry: the tile size stays 0 and the dimensions stay at -1.
        // getPosition checks the tile size for this reason and answers with an unset position
        // until a size is accepted.
        if (m_limitVisibleDimension)
            return;
        m_drawViewportEdgeEffective = true;
    }
    updateGeometry(size);
}

MapView::~MapView()
{
    // The creature and the highlighted tile are shared and may outlive the view, so the marks it
    // put on them have to be taken off here.
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    if (m_lastHighlightTile)
        m_lastHighlightTile->unselect();
    // The hooks hold the shared part weakly; once it is gone they do nothing,
    // and the main thread takes them off the framebuffer.
    GlSide::retire(m_gl, pool());
}

DrawPool* MapView::pool() const { return m_pool ? m_pool : g_drawPool.get(DrawPoolType::MAP); }

uint8_t MapView::maxZ() const { return g_gameConfig.getMapMaxZ(); }

void MapView::setVisibleDimension(const Size& size)
{
    if (size == m_visibleDimension)
        return;
    // An odd size gives the camera's square a true middle. In C++ a negative odd number leaves a
    // remainder of -1, so negative sizes are refused by this test as well.
    if (size.width() % 2 != 1 || size.height() % 2 != 1) {
        g_logger.traceError("visible dimension must be odd");
        return;
    }
    if (size.width() <= 2 || size.height() <= 2) {
        g_logger.traceError("reach max zoom in");
        return;
    }
    applyVisibleDimension(size);
}

// Compares the size with what the map knows around the camera. With 8 squares to the left, a width
// of 15 fits (16 >= 15) and 17 does not. A limited view refuses what does not fit; an unlimited
// one accepts it and turns the edge flag on, which makes drawTileRuns skip its canRenderAtFloor
// test.
void MapView::applyVisibleDimension(const Size& size)
{
    m_drawViewportEdgeEffective = m_drawViewportEdge;
    const AwareRange& aware = g_map.getAwareRange();
    if (2 * aware.top < size.height() || 2 * aware.left < size.width()) {
        if (m_limitVisibleDimension)
            return;
        m_drawViewportEdgeEffective = true;
    }
    updateGeometry(size);
}

void MapView::updateGeometry(const Size& size)
{
    // Everything is worked out first: a refused size changes nothing.
    float scale = m_antialiasingMode == Ksc::AntialiasingSmoothDouble ? 2.0f : 1.0f;
    // The longer side decides the scale, halved until at most 100 tiles remain. For 230 tiles:
    // 230, 115, 57, so the scale drops to a quarter and a 32 pixel sprite is drawn 8 pixels wide.
    int m = std::max(size.width(), size.height());
    const bool large = m > LargeViewTiles;
    while (m > 100) {
        m /= 2;
        scale /= 2.0f;
    }
    const auto tileSize = static_cast<uint16_t>(static_cast<float>(g_gameConfig.getSpriteSize()) * scale);
    // A tile of no pixels makes any size pass the texture test below.
    if (tileSize == 0) {
        g_logger.traceError("reached max zoom out");
        return;
    }
    // The drawn area has a border of three tiles, which must stay in int.
    if (size.width() > std::numeric_limits<int>::max() - 3 || size.height() > std::numeric_limits<int>::max() - 3) {
        g_logger.traceError("reached max zoom out");
        return;
    }
    const Size pixels(static_cast<int>(tileSize * (size.width() + 3)), static_cast<int>(tileSize * (size.height() + 3)));
    const int maxTexture = g_graphics.getMaxTextureSize();
    // A limit of zero or less is taken as unknown and skips the test. Otherwise the longer pixel
    // side must fit in one texture, since the whole drawn area is a single framebuffer.
    if (maxTexture > 0 && std::max(pixels.width(), pixels.height()) > maxTexture) {
        g_logger.traceError("reached max zoom out");
        return;
    }

    m_largeView = large;
    m_smallView = !large;
    m_scaleFactor = scale;
    m_posInfo.scaleFactor = scale;
    DrawPool* map = pool();
    if (map) {
        map->setAlwaysGroupDrawings(large);
        map->setScaleFactor(scale);
    }

    m_tileSize = tileSize;
    m_rectDimension = Rect(0, 0, pixels.width(), pixels.height());
    m_visibleDimension = size;
    // The column and row of the camera's square within the drawn area. For 15x11 visible tiles the
    // drawn area is 18x14, and the offset is (9 - 1, 7 - 1) = (8, 6).
    m_virtualCenterOffset = Point(static_cast<int>((size.width() + 3) * 0.5) - 1, static_cast<int>((size.height() + 3) * 0.5) - 1);
    m_drawDimension = Size(size.width() + 3, size.height() + 3);

    if (m_lightView->getGlobalLightEnabled())
        resizeLightView();

    // The resize must run on the main thread. The event holds the pool and the size by value, so
    // it does not depend on the view still being alive.
    if (map)
        g_mainDispatcher.addEvent([map, pixels] { map->resize(pixels); });

    const AwareRange& aware = g_map.getAwareRange();
    // The range is cut to the drawn area or to what the map knows, whichever is smaller. For 18x14
    // drawn tiles and a wide enough map range this gives 8 and 6; right and bottom get one more,
    // so that 8 + 1 + 9 = 18 and 6 + 1 + 7 = 14 fill the area exactly.
    const auto a = static_cast<uint8_t>(std::min<int>(m_drawDimension.width() / 2 - 1, aware.left));
    const auto c = static_cast<uint8_t>(std::min<int>(m_drawDimension.height() / 2 - 1, aware.top));
    m_posInfo.awareRange = AwareRange{a, c, static_cast<uint8_t>(a + 1), static_cast<uint8_t>(c + 1)};

    // Has to follow the assignment of the aware range, which it reads. The view then starts with
    // the viewport for standing still, entry 8, until updateViewport picks another.
    buildDirectionViewports();
    m_viewport = m_directionViewports[8];
    m_visibleTilesUpdateRequested = true;
    m_posInfoUpdateRequested = true;
}

// The light view covers the map's whole known range, or the drawn area if that is larger on either
// axis. A range of 8 and 6 gives 17x13, less than 18x14, so the drawn size is taken. Needs the
// drawn dimension and the tile size to be set already.
void MapView::resizeLightView()
{
    const AwareRange& aware = g_map.getAwareRange();
    Size size(2 * aware.left + 1, 2 * aware.top + 1);
    if (size.width() < m_drawDimension.width() || size.height() < m_drawDimension.height())
        size = m_drawDimension;
    m_lightView->resize(size, m_tileSize);
}

// Fills one range per direction value, with entry 8 for standing still. Walking widens the range
// along the axis of the step, so squares that slide into view are already drawn. From top 6 and
// right 9, standing gives 8 by 6 to each side, vertical steps 9 by 7, horizontal ones 10 by 6 and
// diagonal ones 10 by 7.
void MapView::buildDirectionViewports()
{
    const auto t = m_posInfo.awareRange.top;
    const auto r = m_posInfo.awareRange.right;
    const auto u8 = [](int v) { return static_cast<uint8_t>(v); };
    const AwareRange vertical{r, u8(t + 1), r, u8(t + 1)};
    const AwareRange horizontal{u8(r + 1), t, u8(r + 1), t};
    const AwareRange diagonal{u8(r + 1), u8(t + 1), u8(r + 1), u8(t + 1)};
    m_directionViewports = {vertical, horizontal, vertical, horizontal, diagonal, diagonal, diagonal, diagonal, AwareRange{u8(r - 1), t, u8(r - 1), t}};
}

void MapView::setAntiAliasingMode(Ksc::AntialiasingMode mode)
{
    m_antialiasingMode = mode;
    if (DrawPool* map = pool()) {
        // Posted before updateGeometry posts its resize, so the flag is in place when the resize
        // makes new colour buffers.
        g_mainDispatcher.addEvent([map, smooth = mode != Ksc::AntialiasingNone] {
            if (const FrameBufferPtr& framebuffer = map->getFrameBuffer()) {
                // New colour buffers take the flag; the current one changes its filter in place.
                framebuffer->setSmooth(smooth);
                if (const TexturePtr& texture = framebuffer->getTexture())
                    texture->setSmooth(smooth);
            }
        });
    }
    updateGeometry(m_visibleDimension);
}

void MapView::setDrawViewportEdge(bool draw)
{
    // Makes the stored size differ from any valid one; otherwise setVisibleDimension would return
    // early on an unchanged size. The edge setting itself takes effect in applyVisibleDimension,
    // not here.
    m_visibleDimension = Size(0, 0);
    m_drawViewportEdge = draw;
}

void MapView::setFloorViewMode(Ksc::FloorViewMode mode)
{
    m_floorViewMode = mode;
    m_lastCameraPosition = Position();
    m_visibleTilesUpdateRequested = true;
}

void MapView::lockFirstVisibleFloor(uint8_t floor)
{
    // Two copies are kept: this one is what getLockedFirstVisibleFloor reports, while the one
    // below is what the floor calculations obey.
    m_scriptLockedFloor = floor;
    m_lockedFirstVisibleFloor = floor;
    m_lastCameraPosition = Position();
    m_visibleTilesUpdateRequested = true;
}

void MapView::unlockFirstVisibleFloor()
{
    m_scriptLockedFloor = NoFloor;
    m_lockedFirstVisibleFloor = NoFloor;
    m_lastCameraPosition = Position();
    m_visibleTilesUpdateRequested = true;
}

// Finds the highest floor to show; a smaller z is higher. A lock wins over everything, and an
// unset camera gives the sea floor. With checkLimits, roofs above the camera or beside it push the
// result down: for a camera on floor 7, a blocking tile on floor 5 gives 6.
uint8_t MapView::calcFirstVisibleFloor(bool checkLimits) const
{
    const int top = maxZ();
    if (m_lockedFirstVisibleFloor != NoFloor)
        return static_cast<uint8_t>(std::min<int>(m_lockedFirstVisibleFloor, top));
    const Position& camera = m_posInfo.camera;
    if (camera.isUnset())
        return g_gameConfig.getMapSeaFloor();

    int z = 0;
    // Underground, the view reaches a fixed number of floors up but not past the first underground
    // floor. With a sea floor of 7, an underground floor of 8 and a range of 2, a camera on 12
    // starts at 10 and one on 9 starts at 8.
    if (camera.z > g_gameConfig.getMapSeaFloor())
        z = std::max<int>(camera.z - g_gameConfig.getMapAwareUndergroundFloorRange(), g_gameConfig.getMapUndergroundFloor());
    if (checkLimits) {
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1 && z < camera.z; ++dy) {
                // Leaves the centre and its four straight neighbours; corners are skipped. A
                // neighbour also counts only if one can look through it, whereas the centre is
                // examined either way.
                if (dx != 0 && std::abs(dx) == std::abs(dy))
                    continue;
                // No square lies past int's end, where scripts may put the camera.
                const int64_t px = int64_t{camera.x} + dx;
                const int64_t py = int64_t{camera.y} + dy;
                if (px != stdext::clampToInt(px) || py != stdext::clampToInt(py))
                    continue;
                const Position p(static_cast<int32_t>(px), static_cast<int32_t>(py), camera.z);
                const bool centre = dx == 0 && dy == 0;
                const bool look = g_map.isLookPossible(p);
                if (!centre && !look)
                    continue;
                const bool anyBottomAbove = centre && !look;
                const bool anyBottomCovering = !anyBottomAbove;
                Position covering = p;
                Position above = p;
                // Climbs two columns in step, testing a tile of each at every floor. The bound on
                // z carries over between neighbours, so a later square can push the first floor
                // further down but not raise it again.
                while (covering.coveredUp(1) && above.up(1) && above.z >= z) {
                    if (const TilePtr& tile = g_map.getTile(above); tile && tile->blocksFloorView(anyBottomAbove)) {
                        z = above.z + 1;
                        break;
                    }
                    if (const TilePtr& tile = g_map.getTile(covering); tile && tile->blocksFloorView(anyBottomCovering)) {
                        z = covering.z + 1;
                        break;
                    }
                }
            }
        }
    }
    return static_cast<uint8_t>(std::min(z, top));
}

uint8_t MapView::calcLastVisibleFloor() const
{
    const Position& camera = m_posInfo.camera;
    int z = g_gameConfig.getMapSeaFloor();
    if (!camera.isUnset() && camera.z > g_gameConfig.getMapSeaFloor())
        z = camera.z + g_gameConfig.getMapAwareUndergroundFloorRange();
    // Keeps a locked floor inside the range, so that the last floor is not above the first even
    // when the lock lies deeper than the camera would reach.
    if (m_lockedFirstVisibleFloor != NoFloor)
        z = std::max<int>(z, m_lockedFirstVisibleFloor);
    return static_cast<uint8_t>(std::min<int>(z, maxZ()));
}

void MapView::followCreature(const CreaturePtr& creature)
{
    if (creature && creature == m_followingCreature)
        return;
    if (!creature) {
        // With no creature given, the camera stays where the followed one stood, or goes to the
        // map's central position if none was followed.
        stopFollowing(m_followingCreature ? m_followingCreature->getPosition() : g_map.getCentralPosition());
        return;
    }
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    m_followingCreature = creature;
    creature->setCameraFollowing(true);
    m_lastCameraPosition = Position();
    m_follow = true;
    m_visibleTilesUpdateRequested = true;
}

void MapView::stopFollowing(const Position& position)
{
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    // Copied before the creature is released below, in case the reference points into that
    // creature.
    m_customCameraPosition = position;
    m_follow = false;
    m_followingCreature.reset();
    m_visibleTilesUpdateRequested = true;
}

void MapView::setCameraPosition(const Position& position)
{
    if (m_followingCreature)
        m_followingCreature->setCameraFollowing(false);
    m_follow = false;
    m_customCameraPosition = position;
    m_followingCreature.reset();
    m_visibleTilesUpdateRequested = true;
}

Position MapView::getCameraPosition() const
{
    if (m_followingCreature && m_follow)
        return m_followingCreature->getPosition();
    return m_customCameraPosition;
}

void MapView::move(int x, int y)
{
    // Scripts pass any int: the sums are taken wide and the camera saturates
    // rather than overflow.
    const auto saturate = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    // A sprite size of 0 is refused by the configuration; guard the divisor all the same.
    const int64_t s = std::max<int>(1, g_gameConfig.getSpriteSize());
    const int64_t offsetX = static_cast<int64_t>(m_moveOffset.x) + x;
    const int64_t offsetY = static_cast<int64_t>(m_moveOffset.y) + y;
    bool carried = false;
    // Whole tiles go to the camera and the rest stays as a pixel offset. With 32 pixel sprites, an
    // offset of 20 moved by 20 gives 40: one tile and 8 pixels. Division truncates towards zero,
    // so -40 gives one tile back and -8 pixels.
    if (const int64_t tiles = offsetX / s; tiles != 0) {
        m_customCameraPosition.x = saturate(m_customCameraPosition.x + tiles);
        carried = true;
    }
    if (const int64_t tiles = offsetY / s; tiles != 0) {
        m_customCameraPosition.y = saturate(m_customCameraPosition.y + tiles);
        carried = true;
    }
    m_moveOffset.x = static_cast<int>(offsetX % s);
    m_moveOffset.y = static_cast<int>(offsetY % s);
    if (carried)
        m_visibleTilesUpdateRequested = true;
    updateViewport();
}

// True for squares within the visible part, without the border that the aware range adds. Right
// and bottom are one larger than left and top, so taking 2 rather than 1 makes the box symmetric:
// ranges 8, 6, 9, 7 give 7 squares to each side and 5 up and down, a 15x11 box.
bool MapView::isInRange(const Position& position) const
{
    const Position c = getCameraPosition();
    const AwareRange& r = m_posInfo.awareRange;
    // Wide: the camera may sit at int's end.
    const auto extent = [](int v) { return int64_t{static_cast<uint16_t>(v)}; };
    return position.z == c.z && c.x - extent(r.left - 1) <= position.x && position.x <= c.x + extent(r.right - 2) &&
           c.y - extent(r.top - 1) <= position.y && position.y <= c.y + extent(r.bottom - 2);
}

void MapView::updateViewport()
{
    m_posInfoUpdateRequested = true;
    // A followed creature's direction picks the viewport while it walks. The cap at 8 keeps a
    // direction value outside the table from reading past it and treats it as standing.
    if (m_followingCreature && m_follow)
        m_viewport = m_directionViewports[m_followingCreature->isWalking() ? std::min<size_t>(m_followingCreature->getDirection(), 8) : 8];
}

Rect MapView::calcFramebufferSource(const Size& destSize) const
{
    const float scale = m_scaleFactor;
    // The drawn area is three tiles larger than the visible one, which makes this (3 - 1) / 2 = 1
    // tile: the source starts one tile in, leaving room for the shifts by walking or moving below.
    int ox = static_cast<int>(static_cast<int>((m_drawDimension.width() - m_visibleDimension.width() - 1) * 0.5) * m_tileSize);
    int oy = static_cast<int>(static_cast<int>((m_drawDimension.height() - m_visibleDimension.height() - 1) * 0.5) * m_tileSize);
    if (isFollowingCreature()) {
        const Point& walk = m_followingCreature->getWalkOffset();
        ox += static_cast<int>(static_cast<float>(walk.x) * scale);
        oy += static_cast<int>(static_cast<float>(walk.y) * scale);
    } else if (m_moveOffset.x != 0 || m_moveOffset.y != 0) {
        ox += static_cast<int>(static_cast<float>(m_moveOffset.x) * scale);
        oy += static_cast<int>(static_cast<float>(m_moveOffset.y) * scale);
    }
    int w = m_visibleDimension.width() * m_tileSize;
    int h = m_visibleDimension.height() * m_tileSize;
    if (destSize.width() != 0 && destSize.height() != 0) {
        // Crops the source to the destination's proportions, centred, so the picture is not
        // distorted. From 480x352, a destination of 800x600 keeps 469 columns and shifts right by
        // 5; one of 1600x900 keeps 270 rows and shifts down by 41.
        const int64_t wide = static_cast<int64_t>(h) * destSize.width() / destSize.height();
        if (w >= wide) {
            ox += static_cast<int>((w - wide) / 2);
            w = static_cast<int>(wide);
        } else {
            const int64_t tall = static_cast<int64_t>(destSize.height()) * w / destSize.width();
            oy += static_cast<int>((h - tall) / 2);
            h = static_cast<int>(tall);
        }
    }
    return Rect(ox, oy, w, h);
}

Position MapView::getPosition(const Point& point) const
{
    // Scripts ask for any point: scaled, it is held to int.
    const double density = g_window.getDisplayDensity();
    const Point p(stdext::truncToInt(point.x * density), stdext::truncToInt(point.y * density));
    const Rect& rect = m_posInfo.rect;
    if (!rect.contains(p))
        return Position();
    return getPosition(p - rect.topLeft(), rect.size());
}

// Runs the drawing backwards: point to source pixel, pixel to drawn tile, tile to map square on
// the camera's floor. For 15x11 tiles of 32 pixels shown at 480x352, point (240, 176) is pixel
// (272, 208) and tile (8, 6); x is then c.x + 8 + 8 - 18 + 2 = c.x, the camera's own square.
Position MapView::getPosition(const Point& point, const Size& mapSize) const
{
    const Position c = getCameraPosition();
    if (c.isUnset() || m_tileSize == 0 || mapSize.width() <= 0 || mapSize.height() <= 0)
        return Position();
    const Rect src = calcFramebufferSource(mapSize);
    const float sx = static_cast<float>(src.width()) / static_cast<float>(mapSize.width());
    const float sy = static_cast<float>(src.height()) / static_cast<float>(mapSize.height());
    const int px = src.left() + static_cast<int>(sx * static_cast<float>(point.x));
    const int py = src.top() + static_cast<int>(sy * static_cast<float>(point.y));
    const auto tx = static_cast<int>(static_cast<float>(px) / static_cast<float>(m_tileSize));
    const auto ty = static_cast<int>(static_cast<float>(py) / static_cast<float>(m_tileSize));
    // Scripts may put the camera at int's end: no square lies past it.
    const int64_t x = int64_t{c.x} + m_virtualCenterOffset.x + tx - m_drawDimension.width() + 2;
    const int64_t y = int64_t{c.y} + m_virtualCenterOffset.y + ty - m_drawDimension.height() + 2;
    if ((x < 0 && y < 0) || x != stdext::clampToInt(x) || y != stdext::clampToInt(y))
        return Position();
    const Position result(static_cast<int32_t>(x), static_cast<int32_t>(y), c.z);
    if (result.isUnset())
        return Position();
    return result;
}

// Light.

void MapView::updateLight()
{
    const Position camera = getCameraPosition();
    const bool below = !camera.isUnset() && camera.z > g_gameConfig.getMapSeaFloor();
    m_lightView->setGlobalLight(LightView::ambientLight(m_minimumAmbientLight, g_map.getLight(), below));
    // Asked after the new global light is set, so the answer can reflect it. Darkness alone is not
    // enough: lights must also be switched on.
    m_lightView->setGlobalLightEnabled(m_lightView->isDark() && m_drawLights);
}

void MapView::setDrawLights(bool draw)
{
    m_drawLights = draw;
    if (draw) {
        // updateGeometry leaves the light view's size alone while global light is disabled, so it
        // is brought up to date here before updateLight may enable it.
        resizeLightView();
        m_visibleTilesUpdateRequested = true;
    }
    updateLight();
}

bool MapView::isDrawingLights() const { return m_drawLights && m_lightView->isDark(); }

void MapView::setMinimumAmbientLight(float light)
{
    m_minimumAmbientLight = light;
    updateLight();
}

void MapView::setShadowFloorIntensity(float intensity)
{
    m_shadowFloorIntensity = intensity;
    updateLight();
}

void MapView::setCrosshairTexture(const std::string& file) { m_crosshairTexture = file.empty() ? nullptr : g_textures.getTexture(file, false); }

std::vector<CreaturePtr> MapView::getSpectators(bool multiFloor) const
{
    const AwareRange& r = m_posInfo.awareRange;
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, r.left, r.right, r.top, r.bottom);
}

std::vector<CreaturePtr> MapView::getSightSpectators(bool multiFloor) const
{
    const AwareRange& r = m_posInfo.awareRange;
    // The same reduced box as isInRange, so creatures in the border tiles are left out, unlike in
    // getSpectators.
    return g_map.getSpectatorsInRangeEx(getCameraPosition(), multiFloor, r.left - 1, r.right - 2, r.top - 1, r.bottom - 2);
}
