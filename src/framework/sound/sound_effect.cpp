/*
 * Builds one OpenAL reverb and changes it. The constructor makes an effect object and an auxiliary
 * slot, presets and setters write values into the effect, and loadIntoSlot hands the effect to the
 * slot that sources send to. AL copies the values at that hand-over, so what is written to the
 * effect later reaches the slot only with the next one. The function pointers in g_efx are shared
 * by all effects and refilled by each constructor. Both ids stay 0 when construction fails, and
 * canChange then blocks every later write.
 */
#include "framework/sound/sound_effect.h"

#include <AL/al.h>
#include <AL/efx.h>

#include "framework/core/logger.h"
#include "framework/sound/al_error_text.h"
#include "framework/sound/reverb_presets.h"

namespace {

// The EFX functions the effects call, process-wide; null when AL lacks one.
struct EfxEntryPoints
{
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    // canChange tests these three together with auxiliaryEffectSloti, so the code behind it calls
    // them without null checks of its own.
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALEFFECTFV effectfv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genAuxiliaryEffectSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteAuxiliaryEffectSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI auxiliaryEffectSloti = nullptr;
};

// A new lookup overwrites these pointers for the effects that already exist as well.
EfxEntryPoints g_efx;

// Every name is looked up, as the whole EFX set is checked at construction;
// only the eight above are kept.
constexpr const char* EfxFunctionNames[] = {
    "alGenEffects", "alDeleteEffects", "alIsEffect", "alEffecti", "alEffectiv", "alEffectf", "alEffectfv", "alGetEffecti",
    "alGetEffectiv", "alGetEffectf", "alGetEffectfv", "alGenAuxiliaryEffectSlots", "alDeleteAuxiliaryEffectSlots",
    "alIsAuxiliaryEffectSlot", "alAuxiliaryEffectSloti", "alAuxiliaryEffectSlotiv", "alAuxiliaryEffectSlotf",
    "alAuxiliaryEffectSlotfv", "alGetAuxiliaryEffectSloti", "alGetAuxiliaryEffectSlotiv", "alGetAuxiliaryEffectSlotf",
    "alGetAuxiliaryEffectSlotfv",
};

// Asked again at each preset load and each parameter change, so that the parameter names written
// match the type the effect was given. alGetEnumValue gives 0 for a name it does not know.
bool eaxReverbAvailable() { return alGetEnumValue("AL_EFFECT_EAXREVERB") != 0; }

// The cast is unchecked: F must be the type that belongs to name. A function AL lacks stays null
// through the cast, which the null tests on g_efx rely on.
template<typename F>
F entryPoint(const char* name)
{
    return reinterpret_cast<F>(alGetProcAddress(name));
}

} // namespace

// Each failure logs and returns with both ids still 0, so callers get an object whose setters do
// nothing rather than an exception. The device is borrowed for the extension query and is not
// closed here.
SoundEffect::SoundEffect(ALCdevice* device) : m_device(device)
{
    loadEfxEntryPoints();

    // AL may hand out function addresses even when this device lacks EFX, so the pointers alone do
    // not prove support.
    if (!alcIsExtensionPresent(m_device, "ALC_EXT_EFX")) {
        g_logger.error("Unable to locate OpenAl EFX extension");
        return;
    }
    if (!g_efx.genEffects) {
        g_logger.error("Unable to load OpenAl EFX extension");
        return;
    }
    // Both are made or neither is kept: a lone effect or slot would be half
    // an effect.
    if (!g_efx.genAuxiliaryEffectSlots) {
        g_logger.error("Failed to generate effects or slots");
        return;
    }

    // Clears an error left by an earlier AL call, which would otherwise count as a failure here.
    // AL holds the first error until it is read, so the single check below covers both generate
    // calls.
    alGetError();
    // A generate call that fails leaves its id untouched, so an id still 0 afterwards tells the
    // cleanup there is nothing to delete.
    ALuint effect = 0;
    ALuint slot = 0;
    g_efx.genEffects(1, &effect);
    g_efx.genAuxiliaryEffectSlots(1, &slot);
    if (alGetError() != AL_NO_ERROR) {
        g_logger.error("Failed to generate effects or slots");
        // Whichever of the two was made would be an orphan.
        if (effect != 0 && g_efx.deleteEffects)
            g_efx.deleteEffects(1, &effect);
        if (slot != 0 && g_efx.deleteAuxiliaryEffectSlots)
            g_efx.deleteAuxiliaryEffectSlots(1, &slot);
        // Discards an error raised by the cleanup, so that the next AL call to be checked is not
        // blamed for it.
        alGetError();
        return;
    }
    m_effect = effect;
    m_auxiliarySlot = slot;
}

// AL refuses to delete a slot that a source still sends to. SoundSource therefore shares ownership
// of its effect and resets its send before letting go. The effect object can go before the slot,
// since the slot works from its own copy of the values.
SoundEffect::~SoundEffect()
{
    if (m_effect != 0 && g_efx.deleteEffects) {
        alGetError();
        const ALuint effect = m_effect;
        g_efx.deleteEffects(1, &effect);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            g_logger.error("Error while deleting sound effect: {}", alErrorText(error));
    }
    if (m_auxiliarySlot != 0 && g_efx.deleteAuxiliaryEffectSlots) {
        alGetError();
        const ALuint slot = m_auxiliarySlot;
        g_efx.deleteAuxiliaryEffectSlots(1, &slot);
        const ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            g_logger.error("Error while deleting sound aux effect slot: {}", alErrorText(error));
    }
}

// A missing function is logged but stops nothing, as the callers test the pointers they use.
// Without EFX, one call logs 22 errors, one for each name in the table.
void SoundEffect::loadEfxEntryPoints()
{
    for (const char* name : EfxFunctionNames)
        if (!alGetProcAddress(name))
            g_logger.error("Failed to Load Proc Address during SoundEffect ctor for preset : {}", name);

    g_efx.genEffects = entryPoint<LPALGENEFFECTS>("alGenEffects");
    g_efx.deleteEffects = entryPoint<LPALDELETEEFFECTS>("alDeleteEffects");
    g_efx.effecti = entryPoint<LPALEFFECTI>("alEffecti");
    g_efx.effectf = entryPoint<LPALEFFECTF>("alEffectf");
    g_efx.effectfv = entryPoint<LPALEFFECTFV>("alEffectfv");
    g_efx.genAuxiliaryEffectSlots = entryPoint<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots");
    g_efx.deleteAuxiliaryEffectSlots = entryPoint<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots");
    g_efx.auxiliaryEffectSloti = entryPoint<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti");
}

bool SoundEffect::canChange() const
{
    return m_effect != 0 && m_auxiliarySlot != 0 && g_efx.effecti && g_efx.effectf && g_efx.effectfv && g_efx.auxiliaryEffectSloti;
}

// An unknown name is logged and leaves the reverb with the values it had.
void SoundEffect::setPreset(const std::string& name)
{
    if (const EFXEAXREVERBPROPERTIES* preset = findReverbPreset(name))
        loadPreset(*preset);
    else
        g_logger.error("Failed to find preset: {}", name);
}

void SoundEffect::loadPreset(const EFXEAXREVERBPROPERTIES& preset)
{
    if (!canChange())
        return;

    const ALuint e = m_effect;
    if (eaxReverbAvailable()) {
        g_logger.debug("Using EAX Reverb");
        // The type must be set first: it resets the effect's parameters to their defaults and
        // decides which parameters AL accepts afterwards.
        g_efx.effecti(e, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        g_efx.effectf(e, AL_EAXREVERB_DENSITY, preset.flDensity);
        g_efx.effectf(e, AL_EAXREVERB_DIFFUSION, preset.flDiffusion);
        g_efx.effectf(e, AL_EAXREVERB_GAIN, preset.flGain);
        g_efx.effectf(e, AL_EAXREVERB_GAINHF, preset.flGainHF);
        g_efx.effectf(e, AL_EAXREVERB_GAINLF, preset.flGainLF);
        g_efx.effectf(e, AL_EAXREVERB_DECAY_TIME, preset.flDecayTime);
        g_efx.effectf(e, AL_EAXREVERB_DECAY_HFRATIO, preset.flDecayHFRatio);
        g_efx.effectf(e, AL_EAXREVERB_DECAY_LFRATIO, preset.flDecayLFRatio);
        g_efx.effectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, preset.flReflectionsGain);
        g_efx.effectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, preset.flReflectionsDelay);
        g_efx.effectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, preset.flReflectionsPan);
        g_efx.effectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, preset.flLateReverbGain);
        g_efx.effectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, preset.flLateReverbDelay);
        g_efx.effectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, preset.flLateReverbPan);
        g_efx.effectf(e, AL_EAXREVERB_ECHO_TIME, preset.flEchoTime);
        g_efx.effectf(e, AL_EAXREVERB_ECHO_DEPTH, preset.flEchoDepth);
        g_efx.effectf(e, AL_EAXREVERB_MODULATION_TIME, preset.flModulationTime);
        g_efx.effectf(e, AL_EAXREVERB_MODULATION_DEPTH, preset.flModulationDepth);
        g_efx.effectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, preset.flAirAbsorptionGainHF);
        g_efx.effectf(e, AL_EAXREVERB_HFREFERENCE, preset.flHFReference);
        g_efx.effectf(e, AL_EAXREVERB_LFREFERENCE, preset.flLFReference);
        g_efx.effectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, preset.flRoomRolloffFactor);
        g_efx.effecti(e, AL_EAXREVERB_DECAY_HFLIMIT, preset.iDecayHFLimit);
    } else {
        g_logger.debug("Using Standard Reverb");
        // The standard reverb has no counterpart for the preset's low-frequency, pan, echo,
        // modulation and reference-frequency values, so they are dropped here.
        g_efx.effecti(e, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        g_efx.effectf(e, AL_REVERB_DENSITY, preset.flDensity);
        g_efx.effectf(e, AL_REVERB_DIFFUSION, preset.flDiffusion);
        g_efx.effectf(e, AL_REVERB_GAIN, preset.flGain);
        g_efx.effectf(e, AL_REVERB_GAINHF, preset.flGainHF);
        g_efx.effectf(e, AL_REVERB_DECAY_TIME, preset.flDecayTime);
        g_efx.effectf(e, AL_REVERB_DECAY_HFRATIO, preset.flDecayHFRatio);
        g_efx.effectf(e, AL_REVERB_REFLECTIONS_GAIN, preset.flReflectionsGain);
        g_efx.effectf(e, AL_REVERB_REFLECTIONS_DELAY, preset.flReflectionsDelay);
        g_efx.effectf(e, AL_REVERB_LATE_REVERB_GAIN, preset.flLateReverbGain);
        g_efx.effectf(e, AL_REVERB_LATE_REVERB_DELAY, preset.flLateReverbDelay);
        g_efx.effectf(e, AL_REVERB_AIR_ABSORPTION_GAINHF, preset.flAirAbsorptionGainHF);
        g_efx.effectf(e, AL_REVERB_ROOM_ROLLOFF_FACTOR, preset.flRoomRolloffFactor);
        g_efx.effecti(e, AL_REVERB_DECAY_HFLIMIT, preset.iDecayHFLimit);
    }
    // Done once, after the last value, so the slot changes from the old reverb to the complete new
    // one in a single step.
    loadIntoSlot();
}

void SoundEffect::loadIntoSlot() { g_efx.auxiliaryEffectSloti(m_auxiliarySlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_effect)); }

// A standardParameter of 0 means that the standard reverb has no such control, and the value is
// then dropped. The range is left to AL, which keeps the old value when the new one is out of
// bounds.
void SoundEffect::setParameter(int32_t eaxParameter, int32_t standardParameter, float value, bool reloadSlot)
{
    if (!canChange())
        return;
    if (eaxReverbAvailable()) {
        g_efx.effectf(m_effect, eaxParameter, value);
    } else if (standardParameter != 0) {
        g_efx.effectf(m_effect, standardParameter, value);
    }
    if (reloadSlot)
        loadIntoSlot();
}

// These setters write on top of the last preset, so a preset loaded later overwrites what they
// set.
void SoundEffect::setReverbDensity(float v) { setParameter(AL_EAXREVERB_DENSITY, AL_REVERB_DENSITY, v, true); }
void SoundEffect::setReverbDiffusion(float v) { setParameter(AL_EAXREVERB_DIFFUSION, AL_REVERB_DIFFUSION, v, true); }
void SoundEffect::setReverbGain(float v) { setParameter(AL_EAXREVERB_GAIN, AL_REVERB_GAIN, v, true); }
void SoundEffect::setReverbGainHF(float v) { setParameter(AL_EAXREVERB_GAINHF, AL_REVERB_GAINHF, v, true); }
// The standard reverb has no low-frequency controls.
void SoundEffect::setReverbGainLF(float v) { setParameter(AL_EAXREVERB_GAINLF, 0, v, false); }
void SoundEffect::setReverbDecayTime(float v) { setParameter(AL_EAXREVERB_DECAY_TIME, AL_REVERB_DECAY_TIME, v, true); }
void SoundEffect::setReverbDecayHFRatio(float v) { setParameter(AL_EAXREVERB_DECAY_HFRATIO, AL_REVERB_DECAY_HFRATIO, v, true); }
void SoundEffect::setReverbDecayLFRatio(float v) { setParameter(AL_EAXREVERB_DECAY_LFRATIO, 0, v, false); }
void SoundEffect::setReverbReflectionsGain(float v) { setParameter(AL_EAXREVERB_REFLECTIONS_GAIN, AL_REVERB_REFLECTIONS_GAIN, v, true); }
void SoundEffect::setReverbReflectionsDelay(float v) { setParameter(AL_EAXREVERB_REFLECTIONS_DELAY, AL_REVERB_REFLECTIONS_DELAY, v, true); }
