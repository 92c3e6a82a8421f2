#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/stdext/size.h"

class Image;
using ImagePtr = std::shared_ptr<Image>;
class AtlasRegion;

// When a texture was last handed out. Lookups on any thread stamp it, the
// cache sweep reads it; it follows the cached clock like a Timer.
class UseTimer
{
public:
    UseTimer() { restart(); }

    // A positive shift makes the timer start as if it had already run that long.
    void restart(int32_t shift = 0);
    int64_t ticksElapsed() const;

private:
    std::atomic<int64_t> m_startTicks{0};
};

// One OpenGL 2D texture, shared by everything that draws. It may be made on
// any thread from an image, which it keeps until its first use on the main
// thread uploads it. Property bits change at once on any thread; the GL work
// a change needs runs on the main thread (posted there when asked elsewhere),
// and GL names are deleted on the main thread only.
class Texture : public std::enable_shared_from_this<Texture>
{
public:
    enum Property : uint16_t
    {
        HardwareMipmaps = 0x01,
        Smooth = 0x02,
        UpsideDown = 0x04,
        Repeat = 0x08,
        Compress = 0x10,
        BuildMipmaps = 0x20,
        AtlasCache = 0x40,
    };
    static constexpr size_t AtlasCount = 2;

    // Empty: no size, no GL name.
    Texture();
    // A blank RGBA texture of that size with a GL name at once (framebuffer
    // colour buffers); main thread.
    explicit Texture(const Size& size);
    // Keeps the image for the upload on first use; no GL call here.
    explicit Texture(const ImagePtr& image, bool buildMipmaps = false, bool compress = false);
    virtual ~Texture();

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Uploads a pending image; the draw code calls it before binding.
    virtual void create();
    virtual void buildHardwareMipmaps();
    virtual void setSmooth(bool smooth);
    virtual void setRepeat(bool repeat);
    virtual bool isAnimatedTexture() const { return false; }
    virtual void allowAtlasCache();

    // Main thread from here to uploadToBound.
    void createTexture();
    void uploadPixels(const ImagePtr& image, bool buildMipmaps, bool compress);
    void updatePixels(const uint8_t* data, int level, int bytesPerPixel, bool compress);
    void bind();
    static void uploadToBound(int level, const Size& size, const uint8_t* data, int bytesPerPixel, bool compress);
    void setupWrap();
    void setupFilters();

    // False, with the error line, for a size the graphics card cannot take.
    bool setupSize(const Size& size);
    void setUpsideDown(bool upsideDown);
    void setupTextureMatrix();
    // Live reload of a texture never drawn: the new image waits in place of
    // the old one. Main thread.
    void replacePendingImage(const ImagePtr& image);

    // The texture's place in the map atlas (0) or the foreground atlas (1),
    // null while not packed. The atlas sets it on the main thread; recording
    // threads read it.
    AtlasRegion* getAtlasRegion(size_t atlas) const { return atlas < AtlasCount ? m_atlasRegions[atlas].load(std::memory_order_acquire) : nullptr; }
    // The region to draw from in the atlas of the calling thread's selected
    // draw pool, once the texture has been copied there; null otherwise.
    AtlasRegion* getAtlasRegion() const;
    void setAtlasRegion(size_t atlas, AtlasRegion* region);
    // Clears the slot only while it still points at that region.
    void clearAtlasRegion(size_t atlas, const AtlasRegion* region);

    uint32_t getId() const { return m_id.load(std::memory_order_acquire); }
    uint32_t getUniqueId() const { return m_uniqueId; }
    uint64_t hash() const { return m_hash; }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    uint16_t getTextureMatrixId() const { return m_textureMatrixId; }
    uint16_t getProperties() const { return m_properties.load(); }
    bool hasProperty(Property p) const { return (m_properties.load() & p) != 0; }
    bool hasMipmaps() const { return hasProperty(HardwareMipmaps); }
    bool isSmooth() const { return hasProperty(Smooth); }
    bool isUpsideDown() const { return hasProperty(UpsideDown); }
    bool isRepeat() const { return hasProperty(Repeat); }
    bool isCompressed() const { return hasProperty(Compress); }
    bool buildsMipmaps() const { return hasProperty(BuildMipmaps); }
    bool canCacheInAtlas() const { return hasProperty(AtlasCache); }
    bool hasPendingImage() const { return m_image != nullptr; }

    // Wall-clock seconds at which the texture manager (re)loaded the file.
    int64_t getLoadTime() const { return m_loadTime.load(std::memory_order_relaxed); }
    void setLoadTime(int64_t seconds) { m_loadTime.store(seconds, std::memory_order_relaxed); }

    // Restarted whenever the texture is handed out for drawing.
    UseTimer& getLastTimeUsed() { return m_lastTimeUsed; }

protected:
    void setProperty(Property p, bool on);
    // Runs the GL part of a change on the main thread: at once there, posted
    // from anywhere else (holding the texture until it runs).
    void runOnMainThread(std::function<void(Texture&)> work);
    // After a filter change: drop the atlas region the old filter placed, or
    // set the new filters. Main thread.
    void applySmooth(bool previousSmooth);

    std::array<std::atomic<AtlasRegion*>, AtlasCount> m_atlasRegions{};
    std::atomic<uint32_t> m_id{0};
    std::atomic<int64_t> m_loadTime{0};
    uint64_t m_hash = 0;
    Size m_size{-1, -1};
    UseTimer m_lastTimeUsed;
    uint32_t m_uniqueId;
    uint16_t m_textureMatrixId = 0;
    ImagePtr m_image;
    std::atomic<uint16_t> m_properties{0};
};

using TexturePtr = std::shared_ptr<Texture>;
