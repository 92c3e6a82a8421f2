/*
 * Plays short generated sounds through SoundChannel and checks the queue, fades, gains and the
 * ways to stop or disable playback. The fixture fixes the shuffle seed and the clock, then
 * preloads the files, so order and fade times come out the same on each run. Tests enqueue or play
 * on a channel and then poll, since a queued sound starts and a fade advances during polling. Some
 * calls act at once instead, and the tests show which by asserting before the next poll.
 */
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "framework/sound/sound_channel.h"
#include "framework/sound/sound_manager.h"
#include "framework/sound/sound_source.h"
#include "sound_test_helpers.h"

namespace {

uint32_t fixedSeed() { return 12345; }

class SoundChannelTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        SoundChannel::setSeedSource(&fixedSeed);
        // Fades are measured on this clock, which stands at 50 until a test moves it, so no fade
        // advances through real time passing.
        setScriptedSeconds(50.0f);
        SoundSource::setTimeSource(&scriptedSeconds);
        // Short sounds from the cache, so that they end within a few polls.
        for (const char* name : {"/a.ogg", "/b.ogg"}) {
            files.write(name, monoOgg(441));
            g_sounds.preload(name);
        }
        // A hundred times the length passed for the short sounds, so that it is still playing when
        // a test looks at it.
        files.write("/long.ogg", monoOgg(44100));
        g_sounds.preload("/long.ogg");
    }

    static std::string currentName(const SoundChannelPtr& channel)
    {
        return channel->getCurrentSound() ? channel->getCurrentSound()->getName() : std::string();
    }

    // The names the channel plays, one per sound, until count are seen.
    std::vector<std::string> playOrder(const SoundChannelPtr& channel, size_t count)
    {
        std::vector<std::string> order;
        // Held, so that a new sound can never reuse the last one's address.
        SoundSourcePtr last;
        // Sounds are told apart by their source object, not their name, so the same file played
        // twice in a row counts twice. A moment with no current sound is passed over.
        pollUntil([&] {
            const SoundSourcePtr now = channel->getCurrentSound();
            if (now && now != last) {
                order.push_back(now->getName());
                last = now;
            }
            return order.size() >= count;
        });
        return order;
    }
};

uint32_t g_seed = 0;
uint32_t scriptedSeed() { return g_seed; }

TEST_F(SoundChannelTest, TheQueueIsALoopingShuffledPlaylist)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("/a.ogg");
    channel->enqueue("/b.ogg");
    ASSERT_EQ(channel->getQueue().size(), 2u);
    // The shuffle decides which file comes first, so the expected order is read from the queue
    // before the first poll and not assumed.
    const std::string first = channel->getQueue().front().file;
    const std::string second = channel->getQueue().back().file;
    EXPECT_EQ((std::set<std::string>{first, second}), (std::set<std::string>{"/a.ogg", "/b.ogg"}));

    // Four sounds from two entries need a second round through the queue, which must repeat the
    // first round's order and still hold both entries.
    const std::vector<std::string> order = playOrder(channel, 4);
    EXPECT_EQ(order, (std::vector<std::string>{first, second, first, second}));
    EXPECT_EQ(channel->getQueue().size(), 2u);

    // Every arrangement is reachable: the order follows the seed.
    std::set<std::string> fronts;
    SoundChannel::setSeedSource(&scriptedSeed);
    for (uint32_t seed = 0; seed < 16; ++seed) {
        g_seed = seed;
        // A fresh channel for each seed, made after g_seed is set, so that no earlier shuffle
        // carries over. Two different fronts over the 16 seeds mean that each file came first at
        // least once.
        SoundChannel lane(99);
        lane.enqueue("/a.ogg");
        lane.enqueue("/b.ogg");
        fronts.insert(lane.getQueue().front().file);
    }
    EXPECT_EQ(fronts.size(), 2u);
}

TEST_F(SoundChannelTest, StopWithAFadeEmptiesTheQueueAndFadesTheSoundOut)
{
    const SoundChannelPtr channel = g_sounds.getChannel(2);
    channel->enqueue("/long.ogg");
    channel->enqueue("/a.ogg");
    const SoundSourcePtr playing = channel->play("/long.ogg");
    ASSERT_NE(playing, nullptr);

    // The queue empties at once, but the sound stays current while it fades.
    channel->stop(2.0f);
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_EQ(channel->getCurrentSound(), playing);
    EXPECT_EQ(playing->getFadeState(), SoundSource::FadeOut);

    // The fade began at 50 and lasts 2 seconds, so it is over at 52. The first poll stops the
    // source, and after the second the channel no longer holds it.
    setScriptedSeconds(52.0f);
    fullPoll();
    EXPECT_FALSE(playing->isPlaying());
    fullPoll();
    EXPECT_EQ(channel->getCurrentSound(), nullptr);
    EXPECT_EQ(g_sounds.getSources().size(), 0u) << "nothing follows the faded sound";

    const SoundSourcePtr again = channel->play("/long.ogg");
    // With no fade the sound stops and leaves the channel inside the call, without a poll.
    channel->stop(0);
    EXPECT_FALSE(again->isPlaying());
    EXPECT_EQ(channel->getCurrentSound(), nullptr);
}

// A script's 0/0 or 1/0 as a fade time: a channel's sound fades in or out
// over no time instead of staying silent or never stopping.
TEST_F(SoundChannelTest, FadeTimesOfNoFiniteLengthEndAtTheNextPoll)
{
    const SoundChannelPtr channel = g_sounds.getChannel(3);
    for (const float time : {std::nanf(""), static_cast<float>(INFINITY)}) {
        SCOPED_TRACE(time);
        const SoundSourcePtr playing = channel->play("/long.ogg", time, 0.5f);
        ASSERT_NE(playing, nullptr);
        // The scripted clock has not moved since play(), so a single poll can only finish the fade
        // if such a time counts as no length.
        fullPoll();
        EXPECT_EQ(playing->getFadeState(), SoundSource::FadeNone);
        EXPECT_NEAR(playing->getGain(), 0.5f, 1e-6) << "faded in at once";
        EXPECT_TRUE(playing->isPlaying());

        channel->stop(time);
        // Two polls again: one to end the fade and stop the source, one for the channel to let go
        // of it.
        fullPoll();
        fullPoll();
        EXPECT_FALSE(playing->isPlaying());
        EXPECT_EQ(channel->getCurrentSound(), nullptr);
    }
}

TEST_F(SoundChannelTest, DisablingStopsButKeepsTheQueueAndEnablingStartsTheNextEntry)
{
    const SoundChannelPtr channel = g_sounds.getChannel(3);
    channel->enqueue("/long.ogg");
    channel->enqueue("/a.ogg");
    const std::string second = channel->getQueue().back().file;
    fullPoll();
    const SoundSourcePtr first = channel->getCurrentSound();
    ASSERT_NE(first, nullptr);

    // Unlike stop(), this leaves both entries queued, and play() returns null until the channel is
    // enabled again.
    channel->disable();
    EXPECT_FALSE(first->isPlaying());
    EXPECT_EQ(channel->getCurrentSound(), nullptr);
    EXPECT_EQ(channel->getQueue().size(), 2u);
    EXPECT_EQ(channel->play("/a.ogg"), nullptr);

    // The next entry starts within enable() itself, with no poll between. It is the second one,
    // since the first had its turn before the channel was disabled.
    channel->enable();
    ASSERT_NE(channel->getCurrentSound(), nullptr);
    EXPECT_EQ(channel->getCurrentSound()->getName(), second);

    // A play stops the channel's sound at once, whatever its fade.
    const SoundSourcePtr before = channel->getCurrentSound();
    // The 3 seconds belong to the new sound's fade in; the old sound is cut off without a poll.
    channel->play("/long.ogg", 3.0f);
    EXPECT_FALSE(before->isPlaying());
}

TEST_F(SoundChannelTest, GainsScaleAndAZeroChannelGainIsSilent)
{
    const SoundChannelPtr channel = g_sounds.getChannel(4);
    // A channel gain of 0 is taken as it is, whereas a gain of 0 passed to play() or enqueue() is
    // replaced by 1.
    channel->setGain(0);
    const SoundSourcePtr muted = channel->play("/long.ogg", 0, 0.8f);
    ASSERT_NE(muted, nullptr);
    EXPECT_EQ(alSourceGain(muted->getSourceId()), 0.0f);

    channel->setGain(0.5f);
    // Channel gain times the sound's own: 0.5 * 0.8 = 0.4. On the next line the 0 becomes 1, which
    // gives 0.5 * 1 = 0.5.
    EXPECT_FLOAT_EQ(channel->play("/long.ogg", 0, 0.8f)->getGain(), 0.4f);
    EXPECT_FLOAT_EQ(channel->play("/long.ogg", 0, 0)->getGain(), 0.5f) << "the caller's own 0 stands for 1";
    channel->setGain(1.0f);
    const SoundSourcePtr current = channel->play("/long.ogg", 0, 0.8f);
    EXPECT_FLOAT_EQ(alSourceGain(current->getSourceId()), 0.8f);
    // Changing the channel gain during playback overwrites the source's gain, so the result is 0.5
    // and not 0.5 * 0.8 = 0.4.
    channel->setGain(0.5f);
    EXPECT_FLOAT_EQ(alSourceGain(current->getSourceId()), 0.5f) << "the channel gain itself, not times the entry's";

    channel->enqueue("/a.ogg", 0, 0, 1.5f);
    EXPECT_EQ(channel->getQueue().front().gain, 1.0f);
    EXPECT_EQ(channel->getQueue().front().pitch, 1.5f);
}

TEST_F(SoundChannelTest, NothingStartsWhileAudioIsDisabled)
{
    const SoundChannelPtr channel = g_sounds.getChannel(5);
    channel->enqueue("/a.ogg");
    channel->enqueue("/b.ogg");
    // A copy, so it keeps the order from before the polls. If a poll took an entry while audio is
    // off, the queue would no longer match it.
    const auto queued = channel->getQueue();
    g_sounds.disableAudio();
    fullPoll();
    fullPoll();
    EXPECT_EQ(channel->getCurrentSound(), nullptr);
    ASSERT_EQ(channel->getQueue().size(), queued.size());
    for (size_t i = 0; i < queued.size(); ++i)
        EXPECT_EQ(channel->getQueue()[i].file, queued[i].file);

    g_sounds.enableAudio();
    // The test polls once after audio is back on, and playback must begin with the entry that was
    // at the front, so none was skipped in the meantime.
    fullPoll();
    ASSERT_NE(channel->getCurrentSound(), nullptr);
    EXPECT_EQ(channel->getCurrentSound()->getName(), queued.front().file);
}

} // namespace
