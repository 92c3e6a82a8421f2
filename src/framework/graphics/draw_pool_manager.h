#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "framework/graphics/draw_pool.h"

// Owns the five draw pools. This is the least form the application and the
// resource manager use: the pools exist and carry their flags, but nothing
// records into them yet, so no thread is ever recording and a drawn frame is
// only cleared. The graphics work completes it in place.
class DrawPoolManager
{
public:
    // Sprite size 0 keeps the default.
    void init(uint16_t spriteSize);
    void terminate();

    // Main thread.
    void draw();

    // True while a draw pool is selected for the calling thread.
    bool isRecording() const;

    // Main thread: drops the region of that GL name from every atlas, in the
    // filter group of its smooth flag. There are no atlases yet.
    void removeTextureFromAtlas(uint32_t textureId, bool smooth);

    // Null before init and after terminate.
    DrawPool* get(DrawPoolType type) const;

    uint16_t getSpriteSize() const { return m_spriteSize; }

private:
    std::array<std::unique_ptr<DrawPool>, static_cast<size_t>(DrawPoolType::LAST)> m_pools;
    uint16_t m_spriteSize = 32;
};

extern DrawPoolManager g_drawPool;
