#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/core/timer.h"
#include "framework/graphics/composition_mode.h"
#include "framework/graphics/coords_buffer.h"
#include "framework/graphics/draw_pool_type.h"
#include "framework/stdext/color.h"
#include "framework/stdext/invariant.h"
#include "framework/stdext/matrix.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"
#include "framework/stdext/spin_lock.h"

class DrawPool;
class FrameBuffer;
class PainterShaderProgram;
class Texture;
class TextureAtlas;
using TexturePtr = std::shared_ptr<Texture>;
using FrameBufferPtr = std::shared_ptr<FrameBuffer>;
using TextureAtlasPtr = std::shared_ptr<TextureAtlas>;

// Gives a recorded batch back to its pool's cache instead of freeing it.
struct CoordsBufferRecycler
{
    DrawPool* pool = nullptr;
    void operator()(CoordsBuffer* buffer) const;
};
// A batch has exactly one owner, its object: a merge moves vertices, never
// the batch, so no shared count (and no allocation for one) is needed.
using RecycledCoordsBuffer = std::unique_ptr<CoordsBuffer, CoordsBufferRecycler>;

// One recording target of a frame. One thread records it at a time (the one
// that selected it through g_drawPool), the main thread draws it. The
// recording side hands over its whole list under the pool's spin lock; the
// main thread only reads what it was handed, and the recording thread
// destroys it again. Everything else here belongs to the recording thread,
// except the atomic flags.
class alignas(64) DrawPool
{
public:
    enum class DrawMethodType : uint32_t
    {
        RECT = 0,
        TRIANGLE = 1,
        REPEATED_RECT = 2,
        BOUNDING_RECT = 3,
        UPSIDEDOWN_RECT = 4,
    };

    // The geometry of one draw; unused fields keep their empty values.
    struct DrawMethod
    {
        DrawMethodType type = DrawMethodType::RECT;
        Rect dest;
        Rect src;
        Point a, b, c;
        uint16_t intValue = 0;
    };

    // What a draw is drawn with. The pool's stack holds the current one; a
    // recorded object holds a copy.
    struct State
    {
        Matrix3 transformMatrix;
        float opacity = 1.0f;
        CompositionMode compositionMode = CompositionMode::Normal;
        uint32_t blendEquation = 0x8006;
        Rect clipRect;
        PainterShaderProgram* shaderProgram = nullptr;
        // Runs on the main thread right after the state is applied.
        std::function<void()> action;
        Color color = Color::white;
        TexturePtr texture;
        uint32_t textureId = 0;
        uint16_t textureMatrixId = 0;
        uint64_t hash = 0;

        // Applies the state to the painter; main thread.
        void execute(DrawPool* pool) const;
    };

    struct DrawObject
    {
        DrawObject() = default;
        explicit DrawObject(std::function<void()> a) : action(std::move(a)) {}
        DrawObject(State s, RecycledCoordsBuffer buffer) : coords(std::move(buffer)), state(std::move(s)) {}
        DrawObject(DrawObject&&) noexcept = default;
        DrawObject& operator=(DrawObject&&) noexcept = default;

        uint64_t hash() const { return state.hash; }

        std::function<void()> action;
        RecycledCoordsBuffer coords;
        State state;
    };

    static constexpr size_t StateStackSize = 10;
    static constexpr size_t DrawOrderCount = LAST_DRAW_ORDER;
    static constexpr uint64_t RepaintSentinel = 1;

    // A pool of a type with its framebuffer, grouping and refresh settings;
    // main thread (framebuffers are GL objects).
    static std::unique_ptr<DrawPool> create(DrawPoolType type);
    explicit DrawPool(DrawPoolType type);
    ~DrawPool();
    DrawPool(const DrawPool&) = delete;
    DrawPool& operator=(const DrawPool&) = delete;

    DrawPoolType getType() const { return m_type; }

    bool isEnabled() const { return m_enabled.load(std::memory_order_acquire); }
    void setEnable(bool enabled) { m_enabled.store(enabled, std::memory_order_release); }
    // Set when a recording is handed over, cleared once the main thread took it.
    bool hasFrame() const { return m_hasFrame.load(std::memory_order_acquire); }

    // Any thread (animated textures on the main thread): the next recording
    // is handed over even when nothing changed. The recording thread takes
    // the request when it starts a recording or asks canRepaint.
    void requestRepaint() { m_repaintRequested.store(true, std::memory_order_release); }
    bool takeRepaintRequest() { return m_repaintRequested.exchange(false, std::memory_order_acq_rel); }

    // Recording, on the pool's recording thread.
    void add(const Color& color, const TexturePtr& texture, const DrawMethod& method, const CoordsBuffer* coords = nullptr);
    // add of a textured rectangle, as DrawPoolManager::addTexturedRect
    // records it, for the callers that draw thousands a frame.
    void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color);
    // add of a filled rectangle, as DrawPoolManager::addFilledRect records
    // it; an invalid dest draws nothing.
    void addFilledRect(const Rect& dest, const Color& color);
    void addAction(std::function<void()> action, uint64_t hash = 0);
    void bindFrameBuffer(const Size& size, const Color& color = Color::white);
    void releaseFrameBuffer(const Rect& dest, uint8_t flip = 0);
    void flush();
    // Recording thread: the next unchanged frame is handed over all the same
    // where the pool redraws on a delay. Other threads use requestRepaint.
    void repaint();
    bool canRepaint();
    void updateFrameHash(uint64_t hash);
    void resetState();
    void release();
    // In place of a whole recording (resetState, the draws, release) that
    // the caller knows would record the frame handed over last once more:
    // that frame is handed over again when an unchanged frame is due, so
    // the main thread draws its list again, else nothing happens. False,
    // with nothing done, when the pool holds no such frame: none handed
    // over since it was cleared, draws recorded since outside a recording,
    // or atlas regions changed since, which would record it otherwise.
    // Recording thread.
    bool replayLastFrame();
    // Recordings started so far, so that a caller that replays can tell
    // whether the last one was its own.
    uint64_t getRecordingCount() const { return m_recordingCount; }

    // A pool that probes walks an unchanged frame once for its hash only:
    // the recording a discarded frame would have made is never made. A
    // probe starts only after a discarded frame, when no hand-over is due;
    // a frame whose hash turned out changed is recorded again from the
    // same start. Recording thread.
    void setProbesUnchangedFrames(bool probes) { m_probesUnchanged = probes; }
    bool probesUnchangedFrames() const { return m_probesUnchanged; }
    bool isProbing() const { return m_probing; }
    // After resetState: whether this frame is probed first.
    bool beginProbe();
    // True when the probed frame is unchanged and nothing is due, so it is
    // done; false when it must be recorded, which restartRecording prepares.
    bool endProbe();
    void restartRecording();
    // The recording's objects, from its DrawOrder lists, flushed ones first;
    // what release would hand over. Recording thread.
    size_t objectCount() const;
    // The list handed over and not yet taken, and the list the main thread
    // draws; for inspection while neither thread changes them.
    const std::vector<DrawObject>& getReadyObjects() const { return m_readyObjects; }
    const std::vector<DrawObject>& getDrawingObjects() const { return m_drawingObjects; }

    // Current-state operations; a one-shot value lasts until the end of the
    // next recording call.
    void setOpacity(float opacity, bool onlyOnce = false);
    void setClipRect(const Rect& clipRect, bool onlyOnce = false);
    void setShaderProgram(PainterShaderProgram* program, bool onlyOnce = false, const std::function<void()>& action = nullptr);
    void setCompositionMode(CompositionMode mode, bool onlyOnce = false);
    void setBlendEquation(uint32_t equation, bool onlyOnce = false);
    void resetOnlyOnceParameters();
    // The client's name for ending the one-shots when it draws nothing.
    void commitPendingState() { resetOnlyOnceParameters(); }

    void pushTransformMatrix();
    void popTransformMatrix();
    void translate(float x, float y);
    void rotate(float angle);
    void rotate(float x, float y, float angle);
    void setScaleFactor(float scale);

    float getOpacity() const { return currentState().opacity; }
    const Rect& getClipRect() const { return currentState().clipRect; }
    CompositionMode getCompositionMode() const { return currentState().compositionMode; }
    PainterShaderProgram* getShaderProgram() const { return currentState().shaderProgram; }
    const Matrix3& getTransformMatrix() const { return currentState().transformMatrix; }
    const State& getCurrentState() const { return currentState(); }
    float getScaleFactor() const { return m_scaleFactor; }

    void setDrawOrder(DrawOrder order) { m_drawOrder = order < DrawOrderCount ? order : FIRST; }
    DrawOrder getDrawOrder() const { return m_drawOrder; }
    void setScale(float scale) { m_scale = scale; }
    float getScale() const { return m_scale; }

    // The state of a new object (a copy of the current one with the draw's
    // texture and colour).
    State getState(const TexturePtr& texture, const Texture* layerTexture, const Color& color) const;
    RecycledCoordsBuffer getCoordsBuffer();
    static void addCoords(CoordsBuffer& buffer, const DrawMethod& method);

    // Main thread: creates the framebuffer when missing and sizes it; a
    // change asks for a repaint.
    void resize(const Size& size);
    const FrameBufferPtr& getFrameBuffer() const { return m_framebuffer; }
    bool hasFrameBuffer() const { return m_framebuffer != nullptr; }
    // Recording thread: the colour the framebuffer is filled with before the
    // frame being recorded is drawn into it. It is handed over with that
    // frame, so the fill and the frame's pictures never come from two frames.
    void setBackgroundColor(const Color& color) { m_backgroundColor = color; }
    const FrameBufferPtr& getTemporaryFrameBuffer(uint8_t id);
    void removeFramebuffer();
    void setFrameBufferCallbacks(std::function<void()> beforeDraw, std::function<void()> afterDraw);

    const TextureAtlasPtr& getAtlas() const { return m_atlas; }
    void setAtlas(TextureAtlasPtr atlas) { m_atlas = std::move(atlas); }

    bool isAlwaysGroupDrawings() const { return m_alwaysGroupDrawings; }
    // Recording thread: merge draws of one state across the whole recording.
    void setAlwaysGroupDrawings(bool group) { m_alwaysGroupDrawings = group; }
    uint16_t getRefreshDelay() const { return m_refreshDelay; }
    uint16_t getShaderRefreshDelay() const { return m_shaderRefreshDelay; }
    // The hand-over period of an unchanged frame; 0 for none.
    uint16_t getEffectiveDelay() const;
    uint64_t getFrameHash() const { return m_frameHash; }
    uint64_t getLastFrameHash() const { return m_lastFrameHash; }
    DrawOrder getActionsOrder() const { return m_actionsOrder; }

    // Drops every recorded and handed-over object; the pool stays usable.
    void clearObjects();

private:
    friend class DrawPoolManager;
    friend struct CoordsBufferRecycler;

    enum OnlyOnce : uint8_t
    {
        OpacityOnce = 0x01,
        ClipRectOnce = 0x02,
        ShaderOnce = 0x04,
        CompositionOnce = 0x08,
        BlendEquationOnce = 0x10,
    };

    State& currentState()
    {
        ZARET_ASSERT(m_stateIndex < StateStackSize);
        return m_states[m_stateIndex];
    }
    const State& currentState() const
    {
        ZARET_ASSERT(m_stateIndex < StateStackSize);
        return m_states[m_stateIndex];
    }
    uint64_t stateHash(const Texture* texture, const Color& color) const;
    // The batch a draw of the current state joins: the last one when it has
    // the state's hash, else a new one (or the grouped one of that hash).
    CoordsBuffer* batchFor(const TexturePtr& texture, const Texture* layerTexture, const Color& color);
    bool updateHash(const DrawMethod& method, const Texture* texture, const Color& color, bool forced);
    // False when hash repeats the last draw, which then adds nothing.
    bool foldIntoFrameHash(uint64_t hash);
    void multiplyTransform(const std::array<float, 9>& m);
    void recycle(CoordsBuffer* buffer);
    // Moves src behind dst, merging the seam when the two ends share a state.
    static void appendObjects(std::vector<DrawObject>& dst, std::vector<DrawObject>& src);
    // Draws recorded inside a temporary framebuffer keep to the list of its
    // bind and release actions, whatever the draw order says.
    DrawOrder recordingOrder() const { return m_framebufferId >= 0 ? m_actionsOrder : m_drawOrder; }

    // What a recording starts from, kept while a probe runs.
    struct RecordingStart
    {
        std::array<State, StateStackSize> states;
        std::vector<Matrix3> matrixStack;
        uint8_t stateIndex = 0;
        int8_t framebufferId = -1;
        uint32_t refusedBinds = 0;
        uint8_t onlyOnceFlags = 0;
        float savedOpacity = 1.0f;
        Rect savedClipRect;
        PainterShaderProgram* savedShaderProgram = nullptr;
        std::function<void()> savedShaderAction;
        CompositionMode savedCompositionMode = CompositionMode::Normal;
        uint32_t savedBlendEquation = 0x8006;
        DrawOrder drawOrder = FIRST;
    };
    // Whether the hand-over of an unchanged frame is due now.
    bool refreshDue() const;

    std::atomic<bool> m_enabled{true};
    bool m_alwaysGroupDrawings = false;
    bool m_probesUnchanged = false;
    bool m_probing = false;
    bool m_lastFrameDiscarded = false;
    std::unique_ptr<RecordingStart> m_recordingStart;
    int8_t m_framebufferId = -1;
    uint16_t m_refreshDelay = 0;
    uint16_t m_shaderRefreshDelay = 0;
    uint8_t m_onlyOnceFlags = 0;
    float m_savedOpacity = 1.0f;
    Rect m_savedClipRect;
    PainterShaderProgram* m_savedShaderProgram = nullptr;
    std::function<void()> m_savedShaderAction;
    CompositionMode m_savedCompositionMode = CompositionMode::Normal;
    uint32_t m_savedBlendEquation = 0x8006;
    uint64_t m_bindCounter = 0;
    std::array<State, StateStackSize> m_states;
    uint8_t m_stateIndex = 0;
    // Binds refused past the stack's depth, so that their releases are too.
    uint32_t m_refusedBinds = 0;
    DrawPoolType m_type;
    DrawOrder m_drawOrder = FIRST;
    DrawOrder m_actionsOrder = FIRST;
    Timer m_refreshTimer;
    uint64_t m_lastFrameHash = 0;
    uint64_t m_frameHash = 0;
    uint64_t m_lastDrawHash = 0;
    std::vector<Matrix3> m_matrixStack;
    std::vector<FrameBufferPtr> m_temporaryFramebuffers;
    std::array<std::vector<DrawObject>, DrawOrderCount> m_objects;
    std::vector<DrawObject> m_flushedObjects;
    std::vector<DrawObject> m_readyObjects;
    std::vector<DrawObject> m_drawingObjects;
    std::vector<std::unique_ptr<CoordsBuffer>> m_coordsCache;
    absl::flat_hash_map<uint64_t, CoordsBuffer*> m_groupedBuffers;
    float m_scale = 1.0f;
    float m_scaleFactor = 1.0f;
    FrameBufferPtr m_framebuffer;
    std::function<void()> m_beforeDraw;
    std::function<void()> m_afterDraw;
    TextureAtlasPtr m_atlas;
    std::atomic<bool> m_hasFrame{false};
    std::atomic<bool> m_repaintRequested{false};
    SpinLock m_lock;
    // A hand-over that asks the main thread to draw its drawing list again
    // instead of taking the ready list; guarded by the lock.
    bool m_replayDrawing = false;
    // The background of the frame being recorded (recording thread), of the
    // frame handed over (guarded by the lock) and of the frame drawn (main
    // thread).
    Color m_backgroundColor = Color::alpha;
    Color m_readyBackgroundColor = Color::alpha;
    Color m_drawingBackgroundColor = Color::alpha;
    // Recording thread: whether the frame last handed over can be replayed,
    // its hash, and the atlas epoch it was recorded against.
    bool m_replayable = false;
    uint64_t m_handedFrameHash = 0;
    uint32_t m_recordedAtlasEpoch = 0;
    uint64_t m_recordingCount = 0;
};
