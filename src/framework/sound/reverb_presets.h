#pragma once

#include <string_view>
#include <vector>

#include <AL/efx-presets.h>

// The named reverb presets scripts choose from: published EFX presets,
// fixed for the life of the process. Names match exactly, case included.
const EFXEAXREVERBPROPERTIES* findReverbPreset(std::string_view name);
// Every name, in the order the table was filled.
const std::vector<std::string_view>& reverbPresetNames();
