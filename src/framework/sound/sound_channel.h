#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "framework/lua/lua_object.h"
#include "framework/sound/declarations.h"

// A numbered lane of sound: at most one sound at a time, and a looping
// playlist that is shuffled whenever a sound joins it. Made by the sound
// manager on first use and advanced by its poll. Logic thread.
class SoundChannel : public LuaObject
{
public:
    explicit SoundChannel(int32_t id) : m_id(id) {}

    SoundSourcePtr play(const std::string& file, float fadeTime = 0, float gain = 1.0f, float pitch = 1.0f);
    void stop(float fadeTime = 0);
    void enqueue(const std::string& file, float fadeTime = 0, float gain = 1.0f, float pitch = 1.0f);
    void update();

    void setEnabled(bool enable);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    bool isEnabled() const { return m_enabled; }

    void setGain(float gain);
    float getGain() const { return m_gain; }
    int32_t getId() const { return m_id; }

    struct QueueEntry
    {
        std::string file;
        float fadeTime = 0;
        float gain = 1.0f;
        float pitch = 1.0f;
    };
    const std::deque<QueueEntry>& getQueue() const { return m_queue; }
    const SoundSourcePtr& getCurrentSound() const { return m_currentSource; }

    // Where the shuffle's seed comes from: the system's random device
    // unless a test sets its own; null restores it.
    using SeedSource = uint32_t (*)();
    static void setSeedSource(SeedSource source);

private:
    std::deque<QueueEntry> m_queue;
    SoundSourcePtr m_currentSource;
    bool m_enabled = true;
    int32_t m_id = 0;
    float m_gain = 1.0f;
};
