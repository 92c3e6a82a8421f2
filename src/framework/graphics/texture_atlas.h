#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/graphics/coords_buffer.h"
#include "framework/stdext/size.h"

class FrameBuffer;
class Texture;
using TexturePtr = std::shared_ptr<Texture>;

// A texture's place in an atlas layer. The atlas writes it on the main
// thread; recording threads read the position, the layer texture and, once
// ready is set, draw from the layer. A region is never freed while its atlas
// lives: a released one waits for a texture of the same size.
class AtlasRegion
{
public:
    // Ready and still holding that texture: a region handed to another
    // texture never draws for the first one.
    bool isReadyFor(uint32_t textureId) const
    {
        return ready.load(std::memory_order_acquire) && this->textureId.load(std::memory_order_relaxed) == textureId;
    }
    bool isReady() const { return ready.load(std::memory_order_acquire); }

    std::atomic<uint32_t> textureId{0};
    uint16_t x = 0, y = 0;
    uint16_t layer = 0;
    uint16_t width = 0, height = 0;
    std::atomic<uint16_t> textureMatrixId{0};
    // The layer framebuffer's colour texture; it lives as long as the atlas.
    Texture* layerTexture = nullptr;
    std::atomic<bool> ready{false};
    uint8_t group = 0;
    // The texture whose slot points here, so that releasing the region
    // clears the slot. Main thread.
    std::weak_ptr<Texture> owner;
};

// Free space of a layer, never merged again once split.
struct FreeRect
{
    int x, y, width, height, layer;

    int64_t area() const { return int64_t(width) * height; }
    bool operator==(const FreeRect&) const = default;
};

// Layers of packed small textures, so that the draws of a pool that hit one
// layer share a texture, a state hash and a vertex batch. Two filter groups,
// nearest and linear, because a layer's texture has one filtering mode.
// Placement, copying and removal run on the main thread; the statistics may
// be read from any thread.
class TextureAtlas
{
public:
    enum Group : uint8_t
    {
        Nearest = 0,
        Linear = 1,
    };
    static constexpr int LinearPadding = 4;
    static constexpr float MaxAreaShare = 0.35f;
    static constexpr int MinPaddedSide = 8;

    // The size is clamped to the configured maximum atlas size.
    TextureAtlas(uint32_t index, int size, bool withLinearLayer);
    ~TextureAtlas();
    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

    bool canAdd(const Texture& texture) const;
    // Places the texture and points its slot for this atlas at the region;
    // the copy follows at the next flush.
    void addTexture(const TexturePtr& texture);
    // The placement alone, for a GL name of that size; null when refused.
    AtlasRegion* placeRegion(uint32_t textureId, const Size& size, bool smooth, uint16_t textureMatrixId);
    // Releases the region of that GL name for reuse by a texture of its size.
    void removeTexture(uint32_t textureId, bool smooth);
    void createNewLayer(bool smooth);
    // Copies the pending textures into their layers.
    void flush();
    // Changes whenever a region is released, that is whenever a draw
    // recorded before may point at a place that no longer holds its texture;
    // any thread. A region becoming ready leaves earlier draws right: they
    // drew that texture from its own GL name.
    uint32_t getReleaseEpoch() const { return m_releaseEpoch.load(std::memory_order_acquire); }

    std::string getStats() const;

    uint32_t getIndex() const { return m_index; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    // The placed region of a GL name, ready or not; null when not placed.
    const AtlasRegion* findRegion(uint32_t textureId) const;
    // The free rectangles of a group in set order (layer, area, y, x).
    std::vector<FreeRect> getFreeRects(bool smooth) const;
    size_t getLayerCount(bool smooth) const;
    const std::shared_ptr<FrameBuffer>& getLayer(bool smooth, size_t layer) const;

private:
    // Layer, then area, then y, then x.
    struct FreeRectOrder
    {
        bool operator()(const FreeRect& a, const FreeRect& b) const;
    };
    using FreeRectSet = std::set<FreeRect, FreeRectOrder>;

    struct Layer
    {
        std::shared_ptr<FrameBuffer> framebuffer;
        std::vector<AtlasRegion*> pending;
    };

    struct FilterGroup
    {
        std::vector<Layer> layers;
        FreeRectSet freeRects;
        std::map<int64_t, FreeRectSet> freeRectsByArea;
        absl::flat_hash_map<uint32_t, std::vector<std::unique_ptr<AtlasRegion>>> inactiveRegions;
    };

    static uint32_t sizeKey(int width, int height) { return uint32_t(uint16_t(width)) | uint32_t(uint16_t(height)) << 16; }

    AtlasRegion* place(uint32_t textureId, const Size& size, bool smooth, uint16_t textureMatrixId);
    void createLayer(FilterGroup& group, bool smooth);
    void addFreeRect(FilterGroup& group, const FreeRect& rect);
    void removeFreeRect(FilterGroup& group, const FreeRect& rect);
    void copyPending(Layer& layer, bool smooth);

    uint32_t m_index;
    int m_width;
    int m_height;
    std::array<FilterGroup, 2> m_groups;
    absl::flat_hash_map<uint32_t, std::unique_ptr<AtlasRegion>> m_regionsByTexture;
    // One batch of the copy draws, reused by every copy.
    CoordsBuffer m_copyCoords;
    // Held by the main thread's changes and by readers of the statistics.
    mutable std::mutex m_mutex;
    std::atomic<uint32_t> m_releaseEpoch{0};
};

using TextureAtlasPtr = std::shared_ptr<TextureAtlas>;
