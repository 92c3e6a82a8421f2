#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/graphics/draw_pool.h"

// Owns the five draw pools and the two texture atlases, and is the one entry
// through which the client records drawing. Each thread has its own selected
// pool: preDraw selects one, runs the caller's drawing code, which records
// into it through the add functions, and hands the frame over. The main
// thread draws the handed-over frames (draw). Pools are made by init and
// freed by terminate, on the main thread before and after the loops.
class DrawPoolManager
{
public:
    // Sprite size 0 keeps the default. Reads the atlas sizes of config.ini;
    // main thread, after graphics start-up.
    void init(uint16_t spriteSize);
    void terminate();

    // Selection of the calling thread.
    void select(DrawPoolType type);
    void resetSelection() { select(DrawPoolType::LAST); }
    DrawPoolType getCurrentType() const;
    // The selected pool; with none selected, null (told once).
    DrawPool* getCurrentPool() const;
    bool isValid() const;
    bool isDrawing() const { return isValid(); }
    // The name the resource manager's hook uses.
    bool isRecording() const { return isValid(); }
    // The atlas of the selected pool, null when there is none.
    const TextureAtlas* getCurrentAtlas() const;

    // Null before init and after terminate.
    DrawPool* get(DrawPoolType type) const;

    // Selects the pool, resets it, runs f then g, records the composition of
    // its framebuffer into dest (empty rectangles: the whole picture) and
    // hands the frame over; no pool is selected afterwards. The colour fills
    // the framebuffer before this frame is drawn into it (transparent clears
    // it).
    void preDraw(DrawPoolType type, const std::function<void()>& f, const std::function<void()>& g, const Rect& dest,
                 const Rect& src, const Color& color = Color::alpha);
    void preDraw(DrawPoolType type, const std::function<void()>& f);

    // Recording into the calling thread's pool. A rejected draw records
    // nothing and ends the pool's one-shot values.
    void addFilledRect(const Rect& dest, const Color& color = Color::white) const;
    void addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color = Color::white) const;
    void addBoundingRect(const Rect& dest, const Color& color = Color::white, uint16_t innerLineWidth = 1) const;
    void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color = Color::white) const;
    void addTexturedPos(const TexturePtr& texture, int x, int y, const Color& color = Color::white) const;
    void addUpsideDownTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color = Color::white) const;
    void addTexturedRepeatedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color = Color::white) const;
    void addTexturedCoordsBuffer(const TexturePtr& texture, const CoordsBufferPtr& coords, const Color& color = Color::white) const;
    void addAction(std::function<void()> action, uint64_t hash = 0) const;

    // Whether the selected pool's shader must be drawn through a framebuffer.
    bool shaderNeedsFramebuffer() const;

    // Main thread: drops the region of that GL name from every atlas.
    void removeTextureFromAtlas(uint32_t textureId, bool smooth);

    // Main thread: the frame, the five pools in type order.
    void draw();
    void drawPool(DrawPoolType type);
    void drawObjects(DrawPool* pool);
    void drawObject(const DrawPool::DrawObject& object, DrawPool* pool);

    // "map=... | fg=..."; any thread.
    std::string getStats() const;

    uint16_t getSpriteSize() const { return m_spriteSize; }
    const Matrix3& getProjection() const { return m_projection; }

private:
    // The selected pool, or null with the caller error told once.
    DrawPool* recordingPool() const;

    std::array<std::unique_ptr<DrawPool>, static_cast<size_t>(DrawPoolType::LAST)> m_pools;
    Size m_size{-1, -1};
    Matrix3 m_projection;
    uint16_t m_spriteSize = 32;
};

extern DrawPoolManager g_drawPool;
