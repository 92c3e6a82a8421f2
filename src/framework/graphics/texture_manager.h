#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/graphics/animated_texture.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/matrix.h"

class ScheduledEvent;

// Turns image files into shared textures: caches them by resolved path,
// decodes PNG and animated PNG, advances the animated textures, reloads
// changed files while live reload is on, and keeps the table of
// texture-coordinate matrices. Lookups come from any thread (the logic thread
// mostly); the poll and the reload check run on the main thread. The cache
// and the animated list share one reader-writer lock, never held while a
// file loads.
class TextureManager
{
public:
    // Nothing holds it but the cache for this long: the sweep drops it.
    static constexpr int64_t UnusedTextureTime = 1'500'000; // ms
    static constexpr int64_t AnimationInterval = 15;         // ms
    static constexpr int32_t LiveReloadInterval = 1000;      // ms
    static constexpr size_t MaxTextureMatrices = 65536;

    // Graphics start-up and shutdown.
    void init();
    void terminate();

    // Null when the file cannot be read or decoded; nothing is cached then.
    TexturePtr getTexture(const std::string& fileName, bool smooth = false);
    void preload(const std::string& fileName, bool smooth = false) { getTexture(fileName, smooth); }
    // PNG or animated PNG bytes; null when they do not decode.
    TexturePtr loadTexture(std::istream& data);
    void clearCache();
    // Starts the reload check once; later calls do nothing.
    void liveReload();
    // The reload check; main thread.
    void reloadChangedTextures();

    // Main thread; advances the animated textures at most every 15 ms.
    void poll();
    // Logic thread: drops the cached and the animated textures that nothing
    // else holds and that were not used for UnusedTextureTime.
    void releaseUnusedTextures();

    const TexturePtr& getEmptyTexture() const { return m_emptyTexture; }

    // The id of the texel-to-unit matrix of a size and orientation; nothing
    // once every id is taken (logged). Any thread.
    std::optional<uint16_t> getTextureMatrixId(const Size& size, bool upsideDown);
    // Null for an id not in the table. Any thread, without a lock: matrices
    // never move while the table lives.
    const Matrix3* getById(uint16_t id) const;
    size_t textureMatrixCount() const { return m_matrixCount.load(std::memory_order_acquire); }

    // Direct access to the cache and the animated list.
    void addCached(const std::string& path, const TexturePtr& texture);
    TexturePtr getCached(const std::string& path) const;
    size_t cachedCount() const;
    void addAnimated(const AnimatedTexturePtr& texture);
    std::vector<AnimatedTexturePtr> getAnimated() const;

private:
    static constexpr size_t MatricesPerChunk = 256;
    using MatrixChunk = std::array<Matrix3, MatricesPerChunk>;

    void clearTextureMatrices();

    mutable std::shared_mutex m_mutex;
    absl::flat_hash_map<std::string, TexturePtr> m_textures;
    std::vector<AnimatedTexturePtr> m_animatedTextures;
    std::shared_ptr<ScheduledEvent> m_liveReloadEvent;
    TexturePtr m_emptyTexture;
    int64_t m_lastPollTime = 0;

    // Matrices live in fixed chunks so that a pointer handed out stays
    // valid and readers need no lock; ids are the index, taken in order.
    std::mutex m_matrixMutex;
    absl::flat_hash_map<uint64_t, uint16_t> m_textureMatrixIds;
    std::array<std::unique_ptr<MatrixChunk>, MaxTextureMatrices / MatricesPerChunk> m_matrixChunks;
    std::atomic<size_t> m_matrixCount{0};
};

extern TextureManager g_textures;
