/*
 * Drives the global g_sounds from the outside: playing by name, the cache, streamed loads,
 * polling, channels and shutdown. A preloaded short file plays from the cache, while other names
 * become a stream source whose file is loaded in the background and taken over during polls.
 * Stopping a source does not remove it from the manager's list; a later full poll does, which is
 * why many tests call fullPoll() or pollUntil() before they look at the list. Full polls depend on
 * g_clock, so the tests set the time themselves where it matters.
 */
#include <AL/al.h>

#include "framework/core/clock.h"
#include "framework/lua/lua_interface.h"
#include "framework/sound/sound_channel.h"
#include "framework/sound/sound_manager.h"
#include "framework/sound/sound_source.h"
#include "framework/sound/stream_sound_source.h"
#include "framework/stdext/exception.h"
#include "sound_test_helpers.h"

namespace {

class SoundManagerTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // 2000 mono frames are 4000 bytes, far below the cache limit tested below, so preloading
        // this name always puts it in the cache.
        files.write("/sounds/x.ogg", monoOgg(2000));
    }

    // Tells a streamed source from a cached one by its dynamic type. A null pointer counts as no
    // stream.
    static bool isStream(const SoundSourcePtr& source) { return std::dynamic_pointer_cast<StreamSoundSource>(source) != nullptr; }
};

TEST_F(SoundManagerTest, PlaysANameAsItsOggFileAtUnitGainAndPitch)
{
    EXPECT_TRUE(g_sounds.isAudioEnabled());
    g_sounds.preload("sounds/x");
    // Zero for all three numbers means no fade, and a gain and pitch of 1, not silence or a pitch
    // of 0.
    const SoundSourcePtr source = g_sounds.play("sounds/x", 0, 0, 0);
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(isStream(source)) << "preloaded: played from the cache";
    EXPECT_EQ(source->getName(), "/sounds/x.ogg");
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
    EXPECT_FLOAT_EQ(alSourceGain(source->getSourceId()), 1.0f);
    ALfloat pitch = 0;
    alGetSourcef(source->getSourceId(), AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 1.0f);
    ALint relative = 0;
    alGetSourcei(source->getSourceId(), AL_SOURCE_RELATIVE, &relative);
    // The position is taken relative to the listener, so moving the listener does not change how
    // the sound is heard.
    EXPECT_EQ(relative, AL_TRUE);
    EXPECT_EQ(g_sounds.getSources().size(), 1u);

    // A leading slash and the .ogg ending are added only where they are missing. Another ending is
    // not replaced, so "x.wav" turns into "x.wav.ogg".
    const struct
    {
        const char* name;
        const char* path;
    } names[] = {{"sounds/x.ogg", "/sounds/x.ogg"}, {"/sounds/x", "/sounds/x.ogg"}, {"sounds/x.wav", "/sounds/x.wav.ogg"}};
    for (const auto& n : names)
        EXPECT_EQ(g_sounds.resolveSoundPath(n.name), n.path) << n.name;

    const SoundSourcePtr faded = g_sounds.play("sounds/x", 1.5f, 0.5f, 2.0f);
    ASSERT_NE(faded, nullptr);
    // A fade time above zero starts the source silent. The gain rises only with later updates.
    EXPECT_EQ(faded->getFadeState(), SoundSource::FadeIn);
    EXPECT_EQ(faded->getGain(), 0.0f);
}

TEST_F(SoundManagerTest, OnlyFilesUpToTheLimitPlayFromTheCache)
{
    // 16-bit mono: 50,000 frames are exactly the limit.
    files.write("/sounds/limit.ogg", monoOgg(50000));
    // One frame more makes 100,002 bytes, just past the limit of 100,000. Such a file is not an
    // error: preload() leaves it out of the cache and play() streams it.
    files.write("/sounds/over.ogg", monoOgg(50001));
    g_sounds.preload("sounds/limit");
    g_sounds.preload("sounds/over");
    EXPECT_TRUE(g_sounds.isCached("sounds/limit"));
    EXPECT_FALSE(g_sounds.isCached("sounds/over"));
    EXPECT_FALSE(isStream(g_sounds.play("sounds/limit")));
    EXPECT_TRUE(isStream(g_sounds.play("sounds/over")));

    // Cached once, a name is never read again.
    files.write("/sounds/limit.ogg", "changed");
    // The file no longer holds Ogg data, so reading it again would throw, as the next file does.
    EXPECT_NO_THROW(g_sounds.preload("sounds/limit"));

    files.write("/sounds/bad.ogg", "RIFF....");
    EXPECT_THROW(g_sounds.preload("sounds/bad"), stdext::exception);
    EXPECT_FALSE(g_sounds.isCached("sounds/bad"));
}

TEST_F(SoundManagerTest, FullPollsRunOnlyAfterTheGate)
{
    g_sounds.preload("sounds/x");
    fullPoll();
    // The time of the last full poll, from which the gate counts. g_clock.set() takes microseconds
    // and millis() gives milliseconds, hence the factor of 1000 below.
    const int64_t last = g_clock.millis();
    g_sounds.play("sounds/x")->stop();

    g_clock.set((last + 99) * 1000);
    g_sounds.poll();
    EXPECT_EQ(g_sounds.getSources().size(), 1u) << "99 ms after a full poll nothing runs";

    // The gate includes its limit: at exactly 100 ms the full poll runs and drops the stopped
    // source.
    g_clock.set((last + 100) * 1000);
    g_sounds.poll();
    EXPECT_TRUE(g_sounds.getSources().empty());
}

TEST_F(SoundManagerTest, The26thDroppedSourceRunsOneLuaCollection)
{
    g_lua.init();
    // Stops Lua's own collector, so the finalizer can run only when the manager asks for a
    // collection. newproxy(true) makes a userdata with its own metatable, which can carry __gc,
    // and clearing p leaves it unreachable.
    g_lua.runBuffer("collectgarbage('stop')\n"
                    "local p = newproxy(true)\n"
                    "getmetatable(p).__gc = function() collected = (collected or 0) + 1 end\n"
                    "p = nil\n",
                    "=test");
    // The global stays nil until the finalizer has run. The pop keeps the Lua stack level across
    // calls.
    const auto collected = [] {
        g_lua.getGlobal("collected");
        const bool seen = !g_lua.isNil();
        g_lua.pop();
        return seen;
    };

    g_sounds.preload("sounds/x");
    // The count lives as long as the process; earlier tests may have left some.
    for (int i = SoundManager::getDroppedSourceCount(); i < SoundManager::CollectionThreshold; ++i)
        g_sounds.play("sounds/x");
    // With 3 drops left over from earlier tests, the loop played 22 sources, so dropping them all
    // brings the count to exactly 25.
    g_sounds.stopAll();
    fullPoll();
    EXPECT_EQ(SoundManager::getDroppedSourceCount(), 25);
    EXPECT_FALSE(collected());

    // The 26th drop goes over the threshold, which runs the collection and sets the count back to
    // 0.
    g_sounds.play("sounds/x")->stop();
    fullPoll();
    EXPECT_EQ(SoundManager::getDroppedSourceCount(), 0);
    EXPECT_TRUE(collected());
    g_lua.terminate();
}

TEST_F(SoundManagerTest, AStreamStartsWhenItsFileArrives)
{
    // Four seconds of mono are 352,800 bytes, and the name was not preloaded, so this has to be a
    // stream.
    files.write("/sounds/long.ogg", monoOgg(44100 * 4));
    const SoundSourcePtr source = g_sounds.play("sounds/long");
    ASSERT_TRUE(isStream(source));
    // Counts as playing while its file is still loading, so that a poll does not drop it before it
    // has begun.
    EXPECT_TRUE(source->isPlaying());
    ASSERT_TRUE(pollUntil([] { return g_sounds.getPendingStreamLoadCount() == 0; }));
    EXPECT_EQ(alSourceState(source->getSourceId()), AL_PLAYING);
    EXPECT_EQ(g_sounds.getSources().size(), 1u);
}

TEST_F(SoundManagerTest, AStreamStoppedDuringItsLoadNeverStarts)
{
    files.write("/sounds/long.ogg", monoOgg(44100 * 4));
    const SoundSourcePtr source = g_sounds.play("sounds/long");
    // No poll runs between play() and stop(), so the stop comes before the manager can hand over
    // the loaded file.
    source->stop();
    ASSERT_TRUE(pollUntil([] { return g_sounds.getPendingStreamLoadCount() == 0; }));
    EXPECT_FALSE(source->isPlaying());
    // The initial state shows that OpenAL was never told to play. A source that had started and
    // then stopped would be in the stopped state.
    EXPECT_EQ(alSourceState(source->getSourceId()), AL_INITIAL);
    EXPECT_TRUE(g_sounds.getSources().empty());
}

TEST_F(SoundManagerTest, AMissingStreamFileIsStoppedAndDropped)
{
    const SoundSourcePtr source = g_sounds.play("sounds/missing");
    ASSERT_NE(source, nullptr) << "the file is only looked for on the worker";
    // Waits for both, as the failed load must be settled and the source taken off the list.
    ASSERT_TRUE(pollUntil([] { return g_sounds.getPendingStreamLoadCount() == 0 && g_sounds.getSources().empty(); }));
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(logged("unable to open file '/sounds/missing.ogg'"));
}

TEST_F(SoundManagerTest, DisablingAudioRefusesPlaysAndStopsTheListedSources)
{
    g_sounds.preload("sounds/x");
    const SoundSourcePtr playing = g_sounds.play("sounds/x");
    g_sounds.setAudioEnabled(false);
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_EQ(g_sounds.play("sounds/x"), nullptr);
    // Refusing a play while audio is off is normal and must not fill the log.
    EXPECT_FALSE(logged("Unable to play"));
    EXPECT_FALSE(playing->isPlaying());
    // Disabling stops the source at once but leaves it in the list until the next full poll.
    EXPECT_EQ(g_sounds.getSources().size(), 1u);
    fullPoll();
    EXPECT_TRUE(g_sounds.getSources().empty());

    g_sounds.enableAudio();
    EXPECT_NE(g_sounds.play("sounds/x"), nullptr);
}

TEST_F(SoundManagerTest, ChannelsAreMadeOnceAndStopAllEmptiesThem)
{
    const SoundChannelPtr channel = g_sounds.getChannel(7);
    EXPECT_EQ(g_sounds.getChannel(7), channel);
    EXPECT_EQ(channel->getId(), 7);
    EXPECT_TRUE(channel->isEnabled());
    EXPECT_EQ(channel->getGain(), 1.0f);

    g_sounds.preload("sounds/x");
    // Fills the queue and starts a sound, so stopAll() has both to clear. It must not switch audio
    // off on the way.
    channel->enqueue("sounds/x");
    channel->enqueue("sounds/x");
    EXPECT_NE(channel->play("sounds/x"), nullptr);
    g_sounds.stopAll();
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_EQ(channel->getCurrentSound(), nullptr);
    EXPECT_TRUE(g_sounds.isAudioEnabled());
}

TEST_F(SoundManagerTest, TerminateWaitsForLoadsAndLeavesNoDevice)
{
    files.write("/sounds/long.ogg", monoOgg(44100 * 4));
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(g_sounds.play("sounds/long"), nullptr);
    // Makes sure that terminate() really starts with loads outstanding, otherwise the test would
    // not show that it settles them.
    EXPECT_GT(g_sounds.getPendingStreamLoadCount(), 0u);

    g_sounds.terminate();
    EXPECT_EQ(g_sounds.getPendingStreamLoadCount(), 0u);
    EXPECT_TRUE(g_sounds.getSources().empty());
    EXPECT_EQ(g_sounds.getDevice(), nullptr);
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_EQ(g_sounds.play("sounds/x"), nullptr) << "no device: nothing is listed that could never end";
}

TEST_F(SoundManagerTest, ListenerAndEffects)
{
    g_sounds.setPosition({10, -4});
    // z starts at 1, so reading 0 shows that the two-dimensional position was written with a zero
    // height.
    ALfloat x = 0, y = 0, z = 1;
    alGetListener3f(AL_POSITION, &x, &y, &z);
    EXPECT_EQ(x, 10.0f);
    EXPECT_EQ(y, -4.0f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_TRUE(g_sounds.isEaxEnabled());
    // Both effects are alive until the comparison is done, so the second cannot reuse the address
    // of the first.
    EXPECT_NE(g_sounds.createSoundEffect(), g_sounds.createSoundEffect());
}

} // namespace
