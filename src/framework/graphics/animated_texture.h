#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/timer.h"
#include "framework/graphics/texture.h"

// A texture made of frame textures with a display time each. It keeps one
// shared animation position, advanced on the main thread by the texture
// manager's poll, and also hands frames to users that keep their own. Its GL
// name is borrowed from the current frame; its hash, properties and size are
// those of the whole animation.
class AnimatedTexture : public Texture
{
public:
    AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames = {}, std::vector<uint16_t> framesDelay = {},
                    uint16_t numPlays = 0, bool buildMipmaps = false, bool compress = false);
    ~AnimatedTexture() override;

    void create() override;
    void buildHardwareMipmaps() override;
    void setSmooth(bool smooth) override;
    void setRepeat(bool repeat) override;
    bool isAnimatedTexture() const override { return true; }
    void allowAtlasCache() override;

    // Null when the animation has no frames (its size was refused).
    TexturePtr getCurrentFrame() const;
    // A frame for a user with its own position: advances frameIndex (and
    // restarts timer) once the current frame's delay has passed.
    TexturePtr get(uint32_t& frameIndex, Timer& timer) const;

    // Main thread, from the texture manager's poll and the particles.
    void updateAnimation();
    // World objects that attach the texture on the map; the position resets
    // on the main thread.
    void restart();

    bool isOnMap() const { return m_onMap.load(std::memory_order_relaxed); }
    size_t getFramesCount() const { return m_frames.size(); }
    const std::vector<TexturePtr>& getFrames() const { return m_frames; }
    uint32_t getCurrentFrameIndex() const { return m_currentFrame.load(std::memory_order_relaxed); }
    // Main thread.
    uint32_t getCurrentLoop() const { return m_currentLoop; }
    bool isRunning() const { return m_animTimer.running(); }

private:
    uint16_t delayOf(uint32_t frame) const { return frame < m_framesDelay.size() ? m_framesDelay[frame] : 0; }

    // Fixed after construction, so any thread may read them.
    std::vector<TexturePtr> m_frames;
    std::vector<uint16_t> m_framesDelay;
    std::atomic<bool> m_onMap{false};
    std::atomic<uint32_t> m_currentFrame{0};
    uint32_t m_currentLoop = 0;
    uint32_t m_numPlays = 0;
    // Stopped once the animation has ended.
    Timer m_animTimer;
};

using AnimatedTexturePtr = std::shared_ptr<AnimatedTexture>;
