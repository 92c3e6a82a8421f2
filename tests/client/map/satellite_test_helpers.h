#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// A BMP file: picture rows top first, each pixel given as the 32-bit value
// the file holds (the low three bytes at 24 bits: blue, green, red).
struct BmpFixture
{
    int width = 2;
    int height = 2; // negative: rows stored top-down
    int bitsPerPixel = 24;
    uint32_t compression = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    std::function<uint32_t(int x, int y)> pixel = [](int, int) { return 0u; };
};
std::string makeBmp(const BmpFixture& bmp);

// A chunk file: a 32-byte container header and the data compressed by
// liblzma's alone encoder (which writes an unstated size and an end marker).
std::string makeChunk(std::string_view data);
// A 512 x 512 24-bit picture of one colour, as a chunk file.
std::string makeSolidChunk(uint8_t r, uint8_t g, uint8_t b);

// A fresh directory mounted at the root of the virtual file system, and the
// log lines written since the test began.
class MapFilesTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void put(const std::string& name, std::string_view contents) const;
    int countLogged(std::string_view text) const;
    bool logged(std::string_view text) const { return countLogged(text) > 0; }

    std::string m_root;

private:
    std::string m_marker;
};
