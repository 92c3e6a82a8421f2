/*
 * Plays one sound at a time and, when it ends, takes the next from a shuffled queue that repeats.
 * enqueue only stores entries; update has to be called regularly to notice a finished source and
 * start another.
 */
#include "framework/sound/sound_channel.h"

#include <algorithm>
#include <random>

#include "framework/sound/sound_manager.h"
#include "framework/sound/sound_source.h"

namespace {

uint32_t randomDeviceSeed() { return std::random_device{}(); }

SoundChannel::SeedSource g_seedSource = &randomDeviceSeed;

} // namespace

// A null source restores the random device, so the pointer is always callable; a fixed seed makes
// the shuffle repeatable.
void SoundChannel::setSeedSource(SeedSource source) { g_seedSource = source ? source : &randomDeviceSeed; }

SoundSourcePtr SoundChannel::play(const std::string& file, float fadeTime, float gain, float pitch)
{
    if (!g_sounds.isAudioEnabled() || !m_enabled)
        return nullptr;

    if (m_currentSource)
        m_currentSource->stop();

    // Only the caller's own gain of 0 stands for full gain; a channel turned
    // down to 0 is silent.
    const float entryGain = gain == 0 ? 1.0f : gain;
    m_currentSource = g_sounds.playAtGain(file, fadeTime, entryGain * m_gain, pitch);
    return m_currentSource;
}

void SoundChannel::stop(float fadeTime)
{
    // Cleared even when nothing plays, so that a later update has nothing to start.
    m_queue.clear();
    if (!m_currentSource)
        return;
    if (fadeTime > 0) {
        // The fade-out stops it; a later update lets it go.
        m_currentSource->setFading(SoundSource::FadeOut, fadeTime);
    } else {
        m_currentSource->stop();
        m_currentSource.reset();
    }
}

void SoundChannel::enqueue(const std::string& file, float fadeTime, float gain, float pitch)
{
    m_queue.push_back({g_sounds.resolveSoundPath(file), fadeTime, gain == 0 ? 1.0f : gain, pitch});
    // The whole queue is reshuffled on each call, not just the new entry.
    std::mt19937 random(g_seedSource());
    std::shuffle(m_queue.begin(), m_queue.end(), random);
}

void SoundChannel::update()
{
    if (m_currentSource && !m_currentSource->isPlaying())
        m_currentSource.reset();
    if (m_currentSource)
        return;

    if (!m_queue.empty() && g_sounds.isAudioEnabled() && m_enabled) {
        // Copied before pop_front destroys it, then put at the back: A, B, C plays A and leaves B,
        // C, A.
        QueueEntry entry = m_queue.front();
        m_queue.pop_front();
        m_queue.push_back(entry);
        play(entry.file, entry.fadeTime, entry.gain, entry.pitch);
    }
}

void SoundChannel::setEnabled(bool enable)
{
    if (enable == m_enabled)
        return;
    // Set before update(), because update and play both refuse to start anything while it is
    // false. Disabling keeps the queue, so enabling resumes from it.
    m_enabled = enable;
    if (enable) {
        update();
    } else if (m_currentSource) {
        m_currentSource->stop();
        m_currentSource.reset();
    }
}

void SoundChannel::setGain(float gain)
{
    if (m_currentSource)
        m_currentSource->setGain(gain);
    m_gain = gain;
}
