#pragma once

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/graphics/animated_texture.h"
#include "framework/graphics/texture.h"

// The texture cache and the list of animated textures. The main thread
// advances the animated textures under the shared lock; the logic thread
// changes the list under the exclusive one. Least form: loading textures is
// the graphics work's, which completes the class in place.
class TextureManager
{
public:
    // Nothing holds it but the cache for this long: the sweep drops it.
    static constexpr int64_t UnusedTextureTime = 1'500'000; // ms

    // Main thread; advances the animated textures at most every 15 ms.
    void poll();
    void terminate();

    // Logic thread: drops the cached and the animated textures that nothing
    // else holds and that were not used for UnusedTextureTime.
    void releaseUnusedTextures();

    void addCached(const std::string& fileName, const TexturePtr& texture);
    TexturePtr getCached(const std::string& fileName) const;
    size_t cachedCount() const;
    void addAnimated(const AnimatedTexturePtr& texture);
    std::vector<AnimatedTexturePtr> getAnimated() const;

private:
    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::string, TexturePtr> m_textures;
    std::vector<AnimatedTexturePtr> m_animatedTextures;
    int64_t m_lastAnimationUpdate = 0;
};

extern TextureManager g_textures;
