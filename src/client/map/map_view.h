#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/world/aware_range.h"
#include "client/world/creature.h"
#include "client/world/declarations.h"
#include "client/world/position.h"
#include "framework/core/timer.h"
#include "framework/graphics/draw_pool_type.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class DrawPool;
class LightView;
class PainterShaderProgram;
class Texture;
struct InputEvent;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;
using TexturePtr = std::shared_ptr<Texture>;

namespace Ksc {

enum FloorViewMode : int32_t
{
    FloorViewNormal = 0,
    FloorViewFade = 1,
    FloorViewLocked = 2,
    FloorViewAll = 3,
    FloorViewAllTranslucent = 4
};

enum AntialiasingMode : uint8_t
{
    AntialiasingNone = 0,
    AntialiasingSmooth = 1,
    AntialiasingSmoothDouble = 2
};

} // namespace Ksc

// The viewport through which the game map is seen: its geometry (visible
// and drawn tiles, tile size, scale), the camera, per-floor caches of the
// tiles to draw rebuilt only on request, the recording of the map, light and
// foreground passes, and the hovered tile with its cursor. The map widget
// owns it by shared pointer and registers it with g_map. Logic thread; what
// it hands to the main thread (framebuffer steps, hooks, the map shader's
// state) lives in a shared part that outlasts no view's use of it.
class MapView : public LuaObject
{
public:
    struct FloorCache
    {
        std::vector<TilePtr> shades;
        std::vector<TilePtr> tiles;
        Timer fadeTimer;
    };

    // Without a pool the view draws into the MAP pool of g_drawPool.
    explicit MapView(DrawPool* pool = nullptr);
    ~MapView() override;

    MapView(const MapView&) = delete;
    MapView& operator=(const MapView&) = delete;

    // Geometry.
    void setVisibleDimension(const Size& size);
    const Size& getVisibleDimension() const { return m_visibleDimension; }
    const Size& getDrawDimension() const { return m_drawDimension; }
    const Point& getVirtualCenterOffset() const { return m_virtualCenterOffset; }
    const Rect& getRectDimension() const { return m_rectDimension; }
    uint16_t getTileSize() const { return m_tileSize; }
    float getScaleFactor() const { return m_scaleFactor; }
    bool isLargeView() const { return m_largeView; }
    const AwareRange& getAwareRange() const { return m_posInfo.awareRange; }
    const AwareRange& getViewport() const { return m_viewport; }
    const AwareRange& getDirectionViewport(size_t index) const { return m_directionViewports[index < 9 ? index : 8]; }
    void setAntiAliasingMode(Ksc::AntialiasingMode mode);
    Ksc::AntialiasingMode getAntiAliasingMode() const { return m_antialiasingMode; }
    void setLimitVisibleDimension(bool limit) { m_limitVisibleDimension = limit; }
    bool isLimitedVisibleDimension() const { return m_limitVisibleDimension; }
    // Drops the dimension so that the widget's next zoom applies it again.
    void setDrawViewportEdge(bool draw);
    bool isDrawingViewportEdge() const { return m_drawViewportEdge; }

    // Floors.
    void setFloorViewMode(Ksc::FloorViewMode mode);
    Ksc::FloorViewMode getFloorViewMode() const { return m_floorViewMode; }
    // A script's lock holds until it is unlocked.
    void lockFirstVisibleFloor(uint8_t floor);
    void unlockFirstVisibleFloor();
    uint8_t getLockedFirstVisibleFloor() const { return m_scriptLockedFloor; }
    uint8_t calcFirstVisibleFloor(bool checkLimits) const;
    uint8_t calcLastVisibleFloor() const;
    uint8_t getCachedFirstVisibleFloor() const { return m_cachedFirstVisibleFloor; }
    uint8_t getCachedLastVisibleFloor() const { return m_cachedLastVisibleFloor; }
    void setFloorFading(uint16_t milliseconds) { m_floorFading = milliseconds; }
    uint16_t getFloorFading() const { return m_floorFading; }

    // Camera.
    void followCreature(const CreaturePtr& creature);
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    bool isFollowingCreature() const { return m_followingCreature && m_follow; }
    void setCameraPosition(const Position& position);
    Position getCameraPosition() const;
    void move(int x, int y);
    const Point& getMoveOffset() const { return m_moveOffset; }
    bool isInRange(const Position& position) const;
    void updateViewport();
    // The pixels of the map framebuffer shown in a destination of that size.
    Rect calcFramebufferSource(const Size& destSize) const;
    // The map position under a window point; unset outside the widget.
    Position getPosition(const Point& point) const;
    Position getPosition(const Point& point, const Size& mapSize) const;

    // Visible tiles.
    void updateVisibleTiles();
    void updateVisibleTilesCache();
    void requestVisibleTilesUpdate() { m_visibleTilesUpdateRequested = true; }
    bool isVisibleTilesUpdateRequested() const { return m_visibleTilesUpdateRequested; }
    void requestCoveredCacheReset() { m_resetCoveredCache = true; }
    // Large views split the tile collection over the worker pool unless
    // this is off (to compare both forms).
    void setParallelRebuild(bool allow) { m_parallelRebuild = allow; }
    const std::vector<FloorCache>& getFloorCaches() const { return m_floorCaches; }
    uint8_t getMinFilledFloor() const { return m_minFilledFloor; }
    uint8_t getMaxFilledFloor() const { return m_maxFilledFloor; }
    uint32_t getFadeDirection() const { return m_fadeDirection; }
    // Fade progress of a floor: elapsed time over the fade time.
    float fadeProgress(uint8_t z) const;
    const Position& getLastCameraPosition() const { return m_lastCameraPosition; }
    // The tile's flags of the tile views: forgets the highlight when it is
    // the tile at the position.
    void onTileCleaned(const Position& position);

    // Drawing.
    void registerEvents();
    void drawFloor();
    void drawForeground(const Rect& rect);
    // One pool's part of a frame, as the map widget records it: MAP
    // (hooks and floors; the widget composes the framebuffer), LIGHT
    // (a fresh light pass and the light map), FOREGROUND_MAP (texts).
    void drawPool(DrawPoolType type, const Rect& rect);
    void setShader(const std::string& name, float fadeIn, float fadeOut);
    PainterShaderProgramPtr getShader() const;
    PainterShaderProgramPtr getNextShader() const;
    bool isSwitchingShader() const;
    void setShadowFloorIntensity(float intensity);
    float getShadowFloorIntensity() const { return m_shadowFloorIntensity; }
    void setCrosshairTexture(const std::string& file);
    void setDrawNames(bool draw) { m_drawNames = draw; }
    bool isDrawingNames() const { return m_drawNames; }
    void setDrawHealthBars(bool draw) { m_drawHealthBars = draw; }
    bool isDrawingHealthBars() const { return m_drawHealthBars; }
    void setDrawManaBar(bool draw) { m_drawManaBar = draw; }
    bool isDrawingManaBar() const { return m_drawManaBar; }
    void setDrawHarmony(bool draw) { m_drawHarmony = draw; }
    bool isDrawingHarmony() const { return m_drawHarmony; }
    const MapPosInfo& getPosInfo() const { return m_posInfo; }
    const Rect& getSourceRect() const { return m_srcRect; }

    // Light.
    void updateLight();
    void setDrawLights(bool draw);
    bool isDrawingLights() const;
    void drawLights();
    void setMinimumAmbientLight(float light);
    float getMinimumAmbientLight() const { return m_minimumAmbientLight; }
    LightView* getLightView() const { return m_lightView.get(); }

    // Mouse and cursor.
    void onMouseMove(const Rect& rect);
    void onKeyboardModifiersChange(uint32_t keyboardModifiers);
    void updateCursor(const Position& position);
    TilePtr getTopTile(Position position) const;
    const Position& getMousePosition() const { return m_mousePosition; }
    // The map widget's mouse moves keep it, so the cursor is chosen once a tile.
    void setMousePosition(const Position& position) { m_mousePosition = position; }
    const TilePtr& getHighlightedTile() const { return m_lastHighlightTile; }
    void setDrawHighlightTarget(bool draw) { m_drawHighlightTarget = draw; }
    void setCursorAnimations(bool on) { m_cursorAnimations = on; }

    std::vector<CreaturePtr> getSpectators(bool multiFloor) const;
    std::vector<CreaturePtr> getSightSpectators(bool multiFloor) const;

private:
    struct GlSide;
    struct Geometry;

    DrawPool* pool() const;
    uint8_t maxZ() const;
    void applyVisibleDimension(const Size& size);
    void updateGeometry(const Size& size);
    void buildDirectionViewports();
    void resizeLightView();
    Point tilePoint(const Position& position) const;
    void collectVisibleTiles(std::vector<FloorCache>& caches, int firstDiagonal, int endDiagonal, uint8_t walkFloor, bool accept, bool coverTest);
    void acceptTile(const TilePtr& tile, uint8_t z, bool coverTest, FloorCache& cache);
    void noteFilledFloor(uint8_t z);
    void collectInParallel(uint8_t walkFloor, bool coverTest);
    void drawTileRuns(const std::vector<TilePtr>& tiles, uint32_t flags, bool translucent, const Position& movedCamera);
    void drawMissiles(uint8_t z, LightView* lightView);
    void clearHighlightTile();
    void updateHighlightTile(const Position& position);
    void stopFollowing(const Position& position);

    DrawPool* m_pool;
    uint8_t m_lockedFirstVisibleFloor = 255;
    uint8_t m_scriptLockedFloor = 255;
    uint8_t m_cachedFirstVisibleFloor = 0;
    uint8_t m_cachedLastVisibleFloor = 0;
    uint8_t m_minFilledFloor = 0;
    uint8_t m_maxFilledFloor = 0;
    uint16_t m_tileSize = 0;
    uint16_t m_floorFading = 500;
    float m_minimumAmbientLight = 0;
    float m_shadowFloorIntensity = 0;
    float m_scaleFactor = 1.0f;
    Rect m_rectDimension;
    Size m_drawDimension{-1, -1};
    Size m_visibleDimension{-1, -1};
    Point m_virtualCenterOffset;
    Point m_moveOffset;
    Position m_customCameraPosition;
    Position m_lastCameraPosition;
    Position m_mousePosition;
    std::array<AwareRange, 9> m_directionViewports{};
    AwareRange m_viewport;
    bool m_limitVisibleDimension = true;
    bool m_visibleTilesUpdateRequested = true;
    bool m_posInfoUpdateRequested = true;
    bool m_resetCoveredCache = true;
    bool m_drawHealthBars = true;
    bool m_drawManaBar = true;
    bool m_drawNames = true;
    bool m_follow = true;
    bool m_drawLights = true;
    bool m_drawHarmony = true;
    bool m_fadeInFinished = false;
    bool m_drawViewportEdgeEffective = false;
    bool m_drawViewportEdge = false;
    bool m_drawHighlightTarget = false;
    bool m_shiftPressed = false;
    bool m_largeView = false;
    bool m_smallView = false;
    bool m_cursorAnimations = true;
    bool m_parallelRebuild = true;
    uint32_t m_fadeDirection = 0;
    Ksc::AntialiasingMode m_antialiasingMode = Ksc::AntialiasingNone;
    std::vector<FloorCache> m_floorCaches;
    std::vector<std::vector<FloorCache>> m_threadFloorCaches;
    std::unique_ptr<LightView> m_lightView;
    CreaturePtr m_followingCreature;
    MapPosInfo m_posInfo;
    Rect m_srcRect;
    Ksc::FloorViewMode m_floorViewMode = Ksc::FloorViewNormal;
    TilePtr m_lastHighlightTile;
    TexturePtr m_crosshairTexture;
    // The shader state of the main thread, and the hooks' way to it.
    std::shared_ptr<GlSide> m_gl;
};

using MapViewPtr = std::shared_ptr<MapView>;
