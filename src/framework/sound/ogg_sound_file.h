#pragma once

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "framework/sound/sound_file.h"

// An Ogg Vorbis file decoded through vorbisfile straight from the cached
// stream's memory.
class OggSoundFile : public SoundFile
{
public:
    explicit OggSoundFile(FileStreamPtr file);
    ~OggSoundFile() override;

    // Opens the decoder; false (logged) when the data is not usable Vorbis.
    bool prepareOgg();

    int32_t read(void* buffer, int32_t bufferSize) override;
    void reset() override;

private:
    OggVorbis_File m_vorbisFile;
};
