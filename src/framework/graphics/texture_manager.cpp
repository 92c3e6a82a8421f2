#include "framework/graphics/texture_manager.h"

#include <algorithm>
#include <istream>
#include <sstream>

#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/core/scheduled_event.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/png_codec.h"
#include "framework/net/http.h"
#include "framework/stdext/time.h"

TextureManager g_textures;

namespace {

constexpr std::string_view DownloadsPrefix = "/downloads/";

// The holder that asks is the only other one.
template<typename Ptr>
bool isUnused(const Ptr& texture)
{
    return texture.use_count() == 1 && texture->getLastTimeUsed().ticksElapsed() > TextureManager::UnusedTextureTime;
}

// File times come in 100-nanosecond steps since 1601; load times are Unix
// seconds. Compared unconverted, every file would look newer than its load.
int64_t fileTimeSeconds(int64_t fileTime)
{
    constexpr int64_t SecondsFrom1601To1970 = 11644473600;
    return fileTime <= 0 ? 0 : fileTime / 10000000 - SecondsFrom1601To1970;
}

// What ResourceManager::resolvePath returns unchanged: an absolute path
// without "//", outside "/modules/" (which may fall back to the root).
bool resolvesToItself(std::string_view name)
{
    return name.starts_with('/') && name.find("//") == std::string_view::npos && !name.starts_with("/modules/");
}

uint64_t textureMatrixKey(const Size& size, bool upsideDown)
{
    return static_cast<uint64_t>(2 * static_cast<int64_t>(size.width()) + static_cast<int64_t>(size.height()) * (int64_t(1) << 33) +
                                 (upsideDown ? 1 : 0));
}

Matrix3 textureMatrix(const Size& size, bool upsideDown)
{
    const float s = upsideDown ? -1.0f : 1.0f;
    const float t = upsideDown ? 1.0f : 0.0f;
    return Matrix3({1.0f / static_cast<float>(size.width()), 0.0f, 0.0f, 0.0f, s / static_cast<float>(size.height()), 0.0f, 0.0f, t, 1.0f});
}

} // namespace

void TextureManager::init() { m_emptyTexture = std::make_shared<Texture>(); }

void TextureManager::terminate()
{
    decltype(m_textures) textures;
    decltype(m_animatedTextures) animated;
    {
        std::unique_lock lock(m_mutex);
        if (m_liveReloadEvent) {
            m_liveReloadEvent->cancel();
            m_liveReloadEvent.reset();
        }
        textures.swap(m_textures);
        animated.swap(m_animatedTextures);
    }
    clearTextureMatrices();
    m_emptyTexture.reset();
    // A manager started again animates from its first poll.
    m_lastPollTime = 0;
}

TexturePtr TextureManager::getTexture(const std::string& fileName, bool smooth)
{
    // Most names are absolute with nothing to normalise and resolve to
    // themselves: the cache is asked without building a copy.
    std::string resolved;
    if (!resolvesToItself(fileName))
        resolved = g_resources.resolvePath(fileName);
    const std::string& path = resolved.empty() ? fileName : resolved;
    TexturePtr result;
    {
        std::shared_lock lock(m_mutex);
        if (const auto it = m_textures.find(path); it != m_textures.end())
            result = it->second;
    }

    // Downloads are served fresh each time and never cached.
    if (path.starts_with(DownloadsPrefix)) {
        std::string_view name = std::string_view(path).substr(DownloadsPrefix.size());
        if (name.starts_with('/'))
            name.remove_prefix(1);
        if (const HttpResult_ptr download = g_resources.lookupDownload(name)) {
            std::istringstream data(download->body());
            result = loadTexture(data);
        }
    }

    if (!result) {
        try {
            const std::string file = ResourceManager::guessFilePath(path, "png");
            std::istringstream data(g_resources.readFileContents(file));
            result = loadTexture(data);
        } catch (const std::exception& e) {
            g_logger.error("Unable to load texture '{}': {}", fileName, e.what());
        }
        if (result) {
            result->setLoadTime(stdext::time());
            result->allowAtlasCache();
            std::unique_lock lock(m_mutex);
            // Another thread may have loaded the same file meanwhile: every
            // caller gets the one the cache holds.
            result = m_textures.try_emplace(path, result).first->second;
        }
    }

    if (result) {
        result->getLastTimeUsed().restart();
        if (result->isSmooth() != smooth)
            result->setSmooth(smooth);
    }
    return result;
}

TexturePtr TextureManager::loadTexture(std::istream& data)
{
    ApngData apng;
    if (readPNG(data, &apng) != 0)
        return nullptr;

    const Size size(static_cast<int>(apng.width), static_cast<int>(apng.height));
    const size_t frameBytes = size_t(apng.width) * apng.height * apng.bpp;
    const uint32_t first = apng.firstFrame;
    uint32_t count = 0;
    size_t start = 0;
    if (first < apng.frameCount) {
        count = std::min(apng.numFrames, apng.frameCount - first);
        start = first;
    }
    // The decoder's own counts say how much it wrote; never read past it.
    const size_t framesHeld = frameBytes == 0 ? 0 : apng.pixels.size() / frameBytes;
    if (frameBytes == 0 || start >= framesHeld)
        return nullptr;
    count = static_cast<uint32_t>(std::min<size_t>({count, framesHeld - start, apng.delays.size()}));

    if (count > 1) {
        std::vector<ImagePtr> images;
        images.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            images.push_back(std::make_shared<Image>(size, apng.bpp, apng.pixels.data() + frameBytes * (start + i)));
        std::vector<uint16_t> delays(apng.delays.begin(), apng.delays.begin() + count);
        auto animated = std::make_shared<AnimatedTexture>(size, images, std::move(delays), static_cast<uint16_t>(std::min<uint32_t>(apng.numPlays, 0xFFFF)), false, false);
        std::unique_lock lock(m_mutex);
        m_animatedTextures.push_back(animated);
        return animated;
    }
    return std::make_shared<Texture>(std::make_shared<Image>(size, apng.bpp, apng.pixels.data() + frameBytes * start), false, false);
}

void TextureManager::clearCache()
{
    decltype(m_textures) textures;
    decltype(m_animatedTextures) animated;
    {
        std::unique_lock lock(m_mutex);
        textures.swap(m_textures);
        animated.swap(m_animatedTextures);
    }
    // The textures loaded next animate from the first poll, whatever time
    // the ones let go were polled at.
    m_lastPollTime = 0;
    // Released here, outside the lock: a texture's destruction may post work.
}

void TextureManager::liveReload()
{
    std::unique_lock lock(m_mutex);
    if (m_liveReloadEvent)
        return;
    m_liveReloadEvent = g_mainDispatcher.cycleEvent([this] { reloadChangedTextures(); }, LiveReloadInterval);
}

void TextureManager::reloadChangedTextures()
{
    std::shared_lock lock(m_mutex);
    for (const auto& [path, texture] : m_textures) {
        // An animation cannot be replaced by one still image in place.
        if (texture->isAnimatedTexture())
            continue;
        const std::string file = ResourceManager::guessFilePath(path, "png");
        if (texture->getLoadTime() >= fileTimeSeconds(g_resources.getFileTime(file)))
            continue;
        const ImagePtr image = Image::load(file);
        if (!image)
            continue;
        // A texture never drawn has no name to upload into: its pending image is swapped.
        if (texture->getId() == 0)
            texture->replacePendingImage(image);
        else {
            texture->uploadPixels(image, texture->hasMipmaps(), false);
            // The atlas copy holds the old pixels (and maybe the old size):
            // the next draw places and copies the texture afresh.
            g_drawPool.removeTextureFromAtlas(texture->getId(), texture->isSmooth());
        }
        texture->setLoadTime(stdext::time());
    }
}

void TextureManager::poll()
{
    const int64_t now = g_clock.millis();
    if (now - m_lastPollTime <= AnimationInterval)
        return;
    m_lastPollTime = now;
    std::shared_lock lock(m_mutex);
    for (const auto& texture : m_animatedTextures)
        texture->updateAnimation();
}

void TextureManager::releaseUnusedTextures()
{
    // Released after the lock: a texture's destruction may post work.
    std::vector<TexturePtr> released;
    std::unique_lock lock(m_mutex);
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        if (isUnused(it->second)) {
            released.push_back(std::move(it->second));
            m_textures.erase(it++);
        } else {
            ++it;
        }
    }
    const auto kept = std::stable_partition(m_animatedTextures.begin(), m_animatedTextures.end(),
                                            [](const AnimatedTexturePtr& texture) { return !isUnused(texture); });
    released.insert(released.end(), std::make_move_iterator(kept), std::make_move_iterator(m_animatedTextures.end()));
    m_animatedTextures.erase(kept, m_animatedTextures.end());
}

std::optional<uint16_t> TextureManager::getTextureMatrixId(const Size& size, bool upsideDown)
{
    const uint64_t key = textureMatrixKey(size, upsideDown);
    std::lock_guard lock(m_matrixMutex);
    if (const auto it = m_textureMatrixIds.find(key); it != m_textureMatrixIds.end())
        return it->second;

    const size_t id = m_matrixCount.load(std::memory_order_relaxed);
    if (id >= MaxTextureMatrices) {
        g_logger.error("Unable to add a texture matrix for size {}x{}: all {} ids are taken", size.width(), size.height(), MaxTextureMatrices);
        return std::nullopt;
    }
    auto& chunk = m_matrixChunks[id / MatricesPerChunk];
    if (!chunk)
        chunk = std::make_unique<MatrixChunk>();
    (*chunk)[id % MatricesPerChunk] = textureMatrix(size, upsideDown);
    m_textureMatrixIds.emplace(key, static_cast<uint16_t>(id));
    m_matrixCount.store(id + 1, std::memory_order_release);
    return static_cast<uint16_t>(id);
}

const Matrix3* TextureManager::getById(uint16_t id) const
{
    if (id >= m_matrixCount.load(std::memory_order_acquire))
        return nullptr;
    return &(*m_matrixChunks[id / MatricesPerChunk])[id % MatricesPerChunk];
}

void TextureManager::clearTextureMatrices()
{
    std::lock_guard lock(m_matrixMutex);
    m_matrixCount.store(0, std::memory_order_release);
    m_textureMatrixIds.clear();
    for (auto& chunk : m_matrixChunks)
        chunk.reset();
}

void TextureManager::addCached(const std::string& path, const TexturePtr& texture)
{
    std::unique_lock lock(m_mutex);
    m_textures[path] = texture;
}

TexturePtr TextureManager::getCached(const std::string& path) const
{
    std::shared_lock lock(m_mutex);
    const auto it = m_textures.find(path);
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
