/*
 * Makes several sound sources behave as one: each operation here is a loop that passes its
 * arguments unchanged to the listed sources in the order they were added. Settings are not
 * remembered, so a source added after a call such as setGain does not receive that earlier value.
 * The two state queries join the answers with a logical or. With an empty list the commands do
 * nothing and the queries return false. The loops dereference each entry without a check, so only
 * non-null sources may be added.
 */
#include "framework/sound/combined_sound_source.h"

CombinedSoundSource::CombinedSoundSource() : SoundSource(WithoutAlSource{}) {}

// Drops only this object's shared references; a source that is also held elsewhere lives on.
CombinedSoundSource::~CombinedSoundSource() { m_sources.clear(); }

void CombinedSoundSource::play()
{
    for (const auto& source : m_sources)
        source->play();
}

void CombinedSoundSource::stop()
{
    for (const auto& source : m_sources)
        source->stop();
}

bool CombinedSoundSource::isActive()
{
    // Stops at the first active source: if the second of three is active, the third is not asked.
    for (const auto& source : m_sources)
        if (source->isActive())
            return true;
    return false;
}

bool CombinedSoundSource::isPlaying()
{
    for (const auto& source : m_sources)
        if (source->isPlaying())
            return true;
    return false;
}

void CombinedSoundSource::setLooping(bool looping)
{
    for (const auto& source : m_sources)
        source->setLooping(looping);
}

void CombinedSoundSource::setRelative(bool relative)
{
    for (const auto& source : m_sources)
        source->setRelative(relative);
}

void CombinedSoundSource::setReferenceDistance(float distance)
{
    for (const auto& source : m_sources)
        source->setReferenceDistance(distance);
}

void CombinedSoundSource::setGain(float gain)
{
    for (const auto& source : m_sources)
        source->setGain(gain);
}

void CombinedSoundSource::setPitch(float pitch)
{
    for (const auto& source : m_sources)
        source->setPitch(pitch);
}

void CombinedSoundSource::setPosition(const Point& position)
{
    for (const auto& source : m_sources)
        source->setPosition(position);
}

void CombinedSoundSource::setVelocity(const Point& velocity)
{
    for (const auto& source : m_sources)
        source->setVelocity(velocity);
}

void CombinedSoundSource::setRolloffFactor(float factor)
{
    for (const auto& source : m_sources)
        source->setRolloffFactor(factor);
}

void CombinedSoundSource::setFading(FadeState state, float fadeTime)
{
    for (const auto& source : m_sources)
        source->setFading(state, fadeTime);
}

void CombinedSoundSource::setEffect(const SoundEffectPtr& effect)
{
    for (const auto& source : m_sources)
        source->setEffect(effect);
}

void CombinedSoundSource::removeEffect()
{
    for (const auto& source : m_sources)
        source->removeEffect();
}

void CombinedSoundSource::update()
{
    for (const auto& source : m_sources)
        source->update();
}
