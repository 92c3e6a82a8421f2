#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <AL/alc.h>

#include "framework/sound/declarations.h"
#include "framework/stdext/point.h"

// The engine's one audio service (g_sounds): the OpenAL device and context,
// sound names turned into playing sources, whole buffers of short preloaded
// sounds, streams of all others (their files opened on the worker pool), the
// numbered channels and the sound catalogue. Everything runs on the logic
// thread except init and terminate, which run on the main thread around the
// loops.
class SoundManager
{
public:
    // A full poll runs once more than this many milliseconds have passed.
    static constexpr int64_t PollGate = 99;
    // Decoded bytes, inclusive, up to which preload keeps a whole buffer.
    static constexpr int64_t PreloadLimit = 100000;
    // Dropped sources after which one Lua collection runs.
    static constexpr int32_t CollectionThreshold = 25;

    void init();
    void terminate();
    void poll();

    // A gain or pitch of exactly 0 stands for 1.
    SoundSourcePtr play(const std::string& name, float fadeTime = 0, float gain = 0, float pitch = 0);
    // As play, but the gain is taken as given, so 0 is silence.
    SoundSourcePtr playAtGain(const std::string& name, float fadeTime, float gain, float pitch);
    // Throws what opening the file throws.
    void preload(const std::string& name);
    SoundChannelPtr getChannel(int32_t id);
    void stopAll();

    void setAudioEnabled(bool enable);
    void enableAudio() { setAudioEnabled(true); }
    void disableAudio() { setAudioEnabled(false); }
    bool isAudioEnabled() const { return m_device && m_context && m_audioEnabled; }

    void setPosition(const Point& position);
    bool isEaxEnabled();
    SoundEffectPtr createSoundEffect();

    // The sound catalogue: the index "catalog-sound.json" of a client-data
    // directory (which ends with "/") and the sound banks it names.
    [[nodiscard]] bool loadClientFiles(const std::string& directory);
    std::string getAudioFileNameById(uint32_t id) const;

    // A sound name as the path of its file: ".ogg" added unless present,
    // then made absolute.
    std::string resolveSoundPath(const std::string& name);

    // The game's client version, which decides whether a failed catalogue
    // load is worth a warning. The game installs it; the framework cannot
    // ask the game itself.
    using ClientVersionSource = uint16_t (*)();
    void setClientVersionSource(ClientVersionSource source) { m_clientVersionSource = source; }

    ALCdevice* getDevice() const { return m_device; }
    ALCcontext* getContext() const { return m_context; }
    const std::vector<SoundSourcePtr>& getSources() const { return m_sources; }
    size_t getPendingStreamLoadCount() const { return m_pendingStreamLoads.size(); }
    bool isCached(const std::string& name);
    static int32_t getDroppedSourceCount();

private:
    SoundSourcePtr createSoundSource(const std::string& path);
    [[nodiscard]] bool loadSoundBank(const std::string& directory, const std::string& file);
    void makeContextCurrent();

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    std::unordered_map<StreamSoundSourcePtr, std::future<SoundFilePtr>> m_pendingStreamLoads;
    std::unordered_map<std::string, SoundBufferPtr> m_buffers;
    std::unordered_map<int32_t, SoundChannelPtr> m_channels;
    std::map<uint32_t, std::string> m_audioFileNames;
    std::vector<SoundSourcePtr> m_sources;
    bool m_audioEnabled = true;
    ClientVersionSource m_clientVersionSource = nullptr;
};

extern SoundManager g_sounds;
