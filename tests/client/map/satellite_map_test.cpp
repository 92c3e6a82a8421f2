// The satellite map's file names, index and chunk decoding, on chunk files
// the tests make with liblzma's own encoder.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "client/map/satellite_map.h"
#include "client/world/client.h"
#include "framework/lua/lua_interface.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"
#include "satellite_test_helpers.h"

namespace {

// Each row pairs a file name with the key it must parse to. An empty key means the name must be
// refused, and then the satellite flag is not looked at.
TEST(SatelliteChunkNameTest, OnlyChunkNamesOfKnownKindZoomAndFloorAreTaken)
{
    struct Row
    {
        const char* name;
        std::optional<SatelliteChunkKey> key;
        bool satellite = true;
    };
    // A number may carry its own sign after the separating dash: "minimap-64--3-+2-0" holds -3 and
    // 2. 2147483647 is the largest int and still passes. 4294967328 is 2^32 + 32, so cut to 32
    // bits it would read as 32, a zoom that is accepted elsewhere in the table.
    const Row rows[] = {
        {"satellite-16-1000-1000-7-a.bmp.lzma", SatelliteChunkKey{16, 1000, 1000, 7}},
        {"minimap-64--3-+2-0-whatever-else.bmp.lzma", SatelliteChunkKey{64, -3, 2, 0}, false},
        {"satellite-32-2147483647-0-15-x.bmp.lzma", SatelliteChunkKey{32, 2147483647, 0, 15}},
        // The fifth number need not be followed by its dash.
        {"satellite-16-1-1-7.bmp.lzma", SatelliteChunkKey{16, 1, 1, 7}},
        {"minimap-48-1-1-7-x.bmp.lzma", std::nullopt},
        {"satellite-16-1-1-16-x.bmp.lzma", std::nullopt},
        {"satellite-16-1-1--1-x.bmp.lzma", std::nullopt},
        // Out of range: refused, not wrapped round to a small number.
        {"satellite-16-4294967328-1-7-x.bmp.lzma", std::nullopt},
        {"satellite-16-99999999999999999999999-1-7-x.bmp.lzma", std::nullopt},
        {"satellite-16-1-1-x.bmp.lzma", std::nullopt},
        {"satellite-16-1-1-7-x.bmp", std::nullopt},
        {"Satellite-16-1-1-7-x.bmp.lzma", std::nullopt},
        {"overview-16-1-1-7-x.bmp.lzma", std::nullopt},
        {"satellitesatellite-16-1-1-7-x.bmp.lzma", std::nullopt},
        {".bmp.lzma", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = SatelliteMap::parseChunkFileName("/maps", row.name);
        ASSERT_EQ(file.has_value(), row.key.has_value());
        if (!file)
            continue;
        EXPECT_EQ(file->key, *row.key);
        EXPECT_EQ(file->isSatellite, row.satellite);
        EXPECT_EQ(file->path, std::string("/maps/") + row.name);
    }
    // Equal keys hash alike whatever else differs.
    const SatelliteChunkKeyHash hash;
    EXPECT_EQ(hash({16, 1, 2, 7}), hash({16, 1, 2, 7}));
    EXPECT_NE(hash({16, 1, 2, 7}), hash({16, 2, 1, 7}));
}

class SatelliteMapTest : public MapFilesTest
{
protected:
    void TearDown() override
    {
        // The map is emptied while the resource manager still runs; the base TearDown terminates
        // it and deletes the files.
        map.clear();
        MapFilesTest::TearDown();
    }

    SatelliteMap map;
};

TEST_F(SatelliteMapTest, FloorsAreIndexedOnceEachAndPerDirectory)
{
    // Four of these six are chunks: zooms 16 and 32 on floor 7, one on floor 6, and a minimap on
    // floor 7. Each file holds a mere "x", so indexing has to work from the names without
    // decoding.
    for (const char* name : {"satellite-16-1000-1000-7-a.bmp.lzma", "satellite-32-1000-1000-7-a.bmp.lzma",
                             "satellite-16-1000-1000-6-a.bmp.lzma", "minimap-16-1000-1000-7-a.bmp.lzma",
                             "minimap-48-1-1-7-x.bmp.lzma", "notes.txt"})
        put(std::string("chunks/") + name, "x");
    put("other/satellite-64-0-0-3-a.bmp.lzma", "x");

    // The three are the two satellite chunks and the minimap chunk of floor 7. What is counted is
    // newly indexed chunks, so the same call again gives 0.
    EXPECT_EQ(map.loadFloors("/chunks", 7, 7), 3);
    EXPECT_EQ(map.loadFloors("/chunks", 7, 7), 0) << "already indexed";
    // The file list takes in the whole directory, floor 6 included, although so far floor 7 alone
    // was indexed.
    EXPECT_EQ(map.getFiles().size(), 4u);
    EXPECT_EQ(map.getDirectory(), "/chunks");
    EXPECT_TRUE(map.hasChunksForFloor(7));
    EXPECT_FALSE(map.hasChunksForFloor(6));
    EXPECT_TRUE(map.hasMinimapChunksForFloor(7));
    EXPECT_FALSE(map.hasMinimapChunksForFloor(6));
    EXPECT_TRUE(map.hasChunksForView(5)) << "floor 7 is seen from above";
    EXPECT_FALSE(map.hasChunksForView(8)) << "never underground";
    const auto chunk = map.getChunks().find(SatelliteChunkKey{16, 1000, 1000, 7});
    ASSERT_NE(chunk, map.getChunks().end());
    EXPECT_EQ(chunk->second.path, "/chunks/satellite-16-1000-1000-7-a.bmp.lzma");
    EXPECT_FALSE(chunk->second.texture);

    EXPECT_EQ(map.loadFloors("/chunks", 0, 15), 1) << "only floor 6 is new";
    EXPECT_TRUE(map.hasChunksForFloor(6));

    // Another directory starts over.
    EXPECT_EQ(map.loadFloors("/other", 0, 15), 1);
    EXPECT_FALSE(map.hasChunksForFloor(7));
    EXPECT_TRUE(map.hasChunksForFloor(3));
    EXPECT_FALSE(map.hasChunksForView(4)) << "floor 3 lies above a view from floor 4";

    EXPECT_EQ(map.loadDirectory("/chunks"), 4);
    map.clear();
    EXPECT_TRUE(map.getChunks().empty());
    EXPECT_TRUE(map.getFiles().empty());
    EXPECT_TRUE(map.getDirectory().empty());
}

TEST_F(SatelliteMapTest, FloorsOutsideTheMapHaveNoChunksAndCostNothing)
{
    for (int floor = 0; floor <= 15; ++floor)
        put("chunks/satellite-16-1000-1000-" + std::to_string(floor) + "-a.bmp.lzma", "x");
    put("chunks/minimap-16-1000-1000-7-a.bmp.lzma", "x");
    // Sixteen satellite chunks, one per floor from 0 to 15, and one minimap chunk make 17. With
    // all floors filled, an outside floor that is mapped onto a real one shows up.
    ASSERT_EQ(map.loadDirectory("/chunks"), 17);

    // 7 + 2^30: floor * 100 + 16 wrapped to floor 7's key before the range was checked.
    const int aliasOfFloor7 = 7 + (1 << 30);
    const auto started = std::chrono::steady_clock::now();
    // For the alias, 2^30 * 100 is 25 * 2^32, which vanishes in 32-bit arithmetic and leaves 7 *
    // 100 + 16 = 716, the same value as for floor 7. The int limits test the ends of the range.
    for (const int floor : {-1, 16, 100, aliasOfFloor7, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(floor);
        EXPECT_FALSE(map.hasChunksForFloor(floor));
        EXPECT_FALSE(map.hasMinimapChunksForFloor(floor));
    }
    EXPECT_TRUE(map.hasChunksForView(-1)) << "floors 0-7 are seen from above the map";
    EXPECT_TRUE(map.hasChunksForView(std::numeric_limits<int>::min()));
    EXPECT_FALSE(map.hasChunksForView(std::numeric_limits<int>::max()));
    // A loop from the smallest int up to floor 0 would take 2^31 steps per view query; the 200 ms
    // are there to catch that.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200)) << "no step per floor below 0";

    map.clear();
    put("chunks2/satellite-16-1000-1000-3-a.bmp.lzma", "x");
    ASSERT_EQ(map.loadDirectory("/chunks2"), 1);
    // Floor 3 alone is present now. It lies below a view from far above the map but above a view
    // from floor 4, so the two queries differ.
    EXPECT_TRUE(map.hasChunksForView(std::numeric_limits<int>::min()));
    EXPECT_FALSE(map.hasChunksForView(4));
}

TEST_F(SatelliteMapTest, ScriptsReachTheSatelliteMap)
{
    put("chunks/satellite-16-1000-1000-7-a.bmp.lzma", "x");
    put("chunks/minimap-16-1000-1000-6-a.bmp.lzma", "x");
    g_lua.init();
    g_client.registerLuaFunctions();
    // tostring turns numbers and booleans alike into text, so one helper serves all the checks;
    // popString then takes the result off the Lua stack.
    const auto eval = [](const std::string& expression) {
        g_lua.evaluateExpression("tostring(" + expression + ")");
        return g_lua.popString();
    };
    EXPECT_EQ(eval("g_satelliteMap.loadFloors('/chunks', 6, 6)"), "1");
    // Floor 6 was indexed by the call before, yet the result is 2: loadDirectory reports the whole
    // directory where loadFloors reports what is new.
    EXPECT_EQ(eval("g_satelliteMap.loadDirectory('/chunks')"), "2");
    EXPECT_EQ(eval("g_satelliteMap.hasChunksForFloor(7)"), "true");
    EXPECT_EQ(eval("g_satelliteMap.hasChunksForView(6)"), "true");
    EXPECT_EQ(eval("g_satelliteMap.hasChunksForView(8)"), "false");
    EXPECT_EQ(eval("g_satelliteMap.hasMinimapChunksForFloor(6)"), "true");
    EXPECT_EQ(eval("g_satelliteMap.hasChunksForView(-2^31)"), "true");
    EXPECT_EQ(eval("g_satelliteMap.hasChunksForFloor(2^31 - 1)"), "false");
    EXPECT_EQ(eval("g_satelliteMap.hasMinimapChunksForFloor(-2^31)"), "false");
    g_lua.runBuffer("g_satelliteMap.clear()", "=test");
    EXPECT_FALSE(g_satelliteMap.hasChunksForFloor(7));
    g_lua.terminate();
}

// Packs a colour as a BMP holds it, blue in the lowest byte: bgr(255, 0, 0) is 0x00FF0000, stored
// as 00 00 FF.
uint32_t bgr(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16; }

// Pixels lie row by row, four bytes each: in a picture 3 wide, (2, 0) starts at byte 8 and (0, 1)
// at byte 12. The caller must keep x and y inside the image.
std::array<uint8_t, 4> pixelAt(const Image& image, int x, int y)
{
    const uint8_t* p = &image.getPixels()[static_cast<size_t>(y * image.getWidth() + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

using Rgba = std::array<uint8_t, 4>;

TEST_F(SatelliteMapTest, BmpVariantsDecodeToRgba)
{
    // A picture whose top row is red, its bottom row blue, 3 pixels wide so
    // that 24-bit rows are padded.
    const auto topRedBottomBlue = [](int, int y) { return y == 0 ? bgr(255, 0, 0) : bgr(0, 0, 255); };
    for (const int height : {2, -2}) {
        SCOPED_TRACE(height);
        const ImagePtr image = SatelliteMap::decodeBmp(makeBmp({.width = 3, .height = height, .bitsPerPixel = 24, .pixel = topRedBottomBlue}));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getSize(), Size(3, 2));
        EXPECT_EQ(pixelAt(*image, 2, 0), (Rgba{255, 0, 0, 255}));
        // A row is 3 * 3 = 9 bytes padded to 12. At height -2 the blue row is stored second, so a
        // decoder that looked for it at byte 9 would find padding here.
        EXPECT_EQ(pixelAt(*image, 0, 1), (Rgba{0, 0, 255, 255}));
    }

    // 32 bits: alpha as stored, 0 included.
    const ImagePtr clear = SatelliteMap::decodeBmp(makeBmp({.width = 2, .height = 1, .bitsPerPixel = 32, .pixel = [](int x, int) {
        return x == 0 ? 0x00112233u : 0x80445566u;
    }}));
    ASSERT_TRUE(clear);
    EXPECT_EQ(pixelAt(*clear, 0, 0), (Rgba{0x11, 0x22, 0x33, 0}));
    EXPECT_EQ(pixelAt(*clear, 1, 0), (Rgba{0x44, 0x55, 0x66, 0x80}));

    // Bit fields 5-6-5: channels unscaled, alpha from the bits above them.
    const ImagePtr fields = SatelliteMap::decodeBmp(makeBmp({.width = 1, .height = 1, .bitsPerPixel = 32, .compression = 3,
                                                             .redMask = 0xF800, .greenMask = 0x7E0, .blueMask = 0x1F,
                                                             .pixel = [](int, int) { return 0x00ABFFFFu; }}));
    ASSERT_TRUE(fields);
    // The masks cover the low 16 bits of 0x00ABFFFF, all set, which gives 31, 63 and 31 without
    // stretching to 255. The uncovered upper half, shifted down by 16, is 0x00AB.
    EXPECT_EQ(pixelAt(*fields, 0, 0), (Rgba{31, 63, 31, 0xAB}));
    const ImagePtr opaque = SatelliteMap::decodeBmp(makeBmp({.width = 1, .height = 1, .bitsPerPixel = 32, .compression = 3,
                                                             .redMask = 0xFF0000FF, .greenMask = 0xFF00, .blueMask = 0xFF0000,
                                                             .pixel = [](int, int) { return 0x01020304u; }}));
    ASSERT_TRUE(opaque);
    // The red mask has two parts: 0x01020304 & 0xFF0000FF is 0x01000004, of which the low byte
    // 0x04 is kept. Together the masks cover all 32 bits.
    EXPECT_EQ(pixelAt(*opaque, 0, 0), (Rgba{0x04, 0x03, 0x02, 255})) << "no alpha bits left: opaque";
}

TEST_F(SatelliteMapTest, BadBmpsAreRefused)
{
    const std::string good = makeBmp({.width = 4, .height = 4, .bitsPerPixel = 24});
    ASSERT_TRUE(SatelliteMap::decodeBmp(good));
    // Overwrites four bytes of a copy, low byte first. At 28, the 16-bit depth, this also reaches
    // the lower half of the compression field at 30, which is 0 in the good file anyway.
    const auto patched = [&](size_t at, uint32_t value) {
        std::string bmp = good;
        std::memcpy(bmp.data() + at, &value, sizeof value);
        return bmp;
    };
    struct Row
    {
        const char* what;
        std::string data;
        const char* warning;
    };
    // The good file is 54 + 4 * 12 = 102 bytes long. The smallest int has no positive counterpart,
    // so negating it gives no row count. An offset of 0xFFFFFFF0 plus 48 bytes of pixels wraps to
    // 32 in 32-bit arithmetic and would seem to fit. In the last row the height bytes spell 0x1000
    // = 4096, a picture of 48 MiB.
    const Row rows[] = {
        {"short", good.substr(0, 53), nullptr},
        {"not BM", "BN" + good.substr(2), nullptr},
        {"width 0", patched(18, 0), nullptr},
        {"width 4097", patched(18, 4097), nullptr},
        {"height -4097", patched(22, static_cast<uint32_t>(-4097)), nullptr},
        {"height of the smallest int", patched(22, 0x80000000u), nullptr},
        {"16 bits", patched(28, 16), nullptr},
        {"run-length", patched(30, 1), "SatelliteMap: unsupported BMP compression 1"},
        {"24-bit fields", patched(30, 3), "SatelliteMap: BI_BITFIELDS only supported for 32-bpp"},
        {"pixels cut short", good.substr(0, good.size() - 1), nullptr},
        {"offset past the end", patched(10, static_cast<uint32_t>(good.size())), nullptr},
        {"offset near 4 GiB", patched(10, 0xFFFFFFF0u), nullptr},
        {"4096 x 4096 rows from a small file", patched(18, 4096).replace(22, 4, std::string("\0\x10\0\0", 4)), nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(SatelliteMap::decodeBmp(row.data));
        if (row.warning) {
            EXPECT_EQ(countLogged(row.warning), 1);
        }
    }
    EXPECT_EQ(countLogged("SatelliteMap:"), 2) << "only the unsupported forms are told";
}

TEST_F(SatelliteMapTest, ChunksDecompressWithinTheirLimits)
{
    const std::string bmp = makeBmp({.width = 8, .height = 8, .bitsPerPixel = 24, .pixel = [](int x, int y) { return bgr(x, y, 7); }});
    const std::string chunk = makeChunk(bmp);
    EXPECT_EQ(SatelliteMap::decompressChunk(chunk), bmp);

    // A stated size is ignored: the end marker ends the stream.
    std::string stated = chunk;
    // After the 32-byte container header come one properties byte and four bytes of dictionary
    // size, then the eight size bytes. They are set to 1, low byte first, although the real output
    // is longer.
    for (int i = 0; i < 8; ++i)
        stated[32 + 5 + i] = i == 0 ? 1 : 0;
    EXPECT_EQ(SatelliteMap::decompressChunk(stated), bmp);

    // The container header's 32 bytes and the LZMA header's 13 make 45, so nothing is left to
    // decode.
    EXPECT_TRUE(SatelliteMap::decompressChunk(chunk.substr(0, 45)).empty());
    EXPECT_EQ(countLogged("SatelliteMap:"), 0) << "a file of 45 bytes is refused silently";

    // The last bytes finish the stream, so without them the decoder runs out of input before it
    // meets the end.
    std::string cut = chunk.substr(0, chunk.size() - 6);
    EXPECT_TRUE(SatelliteMap::decompressChunk(cut).empty());
    EXPECT_EQ(countLogged("SatelliteMap: LZMA decompression error ("), 1);

    // A dictionary of 1 GiB is past the decoder's memory limit; this liblzma
    // tells so while decoding.
    std::string greedy = chunk;
    const uint32_t dictionary = 1u << 30;
    std::memcpy(greedy.data() + 33, &dictionary, sizeof dictionary);
    EXPECT_TRUE(SatelliteMap::decompressChunk(greedy).empty());
    EXPECT_TRUE(logged("SatelliteMap: LZMA decompression error (6)") || logged("SatelliteMap: LZMA decoder init failed: memory limit exceeded"));
    EXPECT_TRUE(logged("SatelliteMap: LZMA decompression error (6)")) << "Debian's liblzma reads the header while decoding";

    // More than 64 MiB and 2 KiB of output is refused.
    const std::string huge(64u * 1024 * 1024 + 4096, '\0');
    // The 4096 bytes above 64 MiB exceed the allowed 2 KiB. Zeros compress well, so a small chunk
    // leads to this large output.
    EXPECT_TRUE(SatelliteMap::decompressChunk(makeChunk(huge)).empty());
    EXPECT_TRUE(logged("SatelliteMap: decompressed size exceeds limit, aborting 'chunk'"));
}

TEST_F(SatelliteMapTest, ChunkFilesBecomeTexturesOfExactly512Square)
{
    put("c/good.bmp.lzma", makeSolidChunk(10, 20, 30));
    put("c/half.bmp.lzma",
        makeChunk(makeBmp({.width = 512, .height = 256, .bitsPerPixel = 24, .pixel = [](int, int) { return 0u; }})));
    put("c/short.bmp.lzma", std::string(45, 'x'));

    // As a graphics card would allow; the texture keeps the image for its
    // first use on the main thread.
    g_graphics.setMaxTextureSize(4096);
    const TexturePtr texture = SatelliteMap::loadChunkTexture("/c/good.bmp.lzma");
    // The limit is global state. It goes back to -1 before the first ASSERT, which could leave the
    // test early with the changed limit still set.
    g_graphics.setMaxTextureSize(-1);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), Size(512, 512));
    EXPECT_TRUE(texture->hasPendingImage());
    EXPECT_FALSE(texture->buildsMipmaps());
    EXPECT_FALSE(texture->isCompressed());

    EXPECT_FALSE(SatelliteMap::loadChunkTexture("/c/half.bmp.lzma"));
    EXPECT_TRUE(logged("SatelliteMap: chunk '/c/half.bmp.lzma' has unexpected size 512x256 (expected 512x512), skipping"));
    EXPECT_FALSE(SatelliteMap::loadChunkTexture("/c/short.bmp.lzma"));
    EXPECT_FALSE(SatelliteMap::loadChunkTexture("/c/missing.bmp.lzma"));
    EXPECT_TRUE(logged("SatelliteMap: cannot read '/c/missing.bmp.lzma': "));
    EXPECT_EQ(countLogged("SatelliteMap:"), 2);
}

} // namespace
