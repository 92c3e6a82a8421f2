/*
 * Records the map, light and foreground passes of a frame and runs the shader fades around the map
 * framebuffer. The logic thread walks the cached floors from the deepest up, so higher floors
 * paint over lower ones, and the light pass repeats the same walk to match what was drawn. Before
 * the floors, registerEvents copies the frame's geometry into an action that installs the
 * framebuffer hooks. On the main thread those hooks bind the shader and its opacity before the
 * framebuffer is drawn and reset them afterwards. Both threads meet in the GlSide object, whose
 * shader state is guarded by its lock and which hooks and events hold weakly.
 */
#include <algorithm>
#include <cstdlib>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/map/map_view.h"
#include "client/map/map_view_gl.h"
#include "client/things/light_view.h"
#include "client/things/thing_type.h"
#include "client/world/animated_text.h"
#include "client/world/draw_support.h"
#include "client/world/missile.h"
#include "client/world/static_text.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/shader_manager.h"
#include "framework/platform/platform_window.h"

namespace {

// Opacity of tiles close to the camera when the floors above it are drawn translucent; those
// further away use the denser value below.
constexpr float TranslucentNear = 0.16f;
constexpr float TranslucentFar = 0.7f;

// Main thread: the side whose hooks sit on the MAP framebuffer.
std::weak_ptr<void> g_hookOwner;

// Whether anything on the square can add a light: most squares of a map
// hold none, and asking each of their things costs the light pass dearly.
bool mayLight(const Tile& tile, const Position& prewalk)
{
    // The cheap questions about the tile come first, and its things are walked only if they all
    // fail. The prewalk square counts although the tile itself may not list the player there yet.
    if (tile.hasFlag(Tile::LIT_THING) || tile.hasFlag(Tile::ANY_CREATURE) || !tile.getWalkingCreatures().empty() || !tile.getEffects().empty() ||
        !tile.getAttachedEffects().empty() || tile.getPosition() == prewalk)
        return true;
    for (const ThingPtr& thing : tile.getThings())
        if (!thing->getAttachedEffects().empty())
            return true;
    return false;
}

} // namespace

// The shader side, on the main thread.

void MapView::GlSide::switchShader(const PainterShaderProgramPtr& program, float fadeIn, float fadeOut, const Position& origin)
{
    std::lock_guard guard(lock);
    // A fade-out needs a program to fade, so without one, or without a fade time, the new program
    // replaces the old at once. Otherwise the old one stays in use and beforeDraw makes the
    // exchange when the time is up. A null program means drawing without a shader.
    if (fadeOut > 0 && shader) {
        nextShader = program;
        shaderSwitchDone = false;
    } else {
        shader = program;
        nextShader.reset();
        shaderSwitchDone = true;
    }
    shaderTimer.restart();
    fadeInTime = fadeIn;
    fadeOutTime = fadeOut;
    // When the shader is being removed the old origin is kept, since the program still fading out
    // goes on using it for its walk offset.
    if (program)
        shaderOrigin = origin;
}

// Works out the fade and the program under the lock, then sets up the painter without it; the
// shared pointer copied out keeps the program alive meanwhile. The switch from old to new program
// also happens here, so it advances only when a frame is drawn.
void MapView::GlSide::beforeDraw(const Frame& frame)
{
    PainterShaderProgramPtr program;
    float b = 1.0f;
    Position origin;
    {
        std::lock_guard guard(lock);
        const float elapsed = static_cast<float>(shaderTimer.ticksElapsed()) / 1000.0f;
        if (!shaderSwitchDone && fadeOutTime > 0) {
            // Falls from 1 to 0 over the fade time: with 2 seconds, 0.5 seconds in gives 0.75.
            // Once it is below 0 the waiting program takes over and the timer restarts, so that
            // the fade-in below counts from the exchange.
            b = 1.0f - elapsed / fadeOutTime;
            if (b < 0) {
                shader = nextShader;
                nextShader.reset();
                shaderSwitchDone = true;
                shaderTimer.restart();
                // Without a fade-in the new program shows at once.
                b = 1.0f;
            }
        }
        if (shaderSwitchDone && shader && fadeInTime > 0)
            b = std::min(1.0f, static_cast<float>(shaderTimer.ticksElapsed()) / 1000.0f / fadeInTime);
        program = shader;
        origin = shaderOrigin;
    }
    Painter& painter = *g_painter;
    if (!program) {
        // Without a program the opacity still has to be set, as the hook runs in each frame and
        // afterDraw resets it.
        painter.setOpacity(b);
        return;
    }
    program->bind();
    const float rw = static_cast<float>(frame.rectDimension.width());
    const float rh = static_cast<float>(frame.rectDimension.height());
    const Rect& s = frame.srcRect;
    const Position& c = frame.camera;
    const float t = frame.tileSize;
    const int w = frame.drawDimension.width();
    const int h = frame.drawDimension.height();
    const Point& v = frame.virtualCenterOffset;
    // The centre of the shown source as a fraction of the framebuffer. The vertical part is
    // subtracted from 1 because texture coordinates run upwards while pixel rows run down.
    program->setUniformValue(PainterShaderProgram::MapCenterCoordUniform, static_cast<float>((s.left() + s.right()) / 2) / rw,
                             1.0f - static_cast<float>((s.top() + s.bottom()) / 2) / rh);
    program->setUniformValue(PainterShaderProgram::MapGlobalCoordUniform, static_cast<float>(static_cast<int>(static_cast<float>(c.x - w / 2) * t)) / rh,
                             static_cast<float>(static_cast<int>(static_cast<float>(h / 2 - c.y) * t)) / rh);
    program->setUniformValue(PainterShaderProgram::MapZoomUniform, frame.scaleFactor);
    // How far the camera has gone since the shader was set, in fractions of the framebuffer.
    // Adding z to both axes cancels the diagonal shift between floors: going from (100, 100, 7) to
    // (101, 101, 6) keeps both sums at 107, so the effect does not jump.
    program->setUniformValue(PainterShaderProgram::WalkOffsetUniform,
                             static_cast<float>(c.x + v.x + c.z - origin.x - origin.z) * t / rw,
                             static_cast<float>(origin.z + origin.y - c.z - c.y - v.y) * t / rh);
    painter.setShaderProgram(program.get());
    painter.setOpacity(b);
}

void MapView::GlSide::afterDraw()
{
    g_painter->setShaderProgram(nullptr);
    g_painter->setOpacity(1.0f);
}

void MapView::GlSide::installHooks(const std::shared_ptr<GlSide>& gl, DrawPool* pool, const Frame& frame)
{
    if (!pool)
        return;
    const std::weak_ptr<GlSide> weak = gl;
    // The frame is captured by value, so the hooks work with the geometry of the recording that
    // installed them. They lock the weak pointer on each call and do nothing once the view is
    // gone.
    pool->setFrameBufferCallbacks(
        [weak, frame] {
            if (const auto side = weak.lock())
                side->beforeDraw(frame);
        },
        [weak] {
            if (const auto side = weak.lock())
                side->afterDraw();
        });
    // Remembers whose hooks are in place, so that retire can tell whether another view has put its
    // own there since.
    g_hookOwner = gl;
}

// Drops the view's reference first and then posts the removal. When the event runs, an expired
// owner means that the hooks belong to nobody alive and can go; if a newer view has installed its
// own, the owner is still alive and they stay. A pool other than the shared MAP pool is passed on,
// while the shared one is looked up when the event runs.
void MapView::GlSide::retire(std::shared_ptr<GlSide>& gl, DrawPool* pool)
{
    const bool ownPool = pool != nullptr && pool != g_drawPool.get(DrawPoolType::MAP);
    gl.reset();
    g_mainDispatcher.addEvent([pool = ownPool ? pool : nullptr] {
        DrawPool* target = pool ? pool : g_drawPool.get(DrawPoolType::MAP);
        if (target && g_hookOwner.expired())
            target->setFrameBufferCallbacks(nullptr, nullptr);
    });
}

// Recording.

Point MapView::tilePoint(const Position& p) const
{
    const Position& c = m_posInfo.camera;
    const int dz = c.z - p.z;
    return Point((p.x - c.x + m_virtualCenterOffset.x - dz) * m_tileSize, (p.y - c.y + m_virtualCenterOffset.y - dz) * m_tileSize);
}

void MapView::registerEvents()
{
    // Taken on the logic thread while recording, because the action must not read the view's
    // fields from the main thread.
    GlSide::Frame frame{m_rectDimension, m_srcRect, m_posInfo.camera, m_drawDimension, m_virtualCenterOffset, m_tileSize, m_scaleFactor};
    drawsupport::addAction([weak = std::weak_ptr<GlSide>(m_gl), pool = pool(), frame] {
        if (const auto gl = weak.lock())
            GlSide::installHooks(gl, pool, frame);
    });
}

void MapView::setShader(const std::string& name, float fadeIn, float fadeOut)
{
    PainterShaderProgramPtr program = g_shaders.getShader(name);
    // Asking for the program already in use does nothing, so repeated calls neither restart the
    // fade nor move the origin.
    if (program == getShader())
        return;
    // The camera is the logic thread's; only its value crosses.
    g_mainDispatcher.addEvent([weak = std::weak_ptr<GlSide>(m_gl), program, fadeIn, fadeOut, origin = getCameraPosition()] {
        if (const auto gl = weak.lock())
            gl->switchShader(program, fadeIn, fadeOut, origin);
    });
}

PainterShaderProgramPtr MapView::getShader() const
{
    std::lock_guard guard(m_gl->lock);
    return m_gl->shader;
}

PainterShaderProgramPtr MapView::getNextShader() const
{
    std::lock_guard guard(m_gl->lock);
    return m_gl->nextShader;
}

bool MapView::isSwitchingShader() const
{
    std::lock_guard guard(m_gl->lock);
    return !m_gl->shaderSwitchDone;
}

void MapView::drawFloor()
{
    uint32_t flags = Tile::DRAW_THINGS;
    if (m_drawNames)
        flags |= Tile::DRAW_NAMES;
    if (m_drawHealthBars)
        flags |= Tile::DRAW_BARS;
    if (m_drawManaBar)
        flags |= Tile::DRAW_MANA;
    if (m_drawHarmony)
        flags |= Tile::DRAW_HARMONY;

    // The pool forgets its scale at every recording.
    drawsupport::setScaleFactor(m_scaleFactor);
    // A pass draws each thing type's atlas many times over.
    const ThingType::DrawScope textures;
    const Position camera = m_posInfo.camera;
    const int f = m_cachedFirstVisibleFloor;
    const bool fading = m_floorViewMode == Ksc::FloorViewFade && m_floorFading > 0;
    for (int z = m_maxFilledFloor; z >= m_minFilledFloor; --z) {
        if (fading) {
            const float p = fadeProgress(static_cast<uint8_t>(z));
            // Floors from the first visible one down fade in while those above it fade out: at a
            // progress of 0.3 the former show at 0.3 and the latter at 0.7.
            const float shown = z >= f ? p : 1.0f - p;
            // A floor that has not begun to appear, or has faded out fully, ends the walk: neither
            // it nor the floors above it are drawn.
            if (z >= f ? p < 0 : p > 1)
                break;
            if (!(z >= f ? p > 1 : p < 0)) {
                if (shown == 0)
                    break;
                // From 0.99 on the floor is drawn at full opacity.
                if (shown < 0.99f)
                    drawsupport::setOpacity(shown);
            }
        }
        bool translucent = false;
        Position moved = camera;
        // Moves a copy of the camera up to this floor; drawTileRuns measures from it which tiles
        // lie close. If the move fails, the floor is drawn opaque.
        if (m_floorViewMode == Ksc::FloorViewAllTranslucent && z < f)
            translucent = moved.coveredUp(static_cast<int8_t>(camera.z - z));

        drawTileRuns(m_floorCaches[static_cast<size_t>(z)].tiles, flags, translucent, moved);
        drawMissiles(static_cast<uint8_t>(z), nullptr);

        // Once the floor just below the camera is recorded, a black rectangle darkens everything
        // so far. The camera's own floor comes next in the loop and so stays bright. The order is
        // set back to FIRST for what follows.
        if (m_shadowFloorIntensity > 0 && z == camera.z + 1) {
            drawsupport::setDrawOrder(FIFTH);
            drawsupport::setNextOpacity(m_shadowFloorIntensity);
            drawsupport::addFilledRect(m_rectDimension, Color::black);
            drawsupport::setDrawOrder(FIRST);
        }
        // Without this the next floor would inherit the fade of this one.
        if (fading)
            drawsupport::setOpacity(1.0f);
        drawsupport::flush();
    }

    const float density = g_window.getDisplayDensity();
    const Point mouse = g_window.getMousePosition();
    const Point m(static_cast<int>(static_cast<float>(mouse.x) * density), static_cast<int>(static_cast<float>(mouse.y) * density));
    if (m_posInfo.rect.contains(m)) {
        // Recorded after all floors, so that the crosshair lies above them. The texture is
        // stretched to one tile whatever its own size.
        if (m_crosshairTexture && !m_mousePosition.isUnset()) {
            const Point p = tilePoint(m_mousePosition);
            const Size size = m_crosshairTexture->getSize();
            drawsupport::addTexturedRect(Rect(p, Size(m_tileSize, m_tileSize)), m_crosshairTexture, Rect(0, 0, size.width(), size.height()),
                                         Color::white, "crosshair");
        }
    } else if (m_lastHighlightTile) {
        // The pointer has left the map: the hovered square is forgotten here, during recording, so
        // neither the highlight nor the crosshair stays behind.
        m_mousePosition = Position();
        clearHighlightTile();
    }
}

void MapView::drawTileRuns(const std::vector<TilePtr>& tiles, uint32_t flags, bool translucent, const Position& movedCamera)
{
    // A creature walking onto the next square up the diagonal overlaps the
    // squares before it: they wait and are drawn after it, last first.
    thread_local std::vector<Tile*> run;
    run.clear();
    uint32_t runFlags = flags;
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    const auto drawRun = [&] {
        for (auto it = run.rbegin(); it != run.rend(); ++it) {
            Tile& tile = **it;
            if (translucent) {
                const Position& p = tile.getPosition();
                // Distance is measured from the camera moved to this floor, on both axes
                // separately, so the clearer area is a square of 2 * range + 1 tiles per side.
                const bool near = p.z == movedCamera.z && std::abs(p.x - movedCamera.x) <= range && std::abs(p.y - movedCamera.y) <= range;
                drawsupport::setOpacity(near ? TranslucentNear : TranslucentFar);
            }
            tile.draw(m_posInfo, tilePoint(tile.getPosition()), runFlags, nullptr);
            if (translucent)
                drawsupport::setOpacity(1.0f);
        }
        run.clear();
    };
    for (const TilePtr& tile : tiles) {
        uint32_t tileFlags = flags;
        // Each tile starts from a fresh copy of the flags. A tile that is skipped does not end the
        // run, so tiles already waiting stay in it.
        if (!m_drawViewportEdgeEffective && !tile->canRenderAtFloor(tileFlags, m_posInfo.camera, m_viewport))
            continue;
        run.push_back(tile.get());
        runFlags = tileFlags;
        const Position& p = tile->getPosition();
        const TilePtr& next = g_map.getTile(Position(p.x + 1, p.y - 1, p.z));
        // Take A at (10, 10), B at (11, 9) and C at (12, 8) in this order, with a creature walking
        // on C. A is drawn at once, B waits because its next square is C, and C then ends the run:
        // C is drawn first, B after it.
        if (next && !next->getWalkingCreatures().empty())
            continue;
        drawRun();
    }
    // Draws what still waits when the square it waited for was skipped or is not in the list.
    drawRun();
}

// Serves both passes: without a light view the missiles themselves are drawn, with one they are
// asked for their light instead.
void MapView::drawMissiles(uint8_t z, LightView* lightView)
{
    for (const MissilePtr& missile : g_map.getFloorMissiles(z))
        missile->draw(tilePoint(missile->getPosition()), lightView == nullptr, lightView);
}

void MapView::drawForeground(const Rect& rect)
{
    const Position& camera = m_posInfo.camera;
    const Point& d = m_posInfo.srcOrigin;
    const float hs = m_posInfo.horizontalStretchFactor;
    const float vs = m_posInfo.verticalStretchFactor;
    // Turns a framebuffer pixel into one relative to the widget: the source origin is taken off
    // and the rest stretched. With an origin of (32, 32) and factors of 2, (96, 64) becomes (128,
    // 64).
    const auto stretched = [&](const Point& p) {
        return Point(static_cast<int>(static_cast<float>(p.x - d.x) * hs), static_cast<int>(static_cast<float>(p.y - d.y) * vs));
    };

    const float staticScale = g_app.getStaticTextScale();
    drawsupport::setScaleFactor(staticScale);
    // Walks a copy, so a change to the map's own list during drawing cannot upset the loop. The
    // lists below are handled the same way.
    const std::vector<StaticTextPtr> statics = g_map.getStaticTexts();
    for (const StaticTextPtr& text : statics) {
        if (text->getMessageMode() == Ksc::MessageNone)
            continue;
        Point q = rect.topLeft() + stretched(tilePoint(text->getPosition()));
        if (staticScale != 1.0f) {
            // Comes to dividing the position by the scale: at a scale of 2, (200, 100) becomes
            // (100, 50). This offsets the scale factor set above, which is meant to enlarge the
            // text and not to move it.
            const float k = 1.0f - 1.0f / staticScale;
            q = Point(static_cast<int>(static_cast<float>(q.x) - k * static_cast<float>(q.x)), static_cast<int>(static_cast<float>(q.y) - k * static_cast<float>(q.y)));
        }
        text->drawText(q, rect);
    }

    drawsupport::setScaleFactor(g_app.getAnimatedTextScale());
    const std::vector<AnimatedTextPtr> animated = g_map.getAnimatedTexts();
    for (const AnimatedTextPtr& text : animated) {
        const Position& p = text->getPosition();
        // Animated texts show on the camera's floor alone, which is why the position below needs
        // no shift for floors as in tilePoint.
        if (p.z != camera.z)
            continue;
        const int x = (p.x - camera.x + m_virtualCenterOffset.x) * m_tileSize - d.x;
        const int y = (p.y - camera.y + m_virtualCenterOffset.y) * m_tileSize - d.y;
        text->drawText(rect.topLeft() + Point(static_cast<int>(static_cast<float>(x) * hs), static_cast<int>(static_cast<float>(y) * vs)), rect);
    }

    drawsupport::setScaleFactor(1.0f);
    const std::vector<TilePtr> foreground = g_map.getForegroundTiles();
    for (const TilePtr& tile : foreground) {
        const Point q = stretched(tilePoint(tile->getPosition()));
        tile->drawTexts(Point(q.x + rect.left(), q.y + rect.top() + 5));
    }
}

// Adds the shades and lights of the cached floors to the light view, from the deepest floor up.
// The fade tests must agree with those of drawFloor, or floors that are not drawn would still give
// light. On each floor the shades go in before that floor's own lights.
void MapView::drawLights()
{
    const ThingType::DrawScope textures;
    LightView* light = m_lightView.get();
    const Position camera = m_posInfo.camera;
    const int f = m_cachedFirstVisibleFloor;
    const bool fading = m_floorViewMode == Ksc::FloorViewFade && m_floorFading > 0;
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    // The local player is drawn where it walked to ahead of the server.
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    const Position prewalk = player ? player->getLastPrewalkingPosition() : Position();
    for (int z = m_maxFilledFloor; z >= m_minFilledFloor; --z) {
        bool whole = true;
        if (fading) {
            const float p = fadeProgress(static_cast<uint8_t>(z));
            const float shown = z >= f ? p : 1.0f - p;
            if (z >= f ? p < 0 : p > 1)
                break;
            if (!(z >= f ? p > 1 : p < 0)) {
                if (shown == 0)
                    break;
                whole = shown == 1;
            }
        }
        const FloorCache& cache = m_floorCaches[static_cast<size_t>(z)];
        // In fade direction 2 a floor that is only partly shown casts no shade, though its lights
        // are still added.
        if (!(m_fadeDirection == 2 && !whole)) {
            Position moved = camera;
            const bool translucent = m_floorViewMode == Ksc::FloorViewAllTranslucent && z < f && moved.coveredUp(static_cast<int8_t>(camera.z - z));
            for (const TilePtr& tile : cache.shades) {
                const Position& p = tile->getPosition();
                // The tiles that drawTileRuns makes clearest are skipped, so that the light below
                // them is seen through them.
                if (translucent && p.z == moved.z && std::abs(p.x - moved.x) <= range && std::abs(p.y - moved.y) <= range)
                    continue;
                light->setTileShadeIndex(tilePoint(p));
            }
        }
        for (const TilePtr& tile : cache.tiles) {
            if (mayLight(*tile, prewalk))
                tile->drawLight(m_posInfo, tilePoint(tile->getPosition()), light);
        }
        drawMissiles(static_cast<uint8_t>(z), light);
    }
}

void MapView::drawPool(DrawPoolType type, const Rect& rect)
{
    switch (type) {
        case DrawPoolType::MAP:
            registerEvents();
            drawFloor();
            break;
        case DrawPoolType::LIGHT:
            // The light view gathers shades and lights over a pass, so it is emptied before
            // drawLights fills it and is drawn last.
            m_lightView->clear();
            drawLights();
            m_lightView->draw(m_posInfo.rect, m_srcRect);
            break;
        case DrawPoolType::FOREGROUND_MAP:
            drawForeground(rect);
            break;
        default:
            break;
    }
}
