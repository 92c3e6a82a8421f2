#include "framework/graphics/texture.h"

#include <algorithm>

#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/painter.h"
#include "framework/graphics/texture_atlas.h"
#include "framework/graphics/texture_manager.h"

namespace {

std::atomic<uint32_t> g_nextUniqueId{65535};

// From the unique id, never from the GL name: names are recycled once
// deleted, and the two would share one value space.
uint64_t hashOf(uint32_t uniqueId)
{
    uint64_t x = uniqueId;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
}

struct PixelFormat
{
    GLint internal;
    GLenum format;
};

// Indexed by bytes per pixel of the source.
PixelFormat pixelFormatOf(int bytesPerPixel, bool compress)
{
    static constexpr PixelFormat Formats[] = {
        {GL_R8, 0}, {GL_R8, GL_LUMINANCE}, {GL_R8, GL_LUMINANCE_ALPHA}, {GL_RGB, GL_RGB}, {GL_RGBA, GL_RGBA},
    };
    PixelFormat f = bytesPerPixel >= 1 && bytesPerPixel <= 4 ? Formats[bytesPerPixel] : Formats[0];
    if (compress)
        f.internal = GL_COMPRESSED_RGBA;
    return f;
}

// The painter keeps the name it last bound and skips binding it again. A
// bind or a deletion made here behind its back must make it bind anew, or
// its next draw samples whatever this left bound. Main thread.
void forgetPainterBinding(uint32_t id)
{
    if (g_painter && (id == 0 || g_painter->getTexture() == id))
        g_painter->resetTexture();
}

void deleteName(uint32_t id)
{
    forgetPainterBinding(id);
    gl::deleteTexture(id);
}

} // namespace

void UseTimer::restart(int32_t shift)
{
    // Lookups on several threads stamp the same texture: skip the store when
    // the cached clock has not moved, so the line is not written each time.
    const int64_t start = g_clock.millis() - static_cast<int64_t>(shift);
    if (m_startTicks.load(std::memory_order_relaxed) != start)
        m_startTicks.store(start, std::memory_order_relaxed);
}

int64_t UseTimer::ticksElapsed() const { return g_clock.millis() - m_startTicks.load(std::memory_order_relaxed); }

Texture::Texture() : m_uniqueId(g_nextUniqueId.fetch_add(1))
{
    m_hash = hashOf(m_uniqueId);
    ++g_stats.texturesCreated;
}

Texture::Texture(const Size& size) : Texture()
{
    if (!setupSize(size))
        return;
    createTexture();
    bind();
    gl::texImage2D(0, GL_RGBA, size.width(), size.height(), GL_RGBA, nullptr);
    setupWrap();
    setupFilters();
}

Texture::Texture(const ImagePtr& image, bool buildMipmaps, bool compress) : Texture()
{
    m_properties = static_cast<uint16_t>((buildMipmaps ? BuildMipmaps : 0) | (compress ? Compress : 0));
    // A refused size is final: the texture stays blank and never uploads.
    if (image && setupSize(image->getSize()))
        m_image = image;
}

Texture::~Texture()
{
    // Never GL here: the last holder may be any thread. The deletion runs on
    // the main thread, and not at all once graphics is down.
    const uint32_t id = m_id.load();
    if (id != 0 && g_graphics.isInited()) {
        const bool smooth = isSmooth();
        g_mainDispatcher.addEvent([id, smooth] {
            g_drawPool.removeTextureFromAtlas(id, smooth);
            deleteName(id);
        });
    }
    ++g_stats.texturesDestroyed;
}

void Texture::runOnMainThread(std::function<void(Texture&)> work)
{
    if (gl::onMainThread()) {
        work(*this);
        return;
    }
    std::shared_ptr<Texture> self = weak_from_this().lock();
    if (!self) {
        g_logger.traceError("GL work on texture {} asked off the main thread for a texture nothing shares", m_uniqueId);
        return;
    }
    g_mainDispatcher.addEvent([self = std::move(self), work = std::move(work)] { work(*self); });
}

void Texture::create()
{
    if (!gl::onMainThread()) {
        runOnMainThread([](Texture& t) { t.create(); });
        return;
    }
    if (!m_image)
        return;
    createTexture();
    uploadPixels(m_image, buildsMipmaps(), isCompressed());
    m_image.reset();
}

void Texture::createTexture()
{
    if (const uint32_t old = m_id.load(); old != 0 && g_graphics.isInited())
        deleteName(old);
    m_id.store(gl::genTexture());
}

void Texture::uploadPixels(const ImagePtr& image, bool buildMipmaps, bool compress)
{
    // Without a name of its own the upload would land in whatever texture is bound.
    if (!image || m_id.load() == 0 || !setupSize(image->getSize()))
        return;
    bind();
    const PixelFormat f = pixelFormatOf(image->getBpp(), compress);
    if (buildMipmaps) {
        int level = 0;
        do {
            gl::texImage2D(level++, f.internal, image->getWidth(), image->getHeight(), f.format, image->getPixelData());
        } while (image->nextMipmap());
        setProperty(BuildMipmaps, true);
    } else {
        gl::texImage2D(0, f.internal, image->getWidth(), image->getHeight(), f.format, image->getPixelData());
    }
    setupWrap();
    setupFilters();
    // Mipmaps asked for before the texture had a name are made now, so the
    // mipmap filter never samples missing levels.
    if (hasMipmaps() && !buildMipmaps && gl::hasGenerateMipmap())
        gl::generateMipmap(GL_TEXTURE_2D);
}

void Texture::updatePixels(const uint8_t* data, int level, int bytesPerPixel, bool compress)
{
    if (m_id.load() == 0)
        return;
    bind();
    uploadToBound(level, m_size, data, bytesPerPixel, compress);
}

void Texture::bind()
{
    if (const uint32_t id = m_id.load(); id != 0) {
        forgetPainterBinding(0);
        gl::bindTexture(GL_TEXTURE_2D, id);
    }
}

void Texture::uploadToBound(int level, const Size& size, const uint8_t* data, int bytesPerPixel, bool compress)
{
    const PixelFormat f = pixelFormatOf(bytesPerPixel, compress);
    gl::texImage2D(level, f.internal, size.width(), size.height(), f.format, data);
}

void Texture::setupWrap()
{
    const GLint mode = isRepeat() ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    gl::texParameteri(GL_TEXTURE_WRAP_S, mode);
    gl::texParameteri(GL_TEXTURE_WRAP_T, mode);
}

void Texture::setupFilters()
{
    if (m_id.load() == 0)
        return;
    const bool smooth = isSmooth(), mipmaps = hasMipmaps();
    const GLint minFilter = smooth ? (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR) : (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    gl::texParameteri(GL_TEXTURE_MIN_FILTER, minFilter);
    gl::texParameteri(GL_TEXTURE_MAG_FILTER, smooth ? GL_LINEAR : GL_NEAREST);
}

bool Texture::setupSize(const Size& size)
{
    if (size == m_size)
        return true;
    const int maxSize = g_graphics.getMaxTextureSize();
    if (std::max(size.width(), size.height()) > maxSize) {
        g_logger.error("Loading texture with size {}x{} failed, the maximum size allowed by the graphics card is {}x{}, to prevent crashes the texture will be displayed as a blank texture",
                       size.width(), size.height(), maxSize, maxSize);
        return false;
    }
    const auto matrixId = g_textures.getTextureMatrixId(size, isUpsideDown());
    if (!matrixId)
        return false;
    m_size = size;
    m_textureMatrixId = *matrixId;
    return true;
}

void Texture::setUpsideDown(bool upsideDown)
{
    if (upsideDown == isUpsideDown())
        return;
    setProperty(UpsideDown, upsideDown);
    setupTextureMatrix();
}

void Texture::setupTextureMatrix()
{
    // A refused id keeps the old one: the table is full and says so.
    if (const auto matrixId = g_textures.getTextureMatrixId(m_size, isUpsideDown()))
        m_textureMatrixId = *matrixId;
}

void Texture::replacePendingImage(const ImagePtr& image)
{
    if (image && setupSize(image->getSize()))
        m_image = image;
}

void Texture::setAtlasRegion(size_t atlas, AtlasRegion* region)
{
    if (atlas < AtlasCount)
        m_atlasRegions[atlas].store(region, std::memory_order_release);
}

void Texture::clearAtlasRegion(size_t atlas, const AtlasRegion* region)
{
    if (atlas >= AtlasCount)
        return;
    AtlasRegion* expected = const_cast<AtlasRegion*>(region);
    m_atlasRegions[atlas].compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

AtlasRegion* Texture::getAtlasRegion() const
{
    const TextureAtlas* atlas = g_drawPool.getCurrentAtlas();
    if (!atlas)
        return nullptr;
    AtlasRegion* region = getAtlasRegion(atlas->getIndex());
    return region && region->isReadyFor(getId()) ? region : nullptr;
}

void Texture::setProperty(Property p, bool on)
{
    if (on)
        m_properties.fetch_or(p);
    else
        m_properties.fetch_and(static_cast<uint16_t>(~p));
}

void Texture::setSmooth(bool smooth)
{
    if (smooth == isSmooth())
        return;
    setProperty(Smooth, smooth);
    // Without a GL name the bit is all there is: the upload applies it.
    if (m_id.load() == 0)
        return;
    runOnMainThread([previous = !smooth](Texture& t) { t.applySmooth(previous); });
}

void Texture::applySmooth(bool previousSmooth)
{
    const uint32_t id = m_id.load();
    if (id == 0)
        return;
    if (canCacheInAtlas()) {
        // The region goes with the slot that points at it: the atlas hands
        // released regions to other textures of the same size.
        for (auto& region : m_atlasRegions)
            region.store(nullptr, std::memory_order_release);
        g_drawPool.removeTextureFromAtlas(id, previousSmooth);
        return;
    }
    bind();
    setupFilters();
}

void Texture::setRepeat(bool repeat)
{
    if (repeat == isRepeat())
        return;
    setProperty(Repeat, repeat);
    if (m_id.load() == 0)
        return;
    runOnMainThread([](Texture& t) {
        if (t.getId() == 0)
            return;
        t.bind();
        t.setupWrap();
    });
}

void Texture::buildHardwareMipmaps()
{
    if (hasMipmaps() || !gl::hasGenerateMipmap())
        return;
    setProperty(HardwareMipmaps, true);
    if (m_id.load() == 0)
        return;
    runOnMainThread([](Texture& t) {
        if (t.getId() == 0)
            return;
        t.bind();
        t.setupFilters();
        gl::generateMipmap(GL_TEXTURE_2D);
    });
}

void Texture::allowAtlasCache()
{
    const bool smooth = isSmooth();
    if (smooth)
        setSmooth(false);
    setProperty(AtlasCache, true);
    setSmooth(smooth);
}
