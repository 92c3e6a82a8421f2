#pragma once

#include <array>

#include "framework/sound/sound_source.h"

// Plays a sound file without decoding it whole: four AL buffers circulate
// through the source's queue, each refilled as soon as AL has played it. The
// file may arrive after the play was asked for (it is opened on a worker).
// Logic thread.
class StreamSoundSource : public SoundSource
{
public:
    enum StereoDownMix : int32_t
    {
        Off = 0,
        KeepLeft = 1,
        KeepRight = 2
    };

    static constexpr int BufferCount = 4;
    // About 0.58 s of 44.1 kHz 16-bit stereo.
    static constexpr int32_t FragmentSize = 102400;
    // What the down-mix of 16-bit stereo halves to one fragment.
    static constexpr int32_t DownMixReadSize = 2 * FragmentSize;

    StreamSoundSource();
    ~StreamSoundSource() override;

    void play() override;
    void stop() override;
    bool isPlaying() override { return m_playing; }
    void update() override;

    void setSoundFile(const SoundFilePtr& soundFile);
    const SoundFilePtr& getSoundFile() const { return m_soundFile; }
    void setStereoDownMix(StereoDownMix downMix) { m_downMix = downMix; }
    // Rewinds the file at its end instead of ending. Not AL_LOOPING, which
    // setLooping sets on the source as for any other.
    void setStreamLooping(bool looping) { m_looping = looping; }
    bool isWaitingForFile() const { return m_waitingFile; }
    bool isEndOfFile() const { return m_eof; }

    // True when a whole fragment was queued and the file has more.
    bool fillBufferAndQueue(uint32_t buffer);
    void queueBuffers();
    void unqueueBuffers();

    // Keeps one channel of 16-bit stereo in place, front to back; returns
    // the bytes left. Any mode but KeepLeft keeps the right channel.
    static int32_t downMix(int16_t* samples, int32_t bytes, StereoDownMix mode);

private:
    // The AL half of stop.
    void stopAl();

    SoundFilePtr m_soundFile;
    std::array<SoundBufferPtr, BufferCount> m_buffers;
    StereoDownMix m_downMix = Off;
    bool m_looping = false;
    bool m_playing = false;
    bool m_eof = false;
    bool m_waitingFile = false;
};
