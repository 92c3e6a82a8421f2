/*
 * Tests fading, state queries, combined sources and the ownership of effects on single sources,
 * mostly without the manager's polling. Fades depend on time, so the fixture replaces the clock of
 * SoundSource with a scripted one: a test sets the seconds, calls update() and compares the gain
 * with a value worked out by hand. Nothing moves between updates, whatever the real time. Many
 * checks ask OpenAL as well as the object, since the two could drift apart.
 */
#include <cmath>

#include <AL/al.h>

#include "framework/sound/combined_sound_source.h"
#include "framework/sound/sound_buffer.h"
#include "framework/sound/sound_effect.h"
#include "framework/sound/sound_file.h"
#include "framework/sound/sound_manager.h"
#include "framework/sound/sound_source.h"
#include "sound_test_helpers.h"

namespace {

class SoundSourceTest : public SoundTest
{
protected:
    // Starts the scripted clock at 100 seconds before any source exists, so the times in the tests
    // are offsets from 100.
    void SetUp() override
    {
        SoundTest::SetUp();
        setScriptedSeconds(100.0f);
        SoundSource::setTimeSource(&scriptedSeconds);
    }

    // Builds a source with 44,100 mono frames in a buffer of its own. It checks with EXPECT_TRUE
    // because a function that returns a value cannot use the ASSERT macros.
    SoundSourcePtr sourceWithTone()
    {
        files.write("/tone.ogg", monoOgg(44100));
        auto buffer = std::make_shared<SoundBuffer>();
        EXPECT_TRUE(buffer->fillBuffer(SoundFile::loadSoundFile("/tone.ogg")));
        auto source = std::make_shared<SoundSource>();
        source->setBuffer(buffer);
        return source;
    }
};

TEST_F(SoundSourceTest, FadeOutFallsFromTheGainThenRestoresItAndStops)
{
    const SoundSourcePtr source = sourceWithTone();
    source->setGain(0.8f);
    source->play();
    source->setFading(SoundSource::FadeOut, 2.0f);

    // The gain falls in a straight line over the two seconds: 0.8 x (1 - 0.5/2) = 0.6 and 0.8 x (1
    // - 1.5/2) = 0.2.
    const struct
    {
        float at;
        float gain;
    } steps[] = {{0.5f, 0.6f}, {1.5f, 0.2f}};
    for (const auto& step : steps) {
        setScriptedSeconds(100.0f + step.at);
        source->update();
        EXPECT_NEAR(source->getGain(), step.gain, 1e-4) << "at " << step.at;
        EXPECT_NEAR(alSourceGain(source->getSourceId()), step.gain, 1e-4);
        EXPECT_TRUE(source->isPlaying());
    }

    setScriptedSeconds(102.0f);
    source->update();
    // The gain comes back to 0.8 once the source has stopped, so the fade does not leave it silent
    // for later use.
    EXPECT_NEAR(source->getGain(), 0.8f, 1e-6);
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
    EXPECT_FALSE(source->isPlaying());
    // Starts at -1 because 0, meaning no buffer, is the answer expected from OpenAL.
    ALint buffer = -1;
    alGetSourcei(source->getSourceId(), AL_BUFFER, &buffer);
    EXPECT_EQ(buffer, 0) << "a stopped plain source keeps no buffer, so a later play is silent";
}

TEST_F(SoundSourceTest, FadeOutAskedDuringAFadeInStartsFromWhereTheGainStands)
{
    const SoundSourcePtr source = sourceWithTone();
    source->setGain(1.0f);
    source->play();
    source->setFading(SoundSource::FadeIn, 2.0f);
    EXPECT_EQ(source->getGain(), 0.0f);

    setScriptedSeconds(101.0f);
    source->update();
    EXPECT_NEAR(source->getGain(), 0.5f, 1e-5);

    // The new fade takes the present 0.5 as its full gain and counts the half already passed: 0.5
    // x (1 - 1/2) = 0.25 with the clock still at 101. It therefore ends at 102, not at 103.
    source->setFading(SoundSource::FadeOut, 2.0f);
    source->update();
    EXPECT_NEAR(source->getGain(), 0.25f, 1e-5);

    setScriptedSeconds(102.0f);
    source->update();
    EXPECT_NEAR(source->getGain(), 0.5f, 1e-5) << "the end of the fade-out restores the gain it started from";
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(SoundSourceTest, FadesOfNoLengthEndAtOnceWithoutNaN)
{
    const SoundSourcePtr source = sourceWithTone();
    source->setGain(0.7f);
    source->setFading(SoundSource::FadeIn, 0.0f);
    EXPECT_EQ(source->getGain(), 0.0f);
    // The clock has not moved, so no time has passed and the length is zero too. Dividing the one
    // by the other would give NaN.
    source->update();
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
    EXPECT_NEAR(source->getGain(), 0.7f, 1e-6) << "a zero-time fade-in ends at its gain, not silent";

    // A new fade asked while a zero-time one is still set counts that one
    // as complete.
    source->setFading(SoundSource::FadeIn, 0.0f);
    // The fade before it has had no update, so the new one starts while a length of zero is still
    // set.
    source->setFading(SoundSource::FadeOut, 1.0f);
    setScriptedSeconds(100.5f);
    source->update();
    EXPECT_FALSE(std::isnan(source->getGain()));
    EXPECT_FALSE(std::isnan(alSourceGain(source->getSourceId())));
}

// A fade time that is no number or infinite (a script's 0/0 or 1/0) is a
// fade of no length: it ends at the next update, never leaving the source
// silent while it reports playing, nor a fade-out that never stops.
TEST_F(SoundSourceTest, FadesOfNoFiniteLengthEndAtTheNextUpdate)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // Negative infinity is included because a test for large values alone would let it through.
    for (const float time : {nan, inf, -inf}) {
        SCOPED_TRACE(time);
        SoundSourcePtr source = sourceWithTone();
        source->setGain(0.6f);
        source->play();
        source->setFading(SoundSource::FadeIn, time);
        setScriptedSeconds(100.25f);
        source->update();
        EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
        EXPECT_NEAR(source->getGain(), 0.6f, 1e-6);
        EXPECT_NEAR(alSourceGain(source->getSourceId()), 0.6f, 1e-6);
        EXPECT_TRUE(source->isPlaying());

        source->setFading(SoundSource::FadeOut, time);
        setScriptedSeconds(100.5f);
        source->update();
        EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
        EXPECT_NEAR(source->getGain(), 0.6f, 1e-6) << "the fade-out ends at once, restoring its gain";
        EXPECT_FALSE(source->isPlaying()) << "and stops the source";
        // Puts the clock back, so each value starts its fade at 100 and sees the same steps.
        setScriptedSeconds(100.0f);
    }
}

TEST_F(SoundSourceTest, StateQueriesAndSettersReachOpenAL)
{
    auto fresh = std::make_shared<SoundSource>();
    EXPECT_NE(fresh->getSourceId(), 0u);
    EXPECT_TRUE(fresh->isPlaying()) << "never played: initial, not stopped";
    EXPECT_FLOAT_EQ(fresh->getReferenceDistance(), 128.0f);

    fresh->setPosition({3, -2});
    ALfloat x = 0, y = 0, z = 1;
    alGetSource3f(fresh->getSourceId(), AL_POSITION, &x, &y, &z);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(z, 0.0f);

    // A failed query or a source that does not exist is not playing, so a
    // manager never keeps it for ever.
    const ALuint id = fresh->getSourceId();
    // Deletes the OpenAL source behind the object's back, so its next state query fails.
    alDeleteSources(1, &id);
    EXPECT_FALSE(fresh->isActive());
    // With no source in it there is nothing that could be playing, and setting the gain or playing
    // must do nothing.
    CombinedSoundSource empty;
    EXPECT_FALSE(empty.isPlaying());
    empty.setGain(0.3f);
    empty.play();
    EXPECT_FALSE(empty.isPlaying());
}

TEST_F(SoundSourceTest, CombinedSourceForwardsToEveryListedSource)
{
    auto combined = std::make_shared<CombinedSoundSource>();
    const SoundSourcePtr a = sourceWithTone();
    const SoundSourcePtr b = sourceWithTone();
    combined->addSource(a);
    combined->addSource(b);
    // Set after both sources were added, so the gain has to be passed on to those already in the
    // list.
    combined->setGain(0.4f);
    // OpenAL keeps a source that was never played in its initial state even
    // through a stop.
    combined->play();
    combined->setRolloffFactor(2.0f);
    for (const auto& s : {a, b}) {
        EXPECT_NEAR(alSourceGain(s->getSourceId()), 0.4f, 1e-6);
        ALfloat rolloff = 0;
        alGetSourcef(s->getSourceId(), AL_ROLLOFF_FACTOR, &rolloff);
        EXPECT_EQ(rolloff, 2.0f);
    }
    EXPECT_TRUE(combined->isPlaying());
    a->stop();
    // The group plays as long as one of its sources does. Had play() been left out above, both
    // would still be in the initial state, which counts as playing, and the last check would fail.
    EXPECT_TRUE(combined->isPlaying());
    b->stop();
    EXPECT_FALSE(combined->isPlaying());
}

TEST_F(SoundSourceTest, ASourceHoldsItsEffectUntilItLetsGo)
{
    SoundEffectPtr effect = g_sounds.createSoundEffect();
    ASSERT_NE(effect->getAuxiliarySlot(), 0u);
    // Watches the effect without owning it, so the test can see when the last owner has let go.
    const std::weak_ptr<SoundEffect> watch = effect;
    auto source = std::make_shared<SoundSource>();

    source->setEffect(effect);
    EXPECT_EQ(source->getEffectSlot(), effect->getAuxiliarySlot());
    source->setEffect(nullptr);
    EXPECT_EQ(source->getEffect(), effect) << "a null effect leaves the attached one";

    effect.reset();
    EXPECT_FALSE(watch.expired()) << "the script let go, the source still feeds the slot";

    source->removeEffect();
    // With the source detached nobody owns the effect any more, which also shows that the manager
    // keeps no reference of its own.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(source->getEffectSlot(), 0u);
    // A second removal finds nothing attached and must be harmless.
    source->removeEffect();

    // Destroying a source that feeds an effect lets the effect go cleanly.
    effect = g_sounds.createSoundEffect();
    source->setEffect(effect);
    // Leaves the source as the last owner, so destroying it has to release the effect too. The
    // order inside matters, because OpenAL refuses to delete an effect slot that a source still
    // feeds. The two log checks below would show such a failure.
    effect.reset();
    source.reset();
    EXPECT_FALSE(logged("Error while deleting sound"));
    EXPECT_FALSE(logged("Failed to remove effect on source"));
}

} // namespace
