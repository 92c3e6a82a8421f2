/*
 * Turns sound names into playing sources and drives them from poll. A name is resolved to a path;
 * if preload has stored a buffer under that path the source plays from it, otherwise a stream
 * source is returned at once while a worker opens the file. The worker touches only a promise, and
 * poll collects the result, so the maps and lists here need no lock. Poll then updates the
 * sources, drops those that ended, and updates the channels. Calls that reach AL mostly make the
 * context current first, because AL acts on whichever context is current.
 */
#include "framework/sound/sound_manager.h"

#include <chrono>

#include <AL/al.h>

#include "framework/core/clock.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stats.h"
#include "framework/core/worker_pool.h"
#include "framework/lua/lua_interface.h"
#include "framework/sound/sound_buffer.h"
#include "framework/sound/sound_channel.h"
#include "framework/sound/sound_effect.h"
#include "framework/sound/sound_file.h"
#include "framework/sound/sound_source.h"
#include "framework/sound/stream_sound_source.h"
#include "framework/stdext/exception.h"

SoundManager g_sounds;

namespace {

// Process lifetime, outside the instance: the cached-clock time of the last
// full poll, and the sources dropped since the last Lua collection.
int64_t g_lastFullPoll = 0;
int32_t g_droppedSources = 0;

// Reading the error also clears it, so call this once for each failure.
std::string alcErrorText(ALCdevice* device)
{
    const ALCchar* text = alcGetString(device, alcGetError(device));
    return text ? text : "unknown ALC error";
}

} // namespace

int32_t SoundManager::getDroppedSourceCount() { return g_droppedSources; }

// A failed step is logged and not thrown. Without a device or context isAudioEnabled stays false,
// so playAtGain returns null. A device opened before the context failed stays open until
// terminate.
void SoundManager::init()
{
    m_device = alcOpenDevice(nullptr);
    if (!m_device) {
        g_logger.error("Unable to open audio device");
        return;
    }
    m_context = alcCreateContext(m_device, nullptr);
    if (!m_context) {
        g_logger.error("unable to create audio context: {}", alcErrorText(m_device));
        return;
    }
    if (alcMakeContextCurrent(m_context) != ALC_TRUE)
        g_logger.error("unable to make context current: {}", alcErrorText(m_device));
}

void SoundManager::terminate()
{
    makeContextCurrent();

    // The only wait on a load: the files must be closed before the device.
    for (auto& [source, load] : m_pendingStreamLoads)
        if (load.valid())
            load.wait();
    m_pendingStreamLoads.clear();

    // Sources and buffers make AL calls when they are destroyed, so they go while the context is
    // still current. Sources go first, because AL will not delete a buffer that a source still
    // uses.
    m_sources.clear();
    m_buffers.clear();
    m_channels.clear();
    m_audioEnabled = false;

    // The context is released before it is destroyed, and destroyed before its device is closed;
    // ALC requires this order.
    alcMakeContextCurrent(nullptr);
    if (m_context) {
        alcDestroyContext(m_context);
        m_context = nullptr;
    }
    if (m_device) {
        alcCloseDevice(m_device);
        m_device = nullptr;
    }
}

void SoundManager::makeContextCurrent()
{
    if (m_context)
        alcMakeContextCurrent(m_context);
}

void SoundManager::poll()
{
    StatsScope scope(1, "PollSounds");

    const int64_t now = g_clock.millis();
    // A gap of 99 ms still returns here and one of 100 ms runs.
    if (now - g_lastFullPoll <= PollGate)
        return;
    g_lastFullPoll = now;

    makeContextCurrent();

    // Loads come before the source updates, so a source has its file, or has been told to stop,
    // when it is updated in this same poll. A wait of zero seconds only tests the future and never
    // blocks the logic thread.
    for (auto it = m_pendingStreamLoads.begin(); it != m_pendingStreamLoads.end();) {
        if (it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        SoundFilePtr file;
        try {
            file = it->second.get();
        } catch (const std::exception& e) {
            g_logger.error(e.what());
        }
        if (file)
            it->first->setSoundFile(file);
        else
            it->first->stop();
        it = m_pendingStreamLoads.erase(it);
    }

    std::erase_if(m_sources, [](const SoundSourcePtr& source) {
        source->update();
        if (source->isPlaying())
            return false;
        ++g_droppedSources;
        return true;
    });

    for (auto& [id, channel] : m_channels)
        channel->update();

    if (m_context)
        alcProcessContext(m_context);

    // Dropped sources may be held only by Lua values now.
    if (g_droppedSources > CollectionThreshold) {
        // Reached with the 26th dropped source; the count then starts again from 0.
        g_droppedSources = 0;
        g_lua.collectGarbageNow();
    }
}

std::string SoundManager::resolveSoundPath(const std::string& name)
{
    return g_resources.resolvePath(ResourceManager::guessFilePath(name, "ogg"));
}

bool SoundManager::isCached(const std::string& name) { return m_buffers.contains(resolveSoundPath(name)); }

// Takes a resolved path, the same key preload stores under. Failures, the missing worker pool
// among them, are logged and become null. For a stream, a non-null result does not mean the file
// exists: that is known only when poll collects the load.
SoundSourcePtr SoundManager::createSoundSource(const std::string& path)
{
    try {
        if (const auto it = m_buffers.find(path); it != m_buffers.end()) {
            auto source = std::make_shared<SoundSource>();
            source->setBuffer(it->second);
            return source;
        }

        if (!g_asyncPool)
            throw stdext::exception("no worker pool to open '{}'", path);
        auto stream = std::make_shared<StreamSoundSource>();
        // A promise can only be moved; sharing it keeps the task copyable and lets the promise
        // outlive this call.
        auto promise = std::make_shared<std::promise<SoundFilePtr>>();
        std::future<SoundFilePtr> load = promise->get_future();
        g_asyncPool->detachTask([path, promise] {
            // Every exception is caught inside the task, so a value is always delivered: null
            // tells poll to stop the source.
            SoundFilePtr file;
            try {
                file = SoundFile::loadSoundFile(path);
            } catch (const std::exception& e) {
                g_logger.error(e.what());
            } catch (...) {
                g_logger.error("Failed to load sound file '{}'", path);
            }
            promise->set_value(std::move(file));
        });
        m_pendingStreamLoads.emplace(stream, std::move(load));
        return stream;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load sound source: '{}'", e.what());
        return nullptr;
    }
}

SoundSourcePtr SoundManager::play(const std::string& name, float fadeTime, float gain, float pitch)
{
    return playAtGain(name, fadeTime, gain == 0 ? 1.0f : gain, pitch);
}

SoundSourcePtr SoundManager::playAtGain(const std::string& name, float fadeTime, float gain, float pitch)
{
    // Without a device or context no source could ever report its end, and
    // the list would only grow.
    if (!isAudioEnabled())
        return nullptr;

    makeContextCurrent();
    const std::string path = resolveSoundPath(name);
    SoundSourcePtr source = createSoundSource(path);
    if (!source) {
        g_logger.error("Unable to play '{}'", path);
        return nullptr;
    }

    source->setName(path);
    // The position now counts from the listener, so a source left at the origin sounds the same
    // wherever setPosition puts the listener.
    source->setRelative(true);
    source->setGain(gain);
    source->setPitch(pitch == 0 ? 1.0f : pitch);
    // Must follow setGain, since setFading takes the current gain as the level to fade to and then
    // sets it to 0.
    if (fadeTime > 0)
        source->setFading(SoundSource::FadeIn, fadeTime);
    source->play();

    m_sources.push_back(source);
    return source;
}

// Storing a buffer is optional: a file that is too long or fails to fill one is left out, and play
// streams it instead.
void SoundManager::preload(const std::string& name)
{
    const std::string path = resolveSoundPath(name);
    if (m_buffers.contains(path))
        return;

    makeContextCurrent();
    const SoundFilePtr file = SoundFile::loadSoundFile(path);
    // A size that is not positive is unknown or damaged: such a file streams.
    if (!file || file->getSize() <= 0 || file->getSize() > PreloadLimit)
        return;

    auto buffer = std::make_shared<SoundBuffer>();
    if (buffer->fillBuffer(file))
        m_buffers.emplace(path, std::move(buffer));
}

SoundChannelPtr SoundManager::getChannel(int32_t id)
{
    makeContextCurrent();
    // The lookup inserts a null entry for a new id, which is filled at once. The channel is then
    // kept until terminate, so its settings persist between calls.
    SoundChannelPtr& channel = m_channels[id];
    if (!channel)
        channel = std::make_shared<SoundChannel>(id);
    return channel;
}

void SoundManager::stopAll()
{
    makeContextCurrent();
    for (const auto& source : m_sources)
        source->stop();
    for (auto& [id, channel] : m_channels)
        channel->stop(0);
}

// Enabling only lets new sounds start; the sounds stopped by disabling are not resumed.
void SoundManager::setAudioEnabled(bool enable)
{
    if (m_audioEnabled == enable)
        return;
    m_audioEnabled = enable;
    if (enable)
        return;
    // The stopped sources leave the list at the next full poll.
    makeContextCurrent();
    for (const auto& source : m_sources)
        source->stop();
}

void SoundManager::setPosition(const Point& position)
{
    alListener3f(AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0.0f);
}

bool SoundManager::isEaxEnabled() { return alGetEnumValue("AL_EFFECT_EAXREVERB") != 0; }

SoundEffectPtr SoundManager::createSoundEffect() { return std::make_shared<SoundEffect>(m_device); }
