/*
 * Sends the drawing calls of world objects to the thread's current draw pool or, while a recorder
 * is installed, to that recorder as Command values. The drawing and state calls test t_recorder
 * and return once they have recorded, so a recorded call leaves the real pools untouched. Scale,
 * draw order and pool type are also kept in the recorder, which lets the getters answer without a
 * pool. The recorder and the tint flag belong to one thread, so neither changes what another
 * thread draws. With neither a recorder nor a current pool, state calls do nothing and the scale
 * and draw order getters give defaults.
 */
#include "client/world/draw_support.h"

#include <algorithm>

#include "client/things/thing_type.h"
#include "framework/graphics/cached_text.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/painter.h"

namespace drawsupport {

namespace {

// Borrowed, not owned: nothing here deletes it, so whoever installs a recorder must keep it alive
// until it is replaced or set to null on the same thread.
thread_local Recorder* t_recorder = nullptr;
// Changed only by TintScope; setNextShader and drawThingType read it to decide which shader a draw
// gets.
thread_local bool t_tinting = false;

// Null while there is no painter. The pointer is borrowed from the painter's own program.
PainterShaderProgram* replaceColorProgram() { return g_painter ? g_painter->getMaskProgram().get() : nullptr; }

Command make(Command::Kind kind)
{
    Command c;
    c.kind = kind;
    return c;
}

} // namespace

void setRecorder(Recorder* recorder) { t_recorder = recorder; }
Recorder* recorder() { return t_recorder; }

DrawPoolType currentPoolType() { return t_recorder ? t_recorder->poolType : g_drawPool.getCurrentType(); }

float currentScaleFactor()
{
    if (t_recorder)
        return t_recorder->scaleFactor;
    const DrawPool* pool = g_drawPool.getCurrentPool();
    return pool ? pool->getScaleFactor() : 1.0f;
}

void setScaleFactor(float scale)
{
    if (t_recorder) {
        // An unchanged scale leaves no command, so the list holds real changes only. The test must
        // come before the store below, or it would match each time.
        if (t_recorder->scaleFactor == scale)
            return;
        t_recorder->scaleFactor = scale;
        Command c = make(Command::Kind::Scale);
        c.value = scale;
        t_recorder->record(c);
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setScaleFactor(scale);
}

void setNextOpacity(float opacity)
{
    if (t_recorder) {
        Command c = make(Command::Kind::Opacity);
        c.value = opacity;
        // Marks the setting as one-shot, the counterpart of the true passed to the pool below;
        // setOpacity leaves it false for a lasting change.
        c.once = true;
        t_recorder->record(c);
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setOpacity(opacity, true);
}

void setNextShader(const PainterShaderProgramPtr& shader)
{
    // A null shader means no request here, while in setShader it clears the current one. During a
    // tint the request is dropped, as it would compete with the program drawThingType sets for the
    // same draw.
    if (!shader || t_tinting)
        return;
    if (t_recorder) {
        Command c = make(Command::Kind::Shader);
        c.shader = shader->getId();
        c.once = true;
        t_recorder->record(c);
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setShaderProgram(shader.get(), true);
}

void setOpacity(float opacity)
{
    if (t_recorder) {
        Command c = make(Command::Kind::Opacity);
        c.value = opacity;
        t_recorder->record(c);
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setOpacity(opacity);
}

void setShader(PainterShaderProgram* shader)
{
    if (t_recorder) {
        Command c = make(Command::Kind::Shader);
        c.shader = shader ? shader->getId() : 0;
        t_recorder->record(c);
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setShaderProgram(shader);
}

void setCompositionMode(CompositionMode mode)
{
    if (t_recorder) {
        Command c = make(Command::Kind::Composition);
        // The mode travels as a float, which holds small whole numbers exactly, so a reader can
        // cast it back without loss.
        c.value = static_cast<float>(mode);
        t_recorder->record(c);
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setCompositionMode(mode);
}

void setDrawOrder(DrawOrder order)
{
    if (t_recorder) {
        if (t_recorder->drawOrder == order)
            return;
        t_recorder->drawOrder = order;
        Command c = make(Command::Kind::DrawOrder);
        c.value = order;
        t_recorder->record(c);
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setDrawOrder(order);
}

DrawOrder getDrawOrder()
{
    if (t_recorder)
        return t_recorder->drawOrder;
    const DrawPool* pool = g_drawPool.getCurrentPool();
    // The fallback is the same order a new Recorder starts with.
    return pool ? pool->getDrawOrder() : FIRST;
}

void selectPool(DrawPoolType type)
{
    if (t_recorder) {
        if (t_recorder->poolType == type)
            return;
        // Only the recorder's own type moves, and the pool selected in g_drawPool stays as it was.
        // Scale and draw order are not switched along with it: a recorder has one of each for all
        // pool types.
        t_recorder->poolType = type;
        Command c = make(Command::Kind::SelectPool);
        c.value = static_cast<float>(type);
        t_recorder->record(c);
        return;
    }
    g_drawPool.select(type);
}

void commitPendingState()
{
    // Nothing to end here: a recorded one-shot setting carries its once flag, and no pool received
    // it.
    if (t_recorder)
        return;
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->commitPendingState();
}

void flush()
{
    if (t_recorder) {
        t_recorder->record(make(Command::Kind::Flush));
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->flush();
}

void addAction(std::function<void()> action)
{
    if (t_recorder) {
        Command c = make(Command::Kind::Action);
        // The action is kept, not run. The recorder receives the command by const reference, so it
        // has to copy the command to keep the action beyond the call.
        c.action = std::move(action);
        t_recorder->record(c);
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->addAction(std::move(action));
}

void addFilledRect(const Rect& dest, const Color& color)
{
    if (t_recorder) {
        Command c = make(Command::Kind::FilledRect);
        c.rect = dest;
        c.color = color;
        t_recorder->record(c);
        return;
    }
    g_drawPool.addFilledRect(dest, color);
}

void addBoundingRect(const Rect& dest, const Color& color, int lineWidth)
{
    if (t_recorder) {
        Command c = make(Command::Kind::BoundingRect);
        c.rect = dest;
        c.color = color;
        c.value = static_cast<float>(lineWidth);
        t_recorder->record(c);
        return;
    }
    // Clamped before narrowing, because -1 cast to 16 bits would become a width of 65535. A
    // recorder gets the width as it was passed, negative values included.
    g_drawPool.addBoundingRect(dest, color, static_cast<uint16_t>(std::max(lineWidth, 0)));
}

void addTexturedPos(const TexturePtr& texture, int x, int y, const Color& color, const std::string& name)
{
    // The texture is not looked at on this path: even a null one leaves a command that carries its
    // name, whereas the pool path skips it.
    if (t_recorder) {
        Command c = make(Command::Kind::Texture);
        c.point = Point(x, y);
        c.color = color;
        c.text = name;
        t_recorder->record(c);
        return;
    }
    if (texture)
        g_drawPool.addTexturedPos(texture, x, y, color);
}

void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color, const std::string& name)
{
    if (t_recorder) {
        Command c = make(Command::Kind::Texture);
        c.rect = dest;
        // The corner is repeated in point so that both texture calls give their position in the
        // same field. The source rectangle is not recorded.
        c.point = dest.topLeft();
        c.color = color;
        c.text = name;
        t_recorder->record(c);
        return;
    }
    if (texture)
        g_drawPool.addTexturedRect(dest, texture, src, color);
}

void drawText(CachedText& text, const Rect& dest, const Color& color)
{
    if (t_recorder) {
        Command c = make(Command::Kind::Text);
        c.rect = dest;
        c.color = color;
        c.text = text.getText();
        t_recorder->record(c);
        return;
    }
    text.draw(dest, color);
}

void bindFrameBuffer(const Size& size, const Color& color)
{
    if (t_recorder) {
        Command c = make(Command::Kind::BindFrameBuffer);
        // A command has no size field, so the size travels as a rectangle at the origin.
        c.rect = Rect(Point(0, 0), size);
        c.color = color;
        t_recorder->record(c);
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->bindFrameBuffer(size, color);
}

void releaseFrameBuffer(const Rect& dest, uint8_t flip)
{
    if (t_recorder) {
        Command c = make(Command::Kind::ReleaseFrameBuffer);
        c.rect = dest;
        c.value = flip;
        t_recorder->record(c);
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->releaseFrameBuffer(dest, flip);
}

// Remembers the earlier state instead of assuming false, so scopes can nest: when an inner one
// ends, the outer tint goes on. Scopes must end in reverse order, on the thread that made them.
TintScope::TintScope() : m_previous(t_tinting) { t_tinting = true; }
TintScope::~TintScope() { t_tinting = m_previous; }
bool isTinting() { return t_tinting; }

void drawThingType(const ThingType& type, const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int phase, const Color& color,
                   bool drawThings, LightView* lightView)
{
    if (t_recorder) {
        if (t_tinting && drawThings) {
            Command s = make(Command::Kind::Shader);
            s.shader = -1;
            s.once = true;
            t_recorder->record(s);
        }
        Command c = make(Command::Kind::Thing);
        // Kept as a bare pointer, so the type must outlive any command list that holds it.
        c.type = &type;
        c.point = dest;
        c.layer = layer;
        c.xPattern = xPattern;
        c.yPattern = yPattern;
        c.zPattern = zPattern;
        c.phase = phase;
        c.color = color;
        c.drawThings = drawThings;
        c.light = lightView != nullptr;
        // The scale in force at this draw, so a reader need not replay the earlier Scale commands
        // to know it.
        c.value = t_recorder->scaleFactor;
        t_recorder->record(c);
        return;
    }
    // The silhouette program for this draw only: the pool keeps it as the
    // shader it cannot be moved off, so it is never made the lasting one.
    if (t_tinting && drawThings) {
        // Skipped when the pool already has this program. A light-only draw never gets here, so it
        // leaves the shader alone.
        if (DrawPool* pool = g_drawPool.getCurrentPool(); pool && pool->getShaderProgram() != replaceColorProgram())
            pool->setShaderProgram(replaceColorProgram(), true);
    }
    // Objects hold their types as const; drawing changes only the type's
    // texture members, which are atomic.
    const_cast<ThingType&>(type).draw(dest, layer, xPattern, yPattern, zPattern, phase, color, drawThings, lightView);
}

} // namespace drawsupport
