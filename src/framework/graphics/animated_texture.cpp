/*
 * Plays a list of frame textures by lending the current frame's GL name to the animation itself.
 * updateAnimation() moves the shared position and copies that name, while get() steps a position
 * owned by its caller and leaves the shared one alone. Property changes are recorded here at once
 * and reach the frames through main dispatcher events.
 */
#include "framework/graphics/animated_texture.h"

#include "framework/core/event_dispatcher.h"
#include "framework/graphics/draw_pool_manager.h"

AnimatedTexture::AnimatedTexture(const Size& size, const std::vector<ImagePtr>& frames, std::vector<uint16_t> framesDelay,
                                 uint16_t numPlays, bool buildMipmaps, bool compress)
{
    m_animTimer.restart();
    // A refused size leaves the frame list empty, which getCurrentFrame(), get() and
    // updateAnimation() each check for.
    if (!setupSize(size))
        return;
    m_frames.reserve(frames.size());
    for (const ImagePtr& frame : frames)
        m_frames.push_back(std::make_shared<Texture>(frame, buildMipmaps, compress));
    setProperty(HardwareMipmaps, buildMipmaps);
    m_framesDelay = std::move(framesDelay);
    m_numPlays = numPlays;
    m_animTimer.restart();
}

AnimatedTexture::~AnimatedTexture()
{
    // The name is the current frame's: the frame deletes it, the Texture part
    // must not delete it a second time.
    m_id.store(0);
}

void AnimatedTexture::create()
{
    const TexturePtr current = getCurrentFrame();
    // The current frame stands for the whole list: once it has a name, the frames are not created
    // again.
    if (!current || current->getId() != 0)
        return;
    for (const TexturePtr& frame : m_frames)
        frame->create();
}

void AnimatedTexture::buildHardwareMipmaps()
{
    if (hasMipmaps())
        return;
    setProperty(HardwareMipmaps, true);
    // The event holds its own copy of the frame pointers, so it can still run after this texture
    // is gone.
    g_mainDispatcher.addEvent([frames = m_frames] {
        for (const TexturePtr& frame : frames)
            frame->buildHardwareMipmaps();
    });
}

void AnimatedTexture::setSmooth(bool smooth)
{
    setProperty(Smooth, smooth);
    g_mainDispatcher.addEvent([frames = m_frames, smooth] {
        for (const TexturePtr& frame : frames)
            frame->setSmooth(smooth);
    });
}

void AnimatedTexture::setRepeat(bool repeat)
{
    setProperty(Repeat, repeat);
    g_mainDispatcher.addEvent([frames = m_frames, repeat] {
        for (const TexturePtr& frame : frames)
            frame->setRepeat(repeat);
    });
}

void AnimatedTexture::allowAtlasCache()
{
    for (const TexturePtr& frame : m_frames)
        frame->allowAtlasCache();
}

TexturePtr AnimatedTexture::getCurrentFrame() const
{
    const uint32_t current = m_currentFrame.load(std::memory_order_relaxed);
    return current < m_frames.size() ? m_frames[current] : nullptr;
}

TexturePtr AnimatedTexture::get(uint32_t& frameIndex, Timer& timer) const
{
    if (m_frames.empty())
        return nullptr;
    if (frameIndex >= m_frames.size())
        frameIndex = 0;
    if (timer.ticksElapsed() < delayOf(frameIndex))
        return m_frames[frameIndex];
    // Moves one frame at most per call and drops the overshoot: with a 100 ms delay and 350 ms
    // elapsed, the next frame still gets its full time from now.
    timer.restart();
    if (++frameIndex >= m_frames.size())
        frameIndex = 0;
    return m_frames[frameIndex];
}

void AnimatedTexture::updateAnimation()
{
    if (!m_animTimer.running() || m_frames.empty())
        return;

    uint32_t current = m_currentFrame.load(std::memory_order_relaxed);
    // Without a name yet, the position stays put and only the current frame's name is fetched, so
    // the first frame is not skipped while it waits for creation.
    if (m_id.load() != 0) {
        if (m_animTimer.ticksElapsed() < delayOf(current))
            return;
        m_animTimer.restart();
        if (++current >= m_frames.size()) {
            current = 0;
            // A play count of 0 loops without end. With 2 plays of 3 frames, the second wrap stops
            // the timer and the animation rests on frame 0. The stop has to follow the restart
            // above, which clears the stopped state.
            if (m_numPlays != 0 && ++m_currentLoop == m_numPlays)
                m_animTimer.stop();
        }
        m_currentFrame.store(current, std::memory_order_relaxed);
    }
    m_id.store(m_frames[current]->getId());

    // Taken by the pool's recording thread; the pool itself is not touched here.
    if (DrawPool* pool = g_drawPool.get(isOnMap() ? DrawPoolType::MAP : DrawPoolType::FOREGROUND))
        pool->requestRepaint();
}

void AnimatedTexture::restart()
{
    m_onMap.store(true, std::memory_order_relaxed);
    // The position belongs to the main thread, which advances it.
    runOnMainThread([](Texture& t) {
        auto& self = static_cast<AnimatedTexture&>(t);
        self.m_animTimer.restart();
        self.m_currentFrame.store(0, std::memory_order_relaxed);
        self.m_currentLoop = 0;
    });
}
