#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/graphics/texture.h"
#include "clock_guard.h"

// Texture and shader tests run on a real OpenGL context: a hidden window of
// the platform layer, opened once per test executable (the test command runs
// a virtual X server). Graphics is started on it; every test starts with
// fresh GL call counts and a log mark.
class GlTest : public ::testing::Test
{
protected:
    // The tests script the clock; it reads the real time after each one.
    const ClockGuard m_clockGuard;
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The log lines written since the test started.
    std::vector<std::string> logLines() const;
    bool logged(const std::string& text) const;

    // Runs what other threads posted to the main thread.
    static void pollMain();

private:
    size_t m_logMark = 0;
};

// GlTest with a fresh directory mounted at the root of the virtual file
// system.
class GlFilesTest : public GlTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the mounted directory, creating its parents.
    std::filesystem::path put(const std::string& relative, const std::string& contents);

    std::filesystem::path m_dir;
};

// The RGBA texels of level 0 of a texture, read back from GL.
std::vector<uint8_t> readTexels(const Texture& texture);

// Width x height RGBA pixels of one colour.
std::vector<uint8_t> solidPixels(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// A still RGBA PNG of one colour.
std::string solidPng(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
