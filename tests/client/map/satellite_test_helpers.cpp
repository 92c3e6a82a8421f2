/*
 * Builds the input of the satellite map tests and gives them a place to put it. makeBmp lays out a
 * picture in memory, makeChunk compresses bytes into a chunk file, and makeSolidChunk chains the
 * two. SetUp creates a temporary directory, mounts it in the global resource manager and logs a
 * marker line. From then on put can write files there and countLogged reads the log from that
 * marker; TearDown ends the resource manager before it deletes the directory.
 */
#include "satellite_test_helpers.h"

#include <lzma.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"

namespace {

void putU16(std::string& out, size_t at, uint16_t v) { std::memcpy(out.data() + at, &v, sizeof v); }
void putU32(std::string& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, sizeof v); }

} // namespace

std::string makeBmp(const BmpFixture& bmp)
{
    const bool masks = bmp.compression == 3;
    // Pixels follow the 14-byte file header and the 40-byte info header; bit fields put three
    // 4-byte masks in between, 54 + 12 = 66.
    const size_t offset = masks ? 66 : 54;
    const int bytes = bmp.bitsPerPixel / 8;
    const int rows = bmp.height < 0 ? -bmp.height : bmp.height;
    // Rows are padded to a multiple of 4: 3 pixels of 3 bytes are 9, and (9 + 3) / 4 * 4 = 12.
    const size_t stride = (static_cast<size_t>(bmp.width) * bytes + 3) / 4 * 4;
    std::string out(offset + stride * rows, '\0');
    out[0] = 'B';
    out[1] = 'M';
    putU32(out, 2, static_cast<uint32_t>(out.size()));
    putU32(out, 10, static_cast<uint32_t>(offset));
    putU32(out, 14, 40);
    putU32(out, 18, static_cast<uint32_t>(bmp.width));
    putU32(out, 22, static_cast<uint32_t>(bmp.height));
    putU16(out, 26, 1);
    putU16(out, 28, static_cast<uint16_t>(bmp.bitsPerPixel));
    putU32(out, 30, bmp.compression);
    if (masks) {
        putU32(out, 54, bmp.redMask);
        putU32(out, 58, bmp.greenMask);
        putU32(out, 62, bmp.blueMask);
    }
    for (int y = 0; y < rows; ++y) {
        // At height 2, picture row 0 goes to file row 1; at -2 it stays at 0.
        const int fileRow = bmp.height < 0 ? y : rows - 1 - y;
        for (int x = 0; x < bmp.width; ++x) {
            const uint32_t v = bmp.pixel(x, y);
            std::memcpy(out.data() + offset + fileRow * stride + static_cast<size_t>(x) * bytes, &v, static_cast<size_t>(bytes));
        }
    }
    return out;
}

std::string makeChunk(std::string_view data)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 0))
        throw std::runtime_error("lzma preset");
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        throw std::runtime_error("lzma alone encoder");
    std::string out(32, 'H');
    std::vector<uint8_t> buffer(1 << 16);
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = buffer.size();
        // The whole input is handed over at once, so LZMA_FINISH is passed from the first call.
        // Each round yields up to 64 KiB, until the stream ends or an error stops the loop.
        ret = lzma_code(&stream, LZMA_FINISH);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    }
    // Frees the encoder before the throw below, so a failed encoding does not leak it.
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END)
        throw std::runtime_error("lzma encoding");
    return out;
}

std::string makeSolidChunk(uint8_t r, uint8_t g, uint8_t b)
{
    const uint32_t value = static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16;
    return makeChunk(makeBmp({.width = 512, .height = 512, .bitsPerPixel = 24, .pixel = [value](int, int) { return value; }}));
}

void MapFilesTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-map-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so it needs the string's own buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    g_resources.init("map-tests");
    g_resources.addSearchPath(m_root);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_marker = std::string("test start ") + info->test_suite_name() + "." + info->name();
    g_logger.info(m_marker);
}

void MapFilesTest::TearDown()
{
    g_resources.terminate();
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void MapFilesTest::put(const std::string& name, std::string_view contents) const
{
    const std::filesystem::path file = m_root + "/" + name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

int MapFilesTest::countLogged(std::string_view text) const
{
    int count = 0;
    bool started = false;
    for (const auto& line : g_logger.history()) {
        // A marker restarts the count, so when a test is repeated in one process its latest run
        // alone counts. Without a marker in the history the result is 0.
        if (line.message.find(m_marker) != std::string::npos) {
            started = true;
            count = 0;
        } else if (started && line.message.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}
