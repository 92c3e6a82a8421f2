/*
 * Writes small sprite files with spritewriter, loads them through the global sprite managers and
 * compares the decoded pixels with the ones written. Run-length .spr files and .cwm tables of PNGs
 * go through g_sprites.loadSpr, while compressed sheets are registered in g_spriteAppearances and
 * decoded when one of their sprites is first asked for. The tests share those managers, g_game and
 * g_gameConfig, so the fixtures reset what they change. Sprite size and feature flags have to be
 * set before the load that depends on them. Broken input must yield null and a log line, not wrong
 * pixels.
 */
#include <atomic>
#include <thread>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/sprite_appearances.h"
#include "client/things/sprite_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/image.h"
#include "framework/lua/lua_interface.h"
#include "sprite_writer/sprite_writer.h"
#include "things_test_helpers.h"

namespace {

using Pixels = std::vector<uint8_t>;

// A 32 x 32 sprite: a coloured diagonal on transparency, pixel (i, i) of colour (i, 2i, 3i).
Pixels diagonal(int side = 32, uint8_t alpha = 255)
{
    // The zero fill makes pixels off the diagonal fully transparent. Casting side first keeps the
    // whole product in size_t.
    Pixels p(static_cast<size_t>(side) * side * 4, 0);
    for (int i = 0; i < side; ++i) {
        // Row i, column i, four bytes per pixel: with side 32 and i = 2 this is byte (2 * 32 + 2)
        // * 4 = 264.
        uint8_t* px = &p[(static_cast<size_t>(i) * side + i) * 4];
        px[0] = static_cast<uint8_t>(i);
        px[1] = static_cast<uint8_t>(2 * i);
        // At side 32 the largest value is 3 * 31 = 93. On a side above 85 it would wrap, 3 * 86 =
        // 258 becoming 2.
        px[2] = static_cast<uint8_t>(3 * i);
        px[3] = alpha;
    }
    return p;
}

Pixels solid(int side, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    Pixels p(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < p.size(); i += 4) {
        p[i] = r;
        p[i + 1] = g;
        p[i + 2] = b;
        p[i + 3] = a;
    }
    return p;
}

// Wrapping the name in tostring() turns an unset global into the string "nil", so a callback that
// did not run shows up as a plain mismatch. Popping the result leaves the Lua stack as it was.
std::string luaGlobal(const char* name)
{
    g_lua.evaluateExpression(std::string("tostring(") + name + ")");
    return g_lua.popString();
}

// Low byte first: 1020 is 0x03FC and becomes FC 03. The braces list two chars, so a zero byte is
// kept as data and does not end the string.
std::string u16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// Clears both sprite stores after each test, because they are globals and would carry a loaded
// file into the next one.
class SpriteFilesTest : public ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        // CWM tests raise the size to 64, so each test starts from 32 again whatever ran before.
        g_gameConfig.setSpriteSize(32);
    }
    // The path and the size are put back for tests of other fixtures too. The base is torn down
    // last, mirroring SetUp.
    void TearDown() override
    {
        g_sprites.unload();
        g_spriteAppearances.unload();
        g_spriteAppearances.setPath("");
        g_gameConfig.setSpriteSize(32);
        ThingsTest::TearDown();
    }
    // Without busyOut a null result can mean either that there is no such sprite or that another
    // thread is loading it. Tests that care about the difference pass the pointer.
    static ImagePtr sprite(int id, bool* busyOut = nullptr)
    {
        bool busy = false;
        ImagePtr image = g_sprites.getSpriteImageAny(id, busy);
        if (busyOut)
            *busyOut = busy;
        return image;
    }
};

TEST_F(SpriteFilesTest, LoadsAnSprFileAndFiresItsEvent)
{
    // The empty second element becomes id 2, a table entry without data. It still counts, which is
    // why the count below is 3.
    put("sprites.spr", spritewriter::writeSpr({diagonal(), {}, solid(32, 9, 8, 7)}, false));
    // The callback has to exist before the load fires it. Setting loaded to nil keeps a value left
    // by an earlier test from passing.
    g_lua.runBuffer("g_sprites = {} loaded = nil function g_sprites.onLoadSpr(f) loaded = f end", "setup");
    // The name is given without its extension; the event reports the full name, "sprites.spr".
    ASSERT_TRUE(g_sprites.loadSpr("sprites"));
    EXPECT_TRUE(g_sprites.isLoaded());
    EXPECT_EQ(g_sprites.getSpritesCount(), 3);
    EXPECT_EQ(g_sprites.getSprSignature(), 0x5A415245u);
    EXPECT_EQ(luaGlobal("loaded"), "sprites.spr");

    const ImagePtr first = sprite(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getPixels(), diagonal());
    // 32 pixels of the diagonal are opaque and the other 1024 - 32 = 992 are clear.
    EXPECT_TRUE(first->hasTransparentPixel());
    const ImagePtr third = sprite(3);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->getPixels(), solid(32, 9, 8, 7));
    EXPECT_FALSE(third->hasTransparentPixel());
    // Id 0, an empty table entry, and ids past the count (which would read
    // sprite bytes as addresses) give nothing, quietly.
    for (int id : {0, 2, 4, 1000, -1})
        EXPECT_FALSE(sprite(id)) << id;
    EXPECT_FALSE(logged("Failed"));
    // Comes after the check of the log, so whatever a missing file writes there cannot disturb it.
    EXPECT_FALSE(g_sprites.loadSpr("missing"));
}

// Feeds hand-made run streams to the decoder as sprite 1. A stream repeats a clear count, a
// coloured count and then the colour bytes, three per pixel or four with the alpha feature.
// Malformed streams must still give a full-sized image.
TEST_F(SpriteFilesTest, DecodesRunsSafely)
{
    struct Case
    {
        const char* what;
        std::string runs;
        bool alpha;
        // The pixel index and its expected RGBA, or -1 for none.
        int pixel;
        Pixels rgba;
        // The expected hasTransparentPixel(). Up to four clear pixels still count as opaque; the
        // fourClear and fiveClear rows stand on either side of that limit.
        bool transparent;
    };
    const int total = 32 * 32;
    // No clear pixels, then 1024 coloured ones, followed by 1024 * 3 = 3072 colour bytes.
    std::string full = u16(0) + u16(static_cast<uint16_t>(total));
    for (int i = 0; i < total; ++i)
        full += "\x01\x02\x03";
    // 4 clear and 1020 coloured pixels fill the image exactly, so pixel 4 is the first coloured
    // one.
    std::string fourClear = u16(4) + u16(static_cast<uint16_t>(total - 4));
    for (int i = 0; i < total - 4; ++i)
        fourClear += "\x01\x02\x03";
    std::string fiveClear = u16(5) + u16(static_cast<uint16_t>(total - 5));
    for (int i = 0; i < total - 5; ++i)
        fiveClear += "\x01\x02\x03";
    // A coloured run longer than the image: the pixels that fit are kept.
    std::string overlong = u16(total - 2) + u16(5000);
    // The run starts at pixel 1022, so only 2 of its 5000 pixels fit, 1022 and 1023. The row
    // checks the last one, and the 1022 clear pixels before it make the image transparent.
    for (int i = 0; i < 5000; ++i)
        overlong += "\x04\x05\x06";
    // In the "pixels past the run data" row the run claims three pixels but carries bytes for one.
    // Even pixel 2, whose three bytes are there, is expected clear. The "transparent run past the
    // end" row skips 1025 pixels of 1024, so its coloured pixel has no place in the image.
    const std::vector<Case> cases = {
        {"three bytes or fewer", "\x01\x02\x03", false, 0, {0, 0, 0, 0}, true},
        {"opaque everywhere", full, false, total - 1, {1, 2, 3, 255}, false},
        {"exactly four transparent", fourClear, false, 4, {1, 2, 3, 255}, false},
        {"five transparent", fiveClear, false, 5, {1, 2, 3, 255}, true},
        {"transparent run past the end", u16(total + 1) + u16(1) + "\x01\x02\x03", false, 0, {0, 0, 0, 0}, true},
        {"pixels past the run data", u16(2) + u16(3) + "\x01\x02\x03", false, 2, {0, 0, 0, 0}, true},
        {"coloured run past the image", overlong, false, total - 1, {4, 5, 6, 255}, true},
        {"alpha pixels", u16(0) + u16(1) + std::string("\x07\x08\x09\x80", 4), true, 0, {7, 8, 9, 128}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Game drops the alpha feature, so a row that enables it cannot change how later
        // rows are decoded.
        g_game = Game();
        if (c.alpha)
            g_game.enableFeature(Ksc::GameSpritesAlphaChannel);
        spritewriter::SprFile file;
        // Raw records go into the file as they are. The overload that takes pixels would encode
        // runs of its own and could not express the broken ones.
        file.records = {c.runs};
        put("runs.spr", spritewriter::writeSpr(file));
        ASSERT_TRUE(g_sprites.loadSpr("runs"));
        const ImagePtr image = sprite(1);
        ASSERT_TRUE(image);
        // Has to be an ASSERT: the iterators below reach byte 1023 * 4 + 4 = 4096 and would run
        // off a smaller buffer.
        ASSERT_EQ(image->getPixels().size(), static_cast<size_t>(total) * 4);
        EXPECT_EQ(Pixels(image->getPixels().begin() + c.pixel * 4, image->getPixels().begin() + c.pixel * 4 + 4), c.rgba);
        EXPECT_EQ(image->hasTransparentPixel(), c.transparent);
    }
}

TEST_F(SpriteFilesTest, ExtendedCountAndAlphaPixels)
{
    // Both features must match the two true flags given to writeSpr, because the reader goes by
    // the features when it interprets the file.
    g_game.enableFeature(Ksc::GameExtendedSprites);
    g_game.enableFeature(Ksc::GameSpritesAlphaChannel);
    put("ext.spr", spritewriter::writeSpr({diagonal(32, 200)}, true, true));
    // A name that already has its extension is accepted as well.
    ASSERT_TRUE(g_sprites.loadSpr("ext.spr"));
    EXPECT_EQ(g_sprites.getSpritesCount(), 1);
    const ImagePtr image = sprite(1);
    ASSERT_TRUE(image);
    // Alpha 200 comes back unchanged, so the fourth byte is read from the file and not filled in
    // as 255.
    EXPECT_EQ(image->getPixels(), diagonal(32, 200));
}

// Tells two kinds of damage apart: missing sprite data shows only when that sprite is decoded,
// while a file too short for its header is refused at load.
TEST_F(SpriteFilesTest, ACutFileLogsAndGivesNothing)
{
    std::string file = spritewriter::writeSpr({solid(32, 1, 1, 1)}, false);
    // The colours of the only sprite take 3072 bytes at the end of the file, so dropping 100 bytes
    // cuts into them and leaves the header and the table whole.
    file.resize(file.size() - 100);
    put("cut.spr", file);
    ASSERT_TRUE(g_sprites.loadSpr("cut"));
    EXPECT_FALSE(sprite(1));
    EXPECT_TRUE(logged("Failed to get sprite id 1: "));
    // Two bytes cannot even hold the four-byte signature.
    put("tiny.spr", "\x01\x02");
    EXPECT_FALSE(g_sprites.loadSpr("tiny"));
    EXPECT_TRUE(logged("Failed to load sprites from 'tiny.spr': "));
    // The cut file was loaded until now; the failed load leaves nothing loaded in its place.
    EXPECT_FALSE(g_sprites.isLoaded());
}

TEST_F(SpriteFilesTest, UnloadKeepsThePathAndReloadReopens)
{
    put("sprites.spr", spritewriter::writeSpr({diagonal()}, false));
    ASSERT_TRUE(g_sprites.loadSpr("sprites"));
    g_sprites.unload();
    // isLoaded() stays true because the path is remembered, though the count is 0 and no sprite is
    // served. reload() needs only that path.
    EXPECT_TRUE(g_sprites.isLoaded());
    EXPECT_EQ(g_sprites.getSpritesCount(), 0);
    EXPECT_FALSE(sprite(1));
    g_sprites.reload();
    const ImagePtr again = sprite(1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getPixels(), diagonal());
}

// One thread reads sprites while this one reopens the file 200 times. A null image is acceptable
// in between; an image with the wrong pixels is not.
TEST_F(SpriteFilesTest, ReadersSurviveReopening)
{
    put("sprites.spr", spritewriter::writeSpr({diagonal(), solid(32, 3, 3, 3)}, false));
    ASSERT_TRUE(g_sprites.loadSpr("sprites"));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        for (int i = 0; i < 2000 && !stop; ++i) {
            bool busy = false;
            // Even i asks for id 1, the diagonal, and odd i for id 2, the solid one, which is the
            // choice the comparison repeats.
            const ImagePtr image = g_sprites.getSpriteImageAny(1 + i % 2, busy);
            if (image && image->getPixels() != (i % 2 == 0 ? diagonal() : solid(32, 3, 3, 3)))
                ++wrong;
        }
    });
    for (int i = 0; i < 200; ++i)
        g_sprites.reload();
    // Ends the reader early if it is still going. The join must come before wrong is read and
    // before the captured locals go out of scope.
    stop = true;
    reader.join();
    EXPECT_EQ(wrong, 0);
}

// A CWM table maps ids to PNG images. Its ids come from the entry names, not from their positions.
TEST_F(SpriteFilesTest, LoadsACwmTable)
{
    const Pixels red = solid(64, 255, 0, 0);
    Pixels hole = solid(64, 0, 0, 255);
    // Pixel 0 keeps its blue under alpha 0, so the comparison also shows that decoding leaves the
    // colour of clear pixels alone.
    hole[3] = 0;
    const std::string png1 = spritewriter::encodePng(64, 64, red);
    const std::string png2 = spritewriter::encodePng(64, 64, hole);
    // Sprite size 32 is refused before the file is opened.
    put("table.cwm", spritewriter::writeCwm(2, {{"1", png1}, {"7", png2}}));
    EXPECT_FALSE(g_sprites.loadSpr("table"));
    EXPECT_TRUE(logged("Change your sprite size to 64x64 or larger for CWM support 'table.cwm'"));

    // The size is checked on each load, so the same file loads once the size is 64.
    g_gameConfig.setSpriteSize(64);
    g_lua.runBuffer("g_sprites = {} function g_sprites.onLoadCWMSpr(f) cwm = f end", "setup");
    ASSERT_TRUE(g_sprites.loadSpr("table"));
    EXPECT_EQ(luaGlobal("cwm"), "table.cwm");
    EXPECT_EQ(g_sprites.getSpritesCount(), 2);
    // This format reports 0 where an .spr file gives its signature.
    EXPECT_EQ(g_sprites.getSprSignature(), 0u);
    ImagePtr image = sprite(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getPixels(), red);
    // The second entry is named "7", so it answers to id 7 and id 2 stays empty.
    image = sprite(7);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getPixels(), hole);
    EXPECT_FALSE(sprite(2));
}

// Tables whose header or names make no sense are refused as a whole, while entries with bad data
// fail one by one when they are asked for.
TEST_F(SpriteFilesTest, RefusesBadCwmTables)
{
    g_gameConfig.setSpriteSize(64);
    const std::string png = spritewriter::encodePng(64, 64, solid(64, 1, 2, 3));
    const std::string other = spritewriter::encodePng(64, 64, solid(64, 4, 5, 6));
    struct Case
    {
        const char* what;
        std::string file;
        const char* log;
    };
    std::string hugeCount = spritewriter::writeCwm(1, 1, {}, "");
    // Overwrites the entry count with 0xFFFFFFFF. The file is only a few bytes long, so the reader
    // must compare the count with the file's size before relying on it.
    hugeCount[3] = hugeCount[4] = hugeCount[5] = hugeCount[6] = '\xFF';
    // writeCwm has two forms here. In the "version 2" row the leading 2 is the version; in the
    // rows that list name and PNG pairs the leading number is the sprite count.
    const std::vector<Case> cases = {
        {"version 2", spritewriter::writeCwm(2, 1, {{0, 1, "1"}}, "x"), "Invalid CWM file version - bad.cwm"},
        {"no sprites", spritewriter::writeCwm(0, {{"1", png}}), "Failed to load sprites from 'bad.cwm' - no sprites"},
        {"name not a number", spritewriter::writeCwm(1, {{"one", png}}), "Failed to load sprites from 'bad.cwm': "},
        {"entry count far past the file", hugeCount, "Failed to load sprites from 'bad.cwm': "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("bad.cwm", c.file);
        EXPECT_FALSE(g_sprites.loadSpr("bad"));
        // A refused table must not leave a half-read state behind.
        EXPECT_FALSE(g_sprites.isLoaded());
        EXPECT_TRUE(logged(c.log));
    }

    // Duplicate ids: the later entry wins. An entry past the end gives null.
    std::vector<spritewriter::CwmEntry> entries = {{0, static_cast<uint32_t>(png.size()), "5"},
                                                   {static_cast<uint32_t>(png.size()), static_cast<uint32_t>(other.size()), "5"},
                                                   {0, 0xFFFFFFF0u, "6"},
                                                   {0, 10, "8"}};
    // The data is the two PNGs back to back, so an offset of png.size() is where the second one
    // starts. Entry "6" claims 0xFFFFFFF0 bytes, a size that could wrap round if it were added to
    // an offset in 32 bits.
    put("dups.cwm", spritewriter::writeCwm(1, 3, entries, png + other));
    // The load succeeds in spite of the bad entries; ids 6 and 8 fail only when their images are
    // wanted.
    ASSERT_TRUE(g_sprites.loadSpr("dups"));
    const ImagePtr image = sprite(5);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getPixels(), solid(64, 4, 5, 6));
    EXPECT_FALSE(sprite(6));
    // Ten bytes that are no PNG.
    EXPECT_FALSE(sprite(8));
}

// Sheets ------------------------------------------------------------------

class SpriteSheetsTest : public SpriteFilesTest
{
protected:
    void SetUp() override
    {
        // The base comes first because it sets the defaults that the lines below build on.
        SpriteFilesTest::SetUp();
        g_gameConfig.setLastSupportedVersion(65535);
        // Together with the last supported version this makes the sheets, not the sprite file,
        // answer getSpriteImageAny.
        g_game.setProtocolVersion(1300);
        g_spriteAppearances.setPath("/sheets/");
    }
    // Pixel (x, y) of the sheet is (x mod 256, y mod 256, (x + y) mod 256, 255).
    static Pixels pattern()
    {
        // 384 * 384 pixels of four bytes each.
        Pixels p(589824);
        for (int y = 0; y < 384; ++y)
            for (int x = 0; x < 384; ++x) {
                uint8_t* px = &p[(static_cast<size_t>(y) * 384 + x) * 4];
                px[0] = static_cast<uint8_t>(x);
                px[1] = static_cast<uint8_t>(y);
                px[2] = static_cast<uint8_t>(x + y);
                px[3] = 255;
                // Magenta (255, 0, 255) is the sheets' transparent colour. The formula would give
                // it at (255, 0) and (255, 256), so blue drops to 254 there and the pattern
                // survives a round trip.
                if (px[0] == 255 && px[1] == 0 && px[2] == 255)
                    px[2] = 254;
            }
        return p;
    }
    // Ids first to last belong to the sheet, both included. The caller gets the same object the
    // store holds and can read or set its state.
    SpriteSheetPtr addSheet(int first, int last, int layout, const std::string& file)
    {
        auto sheet = std::make_shared<SpriteSheet>(first, last, layout, file);
        g_spriteAppearances.addSpriteSheet(sheet);
        return sheet;
    }
};

// Each row is a layout, the sprite's width and height, and how many fit a 384 x 384 sheet. Layout
// 29 gives 384 / 192 = 2 across and 384 / 384 = 1 down, so 2. The unknown layouts 40 and -1 get
// what layout 0 gets.
TEST_F(SpriteSheetsTest, LayoutTable)
{
    const std::vector<std::tuple<int, int, int, int>> rows = {{0, 32, 32, 144}, {1, 32, 64, 72},  {3, 64, 64, 36},   {7, 32, 384, 12}, {8, 64, 96, 24},
                                                              {12, 96, 32, 48}, {21, 128, 128, 9}, {29, 192, 384, 2}, {35, 384, 384, 1}, {40, 32, 32, 144},
                                                              {-1, 32, 32, 144}};
    for (const auto& [layout, w, h, per] : rows) {
        SpriteSheet sheet(1, 1, layout, "x");
        EXPECT_EQ(sheet.getSpriteSize(), Size(w, h)) << layout;
        EXPECT_EQ(sheet.getSpritesPerSheet(), per) << layout;
    }
}

TEST_F(SpriteSheetsTest, CutsSpritesOutOfADecodedSheet)
{
    Pixels pixels = pattern();
    // A magenta pixel becomes transparent whatever its alpha; (255, 0, 254) stays.
    const size_t magenta = (static_cast<size_t>(64) * 384 + 64) * 4;
    pixels[magenta] = 255, pixels[magenta + 1] = 0, pixels[magenta + 2] = 255, pixels[magenta + 3] = 17;
    // Four bytes on is the pixel to the right, (65, 64).
    const size_t near = magenta + 4;
    pixels[near] = 255, pixels[near + 1] = 0, pixels[near + 2] = 254;
    put("sheets/a.bmp.lzma", spritewriter::writeSheet(pixels));
    // Layout 3 holds 36 sprites, six to a row, which matches ids 1000 to 1035. Id 1007 has index
    // 7, so row 7 / 6 = 1 and column 7 % 6 = 1.
    addSheet(1000, 1035, 3, "a.bmp.lzma");

    const ImagePtr image = sprite(1007);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->getSize(), Size(64, 64));
    // Row 1, column 1: the sheet's pixels from (64, 64) on.
    const auto& out = image->getPixels();
    EXPECT_EQ(Pixels(out.begin(), out.begin() + 4), Pixels({0, 0, 0, 0}));
    EXPECT_EQ(Pixels(out.begin() + 4, out.begin() + 8), Pixels({255, 0, 254, 255}));
    // Pixel (3, 10) of the sprite is (64 + 3, 64 + 10) = (67, 74) on the sheet, and its blue is 67
    // + 74 = 141.
    const size_t at = (static_cast<size_t>(10) * 64 + 3) * 4;
    EXPECT_EQ(Pixels(out.begin() + at, out.begin() + at + 4), Pixels({67, 74, 141, 255}));
    // The one magenta pixel is clear, yet a single clear pixel does not mark the image as
    // transparent.
    EXPECT_FALSE(image->hasTransparentPixel());
    EXPECT_FALSE(sprite(0));
    EXPECT_FALSE(sprite(999));
    EXPECT_FALSE(logged("Failed"));

    // The same store serves through both entry points; with feature 100 the sprite file does.
    g_game.enableFeature(Ksc::GameLoadSprInsteadProtobuf);
    // No sprite file is loaded, so the answer is null although the sheet still holds this id.
    EXPECT_FALSE(sprite(1007));
}

// A sheet that cannot be decoded must give no image and go back to state 0, so that a later
// request may try it again.
TEST_F(SpriteSheetsTest, BadSheetsFailAndStayLoadable)
{
    const Pixels pixels = pattern();
    struct Case
    {
        const char* what;
        std::string file;
        const char* log;
    };
    // The short image lacks 1536 bytes, one row of 384 pixels at four bytes each.
    const std::vector<Case> cases = {
        {"truncated stream", spritewriter::writeSheet(pixels, 5000), "LZMA decompression failed"},
        {"short image", spritewriter::writeSheet(pixels, 0, 122, 589824 - 1536), "sprite sheet image offset out of bounds"},
        {"offset past the buffer", spritewriter::writeSheet(pixels, 0, 200, 589824 - 100), "sprite sheet image offset out of bounds"},
    };
    // A good sheet first, so that the thread's buffer holds pixels a short
    // stream could otherwise hand over.
    put("sheets/good", spritewriter::writeSheet(pixels));
    addSheet(1, 144, 0, "good");
    // Asking for a sprite is what loads the sheet; registering it alone would leave the buffer
    // unused.
    ASSERT_TRUE(sprite(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previous sheet, so that ids 1 to 144 belong to the bad one alone.
        g_spriteAppearances.unload();
        put("sheets/bad", c.file);
        const SpriteSheetPtr sheet = addSheet(1, 144, 0, "bad");
        bool busy = true;
        EXPECT_FALSE(sprite(5, &busy));
        // Busy would mean that another thread is loading the sheet, which is not what happened
        // here.
        EXPECT_FALSE(busy);
        EXPECT_EQ(sheet->state.load(), 0);
        EXPECT_TRUE(logged(std::string("Failed to load single sprite sheet 'bad': ") + c.log));
    }
    // Missing or climbing out of the search path: state 0, no busy, no message.
    g_spriteAppearances.unload();
    const SpriteSheetPtr missing = addSheet(1, 144, 0, "none");
    // Ids 145 to 288 keep this sheet apart from the missing one, so asking for 150 reaches it.
    const SpriteSheetPtr climbing = addSheet(145, 288, 0, "../good");
    bool busy = true;
    EXPECT_FALSE(sprite(1, &busy));
    EXPECT_FALSE(sprite(150, &busy));
    EXPECT_FALSE(busy);
    EXPECT_EQ(missing->state.load(), 0);
    EXPECT_EQ(climbing->state.load(), 0);
}

// The sheet's state is 0 when not loaded, 1 while a thread loads it and 2 once its pixels are
// there.
TEST_F(SpriteSheetsTest, OneLoaderOthersBusy)
{
    put("sheets/s", spritewriter::writeSheet(pattern()));
    const SpriteSheetPtr sheet = addSheet(1, 144, 0, "s");
    // A thread holding the load answers the others busy.
    sheet->state = 1;
    bool busy = false;
    // The call fills busy before && reads it, so the result is true only for a null image with a
    // busy answer. Joining at once makes the value ready for the check.
    std::thread([&] { busy = !g_sprites.getSpriteImageAny(3, busy) && busy; }).join();
    EXPECT_TRUE(busy);
    sheet->state = 0;
    // Two threads at once: both may finish with a sprite or a busy answer,
    // never with anything else, and the sheet is loaded once.
    std::atomic<int> images{0}, busies{0};
    auto ask = [&] {
        for (int i = 0; i < 200; ++i) {
            bool b = false;
            // Asks the store directly. An answer that is neither an image nor busy is not counted,
            // and the sum below would then fall short of 2 * 200 = 400.
            if (g_spriteAppearances.getSpriteImage(1 + i % 144, b))
                ++images;
            else if (b)
                ++busies;
        }
    };
    std::thread a(ask), b(ask);
    a.join();
    b.join();
    EXPECT_EQ(images + busies, 400);
    EXPECT_EQ(sheet->state.load(), 2);
    EXPECT_FALSE(logged("out of bounds"));
}

TEST_F(SpriteSheetsTest, SavesSpritesAndSheets)
{
    put("sheets/s", spritewriter::writeSheet(pattern()));
    addSheet(1, 144, 0, "s");
    // The PNGs are written here and read back through the resource paths, so the write directory
    // has to be the test's own folder.
    g_resources.setWriteDir(path(""));
    // Layout 0 has 12 sprites to a row, so id 13, index 12, is the first one of the second row.
    g_spriteAppearances.saveSpriteToFile(13, "/sprite13.png");
    g_spriteAppearances.saveSheetToFileBySprite(13, "/sheet.png");
    const ImagePtr saved = Image::loadPNG("/sprite13.png");
    ASSERT_TRUE(saved);
    bool busy = false;
    EXPECT_EQ(saved->getPixels(), g_spriteAppearances.getSpriteImage(13, busy)->getPixels());
    const ImagePtr sheet = Image::loadPNG("/sheet.png");
    ASSERT_TRUE(sheet);
    // Holds exactly only because pattern() avoids magenta, which would have come back transparent.
    EXPECT_EQ(sheet->getPixels(), pattern());
}

} // namespace

// Comparing ImagePtr values compares the objects, not their pixels, so equality here proves that
// one decoded image is shared.
TEST_F(SpriteFilesTest, CwmIdsSharingOneImageShareItsDecoding)
{
    g_gameConfig.setSpriteSize(64);
    const Pixels red = solid(64, 255, 0, 0), blue = solid(64, 0, 0, 255);
    const std::string shared = spritewriter::encodePng(64, 64, red);
    const std::string own = spritewriter::encodePng(64, 64, blue);
    // Entries 1 to 66 all name the first image; 67 has one of its own.
    std::vector<spritewriter::CwmEntry> entries;
    for (int id = 1; id <= 66; ++id)
        entries.push_back({0, static_cast<uint32_t>(shared.size()), std::to_string(id)});
    // Starts where the shared PNG ends.
    entries.push_back({static_cast<uint32_t>(shared.size()), static_cast<uint32_t>(own.size()), "67"});
    put("shared.cwm", spritewriter::writeCwm(1, 67, entries, shared + own));
    ASSERT_TRUE(g_sprites.loadSpr("shared"));

    const ImagePtr first = sprite(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getPixels(), red);
    for (int id = 2; id <= 66; ++id)
        EXPECT_EQ(sprite(id), first) << id;
    const ImagePtr other = sprite(67);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->getPixels(), blue);
    // other is still held, so a new image cannot happen to get the same address.
    EXPECT_NE(sprite(67), other) << "an image no other id names is decoded anew";
    // Decoding id 67 in between has not displaced the shared image.
    EXPECT_EQ(sprite(5), first);

    // Another file with its shared data at the same place: nothing of the
    // first one is served.
    put("swapped.cwm", spritewriter::writeCwm(1, 67, entries, own + shared));
    // Offset 0 now holds the blue PNG, so an image remembered by its place alone would wrongly
    // come back red for id 3.
    ASSERT_TRUE(g_sprites.loadSpr("swapped"));
    const ImagePtr swapped = sprite(3);
    ASSERT_TRUE(swapped);
    EXPECT_NE(swapped, first);
    EXPECT_EQ(swapped->getPixels(), blue);
}

// Sharing goes by the PNG found at an offset, not by the size an entry claims, and only a few
// shared images are kept at a time.
TEST_F(SpriteFilesTest, CwmIdsAtOnePngShareItWhateverFollowsIt)
{
    g_gameConfig.setSpriteSize(64);
    // Five images back to back; each is named by two ids or more.
    const uint8_t colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}, {200, 100, 50}};
    std::string data;
    std::vector<uint32_t> offsets;
    for (const auto& c : colours) {
        // Taken before the append, so offsets[i] is the start of image i.
        offsets.push_back(static_cast<uint32_t>(data.size()));
        data += spritewriter::encodePng(64, 64, solid(64, c[0], c[1], c[2]));
    }
    // The last image has no offset after it, so its end is the end of the data.
    const auto pngSize = [&](size_t i) { return (i + 1 < offsets.size() ? offsets[i + 1] : data.size()) - offsets[i]; };
    std::vector<spritewriter::CwmEntry> entries;
    // Ids 1 to 10 name the first PNG with 0 to 9 bytes of the next after it;
    // id 11 stops one byte short of its end.
    for (uint32_t extra = 0; extra < 10; ++extra)
        entries.push_back({0, static_cast<uint32_t>(pngSize(0)) + extra, std::to_string(1 + extra)});
    entries.push_back({0, static_cast<uint32_t>(pngSize(0)) - 1, "11"});
    // Ids 20+2i and 21+2i name image i (1 to 4).
    for (uint32_t i = 1; i < 5; ++i)
        for (uint32_t twice = 0; twice < 2; ++twice)
            entries.push_back({offsets[i], static_cast<uint32_t>(pngSize(i)), std::to_string(18 + 2 * i + twice)});
    // Image 1 has ids 20 and 21, image 2 has 22 and 23, and so on up to 26 and 27 for image 4.
    put("place.cwm", spritewriter::writeCwm(1, 40, entries, data));
    ASSERT_TRUE(g_sprites.loadSpr("place"));

    const ImagePtr first = sprite(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getPixels(), solid(64, 255, 0, 0));
    // These entries claim 1 to 9 bytes too many, which does not change the image they name.
    for (int id = 2; id <= 10; ++id)
        EXPECT_EQ(sprite(id), first) << id;
    EXPECT_NE(sprite(11), first) << "a PNG cut short is not the whole one";

    // Ids alternating between a few shared images: each is decoded once.
    const ImagePtr second = sprite(20), third = sprite(22);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->getPixels(), solid(64, 0, 255, 0));
    EXPECT_EQ(third->getPixels(), solid(64, 0, 0, 255));
    // Three shared images are asked for in turn, so a store that kept just the latest one would
    // return new objects here.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(sprite(3), first) << round;
        EXPECT_EQ(sprite(21), second) << round;
        EXPECT_EQ(sprite(23), third) << round;
    }
    // Only a few are kept: after four others, the first is decoded anew.
    for (int id : {20, 22, 24, 26})
        ASSERT_TRUE(sprite(id)) << id;
    const ImagePtr again = sprite(1);
    ASSERT_TRUE(again);
    // first is still held, so a different pointer means a second decoding and not a reused
    // address.
    EXPECT_NE(again, first);
    EXPECT_EQ(again->getPixels(), first->getPixels());
}
