#include "framework/graphics/texture_manager.h"

#include <algorithm>
#include <mutex>

#include "framework/core/clock.h"

TextureManager g_textures;

namespace {

constexpr int64_t AnimationInterval = 15; // ms

// The holder that asks is the only other one.
template<typename Ptr>
bool isUnused(const Ptr& texture)
{
    return texture.use_count() == 1 && texture->getLastTimeUsed().ticksElapsed() > TextureManager::UnusedTextureTime;
}

} // namespace

void TextureManager::poll()
{
    const int64_t now = g_clock.millis();
    if (now - m_lastAnimationUpdate < AnimationInterval)
        return;
    m_lastAnimationUpdate = now;
    std::shared_lock lock(m_mutex);
    for (const auto& texture : m_animatedTextures)
        texture->update();
}

void TextureManager::terminate()
{
    std::unique_lock lock(m_mutex);
    m_textures.clear();
    m_animatedTextures.clear();
}

void TextureManager::releaseUnusedTextures()
{
    // Exclusive: the main thread walks the animated list under the shared lock.
    std::unique_lock lock(m_mutex);
    std::erase_if(m_textures, [](const auto& entry) { return isUnused(entry.second); });
    std::erase_if(m_animatedTextures, [](const AnimatedTexturePtr& texture) { return isUnused(texture); });
}

void TextureManager::addCached(const std::string& fileName, const TexturePtr& texture)
{
    std::unique_lock lock(m_mutex);
    m_textures[fileName] = texture;
}

TexturePtr TextureManager::getCached(const std::string& fileName) const
{
    std::shared_lock lock(m_mutex);
    const auto it = m_textures.find(fileName);
    return it == m_textures.end() ? nullptr : it->second;
}

size_t TextureManager::cachedCount() const
{
    std::shared_lock lock(m_mutex);
    return m_textures.size();
}

void TextureManager::addAnimated(const AnimatedTexturePtr& texture)
{
    std::unique_lock lock(m_mutex);
    m_animatedTextures.push_back(texture);
}

std::vector<AnimatedTexturePtr> TextureManager::getAnimated() const
{
    std::shared_lock lock(m_mutex);
    return m_animatedTextures;
}
