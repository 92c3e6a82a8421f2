#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <AL/alc.h>
#include <AL/efx-presets.h>

#include "framework/lua/lua_object.h"

// One EFX reverb: an effect object loaded into an auxiliary slot that
// sources feed through their send 0. Without the EFX entry points it needs,
// an effect is inert: it exists, and makes no AL call. Logic thread.
class SoundEffect : public LuaObject
{
public:
    explicit SoundEffect(ALCdevice* device);
    ~SoundEffect() override;

    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    void setPreset(const std::string& name);
    void loadPreset(const EFXEAXREVERBPROPERTIES& preset);

    void setReverbDensity(float density);
    void setReverbDiffusion(float diffusion);
    void setReverbGain(float gain);
    void setReverbGainHF(float gainHF);
    void setReverbGainLF(float gainLF);
    void setReverbDecayTime(float decayTime);
    void setReverbDecayHFRatio(float decayHFRatio);
    void setReverbDecayLFRatio(float decayLFRatio);
    void setReverbReflectionsGain(float reflectionsGain);
    void setReverbReflectionsDelay(float reflectionsDelay);

    uint32_t getAuxiliarySlot() const { return m_auxiliarySlot; }
    uint32_t getEffectId() const { return m_effect; }

    // Looks the EFX functions up again (every construction does).
    static void loadEfxEntryPoints();

private:
    // Whether the effect and slot exist and the calls that change them are there.
    bool canChange() const;
    // One parameter by the reverb kind in use; reloads the slot when asked.
    void setParameter(int32_t eaxParameter, int32_t standardParameter, float value, bool reloadSlot);
    void loadIntoSlot();

    ALCdevice* m_device = nullptr;
    uint32_t m_auxiliarySlot = 0;
    uint32_t m_effect = 0;
};
