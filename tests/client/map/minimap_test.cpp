/*
 * Checks the minimap: what it records of a map tile, how its blocks become pictures, how points
 * and positions convert, and how it is saved to, loaded from and painted over by files. The
 * fixture builds KSMM files byte by byte, so the tests can compare a saved file exactly or feed
 * the loader a broken one. All tests work on the global g_minimap and g_map, so those that load
 * several files call clean() between them, or blocks of an earlier file would count for a later
 * one.
 */
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "client/map/map.h"
#include "client/map/minimap.h"
#include "client/world/tile.h"
#include "framework/graphics/image.h"
#include "map_test_helpers.h"

namespace {

using namespace mapthings;

class MinimapTest : public MapTest
{
protected:
    // Low byte first whatever the host's byte order: 22 becomes 16 00 in hex.
    static std::string u16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
    // The first number is the header's own length: 4 signature + 2 + 2 version + 4 flags + 2 text
    // length + 8 text = 22 bytes. A change to the text must change both the 8 and the 22.
    static std::string header() { return std::string("KSMM") + u16(22) + u16(1) + std::string(4, '\0') + u16(8) + "KSMM 1.0"; }
    // Five bytes, with no length field behind the floor as a block record has.
    static std::string endRecord() { return u16(65535) + u16(65535) + std::string(1, '\xFF'); }
    // Seven bytes of head, then the data. The length field has 16 bits, so data must stay below
    // 65536 bytes.
    static std::string record(uint16_t x, uint16_t y, uint8_t z, const std::string& data) { return u16(x) + u16(y) + std::string(1, static_cast<char>(z)) + u16(static_cast<uint16_t>(data.size())) + data; }
    // A block of 4096 tiles all (flags, colour, speed), compressed.
    static std::string block(uint8_t flags, uint8_t colour, uint8_t speed)
    {
        std::string raw;
        for (int i = 0; i < 4096; ++i)
            raw += std::string{static_cast<char>(flags), static_cast<char>(colour), static_cast<char>(speed)};
        // Raw data is 4096 * 3 = 12288 bytes. compressBound gives room for the worst case;
        // compress2 then puts the real length into size, and the resize below cuts the unused
        // tail, which would otherwise be counted in the record's length.
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
        packed.resize(size);
        return packed;
    }
};

TEST_F(MinimapTest, UpdateTileRecordsWhatTheTileShows)
{
    const Position at(10, 10, 7);
    // A null tile is recorded too: flags 6 = 2 + 4, the bits that Bush (3 = 1 + 2) and Wall (5 = 1
    // + 4) add below, without the 1 that a present tile carries.
    g_minimap.updateTile(at, nullptr);
    EXPECT_EQ(g_minimap.getTile(at), (MinimapTile{6, 255, 10}));
    const struct
    {
        uint16_t ground;
        uint16_t extra;
        MinimapTile expected;
    } rows[] = {
        {Grass, 0, {1, 12, 10}},
        {Mud, 0, {1, 13, 15}},
        {NoSpeed, 0, {1, 255, 0}},
        {Swamp, 0, {1, 255, 255}},
        {Grass, Wall, {5, 40, 10}},
        {Grass, Bush, {3, 12, 10}},
    };
    for (const auto& row : rows) {
        // The expected rows rely on createTile giving an empty tile at a position already used:
        // Wall's flag 4 must not carry over into the Bush row after it.
        const TilePtr& tile = g_map.createTile(at);
        tile->addThing(item(row.ground));
        if (row.extra)
            tile->addThing(item(row.extra));
        g_minimap.updateTile(at, tile);
        EXPECT_EQ(g_minimap.getTile(at), row.expected) << row.ground << "/" << row.extra;
    }
}

TEST_F(MinimapTest, PictureFollowsColourChangesOnly)
{
    const auto block = g_minimap.getOrCreateBlock(Position(0, 0, 7));
    EXPECT_TRUE(block->mustUpdate());
    block->update();
    EXPECT_EQ(block->getTexture(), nullptr) << "all tiles without colour";
    EXPECT_FALSE(block->mustUpdate());
    // Only the flags differ from the default tile here, and the picture is made from colours
    // alone.
    block->updateTile(0, 0, MinimapTile{3, 255, 10});
    EXPECT_FALSE(block->mustUpdate()) << "flags alone keep the picture";
    block->updateTile(0, 0, MinimapTile{1, 1, 10});
    block->updateTile(1, 0, MinimapTile{1, 215, 10});
    block->updateTile(2, 0, MinimapTile{1, 0, 10});
    block->updateTile(3, 0, MinimapTile{1, 216, 10});
    EXPECT_TRUE(block->mustUpdate());
    block->update();
    ASSERT_NE(block->getTexture(), nullptr);
    const uint8_t* px = block->getImage()->getPixelData();
    // Colours 1 to 215 are red * 36 + green * 6 + blue with 51 per step: 1 gives blue 51, and 215
    // = 5 * 36 + 5 * 6 + 5 gives white. 0 and 216 are transparent. The fifth pixel was never set,
    // so it holds 255, which comes out as opaque black once the block has a picture.
    const uint8_t expected[5][4] = {{0, 0, 51, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 255}};
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(px[i * 4 + c], expected[i][c]) << "pixel " << i << " channel " << c;
}

TEST_F(MinimapTest, PointConversions)
{
    const Rect rect(Point(0, 0), Point(99, 99));
    const Position centre(1000, 1000, 7);
    // The corners are inclusive, so the centre is at 49,49; ten tiles east at two pixels each
    // gives 49 + 20 = 69. Another floor gives -1,-1, and an empty rectangle gives the default
    // position.
    EXPECT_EQ(g_minimap.getTilePoint(Position(1010, 1000, 7), rect, centre, 2.0f), Point(69, 49));
    EXPECT_EQ(g_minimap.getTilePosition(Point(69, 49), rect, centre, 2.0f), Position(1010, 1000, 7));
    EXPECT_EQ(g_minimap.getTilePoint(Position(1010, 1000, 6), rect, centre, 2.0f), Point(-1, -1));
    EXPECT_EQ(g_minimap.getTilePosition(Point(1, 1), Rect(Point(0, 0), Point(-1, -1)), centre, 2.0f), Position());
    const Rect tile = g_minimap.getTileRect(Position(1010, 1000, 7), rect, centre, 2.0f);
    EXPECT_EQ(tile.width(), 64);
}

TEST_F(MinimapTest, MapColourPrefersTheMapTile)
{
    const Position at(10, 10, 7);
    g_minimap.getOrCreateBlock(at)->getTile(at.x, at.y).color = 77;
    EXPECT_EQ(g_map.getMinimapColor(at), 77);
    // Box has no minimap colour, and the answer becomes 255 instead of the 77 painted before: once
    // a map tile exists, the painted colour is no longer a fallback.
    g_map.createTile(at)->addThing(item(Box));
    EXPECT_EQ(g_map.getMinimapColor(at), 255) << "a map tile without colours";
}

TEST_F(MinimapTest, EmptyFileIsTheHeaderAndTheEndRecord)
{
    g_minimap.saveKsmm("/empty.ksmm");
    EXPECT_EQ(read("empty.ksmm"), header() + endRecord());
    // 22 bytes of header and 5 of end record.
    EXPECT_EQ(read("empty.ksmm").size(), 27u);
    EXPECT_FALSE(std::filesystem::exists(root() + "/empty.ksmm.tmp"));
}

TEST_F(MinimapTest, SaveAndLoadRoundTrip)
{
    g_map.setCentralPosition(Position(100, 100, 7));
    draw({".#~"}, Position(100, 100, 7));
    draw({"."}, Position(3000, 70, 5));
    // -1 takes in the tiles of both floors, 7 and 5.
    for (const TilePtr& tile : g_map.getTiles(-1))
        g_minimap.updateTile(tile->getPosition(), tile);
    // Painted-only blocks are not saved.
    g_minimap.getOrCreateBlock(Position(6400, 6400, 7))->getTile(6400, 6400).color = 9;
    g_minimap.saveKsmm("/minimap.ksmm");
    const MinimapTile wall = g_minimap.getTile(Position(101, 100, 7));

    g_minimap.clean();
    EXPECT_TRUE(g_minimap.loadKsmm("/minimap.ksmm"));
    EXPECT_EQ(g_minimap.getTile(Position(101, 100, 7)), wall);
    EXPECT_EQ(g_minimap.getTile(Position(102, 100, 7)), (MinimapTile{1, 13, 15}));
    EXPECT_EQ(g_minimap.getTile(Position(3000, 70, 5)), (MinimapTile{1, 12, 10}));
    EXPECT_EQ(g_minimap.getTile(Position(6400, 6400, 7)).color, 255) << "the painted block was not saved";
    // The three tiles at x 100 to 102 share the block that starts at 64,64. The lookup at
    // 6400,6400 just above must not have created a second one.
    EXPECT_EQ(g_minimap.getBlockCount(7), 1u);

    const std::string first = read("minimap.ksmm");
    // If loading did not mark its blocks as worth saving, this second file would shrink to header
    // and end record.
    g_minimap.saveKsmm("/minimap.ksmm");
    EXPECT_EQ(read("minimap.ksmm"), first) << "loaded blocks are saved again";
}

TEST_F(MinimapTest, BadFiles)
{
    const std::string good = record(64, 0, 7, block(1, 12, 10));
    // Header faults stop the load before any block. After that, a record whose bytes are all there
    // but useless is reported and passed over, so the good block behind it still loads although
    // the result is false. The truncated row cuts the second record to 20 bytes, 7 of head and 13
    // of data, and the block before it stays. In the last row a floor of 200 ends the list like an
    // end record, and the load succeeds.
    const struct
    {
        const char* name;
        std::string contents;
        bool loads;
        const char* error;
        bool goodLoaded;
    } rows[] = {
        {"signature", "KSMX" + header().substr(4) + endRecord(), false, "invalid KSMM file", false},
        {"version", "KSMM" + u16(22) + u16(2) + std::string(4, '\0') + u16(8) + "KSMM 1.0" + endRecord(), false, "KSMM version not supported", false},
        {"flags cut", "KSMM" + u16(22) + u16(2) + std::string(2, '\0'), false, "read failed", false},
        {"truncated", header() + good + record(128, 0, 7, block(1, 12, 10)).substr(0, 20), false, "Failed to load KSMM minimap", true},
        {"corrupt block", header() + record(0, 0, 7, "not a zlib stream") + good + endRecord(), false, "block 0,0,7 does not decompress", true},
        {"short block", header() + record(0, 0, 7, block(1, 12, 10).substr(0, 30)) + good + endRecord(), false, "block 0,0,7", true},
        {"over-long length", header() + u16(0) + u16(0) + std::string(1, '\x07') + u16(20000) + std::string(20000, 'x') + good + endRecord(), false, "20000 bytes long", true},
        {"end at a high floor", header() + good + record(0, 0, 200, "") , true, nullptr, true},
    };
    for (const auto& row : rows) {
        g_minimap.clean();
        put("bad.ksmm", row.contents);
        EXPECT_EQ(g_minimap.loadKsmm("/bad.ksmm"), row.loads) << row.name;
        if (row.error) {
            EXPECT_TRUE(logged(row.error)) << row.name;
        }
        EXPECT_EQ(g_minimap.getTile(Position(64, 0, 7)).color == 12, row.goodLoaded) << row.name;
    }
}

// A block record whose tiles carry no flag and draw nothing reads as no
// block at all: it makes none, however many a file lists. Over a block the
// minimap holds it still overwrites that block's tiles.
TEST_F(MinimapTest, BlocksOfNothingMakeNoBlock)
{
    // A block record whose tile i is tileAt(i) as (flags, colour, speed).
    const auto tiles = [](const auto& tileAt) {
        std::string raw;
        for (int i = 0; i < 4096; ++i) {
            const MinimapTile t = tileAt(i);
            raw += std::string{static_cast<char>(t.flags), static_cast<char>(t.color), static_cast<char>(t.speed)};
        }
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
        packed.resize(size);
        return packed;
    };
    // Every other tile the first, every other the second.
    const auto mixed = [&](MinimapTile even, MinimapTile odd) {
        return tiles([&](int i) { return i % 2 ? odd : even; });
    };
    // The default tile everywhere but tile `at`.
    const auto oneTile = [&](int at, MinimapTile t) {
        // The other tiles have no flag, no colour and speed 10, the same values as a default
        // MinimapTile.
        return tiles([&](int i) { return i == at ? t : MinimapTile{0, 255, 10}; });
    };
    struct Row
    {
        std::string name;
        std::string data;
        bool makesBlock;
    };
    // No block is made when no tile has a flag and the colours are either all 255 or all
    // transparent (0, or 216 and up, such as 220). A mix of the two does make one, since the 255
    // tiles then show as black pixels. Speed never matters.
    std::vector<Row> rows = {
        {"the default tile", block(0, 255, 10), false},
        {"all zero", block(0, 0, 0), false},
        {"transparent colours of any speed", mixed({0, 220, 3}, {0, 0, 90}), false},
        {"transparent colours beside no colour", oneTile(4095, {0, 216, 10}), true},
        {"seen, no colour", block(MinimapSeen, 255, 10), true},
        {"not walkable only", block(MinimapNotWalkable, 255, 10), true},
        {"an unknown flag", block(8, 255, 10), true},
        {"a painted colour", block(0, 12, 10), true},
        {"no colour beside transparent ones (black pixels)", mixed({0, 255, 10}, {0, 0, 10}), true},
        {"no colour, a different speed on one tile", oneTile(5, {0, 255, 200}), false},
    };
    // One tile alone that says something, at every place a tile's bytes
    // can take in eight tiles, and the last tile.
    for (const int at : {0, 1, 2, 3, 4, 5, 6, 7, 4095}) {
        // Tiles take 3 bytes, so eight of them fill 24 bytes, and the way they lie over groups of
        // eight bytes repeats from there. Tile 2 (bytes 6 to 8) and tile 5 (bytes 15 to 17) lie
        // across two groups.
        rows.push_back({"a flag on tile " + std::to_string(at) + " alone", oneTile(at, {MinimapSeen, 255, 10}), true});
        rows.push_back({"a painted colour on tile " + std::to_string(at) + " alone", oneTile(at, {0, 12, 10}), true});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_minimap.clean();
        // Many records of the block, and the end record.
        std::string file = header();
        // Each record gets its own block corner in a 10 by 10 grid: i = 37 gives x 7 * 64 = 448
        // and y 3 * 64 = 192. Repeated corners would make fewer than 100 blocks.
        for (uint16_t i = 0; i < 100; ++i)
            file += record(static_cast<uint16_t>(i % 10 * 64), static_cast<uint16_t>(i / 10 * 64), 7, row.data);
        put("many.ksmm", file + endRecord());
        EXPECT_EQ(eval("g_minimap.loadKsmm('/many.ksmm')"), "true");
        EXPECT_EQ(g_minimap.getBlockCount(7), row.makesBlock ? 100u : 0u);
    }

    g_minimap.clean();
    // Even an empty map tile is recorded as seen, so the block starting at 64,64 now exists before
    // the file is loaded.
    g_minimap.updateTile(Position(70, 70, 7), g_map.createTile(Position(70, 70, 7)));
    ASSERT_TRUE(g_minimap.getTile(Position(70, 70, 7)).hasFlag(MinimapSeen));
    put("over.ksmm", header() + record(64, 64, 7, block(0, 255, 10)) + endRecord());
    EXPECT_EQ(eval("g_minimap.loadKsmm('/over.ksmm')"), "true");
    EXPECT_EQ(g_minimap.getBlockCount(7), 1u);
    EXPECT_EQ(g_minimap.getTile(Position(70, 70, 7)), MinimapTile{}) << "the held block takes the record's tiles";
}

TEST_F(MinimapTest, FailedSaveKeepsTheOldFile)
{
    // A null tile is enough to have a block saved, which makes the file longer than the 27 bytes
    // of an empty one.
    g_minimap.updateTile(Position(5, 5, 7), nullptr);
    g_minimap.saveKsmm("/keep.ksmm");
    const std::string before = read("keep.ksmm");
    ASSERT_GT(before.size(), 27u);
    // The temporary name is taken by a directory: the save cannot start.
    std::filesystem::create_directory(root() + "/keep.ksmm.tmp");
    // With the minimap emptied, a save that went through would write the 27-byte file, so the
    // comparison below can tell the two apart.
    g_minimap.clean();
    g_minimap.saveKsmm("/keep.ksmm");
    EXPECT_TRUE(logged("Failed to save KSMM minimap"));
    EXPECT_EQ(read("keep.ksmm"), before);
}

TEST_F(MinimapTest, PaintingAnImage)
{
    // 4 x 2: water, red 200, transparent, green; then four plain greys.
    const uint8_t pixels[] = {0x33, 0x00, 0xcc, 255, 200, 0, 0, 255, 9, 9, 9, 0,   0, 255, 0, 255,
                              102,  102,  102,  255, 102, 102, 102, 255, 102, 102, 102, 255, 102, 102, 102, 255};
    Image(Size(4, 2), 4, pixels).savePNG("/world.png");
    const Position topLeft(200, 200, 7);
    const TilePtr& seen = g_map.createTile(Position(200, 201, 7));
    seen->addThing(item(Grass));
    // The image's grey would paint this tile 2 * 36 + 2 * 6 + 2 = 86; the seen tile must keep
    // Grass's 12 instead.
    g_minimap.updateTile(Position(200, 201, 7), seen);

    EXPECT_TRUE(g_minimap.loadImage("/world.png", topLeft, 1.0f));
    EXPECT_EQ(g_minimap.getTile(Position(200, 200, 7)).color, 255) << "water is skipped";
    EXPECT_EQ(g_minimap.getTile(Position(201, 200, 7)).color, 3 * 36) << "red 200 / 51 = 3";
    EXPECT_EQ(g_minimap.getTile(Position(202, 200, 7)).color, 255) << "alpha 0 is skipped";
    EXPECT_EQ(g_minimap.getTile(Position(200, 201, 7)).color, 12) << "a seen tile keeps its colour";
    EXPECT_EQ(g_minimap.getTile(Position(201, 201, 7)).flags, 0);
    EXPECT_EQ(g_minimap.getTile(Position(201, 201, 7)).color, 2 * 36 + 2 * 6 + 2);

    EXPECT_TRUE(g_minimap.loadImage("/world.png", Position(300, 300, 7), 2.0f));
    EXPECT_EQ(g_minimap.getTile(Position(301, 300, 7)).color, 2 * 36) << "red 200 doubled: 400 mod 256 = 144, / 51 = 2";
    EXPECT_EQ(g_minimap.getTile(Position(303, 300, 7)).color, 4 * 6) << "255 doubled: 510 mod 256 = 254, / 51 = 4";

    // A script's NaN counts as no factor; huge and infinite ones as the
    // largest that still computes.
    EXPECT_TRUE(g_minimap.loadImage("/world.png", Position(400, 400, 7), std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(g_minimap.getTile(Position(401, 400, 7)).color, 3 * 36);
    // 8.0e6 * 255 = 2,040,000,000 still fits an int, whose limit is 2,147,483,647. The other two
    // factors do not, and must give the same colours as the first. The images lie four rows apart
    // and are two high, so they do not overlap.
    const float huge[] = {8.0e6f, 1.0e30f, std::numeric_limits<float>::infinity()};
    for (size_t i = 0; i < std::size(huge); ++i)
        EXPECT_TRUE(g_minimap.loadImage("/world.png", Position(500, 400 + 4 * static_cast<int>(i), 7), huge[i]));
    for (int i = 1; i < static_cast<int>(std::size(huge)); ++i) {
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 2; ++y)
                EXPECT_EQ(g_minimap.getTile(Position(500 + x, 400 + 4 * i + y, 7)).color, g_minimap.getTile(Position(500 + x, 400 + y, 7)).color);
        }
    }

    EXPECT_FALSE(g_minimap.loadImage("/world.png", Position(0, 0, 16), 1.0f)) << "a floor above the top";
    EXPECT_TRUE(logged("above the highest floor"));
    EXPECT_TRUE(g_minimap.loadImage("/world.png", Position(65533, 0, 7), 1.0f)) << "pixels off the map are skipped";
    // 65536 is 1024 * 64. With 1024 blocks to a row, a column of 1024 would land on column 0 of
    // the next row, the block holding 0,64.
    EXPECT_EQ(g_minimap.getTile(Position(0, 64, 7)).color, 255) << "x 65536 does not alias another block";
    EXPECT_EQ(g_minimap.getTile(Position(65534, 0, 7)).color, 3 * 36);
    const size_t before = g_minimap.getBlockCount(7);
    constexpr int32_t Max = std::numeric_limits<int32_t>::max();
    // Adding the pixel offset to this corner passes int's largest value from the third column on,
    // so a sum in plain int would overflow. The next call starts at int's smallest value instead.
    EXPECT_TRUE(g_minimap.loadImage("/world.png", Position(Max - 1, Max - 1, 7), 1.0f)) << "a corner at int's end paints nothing";
    EXPECT_TRUE(g_minimap.loadImage("/world.png", Position(-Max - 1, -3, 7), 1.0f));
    EXPECT_EQ(g_minimap.getBlockCount(7), before);
    EXPECT_FALSE(g_minimap.loadImage("/missing.png", Position(1000, 1000, 7), 1.0f)) << "no image, no change";
    EXPECT_EQ(g_minimap.getBlockCount(7), before);
}

TEST_F(MinimapTest, LuaTable)
{
    // These calls go through the script side: a missing file yields false there, not an error,
    // while a file without blocks loads as true.
    EXPECT_EQ(eval("g_minimap.loadKsmm('/none.ksmm')"), "false");
    run("g_minimap.saveKsmm('/lua.ksmm')");
    EXPECT_EQ(read("lua.ksmm").size(), 27u);
    EXPECT_EQ(eval("g_minimap.loadKsmm('/lua.ksmm')"), "true");
}

} // namespace
