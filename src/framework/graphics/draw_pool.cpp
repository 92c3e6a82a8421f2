/*
 * Records the draws of one pool and decides whether the frame they make has to be drawn again.
 * Draws are hashed with their state; neighbours of equal state share one batch of triangles, and
 * the hashes are folded into a frame hash. A frame starts with resetState, may first be probed by
 * hashing alone, and ends with release, which drops it if its hash equals the last one and no
 * refresh is due, or else hands it over under the lock. The handed objects run later, putting
 * their recorded state on the painter, so whatever they need is captured while recording.
 */
#include "framework/graphics/draw_pool.h"

#include <atomic>
#include <cmath>

#include "framework/core/logger.h"
#include "framework/graphics/frame_buffer.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_atlas.h"
#include "framework/stdext/hash.h"

namespace {

constexpr uint32_t FuncAdd = 0x8006;
constexpr uint16_t ShaderRefreshDelay = 50;
// What a repaint moves the refresh timer back by: past every delay.
constexpr int32_t RepaintShift = 1000;

const DrawPool::State DefaultState{};

uint64_t combine(uint64_t seed, uint64_t v) { return stdext::hash_combine(seed, v); }
uint64_t combineSigned(uint64_t seed, int32_t v) { return stdext::hash_combine(seed, static_cast<uint64_t>(static_cast<int64_t>(v))); }

// All four corners: two rectangles that share a corner are different draws.
uint64_t combineRect(uint64_t seed, const Rect& r)
{
    return combine(combine(seed, stdext::hash_point(r.left(), r.top())), stdext::hash_point(r.right(), r.bottom()));
}

// Caller errors that would corrupt a pool are refused; each kind is told once.
void warnOnce(std::atomic<bool>& told, const char* what)
{
    // The exchange lets just one thread see false, so two threads making the same error at once
    // still log one line.
    if (!told.exchange(true, std::memory_order_relaxed))
        g_logger.warning("{}; the call was ignored (reported once)", what);
}

std::atomic<bool> g_toldBindDepth{false};
std::atomic<bool> g_toldUnmatchedRelease{false};
std::atomic<bool> g_toldEmptyMatrixStack{false};

const PainterShaderProgram* maskProgram() { return g_painter ? g_painter->getMaskProgram().get() : nullptr; }

} // namespace

// Runs when a batch's owner lets go of it. The deleter holds a plain pointer to the pool, so a
// batch must not outlive the pool that made it.
void CoordsBufferRecycler::operator()(CoordsBuffer* buffer) const
{
    if (pool && pool->isEnabled())
        pool->recycle(buffer);
    else
        std::default_delete<CoordsBuffer>{}(buffer);
}

std::unique_ptr<DrawPool> DrawPool::create(DrawPoolType type)
{
    auto pool = std::make_unique<DrawPool>(type);
    switch (type) {
        case DrawPoolType::MAP:
            // A negative size only creates the framebuffer; resize returns before giving it
            // dimensions.
            pool->resize(Size(-1, -1));
            pool->m_framebuffer->setAlphaWriting(false);
            pool->m_framebuffer->setDisableBlend(true);
            pool->m_framebuffer->resetPainterOnBind(true);
            pool->m_actionsOrder = THIRD;
            break;
        case DrawPoolType::CREATURE_INFORMATION:
        case DrawPoolType::FOREGROUND_MAP:
            // Draws of equal state are grouped even when others lie between them, so painting
            // order between different states is not kept in these pools.
            pool->m_alwaysGroupDrawings = true;
            pool->m_refreshDelay = 2;
            break;
        case DrawPoolType::FOREGROUND:
            pool->resize(Size(-1, -1));
            pool->m_framebuffer->resetPainterOnBind(true);
            pool->m_refreshDelay = 100;
            pool->m_probesUnchanged = true;
            pool->getTemporaryFrameBuffer(0);
            break;
        default:
            break;
    }
    return pool;
}

DrawPool::DrawPool(DrawPoolType type) : m_type(type) {}

DrawPool::~DrawPool()
{
    // Batches are freed, not recycled into a cache that is going away.
    setEnable(false);
    clearObjects();
}

void DrawPool::clearObjects()
{
    for (auto& list : m_objects)
        list.clear();
    m_flushedObjects.clear();
    {
        // The ready and drawing lists are shared with the thread that draws; the recording lists
        // above are not covered by this lock.
        std::lock_guard lock(m_lock);
        m_readyObjects.clear();
        m_drawingObjects.clear();
        m_replayDrawing = false;
        m_hasFrame.store(false, std::memory_order_release);
    }
    m_groupedBuffers.clear();
    m_replayable = false;
}

void DrawPool::recycle(CoordsBuffer* buffer)
{
    buffer->clear();
    m_coordsCache.emplace_back(buffer);
}

RecycledCoordsBuffer DrawPool::getCoordsBuffer()
{
    std::unique_ptr<CoordsBuffer> buffer;
    if (!m_coordsCache.empty()) {
        buffer = std::move(m_coordsCache.back());
        m_coordsCache.pop_back();
    } else {
        buffer = std::make_unique<CoordsBuffer>();
    }
    // The raw pointer changes hands here: from now on the recycler decides whether the buffer
    // returns to the cache or is freed.
    return RecycledCoordsBuffer(buffer.release(), CoordsBufferRecycler{this});
}

void DrawPool::addCoords(CoordsBuffer& buffer, const DrawMethod& method)
{
    switch (method.type) {
        case DrawMethodType::RECT:
            if (method.src.isValid())
                buffer.addRect(method.dest, method.src);
            else
                buffer.addRect(method.dest);
            break;
        case DrawMethodType::TRIANGLE:
            buffer.addTriangle(method.a, method.b, method.c);
            break;
        case DrawMethodType::REPEATED_RECT:
            buffer.addRepeatedRects(method.dest, method.src);
            break;
        case DrawMethodType::BOUNDING_RECT:
            buffer.addBoundingRect(method.dest, method.intValue);
            break;
        case DrawMethodType::UPSIDEDOWN_RECT:
            buffer.addUpsideDownRect(method.dest, method.src);
            break;
    }
}

// Inlined: every draw asks it.
[[gnu::always_inline]] inline uint64_t DrawPool::stateHash(const Texture* texture, const Color& color) const
{
    const State& s = currentState();
    // Only what differs from the defaults is mixed in, so a plain white, untextured draw outside a
    // bound framebuffer hashes to 0. A new State field that affects drawing has to be added here,
    // or draws that differ in it would be merged into one batch.
    uint64_t h = 0;
    // Draws inside a bound framebuffer are told apart by the number of the binding, so two
    // bindings in one frame never share a seed even when they reuse the same framebuffer.
    if (m_framebufferId >= 0)
        h = 0x9e3779b9ull + m_bindCounter;
    if (s.blendEquation != FuncAdd)
        h = combine(h, s.blendEquation);
    if (s.compositionMode != CompositionMode::Normal)
        h = combine(h, static_cast<uint32_t>(s.compositionMode));
    if (s.opacity < 1.0f)
        h = combine(h, stdext::hash_float(s.opacity));
    if (s.clipRect.isValid())
        h = combineRect(h, s.clipRect);
    if (s.shaderProgram)
        h = combine(h, s.shaderProgram->getIdentifier());
    if (s.transformMatrix.hash() != Matrix3::identity().hash())
        h = combine(h, s.transformMatrix.hash());
    if (color.rgba() != Color::white.rgba())
        h = combine(h, color.rgba());
    if (texture)
        h = combine(h, texture->hash());
    return h;
}

// Returns whether the draw is to be recorded. Without a framebuffer there is no frame to compare,
// so the answer is yes and no frame hash is kept.
[[gnu::always_inline]] inline bool DrawPool::updateHash(const DrawMethod& method, const Texture* texture, const Color& color, bool forced)
{
    const uint64_t h = stateHash(texture, color);
    // Kept in the state because batchFor compares it with the last batch and getState copies it
    // into a new one; it holds no geometry, unlike the hash built below.
    currentState().hash = h;
    if (!m_framebuffer)
        return true;

    // A prepared batch adds no geometry: its state says what it is.
    uint64_t g = h;
    if (!forced) {
        if (method.type == DrawMethodType::TRIANGLE) {
            // Corners at the origin are skipped. The point (10, 20) adds 15 * 115 + 20 = 1745.
            for (const Point& p : {method.a, method.b, method.c})
                if (p.x != 0 || p.y != 0)
                    // Worked out wide and cut to 32 bits: a point far out (a
                    // script's progress rectangle) overflows int arithmetic.
                    g = combineSigned(g, static_cast<int32_t>(15 * (int64_t(p.x) + 105) + p.y));
        } else {
            // An outline is placed by its rectangle as much as any other draw.
            if (method.type == DrawMethodType::BOUNDING_RECT && method.intValue != 0)
                g = combine(g, method.intValue);
            if (method.dest.isValid())
                g = combineRect(g, method.dest);
            if (method.src.isValid())
                g = combineRect(g, method.src);
        }
    }
    // A direct repeat of the last draw is dropped. A prepared batch is recorded all the same,
    // since equal hashes there mean equal state, not equal geometry.
    if (g == m_lastDrawHash)
        return forced;
    m_lastDrawHash = g;
    m_frameHash = combine(m_frameHash, g);
    return true;
}

bool DrawPool::foldIntoFrameHash(uint64_t hash)
{
    // Only the latest hash is compared: A, A folds once, while A, B, A folds three times, so the
    // order of draws counts too.
    if (hash == m_lastDrawHash)
        return false;
    m_lastDrawHash = hash;
    m_frameHash = combine(m_frameHash, hash);
    return true;
}

DrawPool::State DrawPool::getState(const TexturePtr& texture, const Texture* layerTexture, const Color& color) const
{
    State state = currentState();
    if (color.rgba() != state.color.rgba())
        state.color = color;
    // Once the image sits in an atlas layer, the batch draws by the layer's name, which lets
    // different images of one layer share a batch.
    if (layerTexture) {
        state.textureId = layerTexture->getId();
        state.textureMatrixId = layerTexture->getTextureMatrixId();
    } else if (texture) {
        // An uploaded texture the atlas will never take draws by its name;
        // the others are held, so the main thread can upload and place them.
        if (texture->getId() != 0 && texture->canCacheInAtlas() && (!m_atlas || !m_atlas->canAdd(*texture))) {
            state.textureId = texture->getId();
            state.textureMatrixId = texture->getTextureMatrixId();
        } else {
            state.texture = texture;
        }
    }
    return state;
}

void DrawPool::add(const Color& color, const TexturePtr& texture, const DrawMethod& method, const CoordsBuffer* coords)
{
    if (texture && !method.src.isValid() && (!coords || coords->empty())) {
        // A draw that is skipped still uses up the once-only parameters; left in place, they would
        // apply to the next draw instead.
        resetOnlyOnceParameters();
        return;
    }

    const Texture* hashTexture = texture.get();
    const Texture* layerTexture = nullptr;
    DrawMethod atlasMethod;
    const DrawMethod* used = &method;
    if (texture && m_atlas) {
        const AtlasRegion* region = texture->getAtlasRegion(m_atlas->getIndex());
        // The region has to be ready for the texture's present id; until then the draw uses the
        // texture itself.
        if (region && region->isReadyFor(texture->getId())) {
            layerTexture = region->layerTexture;
            hashTexture = layerTexture;
            if (method.src.isValid()) {
                atlasMethod = method;
                // Source coordinates move into the layer: with the region at (100, 200), a source
                // starting at (3, 4) is read from (103, 204). The caller's method is const, so a
                // copy is shifted.
                atlasMethod.src.translate(region->x, region->y);
                used = &atlasMethod;
            }
        }
    }

    // The hash has to be updated before the probing flag is looked at: a probe records nothing but
    // needs the full frame hash.
    if (!updateHash(*used, hashTexture, color, coords != nullptr) || m_probing) {
        resetOnlyOnceParameters();
        return;
    }

    CoordsBuffer* target = batchFor(texture, layerTexture, color);
    // Prepared coordinates are appended unshifted even when the image lies in an atlas layer, so
    // their maker has to build them for the current region and rebuild them when it changes.
    if (coords)
        target->append(*coords);
    else
        addCoords(*target, *used);
    resetOnlyOnceParameters();
}

CoordsBuffer* DrawPool::batchFor(const TexturePtr& texture, const Texture* layerTexture, const Color& color)
{
    std::vector<DrawObject>& list = m_objects[recordingOrder()];
    const uint64_t hash = currentState().hash;
    // Only the last object may take more geometry, which keeps the painting order. An action has
    // no batch, so it also ends the run before it.
    if (!list.empty() && list.back().coords && list.back().hash() == hash)
        return list.back().coords.get();
    if (m_alwaysGroupDrawings) {
        // A later draw joins the first batch of its hash wherever that lies. The map keeps plain
        // pointers: they survive growth of the list, which moves the owners but not the buffers,
        // but not the merging done by flush.
        auto [it, inserted] = m_groupedBuffers.try_emplace(hash, nullptr);
        if (!it->second) {
            list.emplace_back(getState(texture, layerTexture, color), getCoordsBuffer());
            it->second = list.back().coords.get();
        }
        return it->second;
    }
    list.emplace_back(getState(texture, layerTexture, color), getCoordsBuffer());
    return list.back().coords.get();
}

void DrawPool::addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color)
{
    // What add does for a RECT with a valid source and no prepared batch,
    // without building a DrawMethod or choosing among the methods.
    if (!dest.isValid() || !src.isValid()) {
        resetOnlyOnceParameters();
        return;
    }
    Rect source = src;
    const Texture* hashTexture = texture.get();
    const Texture* layerTexture = nullptr;
    if (texture && m_atlas) {
        const AtlasRegion* region = texture->getAtlasRegion(m_atlas->getIndex());
        if (region && region->isReadyFor(texture->getId())) {
            layerTexture = region->layerTexture;
            hashTexture = layerTexture;
            source.translate(region->x, region->y);
        }
    }

    const uint64_t h = stateHash(hashTexture, color);
    currentState().hash = h;
    // The destination goes in before the source, as in updateHash, so the same rectangle gets the
    // same hash whichever method records it.
    const bool drawn = !m_framebuffer || foldIntoFrameHash(combineRect(combineRect(h, dest), source));
    if (!drawn || m_probing) {
        resetOnlyOnceParameters();
        return;
    }
    batchFor(texture, layerTexture, color)->addRect(dest, source);
    resetOnlyOnceParameters();
}

void DrawPool::addFilledRect(const Rect& dest, const Color& color)
{
    if (!dest.isValid()) {
        resetOnlyOnceParameters();
        return;
    }
    // What add does for an untextured RECT, without building a DrawMethod.
    const uint64_t h = stateHash(nullptr, color);
    currentState().hash = h;
    if (m_framebuffer && !foldIntoFrameHash(combineRect(h, dest))) {
        resetOnlyOnceParameters();
        return;
    }
    if (!m_probing)
        batchFor(nullptr, nullptr, color)->addRect(dest);
    resetOnlyOnceParameters();
}

void DrawPool::addAction(std::function<void()> action, uint64_t hash)
{
    if (!m_probing)
        m_objects[m_actionsOrder].emplace_back(std::move(action));
    // A hash of 0 means the action does not count towards the frame hash; if only such an action
    // changes, the frame still compares as unchanged.
    if (m_framebuffer && hash != 0)
        foldIntoFrameHash(hash);
}

void DrawPool::bindFrameBuffer(const Size& size, const Color& color)
{
    if (m_stateIndex + 1u >= StateStackSize) {
        warnOnce(g_toldBindDepth, "bindFrameBuffer nested deeper than the draw pool's state stack");
        // Counted so that the release paired with this refused bind is ignored as well and does
        // not close an outer binding.
        ++m_refusedBinds;
        return;
    }
    ++m_framebufferId;
    ++m_bindCounter;
    // Set on the outer state before stepping inward: releaseFrameBuffer captures that state, so
    // this colour applies when the finished framebuffer is drawn.
    if (color.rgba() != Color::white.rgba())
        currentState().color = color;
    ++m_stateIndex;
    currentState() = State{};

    // The state stack and counters above advance during a probe too; otherwise its hashes would
    // differ from those of a real recording.
    if (m_probing)
        return;
    // Copied into the action, because the member will have changed by the time the action runs.
    const uint8_t id = static_cast<uint8_t>(m_framebufferId);
    m_objects[m_actionsOrder].emplace_back([this, id, size] {
        // Puts the painter into a known state before the switch, whatever the objects drawn
        // earlier left in it.
        DefaultState.execute(this);
        const FrameBufferPtr& framebuffer = getTemporaryFrameBuffer(id);
        framebuffer->resize(size);
        framebuffer->bind();
    });
}

void DrawPool::releaseFrameBuffer(const Rect& dest, uint8_t flip)
{
    // Refused binds are the innermost ones, so their releases arrive first and are used up here.
    if (m_refusedBinds > 0) {
        --m_refusedBinds;
        return;
    }
    if (m_framebufferId < 0 || m_stateIndex == 0) {
        warnOnce(g_toldUnmatchedRelease, "releaseFrameBuffer without a matching bindFrameBuffer");
        return;
    }
    // Back to the state that was current at the bind; the action below captures it by value, as
    // recording goes on changing it.
    --m_stateIndex;
    const uint8_t id = static_cast<uint8_t>(m_framebufferId);
    if (!m_probing)
        m_objects[m_actionsOrder].emplace_back([this, outer = currentState(), dest, id, flip] {
        const FrameBufferPtr& framebuffer = getTemporaryFrameBuffer(id);
        framebuffer->release();
        // The outer state has to be back before the draw, so that its clip, opacity, transform and
        // shader apply to the framebuffer's picture.
        outer.execute(this);
        const Size size = framebuffer->getSize();
        framebuffer->prepare(dest, Rect(0, 0, size.width(), size.height()), Color::alpha, flip);
        framebuffer->draw();
    });
    // The draws inside say nothing of where the picture lands, so the destination is folded
    // separately. A rectangle of zero width and height, such as left 0 and right -1, is left out.
    if (m_framebuffer && !(dest.left() == dest.right() + 1 && dest.top() == dest.bottom() + 1))
        foldIntoFrameHash(combineRect(0, dest));
    --m_framebufferId;
}

void DrawPool::appendObjects(std::vector<DrawObject>& dst, std::vector<DrawObject>& src)
{
    if (src.empty())
        return;
    auto it = src.begin();
    if (!dst.empty()) {
        DrawObject& last = dst.back();
        // Only the seam needs a check: recording already joined equal neighbours within a list.
        // The joined source batch is let go when the list is cleared below.
        if (last.coords && it->coords && last.hash() == it->hash()) {
            last.coords->append(*it->coords);
            ++it;
        }
    }
    for (; it != src.end(); ++it)
        dst.push_back(std::move(*it));
    src.clear();
}

void DrawPool::flush()
{
    // Lists are emptied in order, so what was recorded before a flush is drawn before what follows
    // it, even if the later draw has a lower order.
    for (auto& list : m_objects)
        appendObjects(m_flushedObjects, list);
    // Merging at a seam may have let go of a batch the map still points to, and flushed batches
    // must not receive later draws.
    m_groupedBuffers.clear();
}

size_t DrawPool::objectCount() const
{
    size_t count = m_flushedObjects.size();
    for (const auto& list : m_objects)
        count += list.size();
    return count;
}

void DrawPool::repaint()
{
    m_refreshTimer.restart(RepaintShift);
    // A marker rather than a frame's hash; resetState recognises it and leaves the last frame's
    // hash as it was.
    m_frameHash = RepaintSentinel;
}

uint16_t DrawPool::getEffectiveDelay() const
{
    // Zero means no timed refresh. If both delays are set the shorter wins: a pool delay of 100
    // with a shader's 50 gives 50.
    if (m_shaderRefreshDelay == 0)
        return m_refreshDelay;
    return m_refreshDelay != 0 ? std::min(m_refreshDelay, m_shaderRefreshDelay) : m_shaderRefreshDelay;
}

bool DrawPool::canRepaint()
{
    // The request is taken even if the checks below say no; its effect stays in the shifted timer
    // until the timer restarts.
    if (takeRepaintRequest())
        repaint();
    if (!isEnabled() || hasFrame())
        return false;
    const uint16_t delay = getEffectiveDelay();
    return delay != 0 && m_refreshTimer.ticksElapsed() >= delay;
}

void DrawPool::updateFrameHash(uint64_t hash) { foldIntoFrameHash(hash); }

void DrawPool::resetState()
{
    // Has to come before the hash is saved below, because a repaint overwrites it with the marker
    // tested there.
    if (takeRepaintRequest())
        repaint();
    ++m_recordingCount;
    m_groupedBuffers.clear();
    if (m_frameHash != RepaintSentinel)
        m_lastFrameHash = m_frameHash;
    m_frameHash = 0;
    m_lastDrawHash = 0;
    currentState() = State{};
    // Bindings are numbered from the start in each frame, so an unchanged frame gives its
    // framebuffer draws the same hashes as before.
    m_bindCounter = 0;
    m_shaderRefreshDelay = 0;
    m_scaleFactor = 1.0f;
    // Read before any draw: a region released while the frame records may
    // have been drawn from by some draws.
    if (m_atlas)
        m_recordedAtlasEpoch = m_atlas->getReleaseEpoch();
}

bool DrawPool::refreshDue() const
{
    const uint16_t delay = getEffectiveDelay();
    return delay != 0 && m_refreshTimer.ticksElapsed() >= delay;
}

bool DrawPool::beginProbe()
{
    // Hashing first pays off only when the frame is likely to be dropped, so the previous one must
    // have been dropped and no refresh be due, as a due refresh needs the recorded objects anyway.
    if (!m_probesUnchanged || !m_framebuffer || !m_lastFrameDiscarded || refreshDue())
        return false;
    if (!m_recordingStart)
        m_recordingStart = std::make_unique<RecordingStart>();
    RecordingStart& start = *m_recordingStart;
    // Everything the draws of a probe may change is copied, so that restartRecording can run the
    // same draws again from the same starting point.
    start.states = m_states;
    start.matrixStack = m_matrixStack;
    start.stateIndex = m_stateIndex;
    start.framebufferId = m_framebufferId;
    start.refusedBinds = m_refusedBinds;
    start.onlyOnceFlags = m_onlyOnceFlags;
    start.savedOpacity = m_savedOpacity;
    start.savedClipRect = m_savedClipRect;
    start.savedShaderProgram = m_savedShaderProgram;
    start.savedShaderAction = m_savedShaderAction;
    start.savedCompositionMode = m_savedCompositionMode;
    start.savedBlendEquation = m_savedBlendEquation;
    start.drawOrder = m_drawOrder;
    m_probing = true;
    return true;
}

bool DrawPool::endProbe()
{
    m_probing = false;
    // True means the frame matches the last one and needs no recording. After false the lists hold
    // nothing of the probed draws, so they have to be made again following restartRecording.
    return m_frameHash == m_lastFrameHash && !refreshDue();
}

void DrawPool::restartRecording()
{
    if (m_recordingStart) {
        RecordingStart& start = *m_recordingStart;
        m_states = start.states;
        m_matrixStack = start.matrixStack;
        m_stateIndex = start.stateIndex;
        m_framebufferId = start.framebufferId;
        m_refusedBinds = start.refusedBinds;
        m_onlyOnceFlags = start.onlyOnceFlags;
        m_savedOpacity = start.savedOpacity;
        m_savedClipRect = start.savedClipRect;
        m_savedShaderProgram = start.savedShaderProgram;
        m_savedShaderAction = start.savedShaderAction;
        m_savedCompositionMode = start.savedCompositionMode;
        m_savedBlendEquation = start.savedBlendEquation;
        m_drawOrder = start.drawOrder;
    }
    // What resetState set, leaving the last frame's hash alone.
    m_groupedBuffers.clear();
    // The probe's hashes are thrown away; folding the real draws on top of them would give a value
    // that never equals the last frame's.
    m_frameHash = 0;
    m_lastDrawHash = 0;
    m_bindCounter = 0;
    m_shaderRefreshDelay = 0;
    m_scaleFactor = 1.0f;
}

void DrawPool::release()
{
    // The framebuffer still holds the same picture, so the recorded objects are dropped. A pool
    // without one has nothing to fall back on and hands over each frame.
    if (m_framebuffer && m_frameHash == m_lastFrameHash && !refreshDue()) {
        for (auto& list : m_objects)
            list.clear();
        m_flushedObjects.clear();
        m_lastFrameDiscarded = true;
        return;
    }

    m_lastFrameDiscarded = false;
    m_refreshTimer.restart();
    m_replayable = m_framebuffer != nullptr;
    // Remembered for replayLastFrame, since m_frameHash goes on to serve later recordings that may
    // be dropped.
    m_handedFrameHash = m_frameHash;
    std::lock_guard lock(m_lock);
    m_readyBackgroundColor = m_backgroundColor;
    // A frame handed over earlier but not yet taken is replaced, not queued.
    m_readyObjects.clear();
    appendObjects(m_readyObjects, m_flushedObjects);
    for (auto& list : m_objects)
        appendObjects(m_readyObjects, list);
    m_replayDrawing = false;
    // Set after the lists are filled, so a reader that sees the flag finds a complete frame.
    m_hasFrame.store(true, std::memory_order_release);
}

bool DrawPool::replayLastFrame()
{
    // Replay needs a frame that was handed over and an empty recording. If the atlas has released
    // a region since that frame was recorded, its coordinates may point at another image, so it
    // has to be recorded anew.
    if (!m_replayable || objectCount() != 0 || (m_atlas && m_atlas->getReleaseEpoch() != m_recordedAtlasEpoch))
        return false;
    if (takeRepaintRequest())
        repaint();
    if (!refreshDue()) {
        // Nothing needs drawing; counting this as a dropped frame keeps the next recording
        // eligible for a probe.
        m_lastFrameDiscarded = true;
        return true;
    }

    // As release hands an unchanged frame over: the next recording is
    // compared against the frame on show.
    m_frameHash = m_handedFrameHash;
    m_lastFrameDiscarded = false;
    m_refreshTimer.restart();
    std::lock_guard lock(m_lock);
    // A frame not yet taken is this very frame; it is drawn as it is.
    if (!m_hasFrame.load(std::memory_order_acquire)) {
        // Tells the drawing side to use the objects it already took, as no new ones are handed
        // over.
        m_replayDrawing = true;
        m_hasFrame.store(true, std::memory_order_release);
    }
    return true;
}

void DrawPool::setOpacity(float opacity, bool onlyOnce)
{
    State& s = currentState();
    // Only the first once-only call saves the value. From 1, setting 0.5 once and then 0.3 once
    // draws with 0.3 and returns to 1. A lasting change made in between is undone by that return
    // as well. The other once-only setters work the same way.
    if (onlyOnce && !(m_onlyOnceFlags & OpacityOnce)) {
        m_savedOpacity = s.opacity;
        m_onlyOnceFlags |= OpacityOnce;
    }
    s.opacity = opacity;
}

void DrawPool::setClipRect(const Rect& clipRect, bool onlyOnce)
{
    State& s = currentState();
    if (onlyOnce && !(m_onlyOnceFlags & ClipRectOnce)) {
        m_savedClipRect = s.clipRect;
        m_onlyOnceFlags |= ClipRectOnce;
    }
    s.clipRect = clipRect;
}

void DrawPool::setShaderProgram(PainterShaderProgram* program, bool onlyOnce, const std::function<void()>& action)
{
    State& s = currentState();
    const PainterShaderProgram* mask = maskProgram();
    // While the mask program is current, other programs and even null are ignored; it gives way
    // when the state is reset or its once-only setting ends.
    if (mask && s.shaderProgram == mask)
        return;
    if (onlyOnce && !(m_onlyOnceFlags & ShaderOnce)) {
        m_savedShaderProgram = s.shaderProgram;
        // The action can be moved out, because both paths below give the state a new one.
        m_savedShaderAction = std::move(s.action);
        m_onlyOnceFlags |= ShaderOnce;
    }
    if (!program) {
        s.shaderProgram = nullptr;
        s.action = nullptr;
        return;
    }
    // A program other than the mask makes the pool refresh on a timer, so the frame is redrawn
    // even though its hash stays the same.
    if (program != mask)
        m_shaderRefreshDelay = ShaderRefreshDelay;
    s.shaderProgram = program;
    s.action = action;
}

void DrawPool::setCompositionMode(CompositionMode mode, bool onlyOnce)
{
    State& s = currentState();
    if (onlyOnce && !(m_onlyOnceFlags & CompositionOnce)) {
        m_savedCompositionMode = s.compositionMode;
        m_onlyOnceFlags |= CompositionOnce;
    }
    s.compositionMode = mode;
}

void DrawPool::setBlendEquation(uint32_t equation, bool onlyOnce)
{
    State& s = currentState();
    if (onlyOnce && !(m_onlyOnceFlags & BlendEquationOnce)) {
        m_savedBlendEquation = s.blendEquation;
        m_onlyOnceFlags |= BlendEquationOnce;
    }
    s.blendEquation = equation;
}

void DrawPool::resetOnlyOnceParameters()
{
    if (m_onlyOnceFlags == 0)
        return;
    State& s = currentState();
    if (m_onlyOnceFlags & OpacityOnce)
        s.opacity = m_savedOpacity;
    if (m_onlyOnceFlags & BlendEquationOnce)
        s.blendEquation = m_savedBlendEquation;
    if (m_onlyOnceFlags & ClipRectOnce)
        s.clipRect = m_savedClipRect;
    if (m_onlyOnceFlags & CompositionOnce)
        s.compositionMode = m_savedCompositionMode;
    if (m_onlyOnceFlags & ShaderOnce) {
        s.shaderProgram = m_savedShaderProgram;
        s.action = std::move(m_savedShaderAction);
        // A moved-from function is left in an unspecified state, so it is emptied explicitly.
        m_savedShaderAction = nullptr;
    }
    m_onlyOnceFlags = 0;
}

// One matrix stack serves all levels of the state stack, so a push and its pop belong inside the
// same framebuffer binding.
void DrawPool::pushTransformMatrix() { m_matrixStack.push_back(currentState().transformMatrix); }

void DrawPool::popTransformMatrix()
{
    if (m_matrixStack.empty()) {
        warnOnce(g_toldEmptyMatrixStack, "popTransformMatrix on an empty matrix stack");
        return;
    }
    currentState().transformMatrix = m_matrixStack.back();
    m_matrixStack.pop_back();
}

void DrawPool::multiplyTransform(const std::array<float, 9>& m)
{
    Matrix3& transform = currentState().transformMatrix;
    // The array is written with the translation in its third column and transposed to fit the
    // matrices used here; the new step is multiplied on the right of those before it.
    transform = transform * Matrix3(m).transposed();
}

void DrawPool::translate(float x, float y) { multiplyTransform({1, 0, x, 0, 1, y, 0, 0, 1}); }

void DrawPool::rotate(float angle)
{
    const float s = std::sin(angle), c = std::cos(angle);
    multiplyTransform({c, -s, 0, s, c, 0, 0, 0, 1});
}

void DrawPool::rotate(float x, float y, float angle)
{
    // Moves the pivot to the origin, turns there and moves back, so the point (x, y) stays in
    // place.
    translate(-x, -y);
    rotate(angle);
    translate(x, y);
}

void DrawPool::setScaleFactor(float scale)
{
    if (scale == m_scaleFactor)
        return;
    m_scaleFactor = scale;
    // Replaces the transform instead of multiplying it, so the scale has to be set before any
    // translation or rotation. An unchanged factor returns above and leaves the transform alone.
    currentState().transformMatrix = Matrix3::identity() * Matrix3({scale, 0, 0, 0, scale, 0, 0, 0, 1}).transposed();
}

void DrawPool::resize(const Size& size)
{
    if (!m_framebuffer)
        m_framebuffer = std::make_shared<FrameBuffer>();
    if (size.width() < 0 || size.height() < 0)
        return;
    // An unchanged framebuffer ends here, so calling this repeatedly with one size does not keep
    // asking for repaints.
    if (!m_framebuffer->resize(size))
        return;
    m_framebuffer->prepare(Rect(), Rect(), Color::alpha);
    // The refresh timer and frame hash belong to the recording thread.
    requestRepaint();
}

const FrameBufferPtr& DrawPool::getTemporaryFrameBuffer(uint8_t id)
{
    // Fills the gap up to the id: asking for 2 on an empty list makes three framebuffers. The
    // result refers into the list, so copy the pointer if it must last beyond a call that may grow
    // it.
    while (m_temporaryFramebuffers.size() <= id) {
        auto framebuffer = std::make_shared<FrameBuffer>();
        framebuffer->setSmooth(false);
        m_temporaryFramebuffers.push_back(std::move(framebuffer));
    }
    return m_temporaryFramebuffers[id];
}

void DrawPool::removeFramebuffer()
{
    m_framebuffer.reset();
    // Without the framebuffer there is no kept picture to show again or compare with, so replay is
    // off and the hashes start over.
    m_replayable = false;
    m_lastFrameHash = m_frameHash = m_lastDrawHash = 0;
}

void DrawPool::setFrameBufferCallbacks(std::function<void()> beforeDraw, std::function<void()> afterDraw)
{
    m_beforeDraw = std::move(beforeDraw);
    m_afterDraw = std::move(afterDraw);
}

void DrawPool::State::execute(DrawPool* pool) const
{
    // Needs a live painter. Each field is put on it, so an object does not depend on what the one
    // before it left behind.
    Painter& painter = *g_painter;
    if (color.rgba() != painter.getColor().rgba())
        painter.setColor(color);
    painter.setOpacity(opacity);
    painter.setCompositionMode(compositionMode);
    painter.setBlendEquation(blendEquation);
    painter.setClipRect(clipRect);
    painter.setShaderProgram(shaderProgram);
    if (transformMatrix != painter.getTransformMatrix())
        painter.setTransformMatrix(transformMatrix);
    // Runs once the program and transform are set but before the texture is bound.
    if (action)
        action();

    // Batches that draw by name, from an atlas layer or an uploaded texture the atlas will not
    // take, need no texture object; untextured ones end here too.
    if (!texture) {
        painter.setTexture(textureId, textureMatrixId);
        return;
    }
    texture->create();
    // Placed before binding: a new atlas layer binds its own texture.
    if (pool && pool->m_atlas && texture->canCacheInAtlas() && !texture->getAtlasRegion(pool->m_atlas->getIndex()))
        pool->m_atlas->addTexture(texture);
    painter.setTexture(texture.get());
}
