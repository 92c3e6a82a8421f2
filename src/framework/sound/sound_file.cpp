/*
 * Opens a sound by its leading bytes rather than by its extension, and hands it to the Ogg
 * decoder, the one format recognised here. The base class only holds the stream and the format
 * fields, and a decoder overrides read.
 */
#include "framework/sound/sound_file.h"

#include <cstring>

#include <AL/al.h>

#include "framework/core/file_stream.h"
#include "framework/core/resource_manager.h"
#include "framework/sound/ogg_sound_file.h"
#include "framework/stdext/exception.h"

SoundFile::SoundFile(FileStreamPtr file) : m_file(std::move(file)) {}

SoundFile::~SoundFile() = default;

SoundFilePtr SoundFile::loadSoundFile(const std::string& fileName)
{
    return loadSoundFile(g_resources.openFile(fileName), fileName);
}

SoundFilePtr SoundFile::loadSoundFile(const FileStreamPtr& file, const std::string& fileName)
{
    // Decoding then never waits on the file system.
    file->cache();

    // Zeroed, so that bytes a short read leaves unfilled cannot match the signature by chance.
    char magic[4] = {};
    file->read(magic, 4, 1);
    // The decoder has to see the stream from its first byte, signature included.
    file->seek(0);
    if (std::memcmp(magic, "OggS", 4) != 0)
        throw stdext::exception("unknown sound file format {}", fileName);

    auto ogg = std::make_shared<OggSoundFile>(file);
    if (!ogg->prepareOgg())
        return nullptr;
    return ogg;
}

// The base class decodes nothing; -1 keeps that apart from the 0 that marks the end of the data.
int32_t SoundFile::read(void*, int32_t) { return -1; }

std::string SoundFile::getName() const { return m_file ? m_file->name() : std::string(); }

bool SoundFile::eof() const { return m_file && m_file->eof(); }

int32_t SoundFile::sampleFormat(int32_t channels, int32_t bitsPerSample)
{
    if (channels == 1 && bitsPerSample == 16)
        return AL_FORMAT_MONO16;
    if (channels == 1 && bitsPerSample == 8)
        return AL_FORMAT_MONO8;
    if (channels == 2 && bitsPerSample == 16)
        return AL_FORMAT_STEREO16;
    if (channels == 2 && bitsPerSample == 8)
        return AL_FORMAT_STEREO8;
    return AL_UNDETERMINED;
}
