#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ogg_fixture/ogg_writer.h"
#include "clock_guard.h"

// A temporary directory mounted as the root of the virtual file system.
class SoundFiles
{
public:
    SoundFiles();
    ~SoundFiles();
    SoundFiles(const SoundFiles&) = delete;
    SoundFiles& operator=(const SoundFiles&) = delete;

    // path is absolute in the virtual file system ("/sounds/a.ogg").
    void write(const std::string& path, std::string_view bytes) const;
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
};

// Audio on OpenAL's null device with a fresh sound manager, files under a
// temporary root, and the log lines the test produced.
class SoundTest : public ::testing::Test
{
protected:
    // The tests script the clock; it reads the real time after each one.
    const ClockGuard m_clockGuard;
    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> logLines() const;
    // Lines that contain the text.
    int countLogged(std::string_view text) const;
    bool logged(std::string_view text) const { return countLogged(text) > 0; }

    // One full poll of the manager: the cached clock moves past the gate.
    void fullPoll();
    // Full polls, 10 ms apart, until done() holds or the time runs out.
    bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

    SoundFiles files;

private:
    size_t m_logMark = 0;
    // Only moves forward, across the tests of one process too: the manager
    // keeps the time of its last full poll for the life of the process.
    static int64_t s_clockMillis;
};

// Short mono tone of the given frame count at 44.1 kHz.
std::string monoOgg(int64_t frames, int rate = 44100);
// A stereo file whose left channel is a tone and whose right is silent.
std::string leftToneOgg(int64_t frames, int rate = 44100);

// Scripted fade clock, in seconds.
float scriptedSeconds();
void setScriptedSeconds(float seconds);

// Reads back a source's AL state.
int32_t alSourceState(uint32_t source);
float alSourceGain(uint32_t source);
int32_t alQueuedBuffers(uint32_t source);
