/*
 * Wraps one OpenAL source with its buffer, its reverb send and a fade that runs over time.
 * setFading only records the start, length and target gain; the volume moves when update is
 * called, which also stops the source at the end of a fade-out. The buffer and the effect are held
 * by shared pointers and let go only after AL has been told to stop using them. Fade times are in
 * seconds, as now() is.
 */
#include "framework/sound/sound_source.h"

#include <cmath>

#include <AL/al.h>
#include <AL/efx.h>

#include "framework/core/logger.h"
#include "framework/sound/al_error_text.h"
#include "framework/sound/sound_buffer.h"
#include "framework/sound/sound_effect.h"
#include "framework/stdext/time.h"

namespace {

float steadySeconds() { return static_cast<float>(stdext::millis()) / 1000.0f; }

SoundSource::TimeSource g_timeSource = &steadySeconds;

} // namespace

SoundSource::SoundSource()
{
    // Stays 0 if AL has no source left to give, which isActive reports as not playing.
    ALuint id = 0;
    alGenSources(1, &id);
    m_sourceId = id;
    alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, 128.0f);
}

SoundSource::SoundSource(WithoutAlSource) {}

// The send is reset while the source still exists. The source is then stopped, because
// releaseBuffer needs a stopped source.
SoundSource::~SoundSource()
{
    removeEffect();
    if (m_sourceId != 0) {
        alSourceStop(m_sourceId);
        releaseBuffer();
        const ALuint id = m_sourceId;
        alDeleteSources(1, &id);
    }
}

void SoundSource::setTimeSource(TimeSource source) { g_timeSource = source ? source : &steadySeconds; }

float SoundSource::now() { return g_timeSource(); }

void SoundSource::play() { alSourcePlay(m_sourceId); }

void SoundSource::stop()
{
    alSourceStop(m_sourceId);
    releaseBuffer();
}

// AL rejects a change of buffer on a playing or paused source, so stop it before calling this. The
// buffer is detached before the pointer is dropped, as AL will not delete a buffer in use. After
// this, playing again needs a new setBuffer.
void SoundSource::releaseBuffer()
{
    if (!m_buffer)
        return;
    alSourcei(m_sourceId, AL_BUFFER, 0);
    m_buffer.reset();
}

bool SoundSource::isActive()
{
    // A source that never existed, or a query that failed, is not playing:
    // otherwise such a source would stay listed for ever.
    if (m_sourceId == 0)
        return false;
    alGetError();
    ALint state = AL_PLAYING;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    if (alGetError() != AL_NO_ERROR)
        return false;
    // A source not yet started, or paused, also counts as active.
    return state != AL_STOPPED;
}

void SoundSource::setLooping(bool looping) { alSourcei(m_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE); }

void SoundSource::setRelative(bool relative) { alSourcei(m_sourceId, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE); }

void SoundSource::setReferenceDistance(float distance) { alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, distance); }

float SoundSource::getReferenceDistance()
{
    ALfloat distance = 0;
    alGetSourcef(m_sourceId, AL_REFERENCE_DISTANCE, &distance);
    return distance;
}

void SoundSource::setGain(float gain)
{
    alSourcef(m_sourceId, AL_GAIN, gain);
    // Kept because setFading reads the level from here.
    m_gain = gain;
}

void SoundSource::setPitch(float pitch) { alSourcef(m_sourceId, AL_PITCH, pitch); }

void SoundSource::setPosition(const Point& position)
{
    alSource3f(m_sourceId, AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0.0f);
}

void SoundSource::setVelocity(const Point& velocity)
{
    alSource3f(m_sourceId, AL_VELOCITY, static_cast<float>(velocity.x), static_cast<float>(velocity.y), 0.0f);
}

void SoundSource::setRolloffFactor(float factor) { alSourcef(m_sourceId, AL_ROLLOFF_FACTOR, factor); }

void SoundSource::setBuffer(const SoundBufferPtr& buffer)
{
    alSourcei(m_sourceId, AL_BUFFER, buffer ? static_cast<ALint>(buffer->getBufferId()) : 0);
    m_buffer = buffer;
}

void SoundSource::setFading(FadeState state, float fadeTime)
{
    // A fade that never ends (no number, or infinite) would leave the source
    // silent while it reports playing, or a fade-out that never stops: it
    // counts as a fade of no length.
    if (!std::isfinite(fadeTime))
        fadeTime = 0;
    const float time = now();
    float startTime = time;
    if (m_fadeState != FadeNone) {
        // A fade of no length is complete: its progress is 1, never a
        // division by zero.
        const float progress = m_fadeTime > 0 ? (time - m_fadeStartTime) / m_fadeTime : 1.0f;
        // With a 2 s fade-in 0.5 s old, progress is 0.25. A 4 s fade-out requested at time 10 then
        // starts at 10 - 0.75 * 4 = 7, which leaves 1 s to run.
        if (m_fadeState == FadeIn)
            startTime = time - (1.0f - progress) * fadeTime;
        else
            startTime = time - progress * fadeTime;
    }

    m_fadeState = state;
    m_fadeStartTime = startTime;
    m_fadeTime = fadeTime;
    // Read before setGain(0) below, which overwrites m_gain.
    m_fadeGain = m_gain;
    if (state == FadeIn)
        setGain(0);
}

void SoundSource::update()
{
    if (m_fadeState == FadeNone)
        return;

    const float elapsed = now() - m_fadeStartTime;
    if (m_fadeState == FadeIn) {
        if (elapsed >= m_fadeTime) {
            m_fadeState = FadeNone;
            // A fade-in of no length would otherwise leave the sound silent.
            if (m_fadeTime <= 0)
                setGain(m_fadeGain);
        } else {
            // For a 2 s fade to a gain of 0.8, 0.5 s in gives 0.5 / 2 * 0.8 = 0.2.
            setGain(elapsed / m_fadeTime * m_fadeGain);
        }
    } else if (m_fadeState == FadeOut) {
        if (elapsed >= m_fadeTime) {
            // Puts back the gain from before the fade, so m_gain does not keep the last faded
            // value.
            setGain(m_fadeGain);
            stop();
            m_fadeState = FadeNone;
        } else {
            // For a 2 s fade from a gain of 0.8, 0.5 s in gives 1.5 / 2 * 0.8 = 0.6.
            setGain((m_fadeTime - elapsed) / m_fadeTime * m_fadeGain);
        }
    }
}

// A null effect changes nothing; use removeEffect to detach. An inert effect has slot 0, which AL
// reads as no slot, so the source then plays dry.
void SoundSource::setEffect(const SoundEffectPtr& effect)
{
    if (!effect || m_sourceId == 0)
        return;
    m_effectSlot = effect->getAuxiliarySlot();
    alGetError();
    alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_effectSlot), 0, AL_FILTER_NULL);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        g_logger.error("Failed to set effect on source: {}", alErrorText(error));
    // The previous effect goes only now that the send has left its slot.
    m_effect = effect;
}

void SoundSource::removeEffect()
{
    if (m_effectSlot == 0 && !m_effect)
        return;
    m_effectSlot = 0;
    if (m_sourceId != 0) {
        alGetError();
        alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            g_logger.error("Failed to remove effect on source: {}", alErrorText(error));
    }
    // Last, because this may destroy the effect, and its slot can be deleted only once the send
    // has left it.
    m_effect.reset();
}
