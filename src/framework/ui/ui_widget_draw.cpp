/*
 * Records a widget and its descendants as draw commands in the current draw pool. For each widget,
 * draw sets the clip and rotation, has drawSelf lay down the widget's own parts, and then
 * drawChildren narrows the visible rectangle and calls draw on each child that passes its tests.
 * Clip, transform and opacity live in the shared pool and return to their earlier values, while
 * draw order and shader go back to 0 and null. Shaders are chosen outside this walk: setShader
 * queues a lookup, and drawSelf uses the result at a later recording.
 */
#include <typeinfo>

#include "framework/core/event_dispatcher.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/shader_manager.h"
#include "framework/graphics/texture.h"
#include "framework/ui/ui_manager.h"
#include "framework/ui/ui_widget.h"

// The widget tree's recording into the foreground user-interface pool.
// Every change made to the pool's state here is undone before returning.

namespace {

// Opacities and background alphas at or below it are not drawn.
constexpr float MinAlpha = 0.003f;
constexpr uint8_t OverflowVisible = 0;
constexpr uint8_t DrawOverflowScroll = 2;
constexpr uint8_t DrawOverflowClip = 4;
constexpr float Pi = 3.14159265f;

const Color FocusedDebugColor(0xff00ffffu);
const Color DebugColor(0xff00ff00u);

bool isForeground(DrawPoolType drawPane) { return drawPane == DrawPoolType::FOREGROUND; }

DrawPool* recordingPool() { return g_drawPool.getCurrentPool(); }

// Does nothing without a current pool, so drawIcon can call it without holding a pool pointer.
void setDrawOrder(uint8_t order)
{
    if (DrawPool* pool = recordingPool())
        pool->setDrawOrder(static_cast<DrawOrder>(order));
}

} // namespace

void UIWidget::noteDrawChange() { g_ui.noteDrawChange(); }

// The overflow modes clip only on widgets with an HTML node; the clipping property works on any
// widget.
bool UIWidget::isClipping() const { return hasProp(PropClipping) || (m_htmlNode && (m_overflow == DrawOverflowScroll || m_overflow == DrawOverflowClip)); }

void UIWidget::draw(const Rect& visibleRect, DrawPoolType drawPane)
{
    DrawPool* pool = recordingPool();
    if (!pool)
        return;
    // The widget classes draw from what changes without telling anyone
    // (animations, clocks, the game); a tree that holds one is recorded
    // every frame.
    if (typeid(*this) != typeid(UIWidget))
        noteDrawChange();

    const bool clips = isClipping();
    Rect oldClipRect;
    if (clips) {
        oldClipRect = pool->getClipRect();
        // The widget's own parts may fill all of visibleRect; the clip is narrowed to the padding
        // area only for the children.
        pool->setClipRect(visibleRect);
    }

    // NaN counts as a rotation too, so the push and the pop stay paired.
    const bool rotated = !(m_rotation == 0.0f);
    if (rotated) {
        pool->pushTransformMatrix();
        // Degrees to radians: 90 becomes about 1.5708. The pivot below is the middle of m_rect,
        // and the matrix stays pushed while the children record, so they turn with this widget.
        const auto radians = static_cast<float>(static_cast<double>(m_rotation) * static_cast<double>(Pi) / 180.0);
        pool->rotate(static_cast<float>((m_rect.left() + m_rect.right()) / 2), static_cast<float>((m_rect.top() + m_rect.bottom()) / 2), radians);
    }

    drawSelf(drawPane);

    if (!m_children.empty()) {
        if (clips) {
            const Rect padding = getPaddingRect();
            const bool apart = padding.left() > visibleRect.right() || padding.right() < visibleRect.left() || padding.top() > visibleRect.bottom() ||
                               padding.bottom() < visibleRect.top();
            pool->setClipRect(apart ? Rect() : visibleRect.intersection(padding));
        }
        // Children are tested against the full visibleRect, not the padding area; a child lying
        // over the padding is still recorded and the pool's clip trims it.
        drawChildren(visibleRect, drawPane);
    }

    if (rotated)
        pool->popTransformMatrix();
    if (clips)
        pool->setClipRect(oldClipRect);
}

void UIWidget::drawChildren(const Rect& visibleRect, DrawPoolType drawPane)
{
    DrawPool* pool = recordingPool();
    if (!pool)
        return;
    const bool debugBoxes = g_ui.isDrawingDebugBoxes() && isForeground(drawPane);
    // Recording runs no script, so the list stays as it is while it is
    // walked; no copy of it is made per frame.
    for (size_t i = 0; i < m_children.size(); ++i) {
        UIWidget* child = m_children[i].get();
        // An unchanged frame is bound by the first touch of each child's
        // fields: the next child's are asked for while this one draws.
        if (i + 1 < m_children.size())
            if (const UIWidget* next = m_children[i + 1].get()) {
                __builtin_prefetch(&next->m_propertyFlags);
                __builtin_prefetch(&next->m_rect);
                __builtin_prefetch(&next->m_image);
            }
        // Skipping a child here skips its whole subtree, since its descendants are reached only
        // through its draw.
        if (!child || !child->isExplicitlyVisible() || child->m_opacity <= MinAlpha || child->m_display == DisplayNone)
            continue;
        const Rect& childRect = child->m_rect;
        // An HTML child without a valid rectangle gets past this test, but is then drawn only if
        // this widget's overflow is visible.
        if (!child->m_htmlNode && !childRect.isValid())
            continue;

        Rect childVisibleRect;
        // Edges are inclusive. With visibleRect spanning 0 to 99 across, a child at 50 to 149 gets
        // 50 to 99; one at 100 to 149 does not overlap, and is skipped unless overflow is visible,
        // when it gets the parent's 0 to 99.
        const bool overlaps = visibleRect.left() <= childRect.right() && childRect.left() <= visibleRect.right() && visibleRect.top() <= childRect.bottom() &&
                              childRect.top() <= visibleRect.bottom();
        const Rect intersection = overlaps ? visibleRect.intersection(childRect) : Rect();
        if (overlaps && intersection.isValid())
            childVisibleRect = intersection;
        else if (m_overflow == OverflowVisible)
            childVisibleRect = visibleRect;
        else
            continue;

        // The smallest opacity along the chain, not the product.
        const float oldOpacity = pool->getOpacity();
        // The pool already holds the ancestors' minimum. Under 0.5, a child of 0.8 stays at 0.5
        // and a child of 0.3 lowers it to 0.3; the old value is put back before the next sibling.
        if (oldOpacity > child->m_opacity)
            pool->setOpacity(child->m_opacity);

        child->draw(childVisibleRect, drawPane);

        // Recorded after the child has undone its own clip and rotation, so the box shows the
        // child's unrotated rectangle.
        if (debugBoxes)
            g_drawPool.addBoundingRect(childRect, child->isFocused() ? FocusedDebugColor : DebugColor, 1);
        pool->setOpacity(oldOpacity);
    }
}

void UIWidget::drawSelf(DrawPoolType drawPane)
{
    // Other panes record nothing here, though draw still goes on to the children.
    if (!isForeground(drawPane))
        return;
    DrawPool* pool = recordingPool();
    if (!pool)
        return;

    // The shader covers only this widget's five parts; it is cleared before the children record,
    // so they don't inherit it.
    const bool shaded = hasShader();
    if (shaded)
        pool->setShaderProgram(m_shader.get(), false);

    if (m_backgroundColor.aF() > MinAlpha)
        drawBackground(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
    drawBorder(m_rect);

    if (shaded)
        pool->setShaderProgram(nullptr, false);
}

void UIWidget::drawBackground(const Rect& screenCoords)
{
    // A looser test than the one in drawSelf: a direct call still draws an alpha of 0.002.
    if (m_backgroundColor.aF() <= 0.0f)
        return;
    DrawPool* pool = recordingPool();
    if (!pool)
        return;
    // The background rectangle's corner is an offset from the widget, and its size counts only
    // when valid. A widget at (100, 50) with a 20 by 10 background at (5, 5) fills 20 by 10 from
    // (105, 55).
    Rect dest = screenCoords.translated(m_backgroundRect.topLeft());
    if (m_backgroundRect.isValid())
        dest.setSize(m_backgroundRect.size());
    pool->setDrawOrder(static_cast<DrawOrder>(m_backgroundDrawOrder));
    pool->addFilledRect(dest, m_backgroundColor);
    pool->setDrawOrder(static_cast<DrawOrder>(0));
}

void UIWidget::drawBorder(const Rect& screenCoords)
{
    DrawPool* pool = recordingPool();
    if (!pool)
        return;
    // x2 and y2 are the last column and row inside the widget, hence the 1 in the sums below: a
    // top border of 2 at y1 = 10 covers rows 10 and 11. Sides share their corners, and the later
    // one is recorded over the earlier.
    const int x1 = screenCoords.left(), y1 = screenCoords.top(), x2 = screenCoords.right(), y2 = screenCoords.bottom();
    const BorderColors& colors = borderColors();
    pool->setDrawOrder(static_cast<DrawOrder>(m_borderDrawOrder));
    if (m_borderWidthTop > 0)
        pool->addFilledRect(Rect(Point(x1, y1), Point(x2, y1 + m_borderWidthTop - 1)), colors.top);
    if (m_borderWidthRight > 0)
        pool->addFilledRect(Rect(Point(x2 - m_borderWidthRight + 1, y1), Point(x2, y2)), colors.right);
    if (m_borderWidthBottom > 0)
        pool->addFilledRect(Rect(Point(x1, y2 - m_borderWidthBottom + 1), Point(x2, y2)), colors.bottom);
    if (m_borderWidthLeft > 0)
        pool->addFilledRect(Rect(Point(x1, y1), Point(x1 + m_borderWidthLeft - 1, y2)), colors.left);
    pool->setDrawOrder(static_cast<DrawOrder>(0));
}

void UIWidget::drawIcon(const Rect& screenCoords)
{
    if (!m_icon || !m_icon->texture)
        return;
    const IconState& icon = *m_icon;
    Rect dest;
    if (icon.rect.isValid()) {
        dest = icon.rect.translated(screenCoords.topLeft());
    } else {
        const int sx1 = screenCoords.left(), sy1 = screenCoords.top(), sx2 = screenCoords.right(), sy2 = screenCoords.bottom();
        // One less than the width in pixels, as edges are inclusive. A clip of 0 to 15 gives 15;
        // centred in a widget spanning 100 to 139, cx is 119 - 7 = 112 and the icon covers 112 to
        // 127, again 16 pixels.
        const int cw = icon.clip.right() - icon.clip.left();
        const int ch = icon.clip.bottom() - icon.clip.top();
        const int cx = (sx1 + sx2) / 2 - cw / 2;
        const int cy = (sy1 + sy2) / 2 - ch / 2;
        Point topLeft;
        switch (icon.align) {
            case Fw::AlignNone:
            case Fw::AlignCenter: topLeft = Point(cx, cy); break;
            case Fw::AlignTopLeft: topLeft = Point(sx1, sy1); break;
            case Fw::AlignTopRight: topLeft = Point(sx2 - cw, sy1); break;
            case Fw::AlignBottomLeft: topLeft = Point(sx1, sy2 - ch); break;
            case Fw::AlignBottomRight: topLeft = Point(sx2 - cw, sy2 - ch); break;
            case Fw::AlignTopCenter: topLeft = Point(cx, sy1); break;
            case Fw::AlignBottomCenter: topLeft = Point(cx, sy2 - ch); break;
            case Fw::AlignLeftCenter: topLeft = Point(sx1, cy); break;
            case Fw::AlignRightCenter: topLeft = Point(sx2 - cw, cy); break;
            default: topLeft = Point(0, 0); break;
        }
        dest = Rect(topLeft, Point(topLeft.x + cw, topLeft.y + ch));
    }
    // The offset applies to explicit and aligned rectangles alike.
    dest.translate(icon.offset);
    setDrawOrder(m_iconDrawOrder);
    g_drawPool.addTexturedRect(dest, icon.texture, icon.clip, icon.color);
    setDrawOrder(0);
}

void UIWidget::setShader(std::string_view name)
{
    // A later call wins over a lookup still queued: each call takes a new
    // ticket and a lookup only applies its own.
    const uint32_t ticket = ++m_shaderRequest;
    // The ticket has already moved on, so a lookup still waiting cannot bring a shader back after
    // this reset.
    if (name.empty()) {
        m_shader.reset();
        requestRepaint();
        return;
    }
    // The captured pointer keeps the widget alive until the event runs, and the name is copied
    // because the view's text may be gone by then.
    const UIWidgetPtr self = static_self_cast<UIWidget>();
    g_dispatcher.addEvent([self, ticket, name = std::string(name)] {
        // After two quick calls with tickets 1 and 2, the first event finds 2 and stops. Until the
        // matching event runs, the previous shader stays in use.
        if (self->m_shaderRequest != ticket)
            return;
        self->m_shader = g_shaders.getShader(name);
        self->requestRepaint();
    });
}
