#pragma once

#include <vector>

#include "framework/sound/sound_source.h"

// A source that owns no AL source of its own and hands every operation to
// the sources in its list, in order.
class CombinedSoundSource : public SoundSource
{
public:
    CombinedSoundSource();
    ~CombinedSoundSource() override;

    void addSource(const SoundSourcePtr& source) { m_sources.push_back(source); }
    const std::vector<SoundSourcePtr>& getSources() const { return m_sources; }

    void play() override;
    void stop() override;
    bool isActive() override;
    bool isPlaying() override;
    void setLooping(bool looping) override;
    void setRelative(bool relative) override;
    void setReferenceDistance(float distance) override;
    void setGain(float gain) override;
    void setPitch(float pitch) override;
    void setPosition(const Point& position) override;
    void setVelocity(const Point& velocity) override;
    // Forwarded too: the combined source's own AL source does not exist.
    void setRolloffFactor(float factor) override;
    void setFading(FadeState state, float fadeTime) override;
    void setEffect(const SoundEffectPtr& effect) override;
    void removeEffect() override;
    void update() override;

private:
    std::vector<SoundSourcePtr> m_sources;
};
