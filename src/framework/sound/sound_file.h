#pragma once

#include <cstdint>
#include <memory>
#include <string>

class FileStream;
using FileStreamPtr = std::shared_ptr<FileStream>;
class SoundFile;
using SoundFilePtr = std::shared_ptr<SoundFile>;

// Decoded audio of one file of the virtual file system, read as 16-bit
// interleaved PCM. Used by one thread at a time: a worker may open it and
// hand it to the logic thread, which then reads it.
class SoundFile : public std::enable_shared_from_this<SoundFile>
{
public:
    explicit SoundFile(FileStreamPtr file);
    virtual ~SoundFile();

    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Throws stdext::exception for a missing or unknown file; null when the
    // data cannot be decoded (logged).
    static SoundFilePtr loadSoundFile(const std::string& fileName);
    // The same over a stream already open; fileName names it in the error.
    static SoundFilePtr loadSoundFile(const FileStreamPtr& file, const std::string& fileName);

    // Bytes written into buffer, 0 at the end of the data.
    virtual int32_t read(void* buffer, int32_t bufferSize);
    virtual void reset() {}

    std::string getName() const;
    bool eof() const;
    // The OpenAL format of the decoded data, AL_UNDETERMINED when none fits.
    int32_t getSampleFormat() const { return sampleFormat(m_channels, m_bitsPerSample); }
    static int32_t sampleFormat(int32_t channels, int32_t bitsPerSample);

    int32_t getChannels() const { return m_channels; }
    int32_t getRate() const { return m_rate; }
    int32_t getBitsPerSample() const { return m_bitsPerSample; }
    // Decoded bytes in all. 64 bits: a long or damaged file can claim more
    // than 32 bits hold; not positive when the length is unknown.
    int64_t getSize() const { return m_size; }

protected:
    FileStreamPtr m_file;
    int32_t m_channels = 0;
    int32_t m_rate = 0;
    int32_t m_bitsPerSample = 0;
    int64_t m_size = 0;
};
