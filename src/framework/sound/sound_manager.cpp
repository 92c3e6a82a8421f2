#include "framework/sound/sound_manager.h"

SoundManager g_sounds;
