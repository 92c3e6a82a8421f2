/*
 * Fits a map view into a widget's rectangle and records its drawing into the map pools. Zoom,
 * aspect ratio and padding rectangle feed two steps: updateVisibleDimension turns the zoom into a
 * size in tiles, and updateMapRect places the picture on screen. With the aspect ratio kept, the
 * first step runs the second; without it, the second runs the first. Mouse moves are turned into
 * map positions for the cursor, and drawSelf cuts the hole through which the map shows.
 */
#include "client/widgets/ui_map.h"

#include <algorithm>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/things/light_view.h"
#include "client/world/draw_support.h"
#include "client/world/tile.h"
#include "client/world/world_lua_values.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/gl_calls.h"
#include "framework/ksml/ksml_node.h"
#include "framework/lua/lua_callouts.h"
#include "framework/platform/mouse.h"
#include "framework/platform/platform_window.h"
#include "framework/stdext/saturate.h"

namespace {

const Color SeaColor(39, 76, 165, 255);



} // namespace

// The ratio and zoom have no defaults in the class, so they are taken from the view, or from 15 by
// 11 tiles when it has no usable size. The fallback also keeps a zero height out of the division.
UIMap::UIMap() : m_mapView(std::make_shared<MapView>())
{
    setProp(PropDraggable, true);
    Size visible = m_mapView->getVisibleDimension();
    if (visible.width() <= 0 || visible.height() <= 0)
        visible = Size(15, 11);
    m_aspectRatio = static_cast<float>(visible.width()) / static_cast<float>(visible.height());
    m_zoom = static_cast<uint16_t>(visible.height());
    g_map.addMapView(m_mapView);
}

// Undoes the constructor's addMapView, so that the map does not go on updating a view whose widget
// is gone.
UIMap::~UIMap() { g_map.removeMapView(m_mapView); }

void UIMap::draw(DrawPoolType drawPane)
{
    switch (drawPane) {
        case DrawPoolType::MAP: {
            const Position camera = m_mapView->getCameraPosition();
            const Color background = camera.z == g_gameConfig.getMapSeaFloor() ? SeaColor : Color::black;
            MapView& view = *m_mapView;
            g_drawPool.preDraw(DrawPoolType::MAP, [&view] { view.drawFloor(); }, [&view] { view.registerEvents(); }, view.getPosInfo().rect,
                               view.getSourceRect(), background);
            g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION, [] {}, nullptr, Rect(), Rect(), Color::alpha);
            break;
        }
        case DrawPoolType::LIGHT: {
            MapView& view = *m_mapView;
            g_drawPool.preDraw(DrawPoolType::LIGHT, [&view] {
                LightView* light = view.getLightView();
                if (!light)
                    return;
                // A fresh pass: no sources, every cell unshaded.
                light->clear();
                view.drawLights();
                light->draw(view.getPosInfo().rect, view.getSourceRect());
            });
            break;
        }
        case DrawPoolType::FOREGROUND_MAP: {
            MapView& view = *m_mapView;
            const Rect rect = m_mapViewRect;
            g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [&view, rect] { view.drawForeground(rect); });
            break;
        }
        default:
            break;
    }
}

void UIMap::updateMapView()
{
    m_mapView->onMouseMove(m_mapViewRect);
    m_mapView->updateVisibleTiles();
}

void UIMap::drawSelf(DrawPoolType drawPane)
{
    // The widget's own picture goes first, since the hole has to overwrite it.
    UIWidget::drawSelf(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    // One pixel outside the map on each side; updateMapRect leaves room for it by taking 2 off the
    // padding size.
    const Rect frame(Point(m_mapRect.left() - 1, m_mapRect.top() - 1), Point(m_mapRect.right() + 1, m_mapRect.bottom() + 1));
    drawsupport::addBoundingRect(frame, Color::black, 1);
    // With blending off the fill writes transparent pixels: a hole through
    // which the map pools underneath show.
    drawsupport::addAction([] { gl::disable(GL_BLEND); });
    drawsupport::addFilledRect(m_mapRect, Color::alpha);
    // Blending is turned on again right after the fill for whatever is drawn next. Both switches
    // are queued as actions to keep their place around the fill.
    drawsupport::addAction([] { gl::enable(GL_BLEND); });
}

// Clamps to the two limits, the upper one winning if they cross. Unlike changeZoom it does not
// call onZoomChange, and the result is false even when the zoom was changed.
bool UIMap::setZoom(int zoom)
{
    int z = std::max(zoom, static_cast<int>(m_maxZoomIn));
    z = std::min(z, static_cast<int>(m_maxZoomOut));
    m_zoom = static_cast<uint16_t>(z);
    updateVisibleDimension();
    return false;
}

void UIMap::changeZoom(uint16_t zoom)
{
    const uint16_t old = m_zoom;
    m_zoom = zoom;
    updateVisibleDimension();
    callLuaField("onZoomChange", static_cast<int>(m_zoom), static_cast<int>(old));
}

// Steps by 2, or by 1 when only that much is left: with a limit of 3, a zoom of 6 goes to 4, then
// to 3, and a further call returns false.
bool UIMap::zoomIn()
{
    const int z = m_zoom;
    const int m = m_maxZoomIn;
    if (z - 2 >= m)
        changeZoom(static_cast<uint16_t>(z - 2));
    else if (z > m)
        changeZoom(static_cast<uint16_t>(z - 1));
    else
        return false;
    return true;
}

bool UIMap::zoomOut()
{
    if (m_zoom >= m_maxZoomOut)
        return false;
    // Two steps, which may pass the limit by one, but never past 16 bits:
    // a wrapped zoom would be 0 or 1.
    changeZoom(static_cast<uint16_t>(std::min(m_zoom + 2, 65535)));
    return true;
}

void UIMap::setVisibleDimension(const Size& visibleDimension)
{
    m_mapView->setVisibleDimension(visibleDimension);
    // A height of 0 or less would make the ratio infinite or undefined; the
    // view refuses such a size anyway.
    if (visibleDimension.height() > 0)
        m_aspectRatio = static_cast<float>(visibleDimension.width()) / static_cast<float>(visibleDimension.height());
    // Without a kept ratio the map rectangle depends on the padding alone, so there is nothing to
    // place again.
    if (m_keepAspectRatio)
        updateMapRect();
}

void UIMap::setLimitVisibleDimension(bool enable)
{
    m_mapView->setLimitVisibleDimension(enable);
    updateVisibleDimension();
}

void UIMap::setDrawViewportEdge(bool enable)
{
    // Drops the view's dimension so that the next set is not skipped.
    m_mapView->setDrawViewportEdge(enable);
    updateVisibleDimension();
}

void UIMap::setKeepAspectRatio(bool enable)
{
    m_keepAspectRatio = enable;
    if (enable) {
        // The ratio is taken from what the view shows now, so switching it on keeps the present
        // shape.
        const Size& visible = m_mapView->getVisibleDimension();
        if (visible.height() > 0)
            m_aspectRatio = static_cast<float>(visible.width()) / static_cast<float>(visible.height());
    }
    updateMapRect();
}

void UIMap::setLimitVisibleRange(bool limitVisibleRange)
{
    m_limitVisibleRange = limitVisibleRange;
    updateVisibleDimension();
}

void UIMap::clearTiles()
{
    // A list of its own, because the loop removes tiles from the map's while going through it.
    const std::vector<TilePtr> tiles = g_map.getForegroundTiles();
    for (const TilePtr& tile : tiles)
        g_map.removeForegroundTile(tile);
}

bool UIMap::isInRange(const Position& position) const
{
    const Position c = m_mapView->getCameraPosition();
    if (position.z != c.z)
        return false;
    // Signed, the margins less their offsets clamped at 0: a small margin
    // narrows the range instead of wrapping it round the whole floor.
    const AwareRange& r = m_mapView->getPosInfo().awareRange;
    // With margins of left 8 and right 9 and the camera at x 100, 8 - 1 and 9 - 2 both give 7, so
    // x may run from 93 to 107, both ends included.
    const int left = std::max(static_cast<int>(r.left) - 1, 0);
    const int top = std::max(static_cast<int>(r.top) - 1, 0);
    const int right = std::max(static_cast<int>(r.right) - 2, 0);
    const int bottom = std::max(static_cast<int>(r.bottom) - 2, 0);
    // Wide: the camera may sit at int's end.
    const int64_t x = position.x;
    const int64_t y = position.y;
    return int64_t{c.x} - left <= x && x <= int64_t{c.x} + right && int64_t{c.y} - top <= y && y <= int64_t{c.y} + bottom;
}

void UIMap::onStyleApply(std::string_view styleName, const KSMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const KSMLNodePtr& node : styleNode->allChildren()) {
        if (node->tag() == "draw-lights")
            m_mapView->setDrawLights(node->value<bool>());
    }
}

void UIMap::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    updateMapRect();
}

void UIMap::onHoverChange(bool hovered)
{
    UIWidget::onHoverChange(hovered);
    if (!hovered)
        resetCursor();
}

bool UIMap::onMousePress(const Point& mousePos, Fw::MouseButton button) { return UIWidget::onMousePress(mousePos, button); }

bool UIMap::onMouseRelease(const Point& mousePos, Fw::MouseButton button) { return UIWidget::onMouseRelease(mousePos, button); }

bool UIMap::onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction) { return UIWidget::onMouseWheel(mousePos, direction); }

bool UIMap::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    const Position p = m_mapView->getPosition(mousePos);
    // No map position lies under the mouse: the cursor is put back and the base handler is not
    // called.
    if (p.isUnset()) {
        if (hasState(Fw::HoverState))
            resetCursor();
        return false;
    }
    // The cursor is worked out again only when the mouse reaches another position, not at each
    // pixel.
    if (hasState(Fw::HoverState) && p != m_mapView->getMousePosition()) {
        m_mapView->updateCursor(p);
        m_mapView->setMousePosition(p);
    }
    return UIWidget::onMouseMove(mousePos, mouseMoved);
}

void UIMap::resetCursor()
{
    // Leaves the cursor alone when animations are off or when the mouse reports it as changed.
    if (!m_cursorAnimations || g_mouse.isCursorChanged())
        return;
    // A negative id is taken as no such cursor, and the window's own is restored instead.
    const int id = g_mouse.getCursorId("default");
    if (id >= 0)
        g_window.setMouseCursor(id);
    else
        g_window.restoreMouseCursor();
}

void UIMap::updateVisibleDimension()
{
    float ratio = m_aspectRatio;
    // Only with both switches off does the shape follow the map rectangle; otherwise, or while
    // that rectangle is invalid, the stored ratio holds.
    if (!m_limitVisibleRange && !m_keepAspectRatio && m_mapRect.isValid())
        ratio = static_cast<float>(m_mapRect.width()) / static_cast<float>(m_mapRect.height());

    // Both sides are made odd, so that there is a single middle tile. Zoom 12 with a ratio of 15
    // to 11 gives height 13 and a width of 16.36, cut to 16 and raised to 17.
    int height = m_zoom;
    if (height % 2 == 0)
        ++height;
    // A widget far wider than high gives a ratio whose product leaves int.
    int width = stdext::truncToInt(static_cast<float>(m_zoom) * ratio);
    if (width % 2 == 0)
        ++width;
    m_mapView->setVisibleDimension(Size(width, height));

    // Runs only with the ratio kept, while updateMapRect calls back only without it, so the two
    // cannot call each other endlessly.
    if (m_keepAspectRatio)
        updateMapRect();
}

void UIMap::updateMapRect()
{
    // Scripts may give the widget any rectangle: the arithmetic is wide and
    // each result held to int.
    const Rect padding = getPaddingRect();
    // The right edge belongs to the rectangle, hence the + 1; the - 2 leaves a pixel on each side
    // for the frame.
    int64_t w = stdext::clampToInt(int64_t{padding.right()} - padding.left() + 1 - 2);
    int64_t h = stdext::clampToInt(int64_t{padding.bottom()} - padding.top() + 1 - 2);
    if (m_keepAspectRatio) {
        const int64_t z = m_zoom;
        const int64_t zw = stdext::truncToInt(static_cast<float>(m_zoom) * m_aspectRatio);
        // Both are divisors below; when either is 0, the whole area is used.
        if (z != 0 && zw != 0) {
            // The width that the full height would need; the side that is too long shrinks. For a
            // padding area of 800 by 600, zoom 11 and a ratio of 15 to 11, w is 798, h is 598 and
            // cw is 815, so h becomes 11 * 798 / 15 = 585.
            const int64_t cw = zw * h / z;
            if (w >= cw)
                w = cw;
            else
                h = z * w / zw;
        }
    }
    // Centres the map in the padding: for edges 0 and 799 and a width of 798, 399 - 398 puts the
    // left side at 1.
    const int64_t x1 = (int64_t{padding.left()} + padding.right()) / 2 - (w - 1) / 2;
    const int64_t y1 = (int64_t{padding.top()} + padding.bottom()) / 2 - (h - 1) / 2;
    const auto corners = [](int64_t x, int64_t y, int64_t width, int64_t height) {
        return Rect(Point(stdext::clampToInt(x), stdext::clampToInt(y)), Point(stdext::clampToInt(x + width - 1), stdext::clampToInt(y + height - 1)));
    };
    m_mapRect = corners(x1, y1, w, h);

    const float d = g_window.getDisplayDensity();
    // Position and size are scaled apart and cut to whole pixels: at density 1.5, a width of 798
    // becomes 1197.
    const auto scaled = [d](int64_t v) { return stdext::truncToInt(static_cast<float>(v) * d); };
    m_mapViewRect = corners(scaled(x1), scaled(y1), scaled(w), scaled(h));

    if (!m_keepAspectRatio)
        updateVisibleDimension();
}
