/*
 * Plays a generated Ogg tone through the Lua sound table and checks sources, fades, channels and
 * effects from both Lua and C++. The fixture writes the tone to a temporary directory, adds that
 * as a search path and replaces the clock of SoundSource, so a test advances a fade by setting
 * g_seconds and calling update() instead of waiting. Scripts leave their objects in Lua globals,
 * from which the tests fetch the C++ pointers.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/sound/sound_channel.h"
#include "framework/sound/sound_manager.h"
#include "framework/sound/sound_source.h"
#include "interface_lua_helpers.h"
#include "ogg_fixture/ogg_writer.h"

namespace {

// scriptedSeconds is a free function with no object to read from, so the time lives here; SetUp
// sets it back to 100 for each test.
float g_seconds = 100.0f;
float scriptedSeconds() { return g_seconds; }

// The sound table and classes on OpenAL's null device, with one short tone
// at "/tone.ogg" and the fade clock in the test's hands.
class SoundClassesLuaTest : public InterfaceLuaTest
{
protected:
    void SetUp() override
    {
        InterfaceLuaTest::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "zaret-luasound-XXXXXX").string();
        // mkdtemp rewrites the X's in place, so pattern holds the real name when it is copied to
        // m_root.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        g_resources.init("luaapi-sound-tests");
        g_resources.addSearchPath(m_root);
        ogg_fixture::OggFormat format;
        format.frames = 44100;
        const std::string bytes = ogg_fixture::encodeVorbis(format);
        std::ofstream(std::filesystem::path(m_root) / "tone.ogg", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

        g_sounds.init();
        ASSERT_NE(g_sounds.getDevice(), nullptr) << "no audio device: run with ALSOFT_DRIVERS=null";
        g_sounds.enableAudio();
        g_seconds = 100.0f;
        SoundSource::setTimeSource(&scriptedSeconds);
    }
    void TearDown() override
    {
        // Drops the scripts' references before the manager shuts down. A test that keeps a sound
        // object under another global name has to add that name here.
        run("s = nil c = nil own = nil e = nil");
        g_sounds.terminate();
        SoundSource::setTimeSource(nullptr);
        InterfaceLuaTest::TearDown();
        g_resources.terminate();
        std::error_code ec;
        // The error_code form keeps a failed clean-up from throwing out of TearDown.
        std::filesystem::remove_all(m_root, ec);
    }

    // The cast gives null for an object of another class, so callers assert on the result before
    // using it.
    static SoundSourcePtr global(const char* name)
    {
        g_lua.getGlobal(name);
        return std::dynamic_pointer_cast<SoundSource>(g_lua.popObject());
    }

private:
    std::string m_root;
};

TEST_F(SoundClassesLuaTest, PlayedSourcesAreManagerKindsThatAnswerTheSourceEntries)
{
    run("s = g_sounds.play('/tone.ogg', 0, 0.5, 1)");
    const std::string kind = eval("s:getClassName()");
    EXPECT_TRUE(kind == "CombinedSoundSource" || kind == "StreamSoundSource") << kind;
    EXPECT_EQ(eval("s:isPlaying()"), "true");
    run("s:setLooping(true) s:setPosition({x = 1, y = 2}) s:stop()");
    EXPECT_EQ(eval("s:isPlaying()"), "false");

    run("own = SoundSource.create(5) own:setName('mine') own:setGain(0.5)");
    EXPECT_EQ(eval("own:getClassName()"), "SoundSource");
    const SoundSourcePtr own = global("own");
    ASSERT_NE(own, nullptr);
    EXPECT_FLOAT_EQ(own->getGain(), 0.5f);
    // An object of another class gets the default result, while a plain number, as in the next
    // check, raises a cast error.
    EXPECT_EQ(eval("SoundSource.isPlaying(UIWidget.create())"), "false");
    EXPECT_NE(errorOf("SoundSource.setGain, 3, 1").find("std::shared_ptr<SoundSource>"), std::string::npos);
}

TEST_F(SoundClassesLuaTest, AFadeOutOfAManagerSourceStopsItAndRestoresItsGain)
{
    // A preloaded file plays from its buffer at once.
    run("g_sounds.preload('/tone.ogg') s = g_sounds.play('/tone.ogg', 0, 0.8, 1) s:setFading(2, 1.5)");
    const SoundSourcePtr source = global("s");
    ASSERT_NE(source, nullptr);
    // 0.75 s into a fade of 1.5 s is half way: 0.8 * (1 - 0.75 / 1.5) = 0.4.
    g_seconds = 100.75f;
    source->update();
    EXPECT_NEAR(source->getGain(), 0.4f, 1e-4);
    // 1.6 s lies past the end of the fade, so this update stops the source and gives it back the
    // gain of 0.8.
    g_seconds = 101.6f;
    source->update();
    EXPECT_EQ(eval("s:isPlaying()"), "false");
    EXPECT_NEAR(source->getGain(), 0.8f, 1e-6);
}

TEST_F(SoundClassesLuaTest, ChannelsAndEffectsFollowTheirRules)
{
    run("c = g_sounds.getChannel(1) c:disable() c:enqueue('/tone.ogg', 0, 0, 1)");
    // The comma expression pushes the global first and then yields the popped object.
    const auto channel = std::dynamic_pointer_cast<SoundChannel>((g_lua.getGlobal("c"), g_lua.popObject()));
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->getQueue().size(), 1u);
    // The script passed a gain of 0, and the queue holds 1. The disabled channel still takes the
    // entry, whereas play() on it gives nil.
    EXPECT_FLOAT_EQ(channel->getQueue().front().gain, 1.0f);
    EXPECT_EQ(eval("c:play('/tone.ogg', 0, 1, 1)"), "nil");
    EXPECT_EQ(eval("tostring(c:isEnabled()) .. ' ' .. c:getId()"), "false 1");

    run("e = g_sounds.createSoundEffect() if e then e:setPreset('nope') end");
    // The effect may be nil, and then no preset was asked for and there is no line to count.
    if (eval("e ~= nil") == "true") {
        EXPECT_EQ(logged("Failed to find preset: nope"), 1u);
    }
    EXPECT_EQ(eval("g_sounds.isAudioEnabled()"), "true");
}

} // namespace
