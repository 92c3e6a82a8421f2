#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/stdext/size.h"

// What the OpenGL driver reported at start-up and whether graphics is up.
// Written on the main thread (start-up, shutdown, resize) and read on any
// thread: textures, shaders and framebuffers post their GL deletions only
// while it is initialised, and textures refuse sizes above the maximum.
class Graphics
{
public:
    // Main thread, with the window's context current.
    void init();
    void terminate();

    bool isInited() const { return m_inited.load(std::memory_order_acquire); }
    // At process exit: what is released afterwards leaves GL and the atlases alone.
    void markEnded() { m_inited.store(false, std::memory_order_release); }

    // The main thread resizes while the logic thread records a frame with
    // the size: both halves travel as one word.
    void resize(const Size& size) { m_viewportSize.store(pack(size), std::memory_order_relaxed); }
    Size getViewportSize() const { return unpack(m_viewportSize.load(std::memory_order_relaxed)); }
    // The name the application's services use.
    Size getViewport() const { return getViewportSize(); }

    const std::string& getVendor() const { return m_vendor; }
    const std::string& getRenderer() const { return m_renderer; }
    const std::string& getVersion() const { return m_version; }
    const std::string& getExtensions() const { return m_extensions; }
    // -1 until start-up: every texture size is refused before it.
    int getMaxTextureSize() const { return m_maxTextureSize.load(std::memory_order_relaxed); }
    // A cap below the driver's maximum; start-up keeps the smaller of the two.
    void setMaxTextureSize(int size) { m_maxTextureSize.store(size, std::memory_order_relaxed); }
    int getAlphaBits() const { return m_alphaBits; }

private:
    std::atomic<bool> m_inited{false};
    std::string m_vendor;
    std::string m_renderer;
    std::string m_version;
    std::string m_extensions;
    std::atomic<int> m_maxTextureSize{-1};
    int m_alphaBits = 0;
    static constexpr uint64_t pack(const Size& size)
    {
        return uint64_t(uint32_t(size.width())) << 32 | uint32_t(size.height());
    }
    static constexpr Size unpack(uint64_t word) { return Size(int32_t(uint32_t(word >> 32)), int32_t(uint32_t(word))); }
    std::atomic<uint64_t> m_viewportSize{pack(Size(-1, -1))};
};

extern Graphics g_graphics;
