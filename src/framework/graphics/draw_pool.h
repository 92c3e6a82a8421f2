#pragma once

#include <atomic>
#include <cstdint>

#include "framework/stdext/size.h"

enum class DrawPoolType : uint8_t
{
    MAP = 0,
    CREATURE_INFORMATION = 1,
    LIGHT = 2,
    FOREGROUND_MAP = 3,
    FOREGROUND = 4,
    LAST = 5
};

// One recording target. The logic thread (or a recording task) fills it, the
// main thread draws it; the two flags are read across those threads.
class DrawPool
{
public:
    explicit DrawPool(DrawPoolType type) : m_type(type) {}

    DrawPoolType getType() const { return m_type; }

    bool isEnabled() const { return m_enabled.load(std::memory_order_acquire); }
    void setEnable(bool enabled) { m_enabled.store(enabled, std::memory_order_release); }
    // Set when a recording is handed over, cleared once the main thread drew it.
    bool hasFrame() const { return m_pendingFrame.load(std::memory_order_acquire); }

    // Any thread (animated textures on the main thread): the next frame is
    // recorded even when nothing changed. The recording thread takes the
    // request; nothing else of the pool is touched from outside.
    void requestRepaint() { m_repaintRequested.store(true, std::memory_order_release); }
    bool takeRepaintRequest() { return m_repaintRequested.exchange(false, std::memory_order_acq_rel); }

    // Main thread: the pool's framebuffer takes the new size.
    void resize(const Size& size) { m_size = size; }
    const Size& getSize() const { return m_size; }

private:
    DrawPoolType m_type;
    std::atomic<bool> m_enabled{true};
    std::atomic<bool> m_pendingFrame{false};
    std::atomic<bool> m_repaintRequested{false};
    Size m_size;
};
