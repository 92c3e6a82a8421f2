/*
 * Names the sound classes and their shared_ptr handles without defining them, so a header can hold
 * or pass a handle while only code that uses the object needs the full class.
 */
#pragma once

#include <memory>

class SoundManager;
class SoundFile;
class OggSoundFile;
class SoundBuffer;
class SoundSource;
class CombinedSoundSource;
class StreamSoundSource;
class SoundEffect;
class SoundChannel;

using SoundFilePtr = std::shared_ptr<SoundFile>;
using SoundBufferPtr = std::shared_ptr<SoundBuffer>;
using SoundSourcePtr = std::shared_ptr<SoundSource>;
using CombinedSoundSourcePtr = std::shared_ptr<CombinedSoundSource>;
using StreamSoundSourcePtr = std::shared_ptr<StreamSoundSource>;
using SoundEffectPtr = std::shared_ptr<SoundEffect>;
using SoundChannelPtr = std::shared_ptr<SoundChannel>;
