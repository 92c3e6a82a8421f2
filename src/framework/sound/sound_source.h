#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/lua/lua_object.h"
#include "framework/sound/declarations.h"
#include "framework/stdext/point.h"

// One OpenAL source: a static buffer, the per-sound settings, gain fades and
// a send to a reverb effect. The virtual operations are what streaming and
// combined sources change. Logic thread, with the audio context current.
class SoundSource : public LuaObject
{
public:
    enum FadeState : int32_t
    {
        FadeNone = 0,
        FadeIn = 1,
        FadeOut = 2
    };

    SoundSource();
    ~SoundSource() override;

    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    virtual void play();
    virtual void stop();
    virtual bool isActive();
    virtual bool isPlaying() { return isActive(); }
    virtual void setLooping(bool looping);
    virtual void setRelative(bool relative);
    virtual void setReferenceDistance(float distance);
    virtual void setGain(float gain);
    virtual void setPitch(float pitch);
    virtual void setPosition(const Point& position);
    virtual void setVelocity(const Point& velocity);
    virtual void setRolloffFactor(float factor);
    virtual void setFading(FadeState state, float fadeTime);
    virtual void setEffect(const SoundEffectPtr& effect);
    virtual void removeEffect();
    virtual void update();

    void setName(std::string_view name) { m_name = name; }
    const std::string& getName() const { return m_name; }
    void setBuffer(const SoundBufferPtr& buffer);
    float getReferenceDistance();

    float getGain() const { return m_gain; }
    FadeState getFadeState() const { return m_fadeState; }
    uint32_t getSourceId() const { return m_sourceId; }
    uint32_t getEffectSlot() const { return m_effectSlot; }
    const SoundEffectPtr& getEffect() const { return m_effect; }

    // The clock of fades in seconds; null restores the steady clock. Tests
    // set their own.
    using TimeSource = float (*)();
    static void setTimeSource(TimeSource source);

protected:
    // For a source that forwards to others and owns no AL source.
    struct WithoutAlSource {};
    explicit SoundSource(WithoutAlSource);

    static float now();
    // Takes the static buffer off the AL source and lets it go.
    void releaseBuffer();

    float m_fadeStartTime = 0;
    float m_fadeTime = 0;
    float m_fadeGain = 0;
    float m_gain = 1.0f;
    uint32_t m_effectSlot = 0;
    FadeState m_fadeState = FadeNone;
    uint32_t m_sourceId = 0;
    std::string m_name;
    SoundBufferPtr m_buffer;
    // Held while the source feeds it, so its slot is not deleted under the
    // send.
    SoundEffectPtr m_effect;
};
