/*
 * Routes draw calls to the pool the calling thread has selected and later plays the pools'
 * finished lists to the painter. preDraw selects a pool, runs the caller's callbacks, whose add
 * calls land in that pool, and releases the recording. The main thread's draw then goes through
 * the pools in order, takes a waiting frame under the pool's lock and paints it, straight to the
 * screen or through the pool's framebuffer. init must have created the pools first, since until
 * then every lookup gives null and draws are dropped.
 */
#include "framework/graphics/draw_pool_manager.h"

#include <atomic>

#include "framework/core/config_manager.h"
#include "framework/core/logger.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/painter_shader_program.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_atlas.h"
#include "framework/stdext/hash.h"

DrawPoolManager g_drawPool;

namespace {

// One selection per thread, so several threads can record into different pools at once without
// locking. LAST means nothing is selected.
thread_local DrawPoolType t_currentType = DrawPoolType::LAST;

// Shared by all threads, so the warning appears once per process and not once per thread.
std::atomic<bool> g_toldNoPool{false};

constexpr size_t index(DrawPoolType type) { return static_cast<size_t>(type); }

DrawPool::DrawMethod rectMethod(DrawPool::DrawMethodType type, const Rect& dest, const Rect& src = Rect())
{
    DrawPool::DrawMethod method;
    method.type = type;
    method.dest = dest;
    method.src = src;
    return method;
}

// Both corners of each rectangle go in, so a resize counts as a change just as a move does.
uint64_t compositionHash(const Rect& dest, const Rect& src, const Color& color)
{
    uint64_t h = stdext::hash_combine(0, color.rgba());
    for (const Rect& r : {dest, src})
        h = stdext::hash_combine(stdext::hash_combine(h, stdext::hash_point(r.left(), r.top())), stdext::hash_point(r.right(), r.bottom()));
    return h;
}

} // namespace

// Needs working graphics, as it asks for the card's texture limit and creates the pools. Calling
// it again tears the old pools down first, and a spriteSize of 0 keeps the size set before.
void DrawPoolManager::init(uint16_t spriteSize)
{
    // The loop below fills all slots together, so the first one tells whether pools exist.
    if (m_pools[0])
        terminate();
    if (spriteSize != 0)
        m_spriteSize = spriteSize;

    // 0 stands for the largest texture the card takes.
    const int maxTextureSize = g_graphics.getMaxTextureSize();
    int mapSize = g_configs.getMapAtlasSize();
    int foregroundSize = g_configs.getForegroundAtlasSize();
    if (mapSize == 0)
        mapSize = maxTextureSize;
    if (foregroundSize == 0)
        foregroundSize = maxTextureSize;
    // With a configured 0 and a card limit of 8192 the atlas gets 8192. A size still not above 0
    // leaves the atlas null, which the users of getAtlas here check for.
    const TextureAtlasPtr mapAtlas = mapSize > 0 ? std::make_shared<TextureAtlas>(0, mapSize, false) : nullptr;
    const TextureAtlasPtr foregroundAtlas = foregroundSize > 0 ? std::make_shared<TextureAtlas>(1, foregroundSize, true) : nullptr;

    for (size_t i = 0; i < m_pools.size(); ++i)
        m_pools[i] = DrawPool::create(static_cast<DrawPoolType>(i));
    m_pools[index(DrawPoolType::MAP)]->setAtlas(mapAtlas);
    // These three pools share one atlas, which lives until the last of them lets go of it.
    for (const DrawPoolType type : {DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP, DrawPoolType::FOREGROUND})
        m_pools[index(type)]->setAtlas(foregroundAtlas);
}

void DrawPoolManager::terminate()
{
    for (auto& slot : m_pools) {
        if (!slot)
            continue;
        // Emptying the slot first makes get return null for this type while its pool is taken
        // apart. The pool itself dies at the end of this pass.
        std::unique_ptr<DrawPool> pool = std::move(slot);
        pool->setEnable(false);
        pool->clearObjects();
        pool->m_framebuffer.reset();
        pool->m_temporaryFramebuffers.clear();
        pool->m_atlas.reset();
        pool->m_beforeDraw = nullptr;
        pool->m_afterDraw = nullptr;
        for (DrawPool::State& state : pool->m_states)
            state.action = nullptr;
        pool->m_savedShaderAction = nullptr;
        pool->m_recordingStart.reset();
        // Comes after clearObjects, because dropped objects hand their batches back to this cache.
        pool->m_coordsCache.clear();
    }
    // No real viewport has this size, so the next draw sets the projection again.
    m_size = Size(-1, -1);
}

void DrawPoolManager::select(DrawPoolType type) { t_currentType = type; }

DrawPoolType DrawPoolManager::getCurrentType() const { return t_currentType; }

bool DrawPoolManager::isValid() const { return t_currentType < DrawPoolType::LAST; }

DrawPool* DrawPoolManager::get(DrawPoolType type) const
{
    const size_t i = index(type);
    return i < m_pools.size() ? m_pools[i].get() : nullptr;
}

DrawPool* DrawPoolManager::getCurrentPool() const { return recordingPool(); }

// Callers treat null as nothing to record. Relaxed order is enough for the flag, since it guards
// no other data.
DrawPool* DrawPoolManager::recordingPool() const
{
    if (DrawPool* pool = get(t_currentType))
        return pool;
    if (!g_toldNoPool.exchange(true, std::memory_order_relaxed))
        g_logger.traceWarning("drawing recorded with no draw pool selected; it was ignored (reported once)");
    return nullptr;
}

// Looks the pool up with get, so merely asking for the atlas without a selection logs no warning.
const TextureAtlas* DrawPoolManager::getCurrentAtlas() const
{
    const DrawPool* pool = get(t_currentType);
    return pool ? pool->getAtlas().get() : nullptr;
}

// f and g may run twice in one call, once for the probe and once for the recording, so they must
// make the same draws both times and have no side effects that add up. f records before g, and the
// composition action comes last.
void DrawPoolManager::preDraw(DrawPoolType type, const std::function<void()>& f, const std::function<void()>& g, const Rect& dest,
                              const Rect& src, const Color& color)
{
    DrawPool* pool = get(type);
    if (!pool)
        return;
    select(type);
    pool->resetState();
    // Shared by probe and recording so that both fold the same sequence into the frame hash, the
    // composition included.
    const auto record = [&] {
        if (f)
            f();
        if (g)
            g();
        if (const FrameBufferPtr& framebuffer = pool->getFrameBuffer()) {
            pool->setBackgroundColor(color);
            // Folded into the frame hash: a moved composition is a changed frame.
            pool->addAction([framebuffer, dest, src, color] { framebuffer->prepare(dest, src, color); }, compositionHash(dest, src, color));
        }
    };
    if (pool->beginProbe()) {
        record();
        // An unchanged frame leaves without release, so nothing is handed over and the main thread
        // keeps what it has.
        if (pool->endProbe()) {
            resetSelection();
            return;
        }
        pool->restartRecording();
    }
    record();
    pool->release();
    resetSelection();
}

// Transparent: the colour fills a framebuffer pool before the frame it came
// with, and white would paint over everything under it.
void DrawPoolManager::preDraw(DrawPoolType type, const std::function<void()>& f) { preDraw(type, f, nullptr, Rect(), Rect(), Color::alpha); }

void DrawPoolManager::addFilledRect(const Rect& dest, const Color& color) const
{
    if (DrawPool* pool = recordingPool())
        pool->addFilledRect(dest, color);
}

void DrawPoolManager::addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color) const
{
    DrawPool* pool = recordingPool();
    if (!pool)
        return;
    // Two equal corners enclose no area. The rejected draw must still end the one-shot values: an
    // opacity of 0.5 set for this triangle alone would otherwise apply to the next draw.
    if (a == b || a == c || b == c) {
        pool->resetOnlyOnceParameters();
        return;
    }
    DrawPool::DrawMethod method;
    method.type = DrawPool::DrawMethodType::TRIANGLE;
    method.a = a;
    method.b = b;
    method.c = c;
    pool->add(color, nullptr, method);
}

void DrawPoolManager::addBoundingRect(const Rect& dest, const Color& color, uint16_t innerLineWidth) const
{
    DrawPool* pool = recordingPool();
    if (!pool)
        return;
    if (!dest.isValid() || innerLineWidth == 0) {
        pool->resetOnlyOnceParameters();
        return;
    }
    DrawPool::DrawMethod method = rectMethod(DrawPool::DrawMethodType::BOUNDING_RECT, dest);
    method.intValue = innerLineWidth;
    pool->add(color, nullptr, method);
}

namespace {

// Accepts a null pool so that callers can pass recordingPool() straight in.
void addTextured(DrawPool* pool, DrawPool::DrawMethodType type, const Rect& dest, const TexturePtr& texture, const Rect& src,
                 const Color& color)
{
    if (!pool)
        return;
    if (!dest.isValid() || !src.isValid()) {
        pool->resetOnlyOnceParameters();
        return;
    }
    pool->add(color, texture, rectMethod(type, dest, src));
}

} // namespace

void DrawPoolManager::addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color) const
{
    addTextured(recordingPool(), DrawPool::DrawMethodType::RECT, dest, texture, src, color);
}

// Draws the whole texture unscaled: a 32x32 one at 10, 20 gets dest 10, 20, 32, 32 and src 0, 0,
// 32, 32.
void DrawPoolManager::addTexturedPos(const TexturePtr& texture, int x, int y, const Color& color) const
{
    if (!texture) {
        if (DrawPool* pool = recordingPool())
            pool->resetOnlyOnceParameters();
        return;
    }
    const Size size = texture->getSize();
    addTexturedRect(Rect(x, y, size.width(), size.height()), texture, Rect(0, 0, size.width(), size.height()), color);
}

void DrawPoolManager::addUpsideDownTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color) const
{
    addTextured(recordingPool(), DrawPool::DrawMethodType::UPSIDEDOWN_RECT, dest, texture, src, color);
}

void DrawPoolManager::addTexturedRepeatedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color) const
{
    addTextured(recordingPool(), DrawPool::DrawMethodType::REPEATED_RECT, dest, texture, src, color);
}

void DrawPoolManager::addTexturedCoordsBuffer(const TexturePtr& texture, const CoordsBufferPtr& coords, const Color& color) const
{
    DrawPool* pool = recordingPool();
    if (!pool)
        return;
    if (!coords) {
        pool->resetOnlyOnceParameters();
        return;
    }
    // The rectangle stays empty because the geometry comes from coords, which is passed as a plain
    // pointer without a share in its ownership.
    pool->add(color, texture, rectMethod(DrawPool::DrawMethodType::RECT, Rect()), coords.get());
}

// With no pool selected the action is dropped and never runs.
void DrawPoolManager::addAction(std::function<void()> action, uint64_t hash) const
{
    if (DrawPool* pool = recordingPool())
        pool->addAction(std::move(action), hash);
}

// Looks at the current state's shader, so the answer holds only until the shader or the selection
// changes.
bool DrawPoolManager::shaderNeedsFramebuffer() const
{
    const DrawPool* pool = get(t_currentType);
    const PainterShaderProgram* program = pool ? pool->getShaderProgram() : nullptr;
    return program && program->useFramebuffer();
}

// Asks once per pool, so the atlas shared by three pools gets the same call three times and
// removeTexture has to accept an id that is already gone.
void DrawPoolManager::removeTextureFromAtlas(uint32_t textureId, bool smooth)
{
    for (const auto& pool : m_pools)
        if (pool && pool->getAtlas())
            pool->getAtlas()->removeTexture(textureId, smooth);
}

void DrawPoolManager::draw()
{
    Painter& painter = *g_painter;
    if (const Size& viewport = g_graphics.getViewportSize(); viewport != m_size) {
        m_size = viewport;
        m_projection = Painter::makeProjection(viewport);
        painter.setResolution(viewport, m_projection);
    }
    // The back buffer's old contents must not show where no pool draws.
    painter.resetState();
    painter.clear(Color::black);
    // Index order is paint order: a pool with a higher type value covers those before it.
    for (size_t i = 0; i < m_pools.size(); ++i)
        drawPool(static_cast<DrawPoolType>(i));
}

// A framebuffer pool takes two steps: drawObjects refreshes the framebuffer if a frame is waiting,
// then the framebuffer is composed onto the screen on every pass. A disabled pool returns before
// its frame is taken, so that frame stays pending.
void DrawPoolManager::drawPool(DrawPoolType type)
{
    DrawPool* pool = get(type);
    if (!pool || !pool->isEnabled())
        return;
    drawObjects(pool);
    if (!pool->m_framebuffer)
        return;
    // The recorded objects leave their own state on the painter, which must not leak into the
    // composition.
    g_painter->resetState();
    if (pool->m_beforeDraw)
        pool->m_beforeDraw();
    pool->m_framebuffer->draw();
    if (pool->m_afterDraw)
        pool->m_afterDraw();
}

void DrawPoolManager::drawObjects(DrawPool* pool)
{
    const FrameBufferPtr& framebuffer = pool->m_framebuffer;
    bool bound = false;
    if (pool->hasFrame()) {
        {
            // Held for the swap only, so a recording thread that wants to hand over never waits
            // for the drawing itself.
            std::lock_guard lock(pool->m_lock);
            // A replayed frame is the drawing list itself, drawn once more.
            if (!pool->m_replayDrawing) {
                // The swap puts the previously drawn list into the ready slot, where the recording
                // thread destroys it.
                pool->m_readyObjects.swap(pool->m_drawingObjects);
                pool->m_drawingBackgroundColor = pool->m_readyBackgroundColor;
            }
            pool->m_replayDrawing = false;
            // Cleared inside the lock, so a hand-over that follows sets it again and is not lost.
            pool->m_hasFrame.store(false, std::memory_order_release);
        }
        if (framebuffer) {
            // Filled with this frame's own background, which its composition
            // action would only store after the fill.
            framebuffer->setColor(pool->m_drawingBackgroundColor);
            framebuffer->bind();
            bound = true;
        }
    } else if (framebuffer) {
        // The framebuffer keeps the last picture; it is composed again.
        return;
    }

    // Without a framebuffer this runs on every pass, new frame or not, because draw has just
    // cleared the screen.
    for (const DrawPool::DrawObject& object : pool->m_drawingObjects)
        drawObject(object, pool);
    if (bound)
        framebuffer->release();
    if (pool->m_atlas)
        pool->m_atlas->flush();
}

// An object is either an action or a batch; the action wins, and an object with neither draws
// nothing.
void DrawPoolManager::drawObject(const DrawPool::DrawObject& object, DrawPool* pool)
{
    if (object.action) {
        object.action();
        return;
    }
    if (!object.coords)
        return;
    // Must come before drawCoords, which draws with whatever state the painter holds.
    object.state.execute(pool);
    g_painter->drawCoords(*object.coords, Painter::Triangles);
}

// The foreground figure covers the creature information and foreground map pools too, as they
// share its atlas.
std::string DrawPoolManager::getStats() const
{
    const auto statsOf = [this](DrawPoolType type) -> std::string {
        const DrawPool* pool = get(type);
        return pool && pool->getAtlas() ? pool->getAtlas()->getStats() : "disabled";
    };
    return "map=" + statsOf(DrawPoolType::MAP) + " | fg=" + statsOf(DrawPoolType::FOREGROUND);
}
