#pragma once

#include <cstdint>
#include <memory>

class SoundFile;
using SoundFilePtr = std::shared_ptr<SoundFile>;
class SoundBuffer;
using SoundBufferPtr = std::shared_ptr<SoundBuffer>;

// One OpenAL buffer, made with the object and deleted with it. Logic thread,
// with the audio context current.
class SoundBuffer : public std::enable_shared_from_this<SoundBuffer>
{
public:
    SoundBuffer();
    ~SoundBuffer();

    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Decodes the whole file into the buffer.
    bool fillBuffer(const SoundFilePtr& soundFile);
    bool fillBuffer(int32_t format, const void* data, int32_t size, int32_t rate);

    uint32_t getBufferId() const { return m_bufferId; }

private:
    uint32_t m_bufferId = 0;
};
