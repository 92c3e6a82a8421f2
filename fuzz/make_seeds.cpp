// Writes the starting inputs of every fuzz target: `fuzz_seeds DIR` makes
// DIR/<target>/<name> files. Each is made here, through the project's own
// writers or the tests' independent ones, so no input is copied from
// anywhere.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <zlib.h>

#include "dat_writer/dat_writer.h"
#include "fake_game_server/message_bytes.h"
#include "fake_game_server/wire_codec.h"
#include "framework/core/binary_tree.h"
#include "framework/core/file_stream.h"
#include "framework/graphics/png_codec.h"
#include "framework/ksml/ksml_document.h"
#include "fuzz_support.h"
#include "framework/graphics/png_fixtures.h"
#include "client/things/appearances.pb.h"
#include "client/things/staticdata.pb.h"
#include "framework/sound/sounds.pb.h"
#include "ogg_fixture/ogg_writer.h"
#include "sprite_writer/sprite_writer.h"

namespace fs = std::filesystem;

namespace {

using Seeds = std::map<std::string, std::string>;

// Builds the text from the iterator range, so a packet's zero bytes are kept; a conversion through
// a C string would stop at the first of them.
std::string bytesText(const fake::Bytes& bytes) { return { bytes.begin(), bytes.end() }; }

// Shapes whose cost lies in their structure, which mutation of small seeds
// rarely builds: deep nesting, long chains, many parts sharing one.
std::string repeated(const std::string& piece, int times)
{
    std::string out;
    // Reserves the final size up front so the loop appends without reallocating. The count must
    // not be negative, since the cast would turn it into an enormous size.
    out.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Indents line number depth by two spaces per level, so that every key is the child of the one
// above: "n0: 0", then "  n1: 1", then "    n2: 2". The indentation makes the text grow with the
// square of the levels; at 256 levels it alone takes 65,280 bytes.
std::string nestedKsml(int levels)
{
    std::string text;
    for (int depth = 0; depth < levels; ++depth)
        text += std::string(static_cast<size_t>(depth) * 2, ' ') + "n" + std::to_string(depth) + ": " + std::to_string(depth) + "\n";
    return text;
}

// Defines v0 as $v1, v1 as $v2 and so on, each name ahead of the one it refers to, with the last
// holding the plain value "end". Resolving v0 therefore walks the whole chain, 100 references for
// the seed made below.
std::string ksmlChain(int links)
{
    std::string text;
    for (int i = 0; i < links; ++i)
        text += "&v" + std::to_string(i) + ": $v" + std::to_string(i + 1) + "\n";
    text += "&v" + std::to_string(links) + ": end\n";
    // The uses follow the definitions. Where i is not a multiple of 7 the key points at v0, the
    // longest walk; otherwise it points at its own link, so u7 reads v7 while u8 reads v0. That
    // mixes repeated lookups of one name with lookups that start further down the chain.
    for (int i = 0; i < links; ++i)
        text += "u" + std::to_string(i) + ": $v" + std::to_string(i % 7 ? 0 : i) + "\n";
    return text;
}

// Gives each node a local variable with the same name but a different global behind it, so a value
// remembered by name alone would be wrong in the next scope. For i = 5 the node n5 sets own to $g5
// and its key a must come out as 5.
std::string ksmlScopes(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "&g" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    for (int i = 0; i < count; ++i)
        text += "n" + std::to_string(i) + "\n  &own: $g" + std::to_string(i) + "\n  a: $own\n";
    return text;
}


// Pairs hand-written documents with the generated shapes above. A name may appear once in such a
// list: the map keeps the first of two equal keys and drops the other without an error. The same
// holds for the other functions that return a braced list.
Seeds ksmlSeeds()
{
    // In references.ksml, c leads to a, and a leads to b, which is defined after a; w names a
    // variable that has no definition, and x is a dollar sign with no name after it. The crlf.ksml
    // text mixes carriage returns with a tab-indented line and a value that itself contains
    // colons.
    return {
        { "style.ksml",
          "// a style sheet\n"
          "&accent: #ff8800\n"
          "&pad: 4\n"
          "Panel < UIWidget\n"
          "  size: 200 100\n"
          "  color: $accent\n"
          "  padding: $pad\n"
          "  image-rect: 0 0 32 32\n"
          "  $pressed:\n"
          "    opacity: 0.5\n"
          "    enabled: true\n"
          "  Button\n"
          "    id: ok\n"
          "    text: \"OK: \\\"go\\\"\"\n" },
        { "blocks.ksml",
          "text: |\n"
          "  first line\n"
          "    indented\n"
          "kept: |+\n"
          "  a\n"
          "\n"
          "cut: |-\n"
          "  b\n"
          "nothing: ~\n"
          "list: [a, b, [c], ~]\n"
          "items\n"
          "  - one\n"
          "  - two: 2\n"
          "  -\n" },
        { "module.ksml",
          "Module\n"
          "  name: client_options\n"
          "  description: Options\n"
          "  author: zaret\n"
          "  sandboxed: true\n"
          "  autoload: true\n"
          "  autoload-priority: 1000\n"
          "  dependencies: [ client_topmenu ]\n"
          "  scripts: [ options, *.lua ]\n"
          "  @onLoad: init()\n"
          "  @onUnload: terminate()\n" },
        { "crlf.ksml", "a: 1\r\nb\r\n  c: x y\r\n# comment\r\n\tt: 3\r\nurl: https://host.example:8080/p\r\n" },
        { "references.ksml", "&a: $b\n&b: \"'x'\"\n&c: $a\nv: $c\nw: $missing\nx: $\n" },
        { "deep.ksml", nestedKsml(256) },
        { "too-deep.ksml", nestedKsml(258) },
        { "chain.ksml", ksmlChain(100) },
        { "scopes.ksml", ksmlScopes(100) },
        { "repeated-then-key.ksml", repeated("a\nb\n", 200) + "a: 1\n" + repeated("k: 1\n", 100) + repeated("c\nc\nc: 1\n", 50) },
    };
}

// The first file is well formed. The second upsets one expectation per line: other letter case, a
// colon as separator, 70000 where 16 bits end at 65535, a negative size, a word for a number, a
// line without a separator, a section bracket left open and an empty value.
Seeds configSeeds()
{
    return {
        { "config.ini",
          "; Read once at start.\n"
          "[graphics]\n"
          "maxAtlasSize = 8192\n"
          "mapAtlasSize = 0\n"
          "foregroundAtlasSize = 2048\n"
          "\n"
          "[font]\n"
          "widget = verdana-11px\n"
          "static-text = verdana-11px-rounded\n"
          "animated-text = verdana-11px-rounded\n"
          "creature-text = verdana-11px-rounded\n"
          "item-count = small-9px\n" },
        { "odd.ini", "[Graphics]\nMAXATLASSIZE : 70000\nmapAtlasSize=-5\nforegroundAtlasSize=abc\n# comment\nbroken line\n[font\nwidget=\n" },
    };
}

// Settings as the client saves them, written by the document's own emitter.
Seeds settingsSeeds()
{
    Seeds seeds;
    // The document is built as a tree and turned into text by emit, so this seed follows the
    // emitter when its output format changes. The flat.ksml text further down is typed by hand and
    // does not.
    auto doc = KSMLDocument::create();
    doc->writeAt<std::string>("window-size", "1024 768");
    doc->writeAt<std::string>("window-pos", "10 20");
    doc->writeAt<bool>("fullscreen", false);
    doc->writeAt<std::string>("locale", "en");
    // A list node: its entries go in through writeIn, without keys, whereas writeAt stores a value
    // under a key. The addresses contain colons, the character that also separates keys from
    // values.
    auto servers = KSMLNode::create("servers", true);
    servers->writeIn("127.0.0.1:7171");
    servers->writeIn("localhost:7172");
    doc->addChild(servers);
    auto hotkeys = KSMLNode::create("hotkeys", true);
    // A map nested in a map, which gives the emitter a second level of indentation. One of its
    // values, "text: with colon", looks like a key with a value and has to survive being written
    // and read back as one string.
    auto set = KSMLNode::create("Default", true);
    set->writeAt<std::string>("F1", "say hi");
    set->writeAt<std::string>("Ctrl+F2", "text: with colon");
    hotkeys->addChild(set);
    doc->addChild(hotkeys);
    seeds["settings.ksml"] = doc->emit();
    seeds["flat.ksml"] = "volume: 80\nmuted: false\nname: \"quoted value\"\nempty:\nnull: ~\n";
    return seeds;
}

// A signature word, then a root with children, written by BinaryTreeWriter;
// the values include the three framing bytes, so they go out escaped.
Seeds binaryTreeSeeds()
{
    auto stream = std::make_shared<FileStream>("seed.otb", nullptr, true);
    stream->cache();
    // The signature word comes before the tree and is written to the stream directly, outside the
    // writer, so it is not subject to the tree's escaping.
    stream->addU32(0);
    {
        // The block ends the writer's life before the stream is rewound and read. Inside it, each
        // of the three passes opens two nodes and closes two, so the one endNode after the loop is
        // left to close the root.
        BinaryTreeWriter writer(stream);
        writer.addU8(0x01); // field kinds as the target reads them: u32
        // The value is chosen for its bytes: FE, FD and FF are the framing bytes, and all three
        // occur in it whatever the byte order. The string after it holds them once more, this time
        // inside text with a length.
        writer.addU32(0xFEFDFF01);
        writer.addU8(0x03);
        writer.addString("root \xFE\xFF\xFD");
        // Each child holds two plain fields and one nested child. The numbers 0xFF01, 0xFF02 and
        // 0xFF03 and the coordinate 0xFD keep putting framing bytes into values of different
        // widths.
        for (uint8_t type = 1; type <= 3; ++type) {
            writer.startNode(type);
            writer.addU8(0x00);
            writer.addU16(static_cast<uint16_t>(0xFF00 | type));
            writer.addU8(0x05);
            writer.addPoint({ 0xFD, type });
            // Here the node type itself equals a framing byte, so the type byte that follows the
            // start marker needs care too, not just the fields after it.
            writer.startNode(0xFE);
            writer.addU8(0x04);
            writer.addU8(3);
            writer.addBytes(reinterpret_cast<const uint8_t*>("abc"), 3);
            writer.endNode();
            writer.endNode();
        }
        writer.endNode();
    }
    // Writing has left the position at the end, so without the seek the read would find nothing.
    // The string is sized from the stream first, because read fills memory that must already be
    // there.
    stream->seek(0);
    std::string bytes(stream->size(), '\0');
    stream->read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The explicit length of 7 is needed because the literal begins with zero bytes and would
    // otherwise give an empty string. It spells out four signature bytes, a node start, a type of
    // 0 and the node end.
    return { { "tree.otb", bytes }, { "empty-root.otb", std::string("\0\0\0\0\xFE\x00\xFF", 7) } };
}

// Uses three sources of images: the project's own PNG writer for plain pictures, the test fixtures
// for formats such as palette, 16-bit, interlaced and animated, and raw chunks put together by the
// lambdas below for layouts with extreme proportions.
Seeds pngSeeds()
{
    using namespace fixtures;
    Seeds seeds;
    std::ostringstream rgba;
    const std::vector<uint8_t> pixels = solid(3, 2, 10, 200, 30, 255);
    writePNG(rgba, 3, 2, 4, pixels.data());
    seeds["rgba.png"] = rgba.str();
    std::ostringstream gray;
    // Four samples for a 2 x 2 picture with one channel, one byte per pixel, from black to white.
    const std::vector<uint8_t> grayPixels = { 0, 64, 128, 255 };
    writePNG(gray, 2, 2, 1, grayPixels.data());
    seeds["gray.png"] = gray.str();

    // At 2 bits per pixel a row of two pixels fits in the upper half of one byte. 0x1B begins with
    // the bits 00 01, so the first row uses colours 0 and 1; 0xE4 begins with 11 10, so the second
    // uses 3 and 2. All four palette entries are reached, and the single transparency byte covers
    // entry 0 alone.
    seeds["palette.png"] = writeStill({ .width = 2, .height = 2, .bitDepth = 2, .colorType = 3,
                                        .samples = { 0x1B, 0xE4 }, .palette = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9 },
                                        .trns = { 128 } });
    // Samples are two bytes each, high byte first: 0x1234, 0xFFFF, 0x0000 and 0x8000. With a
    // picture this small, four of the seven interlace passes contain no pixel at all, which a
    // decoder has to step over.
    seeds["gray16-interlaced.png"] = writeStill({ .width = 2, .height = 2, .bitDepth = 16, .colorType = 0, .interlaced = true,
                                                  .samples = { 0x12, 0x34, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00 } });

    // The first frame covers the whole 4 x 4 canvas. The later ones are smaller, placed at an
    // offset, and differ in how they are blended and disposed of, so decoding them depends on the
    // canvas left by the frame before.
    Apng animation{ .width = 4, .height = 4 };
    animation.frames.push_back({ .width = 4, .height = 4, .delayNum = 1, .delayDen = 10, .rgba = solid(4, 4, 255, 0, 0, 255) });
    // Covers columns and rows 1 and 2 of the canvas. The half-transparent blue makes the blend
    // mode visible in the result, since an opaque frame would look the same either way.
    animation.frames.push_back({ .width = 2, .height = 2, .x = 1, .y = 1, .delayNum = 50, .dispose = 1, .blend = 1,
                                 .rgba = solid(2, 2, 0, 0, 255, 128) });
    // Starts in column 3 and is one pixel wide, so it ends exactly at the right edge: 3 + 1 = 4.
    // One more column would put it outside the canvas.
    animation.frames.push_back({ .width = 1, .height = 3, .x = 3, .y = 0, .dispose = 2, .rgba = solid(1, 3, 0, 255, 0, 255) });
    animation.numPlays = 2;
    seeds["animated.png"] = writeApng(animation);
    // The default image has its own colour and is kept out of the animation, so a reader that
    // shows it as a frame gives a wrong first picture.
    Apng hidden{ .width = 2, .height = 2, .hiddenDefault = solid(2, 2, 1, 2, 3, 4) };
    hidden.frames.push_back({ .width = 2, .height = 2, .rgba = solid(2, 2, 5, 6, 7, 8) });
    seeds["hidden-default.png"] = writeApng(hidden);

    // Animations laid out chunk by chunk: a large canvas under many tiny
    // frames, and many frames after large chunks they must not copy.
    const auto be32 = [](uint32_t v) { return std::string{ char(v >> 24), char(v >> 16), char(v >> 8), char(v) }; };
    const auto deflated = [](const std::string& raw) {
        // The size variable goes in as the room available and comes back as the length used. The
        // buffer is made as large as zlib could ever need for this input, then cut to the real
        // length so no zero padding ends up inside a chunk.
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::string out(size, '\0');
        compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
        out.resize(size);
        return out;
    };
    // fcTL: sequence, width, height, x, y, delay 1/10 s, dispose and blend 0.
    const auto fctl = [&](uint32_t seq, uint32_t w, uint32_t h) {
        // Five 32-bit words and six more bytes make the 26 bytes of a frame control chunk. The
        // length given to the string is required, because its first byte is zero and a plain
        // literal would end there.
        return rawChunk("fcTL", be32(seq) + be32(w) + be32(h) + be32(0) + be32(0) + std::string("\0\1\0\x0A\0\0", 6));
    };
    // Builds a complete animation: a square first frame of the canvas size, then frames of a
    // single pixel in the top left corner. The text passed as before lands between the animation
    // header and the first frame control, and must consist of finished chunks.
    const auto framed = [&](uint32_t side, uint32_t frames, const std::string& before) {
        std::string file = Signature + rawChunk("IHDR", headerData(side, side)) + rawChunk("acTL", be32(frames) + be32(0)) + before;
        std::string rows;
        // Each row is a filter byte of 0 followed by four zero bytes per pixel. For a side of 512
        // that is 2,049 bytes a row and 1,049,088 in all, which deflate to very little.
        for (uint32_t y = 0; y < side; ++y)
            rows += '\0' + std::string(size_t(side) * 4, '\0');
        file += fctl(0, side, side) + rawChunk("IDAT", deflated(rows));
        const std::string pixel = deflated(std::string("\0\x09\x09\x09\xFF", 5));
        // Frame control and frame data chunks share one sequence that must run without gaps. The
        // first frame takes number 0 and its IDAT has none, so frame 1 gets 1 and 2, frame 2 gets
        // 3 and 4, and frame 99 gets 197 and 198.
        for (uint32_t i = 1; i < frames; ++i)
            file += fctl(2 * i - 1, 1, 1) + rawChunk("fdAT", be32(2 * i) + pixel);
        return file + rawChunk("IEND", "");
    };
    seeds["tiny-frames-large-canvas.png"] = framed(512, 100, "");
    // Seven text chunks of 6,008 bytes each. The zero byte that divides keyword and text is added
    // as a one-character string, because appending the literal "\0" would add nothing.
    std::string large;
    for (int i = 0; i < 7; ++i)
        large += rawChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(6000, 'x'));
    seeds["many-frames-after-large-chunks.png"] = framed(1, 100, large);
    return seeds;
}

// Encodes the text in one go, either as .xz with a CRC32 check or as the older .lzma format, which
// has a simpler header. It throws when the encoder cannot be set up or does not reach the end of
// the stream.
std::string lzmaEncode(const std::string& text, bool legacy)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    // The options, with this small dictionary, are passed to the legacy encoder alone; the .xz
    // branch takes its settings from preset 1 by itself.
    options.dict_size = 4096;
    const lzma_ret init = legacy ? lzma_alone_encoder(&stream, &options) : lzma_easy_encoder(&stream, 1, LZMA_CHECK_CRC32);
    if (init != LZMA_OK)
        throw std::runtime_error("lzma encoder");
    // The extra 1,024 bytes leave room for headers and the index, which an empty text needs as
    // well. There is a single call and no loop to enlarge the buffer, so output that does not fit
    // ends short of LZMA_STREAM_END and is reported by the exception.
    std::string out(text.size() + 1024, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(text.data());
    stream.avail_in = text.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END)
        throw std::runtime_error("lzma encode");
    // What the encoder left unused is cut away, as the buffer was sized by estimate. This has to
    // be computed while avail_out still belongs to the finished run.
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    return out;
}

// The same 40 lines go out in both formats, so the two decoders can be compared on equal content.
// The block of zeros decodes to four times the 16 MiB cap that the LZMA target sets.
Seeds lzmaSeeds()
{
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line " + std::to_string(i) + " of an update file\n";
    // 64 MiB of zeros in a few KB: past what the target lets a stream decode to.
    return { { "text.xz", lzmaEncode(text, false) },
             { "text.lzma", lzmaEncode(text, true) },
             { "empty.xz", lzmaEncode("", false) },
             { "zeros-64-mib.xz", lzmaEncode(std::string(64u << 20, '\0'), false) } };
}

// A BMP of 4 x 2 pixels (a gradient) and the chunk files the satellite map
// reads: 32 header bytes and the BMP as an LZMA-alone stream. The first
// byte tells the target which it gets.
std::string satelliteBmp(int bitsPerPixel, uint32_t compression, int height)
{
    // A negative height means that the rows are stored from the top down. The sign is kept for the
    // header, while sizes are computed from the absolute value, so -2 still gives two rows.
    const int width = 4, rows = height < 0 ? -height : height, bytes = bitsPerPixel / 8;
    // Pixels begin after 14 bytes of file header and 40 of picture header; compression 3 adds
    // three 4-byte colour masks, giving 66. Rows are padded to a multiple of four: four pixels of
    // 24 bits take 12 bytes and need no padding, four of 32 bits take 16.
    const size_t offset = compression == 3 ? 66 : 54, stride = (size_t(width) * bytes + 3) / 4 * 4;
    std::string out(offset + stride * rows, '\0');
    // Copies the number in the machine's own byte order, which matches the format on little-endian
    // hosts. Header fields that are not set here remain zero from the string's construction.
    const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    out[0] = 'B', out[1] = 'M';
    put32(10, uint32_t(offset));
    put32(14, 40);
    put32(18, uint32_t(width));
    // The cast keeps the bit pattern of a negative height, so -2 is stored as 0xFFFFFFFE and reads
    // back as -2 in a signed field.
    put32(22, uint32_t(height));
    out[26] = 1;
    out[28] = char(bitsPerPixel);
    put32(30, compression);
    // The masks sit between header and pixels and describe 5 bits of red, 6 of green and 5 of blue
    // in the low half of a pixel. The larger offset chosen above makes room for them.
    if (compression == 3) {
        put32(54, 0xF800);
        put32(58, 0x7E0);
        put32(62, 0x1F);
    }
    // Any repeatable pattern would do. The factor is odd, so the low byte takes all 256 values
    // before repeating and neighbouring bytes differ.
    for (size_t i = offset; i < out.size(); ++i)
        out[i] = char(i * 37);
    return out;
}

// The bitmaps cover 24 bits, 32 bits from the top down, and 32 bits with colour masks. The chunk
// holds the same 24-bit picture as the first seed, behind filler header bytes and in the legacy
// LZMA format.
Seeds satelliteChunkSeeds()
{
    const std::string bmp(1, '\0'), chunk(1, '\1');
    return { { "bmp24", bmp + satelliteBmp(24, 0, 2) },
             { "bmp32-top-down", bmp + satelliteBmp(32, 0, -2) },
             { "bmp32-fields", bmp + satelliteBmp(32, 3, 2) },
             { "chunk24", chunk + std::string(32, 'H') + lzmaEncode(satelliteBmp(24, 0, 2), true) } };
}

// One member of a test archive. The directory flag defaults to false, so a name and its data are
// enough for a regular file.
struct Entry
{
    std::string name;
    std::string data;
    bool directory = false;
};

// Writes the entries to a zip in memory through libarchive. With stored set, the contents stay
// uncompressed inside the zip; the filter is separate and wraps the finished zip as a whole in an
// outer stream such as xz or gzip.
std::string zip(const std::vector<Entry>& entries, bool stored, int filter = ARCHIVE_FILTER_NONE)
{
    std::string out;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_add_filter(writer, filter);
    if (stored)
        archive_write_set_options(writer, "zip:compression=store");
    // Without this, output through a callback has its last block padded with zeros to the full
    // block size, and the seed would carry a long tail that is no part of the zip.
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(
        writer, &out, nullptr,
        [](archive*, void* self, const void* buffer, size_t length) -> la_ssize_t {
            // The callback receives the address of out as its user data and adds each block to it.
            // Returning the full length tells the library that everything was taken, so out has to
            // live until the archive is closed.
            static_cast<std::string*>(self)->append(static_cast<const char*>(buffer), length);
            return static_cast<la_ssize_t>(length);
        },
        nullptr);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, e.directory ? 0755 : 0644);
        // The size belongs to the entry's header, so it has to be set before the header is
        // written; the data is sent afterwards.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        archive_write_header(writer, entry);
        if (!e.data.empty())
            archive_write_data(writer, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // Closing writes the central directory and flushes the outer filter, so out is a complete
    // archive only from here on.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// The first byte is the target's options: bit 0 strips the folder, bits 1
// and 2 pick it ("", "data", "mods/", "a/b").
// 400 entries whose data overlap: each entry's data starts with a stored
// deflate block holding the next entry's local header and goes on into that
// entry's data, down to one deflated run of 8 MiB of zeros all of them end
// in. 41 KB that unpack to 3.2 GiB, each entry within the entry cap.
std::string overlappingZip(int count)
{
    // Large enough that 400 entries unpack to gigabytes, yet a run of equal bytes that deflate
    // reduces to a few KB. The buffer of zeros is needed just to compress it once and to take its
    // checksum.
    constexpr size_t Zeros = 8u << 20;
    const std::string plain(Zeros, '\0');
    z_stream z{};
    // The negative window size asks for raw deflate without the zlib header and checksum, which is
    // the form a zip entry holds.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string kernel(deflateBound(&z, plain.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(kernel.data());
    z.avail_out = static_cast<uInt>(kernel.size());
    deflate(&z, Z_FINISH);
    // The bound was an upper limit. Bytes left over after the stream's end would count towards
    // each entry's packed size, so they are cut off.
    kernel.resize(z.total_out);
    deflateEnd(&z);
    const uLong zerosCrc = crc32(0, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size()));
    // Adds the low bytes of a number, least significant first, as zip fields are stored. Higher
    // bytes are dropped, so the caller must pick a width that holds the value.
    const auto le = [](std::string& out, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    };
    // Keeps what both directories need: the finished local header, and the checksum and sizes that
    // are repeated in the central directory.
    struct Item
    {
        std::string name, local;
        uint32_t crc;
        uint64_t packed, unpacked;
    };
    std::vector<Item> items(static_cast<size_t>(count));
    // Both strings grow from back to front. data is the packed stream of the entry at hand, and
    // prefix is what that stream unpacks to before the zeros begin.
    std::string data = kernel, prefix;
    // Runs from the last entry to the first, because an entry quotes the local header of its
    // successor, and that header holds a checksum and sizes that must be known by then. The last
    // entry quotes nothing and is just the run of zeros.
    for (int i = count - 1; i >= 0; --i) {
        Item& e = items[static_cast<size_t>(i)];
        e.name = "f" + std::to_string(i) + ".bin";
        if (i < count - 1) {
            const std::string& next = items[static_cast<size_t>(i) + 1].local;
            std::string block(1, '\0');            // stored block, not the last
            le(block, next.size(), 2);              // LEN
            le(block, ~next.size() & 0xFFFF, 2);    // NLEN
            // The stored block wraps the next header as literal data, and decoding then goes on
            // into the next entry's own stream. The same bytes thus serve as a header for one
            // entry and as contents for the ones before it.
            data = block + next + data;
            prefix = next + prefix;
        }
        // Joins the checksum of the short prefix with the one already taken of the zeros. Hashing
        // the joined data instead would run over 8 MiB for each of the 400 entries.
        e.crc = static_cast<uint32_t>(crc32_combine(crc32(0, reinterpret_cast<const Bytef*>(prefix.data()), static_cast<uInt>(prefix.size())),
                                                    zerosCrc, static_cast<z_off_t>(Zeros)));
        e.packed = data.size();
        // The last entry, f399.bin, unpacks to 8,388,608 bytes. The one before it adds a header of
        // 30 + 8 = 38 bytes, which makes 8,388,646.
        e.unpacked = prefix.size() + Zeros;
        e.local = "PK\x03\x04";
        le(e.local, 20, 2), le(e.local, 0, 2), le(e.local, 8, 2), le(e.local, 0, 2), le(e.local, 0x21, 2); // version, flags, deflate, time, date
        le(e.local, e.crc, 4), le(e.local, e.packed, 4), le(e.local, e.unpacked, 4);
        le(e.local, e.name.size(), 2), le(e.local, 0, 2);                                            // name and extra lengths
        e.local += e.name;
    }
    // The first header is the one piece no other entry quotes, so it goes in front of the
    // collected data. The count must be at least 1 for it to exist, and at most 65,535 to fit the
    // 16-bit totals at the end.
    std::string out = items[0].local + data, central;
    uint64_t offset = 0;
    for (const Item& e : items) {
        central += "PK\x01\x02";
        le(central, 20, 2), le(central, 20, 2), le(central, 0, 2), le(central, 8, 2), le(central, 0, 2), le(central, 0x21, 2);
        le(central, e.crc, 4), le(central, e.packed, 4), le(central, e.unpacked, 4);
        le(central, e.name.size(), 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2);
        le(central, 0, 4), le(central, offset, 4); // attributes, local header offset
        central += e.name;
        // The next header lies past this one and the 5 bytes of the stored block: a byte of block
        // bits, LEN and NLEN. With a name of 6 characters the first header takes 36 bytes, so
        // f1.bin starts at 41 and f2.bin at 82.
        offset += e.local.size() + 5;
    }
    // The closing record needs the position where the central directory begins, so it is taken
    // before the directory is appended.
    const uint64_t at = out.size();
    out += central + "PK\x05\x06";
    // Two disk numbers, then the entry count for this disk and in total, followed by the
    // directory's size and position and an empty comment.
    le(out, 0, 2), le(out, 0, 2), le(out, uint64_t(count), 2), le(out, uint64_t(count), 2);
    le(out, central.size(), 4), le(out, at, 4), le(out, 0, 2);
    return out;
}

Seeds archiveSeeds()
{
    // The tree covers the foldering options: an explicit directory entry, files below each
    // selectable folder, one path that begins with "./", and a file at the top.
    const std::vector<Entry> tree = {
        { "data/", "", true },
        { "data/things.dat", std::string(300, 'x') + "tail" },
        { "data/sub/readme.txt", "hello\n" },
        { "mods/game.lua", "return 1\n" },
        { "./a/b/c.txt", "abc" },
        { "top.txt", "top" },
    };
    // The option bytes are read bit by bit. 0x03 is strip plus choice 1, so "data" is removed from
    // the names; 0x04 is choice 2 without stripping, "mods/"; 0x07 is strip plus choice 3, "a/b".
    // The unsafe names cover a parent step, an absolute path, a drive letter and a backslash.
    return {
        { "all-deflate.zip", std::string(1, '\x00') + zip(tree, false) },
        { "data-stripped-stored.zip", std::string(1, '\x03') + zip(tree, true) },
        { "mods.zip", std::string(1, '\x04') + zip(tree, false) },
        // Outer streams the client decodes itself, and one the library does.
        { "all.zip.xz", std::string(1, '\x00') + zip(tree, true, ARCHIVE_FILTER_XZ) },
        { "all.zip.lzma", std::string(1, '\x00') + zip(tree, true, ARCHIVE_FILTER_LZMA) },
        { "all.zip.zst", std::string(1, '\x00') + zip(tree, true, ARCHIVE_FILTER_ZSTD) },
        { "all.zip.gz", std::string(1, '\x00') + zip(tree, false, ARCHIVE_FILTER_GZIP) },
        { "nested-stripped.zip", std::string(1, '\x07') + zip(tree, true) },
        { "unsafe-names.zip", std::string(1, '\x00') + zip({ { "../escape.txt", "no" }, { "/abs.txt", "no" }, { "C:/drive.txt", "no" },
                                                            { "ok\\win.txt", "yes" } }, true) },
        { "overlapping.zip", std::string(1, '\x00') + overlappingZip(400) },
    };
}

// Bodies as the input-message target reads them: each field's kind is the
// byte before it (see message_reads.h).
std::string messageBody()
{
    std::string body;
    // Writes the low byte first; the 32-bit helper sends the low half and then the high half
    // through this one, so both use the same order.
    auto u16 = [&](uint16_t v) { body += static_cast<char>(v); body += static_cast<char>(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(static_cast<uint16_t>(v)); u16(static_cast<uint16_t>(v >> 16)); };
    // Kind and payload must stay together: one byte too many or too few makes the reader take
    // payload for the next kind, and everything after it is read as something else. A string
    // carries a 16-bit length, here 5 for "hello".
    body += '\x05'; u16(5); body += "hello";
    body += '\x01'; u32(0xDEADBEEF);
    body += '\x00'; u16(1234);
    body += '\x04'; body += '\x02'; u32(2147483647u + 314);
    body += '\x02'; u32(1); u32(2);
    body += '\x08'; body += '\x03'; body += "xyz";
    body += '\x06'; u16(7);
    return body;
}

Seeds inputMessageSeeds()
{
    std::string checksummed = "\x09";
    // For the single byte 97 the running sums are 1 + 97 = 98 and 0 + 98 = 98, so the checksum is
    // 0x00620062, stored low byte first. The length of 4 keeps its zero bytes.
    checksummed += std::string("\x62\x00\x62\x00", 4) + "a"; // adler32 of "a"
    // The long string announces 65,535 bytes while five follow, so a reader has to compare the
    // stated length with what is left.
    return { { "fields.bin", messageBody() }, { "checksum.bin", checksummed }, { "long-string.bin", std::string("\x05\xFF\xFF", 3) + "short" } };
}

// Server packets framed by the tests' independent codec. The first byte is
// the target's framing choice; from 1200 on connecting turns sequence words
// on, so those variants always carry them.
Seeds protocolSeeds()
{
    // One framing to produce: which protocol version, and which of the checksum, sequence and
    // encryption bits the target is told to switch on.
    struct Variant
    {
        int version; // index into fuzz::ProtocolVersions
        uint8_t bits;
    };
    const Variant variants[] = {
        { 0, 0 }, { 0, fuzz::ChecksumBit }, { 0, fuzz::XteaBit }, { 0, fuzz::ChecksumBit | fuzz::XteaBit },
        { 0, fuzz::SequenceBit }, { 0, fuzz::SequenceBit | fuzz::XteaBit },
        { 1, 0 }, { 1, fuzz::XteaBit }, { 2, fuzz::XteaBit },
        { 3, 0 }, { 3, fuzz::XteaBit }, { 3, fuzz::ChecksumBit | fuzz::XteaBit },
    };
    const std::string body = messageBody();
    const fake::Bytes bodies[] = { fake::Bytes(body.begin(), body.end()), fake::toBytes("\x05\x02\x00hi"), fake::Bytes(300, 0x01) };
    // The top bit of the sequence word marks a packet whose body is deflated; the running number
    // takes the bits below it.
    constexpr uint32_t Compressed = 0x80000000u;

    Seeds seeds;
    for (const Variant& v : variants) {
        fake::WireFormat format;
        format.version = fuzz::ProtocolVersions[v.version];
        format.checksum = v.bits & fuzz::ChecksumBit;
        // Follows from the version as well as from the bit, so the packets carry what the client
        // expects even where the variant leaves the bit unset.
        format.sequenced = (v.bits & fuzz::SequenceBit) || format.version >= 1200;
        format.xtea = v.bits & fuzz::XteaBit;
        format.key = fuzz::XteaKey;
        // Index and bits are merged into one byte, so the index must stay below the lowest option
        // bit.
        const std::string first(1, static_cast<char>(v.version | v.bits));
        // Named after the framing in effect and not after the option bits, so a version that
        // forces sequence words shows it in the file name.
        const std::string name = std::to_string(format.version) + (format.checksum ? "-checksum" : "")
            + (format.sequenced ? "-sequenced" : "") + (format.xtea ? "-xtea" : "");

        std::string plain = first;
        uint32_t sequence = 0;
        // The packets stand back to back in one stream, and the number after each one goes up, as
        // the reader sees them over a single connection.
        for (const auto& b : bodies)
            plain += bytesText(fake::framePacket(format, b, sequence++));
        seeds[name + ".bin"] = plain;
        // Compression is announced in the sequence word, so a format without that word has no way
        // to carry the two deflated files below.
        if (!format.sequenced)
            continue;

        // Whole deflate streams, one per packet; then one stream flushed
        // packet by packet, the second packet leaving off the flush marker.
        std::string whole = first;
        for (const auto& b : bodies)
            whole += bytesText(fake::framePacket(format, fake::deflateRaw(b), Compressed | sequence++));
        seeds[name + "-deflate.bin"] = whole;
        std::string flushed = first;
        // One compressor serves the three bodies, so later packets may refer back to data of
        // earlier ones and have to be inflated in order with the state kept between them.
        fake::DeflateStream stream;
        int index = 0;
        for (const auto& b : bodies) {
            fake::Bytes part = stream.flush(b);
            // A sync flush ends with the four bytes 00 00 FF FF. The second packet loses them, and
            // the reader must supply them before the third can be decoded.
            if (index++ == 1 && part.size() >= 4)
                part.resize(part.size() - 4);
            flushed += bytesText(fake::framePacket(format, part, Compressed | sequence++));
        }
        seeds[name + "-syncflush.bin"] = flushed;
    }
    return seeds;
}

using Body = fake::MessageWriter;

// A server-message body: the opcode, then the fields the caller writes.
Body message(uint8_t opcode)
{
    Body body;
    body.u8(opcode);
    return body;
}

// Inputs of the server-message target: the version's index, the feature
// bits, then each body behind its length. Item ids as the target's thing
// types have them: 100 plain, 101 stackable, 102 container.
Seeds serverMessageSeeds()
{
    constexpr uint16_t Plain = 100, Stack = 101, Bag = 102;
    // A short conversation for one client version. The feature numbers are bit positions in the
    // input's header, and the bodies are delivered in the order listed, so a message may rely on
    // what an earlier one set up.
    struct Exchange
    {
        const char* name;
        uint16_t version;
        std::vector<int> features;
        std::vector<Body> messages;
    };
    // A creature the later messages of an exchange name, on a tile in view.
    const Body creature = message(106).position(100, 101, 7).u16(97).u32(0).u32(0x4000'0009).u8(1).str("r").u8(50).u8(2).u16(1).bytes(fake::Bytes(5, 0))
                              .u8(0).u8(0).u16(100).u8(0).u8(0).u8(0);
    // The first group of four numbers is followed by seven more such groups, then by ten pairs for
    // the indices 7 to 16 and two 32-bit values. The count has to match what the version and
    // features of the "skills" exchange make the client read.
    Body skills = message(161).u16(1).u16(1).u16(0).u16(100);
    for (int i = 0; i < 7; ++i)
        skills.u16(1).u16(1).u16(0).u16(100);
    for (int i = 7; i <= 16; ++i)
        skills.u16(1).u16(1);
    skills.u32(1).u32(0);
    // Shapes far from where the client looks: single tiles and things on
    // squares far outside the range, missiles to the map's far corner, an
    // outfit window naming every look type, and steps of the centre over
    // the widest range with a ground in every few hundred squares.
    Body far = message(105).position(9000, 9000, 7).u16(Plain).u16(0xFF00);
    // Appends further messages, opcode included, to the same body, so one packet holds eight
    // tiles. The steps spread them out: the second lies at (9032, 9064), the last at (9224, 9448).
    for (uint16_t i = 1; i < 8; ++i)
        far.u8(105).position(static_cast<uint16_t>(9000 + i * 32), static_cast<uint16_t>(9000 + i * 64), 7).u16(Plain).u16(0xFF00);
    far.u8(106).position(40000, 40000, 7).u16(Plain);
    Body missiles = message(133).position(100, 100, 7).position(65534, 65534, 7).u8(1);
    // The start moves over columns 100, 101 and 99 in turn, and the target row goes from 65533
    // down to 65527, so the paths are not repeats of one another.
    for (uint16_t i = 1; i < 8; ++i)
        missiles.u8(133).position(static_cast<uint16_t>(99 + i % 3), 100, 7).position(65534, static_cast<uint16_t>(65534 - i), 7).u8(1);
    Body wideMap = message(100).position(100, 100, 7);
    // Eight floors of 255 x 255 squares are 520,200. In runs of up to 256 that takes 2,033 rounds,
    // the last of them 8 squares long.
    for (int squares = 8 * 255 * 255, i = 0; squares > 0; squares -= 256, ++i) {
        const int run = std::min(squares, 256);
        if (i % 4 == 0)
            wideMap.u16(Plain);
        // The low byte holds the run's length less one, so 256 squares become 0xFFFF and the final
        // 8 become 0xFF07. A longer run would spill into the high byte, which is why runs are
        // capped.
        wideMap.u16(static_cast<uint16_t>(0xFF00 | (run - 1)));
    }
    Body steps = message(101);
    for (int i = 0; i < 16; ++i) {
        // The first opcode comes from message() above, so it is skipped in round 0. Odd rounds
        // write 103 and even ones 101, which leads back and forth and keeps the position within
        // the map.
        if (i > 0)
            steps.u8(i % 2 ? 103 : 101);
        // One new edge is 8 x 255 = 2,040 squares: seven full runs and one of 248, stored as
        // 0xFFF7.
        for (int squares = 8 * 255; squares > 0; squares -= 256)
            steps.u16(static_cast<uint16_t>(0xFF00 | (std::min(squares, 256) - 1)));
    }
    // Exchanges with several bodies depend on their order. In "creature" the first body introduces
    // the id 0x40000009, and the move and the message after it refer to it; in
    // "steps-over-the-widest-range" the view range comes before the map that fills it.
    const std::vector<Exchange> exchanges = {
        {"far-squares", 1100, {}, {far}},
        {"missiles-to-the-far-corner", 1100, {95}, {missiles}},
        {"outfit-window-of-every-look-type", 1100, {42}, {message(200).u16(0).u16(0).u16(0).u16(65535)}},
        {"steps-over-the-widest-range", 1100, {}, {message(51).u8(255).u8(255), wideMap, steps}},
        {"login-and-talk", 1281, {36, 73, 45, 46}, {message(23).u32(1).u16(50).decimal(100, 2).decimal(200, 2).decimal(-300, 2).u8(1).u8(0).u8(0).str("u").u16(2).u8(1),
             message(170).u32(5).str("anna").u8(0).u16(8).u8(1).position(1, 2, 7).str("hi"), message(239).u8(23).u8(59)}},
        {"inventory", 1332, {104, 106, 86, 88, 87, 101, 117}, {message(120).u8(3).u16(Bag).u8(11).u32(1).u32(2).u32(3).str("s").str("t")}},
        {"creature", 1100, {}, {creature, message(109).u16(65535).u32(0x4000'0009).position(100, 102, 7), message(143).u32(0x4000'0009).u16(10).u16(20)}},
        {"stats-and-skills", 1281, {28, 6, 7, 78, 9, 43}, {message(160).u32(1).u32(2).u32(3).u64(4).u16(5).u8(6).u32(7).u32(8).u16(9).u16(10)
             .u16(11).u8(0).u32(1).u32(2)}},
        {"skills", 1332, {29, 9, 53, 76, 109, 126}, {skills}},
        {"channels", 1100, {11, 96}, {message(171).u8(1).u16(1).str("Help"), message(172).u16(9).str("P").u16(1).str("a").u16(1).str("b"),
             message(170).str("anna").u8(7).u16(9).str("hi"), message(212).u8(1).u8(1).str("F").u8(1).u8(4)}},
        {"npc-and-trade", 1281, {5}, {message(28).u8(0).u8(1).u32(7).u8(1).u8(2).str("yes"),
             message(122).str("n").u16(1).str("x").u16(1).u16(Stack).u8(3).str("bread").u32(1).u32(2).u32(3), message(126).str("x").u8(1).u16(Stack).u8(2)}},
        {"edit-text", 1281, {51}, {message(150).u32(9).u16(Plain).u16(100).str("t").str("w").u8(0).str("d")}},
        {"features", 1100, {}, {message(67).u16(2).u8(22).u8(1).u8(40).u8(1)}},
        {"container", 1340, {40, 113}, {message(110).u8(0).u16(Bag).str("b").u8(8).u8(0).u8(0).u8(1).u8(0).u16(1).u16(0).u8(1).u16(Plain).u8(0)
             .u8(1).u8(3).str("f").u8(0).u8(0)}},
        {"inspection", 1100, {118}, {message(118).u8(1).u8(0).u32(7).u8(1).u8(1).str("h").u16(Plain).u8(1).u16(4).u8(1).str("k").str("v").str("K")
             .u8(3).bytes(fake::Bytes(4, 0)).u16(1).u16(2).u16(3).str("s").u8(0), message(118).u8(0).u8(4).u32(12).u8(0).str("s").u16(Plain).u8(1).u16(2).u8(1)
             .str("k").str("v")}},
        {"tile-and-effects", 1340, {105, 132}, {message(105).position(100, 100, 7).u16(Plain).u16(Stack).u8(2).u16(0xFF00),
             message(131).position(100, 100, 7).u8(3).u16(12).u8(0).u8(4).u16(3).u8(1).u8(1).u8(0).u8(6).u8(1).u16(1).u8(0),
             message(180).u8(24).position(100, 100, 7).u32(1).u8(1).u32(2).u8(2).str("t")}},
        {"old-text", 740, {}, {message(180).u8(19).str("welcome"), message(130).u8(40).u8(215), message(113).position(100, 100, 7).u8(1)}},
        {"inventory-counts", 1500, {}, {message(245).u16(2).u16(Plain).u8(0).u8(0x80).u8(1).u8(0).u8(0).u16(Stack).u8(0).u8(0x41).u8(3)}},
        {"stash-and-rewards", 1409, {}, {message(41).u16(1).u16(Plain).u32(5).u16(0), message(229).u8(1).u32(3).u8(7).str("box").u16(2)}},
        {"client-event", 1521, {}, {message(117).u8(9).u16(2).str("t").u8(3), message(61).u32(1).u8(1).u16(4)}},
        {"premium", 1281, {57, 82, 91}, {message(159).u8(1).u32(0).u8(2).u8(0).u16(1).u16(5).u8(0), message(40).u8(0).u8(20).u8(0)}},
    };
    Seeds seeds;
    for (const Exchange& e : exchanges) {
        // The target reads an index and not the version itself, so the number is looked up in its
        // table. A version that has been taken out of the table stops the run here instead of
        // producing a seed that selects something else.
        const auto version = std::find(fuzz::ServerMessageVersions.begin(), fuzz::ServerMessageVersions.end(), e.version);
        if (version == fuzz::ServerMessageVersions.end())
            throw std::runtime_error("server message seed of an unknown version");
        std::string input(1 + fuzz::ServerMessageFeatureBytes, '\0');
        input[0] = static_cast<char>(version - fuzz::ServerMessageVersions.begin());
        for (const int feature : e.features)
            input[1 + feature / 8] = static_cast<char>(input[1 + feature / 8] | 1 << (feature % 8));
        for (const Body& body : e.messages) {
            const fake::Bytes& bytes = body.data();
            // The length goes out low byte first in 16 bits, so a body has to stay below 65,536
            // bytes. The wide map, the biggest here, takes about five thousand.
            input += static_cast<char>(bytes.size() & 0xFF);
            input += static_cast<char>(bytes.size() >> 8);
            input.append(bytes.begin(), bytes.end());
        }
        seeds[e.name] = input;
    }
    return seeds;
}

// DAT files of every version band from the project's DAT writer, each behind
// the target's first byte (see fuzz_support.h). Attribute numbers are the
// reader's: 0 ground, 4 container, 8 writable, 12 not walkable, 21 light,
// 24 displacement, 25 elevation, 28 minimap colour, 32 cloth, 33 market,
// 251 default action.
std::optional<datwriter::Attribute> datAttribute(uint16_t version, uint8_t attribute, std::initializer_list<uint16_t> values)
{
    // The lookup throws for an attribute the version does not have. That is an expected answer
    // here, so it becomes an empty result and the caller can leave the attribute out.
    try {
        return datwriter::withU16(datwriter::codeFor(version, attribute), values);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

// Describes one set of things and lets the version decide which parts of it appear. The index must
// lie within DatVersions and leave the feature bits free, because both are joined in the file's
// first byte.
std::string datFile(size_t versionIndex, uint8_t features)
{
    using namespace datwriter;
    const uint16_t version = fuzz::DatVersions[versionIndex];
    Layout layout{ version, bool(features & fuzz::ExtendedSpritesBit), bool(features & fuzz::EnhancedAnimationsBit),
                   bool(features & fuzz::IdleAnimationsBit) };
    // Drops attributes the version lacks, so the records below can be listed once for all versions
    // without a check at each line.
    const auto add = [&](Record& record, uint8_t attribute, std::initializer_list<uint16_t> values) {
        if (auto attr = datAttribute(version, attribute, values))
            record.attributes.push_back(std::move(*attr));
    };

    Record ground;
    add(ground, 0, { 150 });
    add(ground, 12, {});
    Record lit;
    add(lit, 21, { 7, 215 });
    // From 755 on the displacement has two values; 0xFFF8 is 65,528 when read as unsigned and -8
    // when read as signed, which sets the two ways of reading apart. Earlier versions have the
    // attribute without values.
    if (version >= 755)
        add(lit, 24, { 0xFFF8, 8 });
    else
        add(lit, 24, {});
    add(lit, 25, { 16 });
    add(lit, 28, { 200 });
    // Three phases, matching the three pairs of durations given to the animation below. The first
    // pair is a range, the second a fixed time and the third zero.
    lit.groups[0].phases = 3;
    // Older files have no pattern-Z byte.
    lit.groups[0].patternZ = version >= 755 ? 2 : 1;
    lit.groups[0].animation = Animation{ 0, 2, -1, { { 100, 200 }, { 50, 50 }, { 0, 0 } } };
    Record goods;
    add(goods, 4, {});
    add(goods, 8, { 50 });
    add(goods, 32, { 3 });
    // The market entry contains a name and so cannot go through add, which takes 16-bit values
    // alone. It needs the same treatment, though: a version without the attribute throws, and the
    // record stays as it was.
    try {
        goods.attributes.push_back(market(codeFor(version, 33), 3, 3031, 3035, "gold coin", 0, 8));
    } catch (const std::invalid_argument&) {
    }
    add(goods, 251, { 2 });
    goods.groups[0].patternX = 4;
    goods.groups[0].patternY = 2;

    Record outfit;
    outfit.groups[0] = FrameGroup{ .width = 2, .height = 2, .exactSize = 64, .layers = 2, .patternX = 4 };
    // A second frame group is written just when the layout has room for idle and moving groups;
    // otherwise the outfit keeps its single group.
    if (layout.idleAnimations) {
        FrameGroup moving{ .type = 1, .width = 1, .height = 1, .patternX = 4, .phases = 2 };
        outfit.groups.push_back(moving);
    }
    Record effect;
    effect.groups[0].phases = 4;
    effect.groups[0].animation = Animation{ 1, 0, 0, { { 75, 75 } } };
    Record missile;
    missile.groups[0].patternX = 3;
    missile.groups[0].patternY = 3;

    DatFile file;
    // Puts the version in the low half, so files can be told apart by their signature: for 860,
    // which is 0x035C, it is 0x5A41035C.
    file.signature = 0x5A410000u | version;
    file.layout = layout;
    // The categories stand in a fixed order: three items, two outfits, one effect and one missile.
    // The second outfit is a default record without any attribute of its own.
    file.categories = { std::vector<Record>{ ground, lit, goods }, { outfit, Record{} }, { effect }, { missile } };
    return std::string(1, static_cast<char>(versionIndex | features)) + writeDat(file);
}

Seeds datSeeds()
{
    Seeds seeds;
    // One file without options per version. Adding a version to the table gives it a seed without
    // a change here.
    for (size_t i = 0; i < fuzz::DatVersions.size(); ++i)
        seeds[std::to_string(fuzz::DatVersions[i]) + ".dat"] = datFile(i, 0);
    const uint8_t modern = fuzz::ExtendedSpritesBit | fuzz::EnhancedAnimationsBit | fuzz::IdleAnimationsBit;
    // The positions 6, 7 and 5 and the versions in the names are tied together by hand. If entries
    // are inserted into the version table or reordered, these three lines must follow.
    seeds["1000-modern.dat"] = datFile(6, modern);
    seeds["1098-modern-signed.dat"] = datFile(7, modern | fuzz::SignedDisplacementBit);
    seeds["860-animations.dat"] = datFile(5, fuzz::EnhancedAnimationsBit);
    return seeds;
}

// Sound files from the project's Vorbis encoder, and catalogues: the index,
// a NUL byte, then the bank, made with the schema's own classes.
Seeds oggSeeds()
{
    using namespace ogg_fixture;
    Seeds seeds;
    seeds["mono.ogg"] = encodeVorbis({ .channels = 1, .rate = 8000, .frames = 2000 });
    seeds["stereo.ogg"] = encodeVorbis({ .channels = 2, .rate = 22050, .frames = 3000 });
    seeds["six-channels.ogg"] = encodeVorbis({ .channels = 6, .rate = 11025, .frames = 500 });
    // A valid file with headers and no samples, so a length of zero reaches the code that computes
    // durations and buffers.
    seeds["empty.ogg"] = encodeVorbis({ .channels = 1, .rate = 8000, .frames = 0 });
    seeds["not-vorbis.ogg"] = encodeNonVorbisOgg();
    const std::string whole = encodeVorbis({ .channels = 2, .rate = 8000, .frames = 4000 });
    // Two thirds of the bytes: the headers are intact and the sound data breaks off without an
    // end.
    seeds["cut.ogg"] = whole.substr(0, whole.size() * 2 / 3);

    koravel::protobuf::sounds::Sounds bank;
    // Gives ids 100, 200 and 300 with the files effect-1 to effect-3. The extra sound 7 after the
    // loop has no file name, which the schema lets through.
    for (uint32_t id = 1; id <= 3; ++id) {
        koravel::protobuf::sounds::Sound* sound = bank.add_sound();
        sound->set_id(id * 100);
        sound->set_filename("sounds/effect-" + std::to_string(id) + ".ogg");
    }
    bank.add_sound()->set_id(7);
    // The index is JSON text and contains no zero byte, so the first one in the input marks where
    // the bank begins, even though the bank may contain zeros itself.
    const std::string banked = std::string(1, '\0') + bank.SerializeAsString();
    // The index comes as a list and as an object keyed by name. The third form names a file that
    // differs from the one in the other two and has an entry without any file.
    seeds["catalogue-list"] = R"([{"type":"appearances","file":"a.dat"},{"type":"sounds","file":"sounds.bin"}])" + banked;
    seeds["catalogue-object"] = R"({"b":{"type":"sounds","file":"sounds.bin"},"a":{"type":"other"}})" + banked;
    seeds["catalogue-missing-file"] = R"([{"type":"sounds","file":"gone.bin"},{"type":"sounds"}])" + banked;
    return seeds;
}

// Module descriptors as module directories hold them; the target's fixed
// module "base" depends on "fuzz".
Seeds moduleSeeds()
{
    // Naming base in the dependencies closes a circle, as base depends on fuzz in turn, and the
    // second descriptor lists the module itself besides. The others put a word where the priority
    // should be a number, or leave the name out.
    return {
        { "full.ksmod",
          "Module\n"
          "  name: fuzz\n"
          "  description: \"A \\\"fuzzed\\\" module\"\n"
          "  author: zaret\n"
          "  website: https://example.invalid/\n"
          "  version: 1.2\n"
          "  enabled: true\n"
          "  sandboxed: true\n"
          "  autoload: true\n"
          "  autoload-priority: 1000\n"
          "  reloadable: false\n"
          "  devices: [ desktop:linux, mobile, :windows ]\n"
          "  dependencies: [ base, missing ]\n"
          "  load-later: [ later ]\n"
          "  scripts: [ main, lib/*, /fuzzmod/*, ../base/base.lua ]\n"
          "  @onLoad: |\n"
          "    init()\n"
          "    start()\n"
          "  @onUnload: terminate()\n" },
        { "children.ksmod",
          "Module\n"
          "  name: fuzz\n"
          "  dependencies\n"
          "    - base\n"
          "    - fuzz\n"
          "  scripts\n"
          "    - main.lua\n"
          "    - *\n" },
        { "bad-priority.ksmod", "Module\n  name: other\n  autoload: true\n  autoload-priority: high\n" },
        { "no-name.ksmod", "Module\n  description: nameless\n" },
    };
}

Seeds htmlTextSeeds()
{
    // Two literals are split after their first byte because a hex escape takes every hex digit
    // that follows: "\x073" would be the single character 0x73 and not a 7 followed by the digit
    // 3.
    return {
        { "entities.txt", "&lt;b&gt; &amp;amp; &quot;q&quot; &apos;a&apos; &#65;&#x42;&#X43; &#x1F600; &nbsp; &LT; & ;" },
        { "numbers.txt", "&#0; &#-5; &#x110000; &#99999999999; &#x; &#; &#65abc;" },
        { "selectors.txt", "a, b,, :is(p, div) , [x=\"1,2\"], c)" },
        { "nth-odd.txt", "\x03odd" },
        { "nth-step.txt", "\x05 -2N + 6" },
        { "nth-plain.txt", "\x07""3" },
        { "nth-bad.txt", "\x01""2n+" },
    };
}

Seeds htmlPageSeeds()
{
    // The line before the first newline is the selector and the rest is the page it is tried on.
    // The siblings page puts 900 elements under one parent; the deep one opens 300 elements
    // without closing them and puts 500 leaves at the bottom.
    return {
        { "page.html", "li, div > p:nth-child(2n+1)\n<!DOCTYPE html><html><head><title>a &amp; b</title><style>p{}</style></head>"
                       "<body><div id=main class='a b'><ul><li>1<li>2</ul><p>x<div>y</div><table><tr><td>1<td>2<tr><td>3</table>"
                       "<br/><img src=x/><input disabled></br><textarea>t<b>u</b></textarea>{{ expr }} {{}}<!-- c --></div></body></html>" },
        { "quirks.html", ":nodes\n< a b <p a='unclosed><script>x</SCRIPT><select><option>A<option>B</select>&#xD800;&nbsp;&#65;<!--" },
        { "nested.html", "#x\n<div><div><div><span id=x><div><p><p></span></div></div></div>" },
        // Many siblings for the sibling relations and the counting
        // pseudo-classes, and leaves deep under one chain for descendant tests.
        { "siblings.html", "p ~ br, br:last-child, b + br:nth-last-of-type(2), br:only-of-type\n<div>" + repeated("<br><br><b></b>", 300) + "</div>" },
        { "deep-leaves.html", "p br, div > span br, span br ~ br\n" + repeated("<div><span>", 150) + repeated("<br>", 500) },
    };
}

Seeds cssSheetSeeds()
{
    // The first sheet is valid but awkward: a semicolon inside url(), nested at-rules, and a colon
    // and a semicolon inside quoted strings. The second leaves brackets open and nests blocks
    // where declarations belong.
    return {
        { "sheet.css", "/* c */ a, B:hover { Color: Red !IMPORTANT; --gap: 4px; background: url(a;b) }\n"
                       "@media (max-width: 10px) { p { margin: 0 } @supports x { li:nth-child(2n+1) { x: y } } }\n"
                       "@import url(x.css); input:not(:disabled) > a[title=':hover'] { content: 'x;y' }" },
        { "broken.css", "a { b { x: y } c: d } , { x: y } a { x: b) ; y: z } :is(:has(> img:hover), [x) { q" },
    };
}

Seeds loginReplySeeds()
{
    return {
        { "accepted.json", R"({"errorCode":0,"session":"0123456789","playdata":{"characters":[{"name":"A"}],"worlds":[{"id":1}]}})" },
        { "refused.json", R"({"errorCode":3,"errorMessage":"Authenticator token required."})" },
        { "missing.json", R"({"session":"s","playdata":{"worlds":[]}})" },
        { "types.json", R"({"errorCode":"x","errorMessage":5,"token":[{"sessionKey":"\u00e9\u00e9\u00e9\u00e9\u00e9"}]})" },
        { "request.json", R"({"email":"a@b","password":"pw","token":"1","authenticatorToken":"1","stayloggedin":true,"type":"login"})" },
        { "page.html", "<html><body>maintenance</body></html>" },
        { "deep-characters.json", R"({"errorCode":0,"session":"s","playdata":{"worlds":[],"characters":)" + repeated("[", 2000) +
                                      repeated("]", 2000) + "}}" },
        { "deep-error.json", R"({"errorMessage":"no","detail":)" + repeated("{\"d\":", 1000) + R"({"token":"abcdefghijkl"})" +
                                 repeated("}", 1000) + "}" },
    };
}

// HTTP replies (first byte 0, or with redirects, POST and early cancel
// bits) and websocket frames after the handshake (1) or handshake replies (3).
Seeds httpSeeds()
{
    // Builds an unmasked frame, the form a server sends. Up to 125 bytes the length fits in the
    // second byte; beyond that the byte is 126 and two bytes follow, high one first, so 300
    // becomes 01 2C. The 64-bit form is not covered, so payloads must stay below 65,536 bytes.
    const auto frame = [](uint8_t head, const std::string& payload) {
        std::string out(1, static_cast<char>(head));
        if (payload.size() < 126) {
            out += static_cast<char>(payload.size());
        } else {
            out += static_cast<char>(126);
            out += static_cast<char>(payload.size() >> 8);
            out += static_cast<char>(payload.size() & 0xFF);
        }
        return out + payload;
    };
    // The payload of a close frame begins with a status code: 03 E8 is 1000, a normal end,
    // followed by a reason in text.
    const std::string close = frame(0x88, std::string("\x03\xE8", 2) + "bye");
    // In "frames" the message "parts" comes in two pieces with a ping between them, which the
    // protocol allows, so the first piece must survive the interruption. "huge-length" announces 2
    // to the power of 32 bytes, which becomes 0 when cut to 32 bits.
    return {
        { "ok", std::string(1, '\0') + "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"a\":[1,2]}" },
        { "chunked", std::string(1, '\4') + "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\nX-A: b\r\n\r\n5\r\nhello\r\n3;x=y\r\n, w\r\n0\r\nT: 1\r\n\r\n" },
        { "until-close", std::string(1, '\0') + "HTTP/1.0 200 OK\r\n\r\nthe body runs to the end" },
        { "redirect", std::string(1, '\2') + "HTTP/1.1 302 Found\r\nLocation: /elsewhere?x=1\r\nContent-Length: 0\r\n\r\n" },
        { "not-found", std::string(1, '\0') + "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot there" },
        { "huge-length", std::string(1, '\x08') + "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\nshort" },
        { "cancelled", std::string(1, '\x08') + "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x') },
        { "frames", std::string(1, '\1') + frame(0x81, "hello") + frame(0x01, "par") + frame(0x89, "p") + frame(0x80, "ts") + frame(0x82, std::string(300, 'b')) + close },
        { "masked", std::string(1, '\1') + std::string("\x81\x85\x01\x02\x03\x04", 6) + "abcde" + close },
        { "no-close", std::string(1, '\1') + frame(0x81, "{\"op\":1}") },
        { "handshake", std::string(1, '\3') + "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: x\r\n\r\n" },
        { "handshake-refused", std::string(1, '\3') + "HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno" },
    };
}

// Proxy server messages, little-endian: a length, three words and, for
// data, the game frame with its own size.
std::string proxyMessage(uint32_t session, uint32_t number, uint32_t ack, const std::string& frameBody = {}, bool data = false)
{
    std::string body;
    const auto word = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            body += static_cast<char>(value >> (8 * i));
    };
    word(session);
    word(number);
    word(ack);
    // Decided by the flag and not by the body being non-empty, so a data message with a frame of
    // size 0 can be made as well.
    if (data) {
        body += static_cast<char>(frameBody.size() & 0xff);
        body += static_cast<char>(frameBody.size() >> 8);
        body += frameBody;
    }
    std::string message;
    // The length counts what follows it and not its own two bytes: a message of three words starts
    // with 0C 00 and is 14 bytes long.
    message += static_cast<char>(body.size() & 0xff);
    message += static_cast<char>(body.size() >> 8);
    return message + body;
}

Seeds proxyMessageSeeds()
{
    // The session numbers its data 1, 3, 2, so the third has to wait for the second, which is
    // empty. The cut message keeps 16 of 19 bytes: the length, the words and a frame size of 3
    // with none of the frame. The short one has 11 bytes where three words need 12.
    const std::string pong = proxyMessage(0, 0, 0);
    return {
        { "pong.bin", pong },
        { "session.bin", pong + proxyMessage(7, 1, 0, "\x0a\x0b\x0c", true) + proxyMessage(7, 3, 1, "late", true)
              + proxyMessage(7, 2, 1, "", true) + proxyMessage(7, 0xFFFFFFFF, 0) },
        { "past-the-body.bin", pong + proxyMessage(9, 1, 0, "abc", true).substr(0, 16) },
        { "short.bin", std::string("\x0b\x00", 2) + std::string(11, '\0') },
    };
}

Seeds packetRecordingSeeds()
{
    // A line has a direction sign, a number and hex digits, which may be absent. The odd file
    // tries a plus sign, an uneven count of digits, a doubled sign, a negative number, a word for
    // the number and characters that are not hex.
    return {
        { "recorded.txt", "< 0 0a1f\n> 12 14\n< 12 \n< 1234 0aff\n< 1300 007fab\n" },
        { "odd.txt", "\n< +5 0a1\r\n<< 5 ee\n< -3 zz\n< soon bb\n< 9 cc\n" },
    };
}

// Asset directories: the game byte, the catalogue, a NUL byte, then the
// one data file, made with the schemas' own classes.
Seeds appearancesSeeds()
{
    namespace pb = koravel::protobuf::appearances;
    pb::Appearances appearances;
    pb::Appearance* item = appearances.add_object();
    item->set_id(100);
    item->set_name("torch");
    item->mutable_flags()->mutable_market()->add_restrict_to_profession(pb::PLAYER_PROFESSION_DRUID);
    item->mutable_flags()->mutable_light()->set_brightness(3);
    item->mutable_flags()->mutable_proficiency()->set_proficiency_id(2);
    pb::SpriteInfo* info = item->add_frame_group()->mutable_sprite_info();
    // Two patterns over the three phases added below need 2 x 3 = 6 sprites, which is how many ids
    // the loop gives, so this item's grid is complete.
    info->set_pattern_width(2);
    for (uint32_t id = 1; id <= 6; ++id)
        info->add_sprite_id(id);
    for (int phase = 0; phase < 3; ++phase)
        info->mutable_animation()->add_sprite_phase()->set_duration_min(100);
    pb::Appearance* outfit = appearances.add_outfit();
    outfit->set_id(3);
    outfit->add_frame_group()->mutable_sprite_info()->add_sprite_id(7);
    // The moving group states a width of 4 and 2 layers and gets the 8 ids from 8 to 15 to match.
    // The first group of the outfit states no grid and has one sprite.
    pb::FrameGroup* moving = outfit->add_frame_group();
    moving->set_fixed_frame_group(pb::FIXED_FRAME_GROUP_OUTFIT_MOVING);
    moving->mutable_sprite_info()->set_pattern_width(4);
    moving->mutable_sprite_info()->set_layers(2);
    for (uint32_t id = 8; id < 16; ++id)
        moving->mutable_sprite_info()->add_sprite_id(id);
    appearances.add_effect()->set_id(1);

    koravel::protobuf::staticdata::Staticdata data;
    auto* monster = data.add_monsters();
    monster->set_raceid(5);
    monster->set_name("rat");
    monster->mutable_outfit()->set_looktype(21);
    monster->mutable_outfit()->mutable_colors()->set_head(3);
    // Shares race id 5 with the monster above, so both lists bring an entry for the same key.
    data.add_bosses()->set_raceid(5);

    // One catalogue serves three seeds although a single data file follows it, so some entries
    // point at a file with other contents or at none. The proficiencies entry names the static
    // data file, which has a different schema.
    const std::string catalogue = R"([{"type":"appearances","file":"appearances.dat"},{"type":"staticdata","file":"staticdata.dat"},)"
                                  R"({"type":"proficiencies","file":"staticdata.dat"},)"
                                  R"({"type":"sprite","file":"s.lzma","spritetype":1,"firstspriteid":1,"lastspriteid":200}])";
    Seeds seeds;
    seeds["appearances"] = std::string(1, '\2') + catalogue + std::string(1, '\0') + appearances.SerializeAsString();
    seeds["flags-only"] = std::string(1, '\1') + catalogue + std::string(1, '\0') + appearances.SerializeAsString();
    seeds["staticdata"] = std::string(1, '\0') + catalogue + std::string(1, '\0') + data.SerializeAsString();
    seeds["object-catalogue"] = std::string(1, '\0') + R"({"a":{"type":"appearances","file":"appearances.dat"},"b":{"type":"x"}})" +
                                std::string(1, '\0') + appearances.SerializeAsString();

    // Grids stated without their ids, and groups of different grids.
    pb::Appearances grids;
    // Each of the 2,000 objects claims 16 x 16 x 16 = 4,096 sprites in a few bytes and lists none.
    // A reader that reserved room for the stated grids would prepare over eight million ids.
    for (uint32_t id = 100; id < 2100; ++id) {
        pb::Appearance* object = grids.add_object();
        object->set_id(id);
        pb::SpriteInfo* stated = object->add_frame_group()->mutable_sprite_info();
        stated->set_pattern_width(16);
        stated->set_pattern_height(16);
        stated->set_pattern_depth(16);
    }
    pb::Appearance* mixed = grids.add_outfit();
    mixed->set_id(5);
    // States 16 x 16 x 8 without ids, while the second group has one id and no stated grid, so
    // sizes taken from one group do not fit the other.
    pb::SpriteInfo* idle = mixed->add_frame_group()->mutable_sprite_info();
    idle->set_pattern_width(16);
    idle->set_pattern_height(16);
    idle->set_pattern_depth(8);
    pb::FrameGroup* walk = mixed->add_frame_group();
    walk->set_fixed_frame_group(pb::FIXED_FRAME_GROUP_OUTFIT_MOVING);
    walk->mutable_sprite_info()->add_sprite_id(9);
    seeds["stated-grids"] = std::string(1, '\2') + catalogue + std::string(1, '\0') + grids.SerializeAsString();
    return seeds;
}

// Writes the low bytes of the value, least significant first, and drops the rest. The width must
// not exceed 4, because a larger shift is not defined for a 32-bit number.
void appendLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// A minimap file: header, one good block, one that does not inflate, the end mark.
Seeds minimapSeeds()
{
    std::string header = "KSMM";
    const std::string description = "KSMM 1.0";
    // The position where the blocks begin, which equals the length of the header: 4 + 2 + 2 + 4 +
    // 2 and the 8 characters of the description make 22. A field added to the header has to be
    // added to this sum as well.
    appendLe(header, 4 + 2 + 2 + 4 + 2 + static_cast<uint32_t>(description.size()), 2);
    appendLe(header, 1, 2);
    appendLe(header, 0, 4);
    appendLe(header, static_cast<uint32_t>(description.size()), 2);
    header += description;

    std::string raw(64 * 64 * 3, '\0');
    // Three bytes per tile for 64 x 64 tiles. The first stays 0; the second runs through 0 to 215
    // and the third through 100 to 149, so neighbouring tiles differ.
    for (size_t i = 0; i < raw.size(); i += 3)
        raw[i + 1] = static_cast<char>(i / 3 % 216), raw[i + 2] = static_cast<char>(100 + i / 3 % 50);
    std::string packed(compressBound(static_cast<uLong>(raw.size())), '\0');
    uLongf length = static_cast<uLongf>(packed.size());
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 3) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    packed.resize(length);
    // A block is its position, the packed size in 16 bits and the packed bytes. The size field
    // limits the data to 65,535 bytes; even unpacked, a block has just 12,288.
    const auto block = [](uint16_t x, uint16_t y, uint8_t z, const std::string& bytes) {
        std::string out;
        appendLe(out, x, 2);
        appendLe(out, y, 2);
        appendLe(out, z, 1);
        appendLe(out, static_cast<uint32_t>(bytes.size()), 2);
        return out + bytes;
    };
    // The end mark has the shape of a block's position and no size after it, so a reader must
    // recognise it before it asks for a size.
    std::string end;
    appendLe(end, 65535, 2);
    appendLe(end, 65535, 2);
    appendLe(end, 255, 1);
    // Blocks that hold nothing (never seen, no colour), many of them.
    const std::string unseen = [] {
        std::string tiles;
        for (int i = 0; i < 64 * 64; ++i)
            tiles += std::string("\x00\xFF\x0A", 3);
        std::string out(compressBound(static_cast<uLong>(tiles.size())), '\0');
        uLongf size = static_cast<uLongf>(out.size());
        if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(tiles.data()), static_cast<uLong>(tiles.size()), 9) != Z_OK)
            throw std::runtime_error("zlib compression failed");
        out.resize(size);
        return out;
    }();
    std::string empties = header;
    // Lays the blocks out as 8 columns by 8 rows, one block apart: number 9 goes to (64, 64) and
    // number 63 to (448, 448).
    for (uint16_t i = 0; i < 64; ++i)
        empties += block(static_cast<uint16_t>(i % 8 * 64), static_cast<uint16_t>(i / 8 * 64), 7, unseen);
    // In "bad-block" a good block follows the broken one, so reading on or stopping gives
    // different results. "no-end" stops right after its block.
    return { { "one-block", header + block(1024, 1024, 7, packed) + end },
             { "empty-blocks", empties + block(1024, 1024, 7, packed) + end },
             { "bad-block", header + block(64, 0, 0, "xyz") + block(128, 64, 15, packed) + end },
             { "no-end", header + block(0, 0, 7, packed) } };
}

// Sprite files: SPR with and without alpha and in 32-bit counts, and a CWM table.
// 66 ids whose entries all name one 512 x 512 image.
std::string sharedCwm()
{
    // The picture decodes to 1 MiB but is stored once, in compressed form. Since the entries share
    // offset 0 and the full length, decoding each by itself would take 66 MiB from a small file.
    const std::string png = spritewriter::encodePng(512, 512, std::vector<uint8_t>(size_t(512) * 512 * 4, 0));
    std::vector<spritewriter::CwmEntry> entries;
    for (int id = 1; id <= 66; ++id)
        entries.push_back({ 0, static_cast<uint32_t>(png.size()), std::to_string(id) });
    return spritewriter::writeCwm(1, 66, entries, png);
}


Seeds spriteSeeds()
{
    std::vector<uint8_t> sprite(32 * 32 * 4);
    // Green follows the byte offset and so repeats every 64 pixels, while each seventh pixel,
    // beginning with the first, is transparent. That gives the sprite writer short runs of both
    // kinds to encode.
    for (size_t i = 0; i < sprite.size(); i += 4)
        sprite[i] = 200, sprite[i + 1] = static_cast<uint8_t>(i), sprite[i + 2] = 40, sprite[i + 3] = (i / 4) % 7 ? 255 : 0;
    std::vector<uint8_t> large(64 * 64 * 4, 255);
    const std::string png = spritewriter::encodePng(64, 64, large);
    // The first byte goes with the writer used: 0 for plain sprite files, 2 for the extended one
    // and 1 for the tables. It has to match, or the target would read the data as another format.
    return { { "spr", std::string(1, '\0') + spritewriter::writeSpr({ sprite, sprite }, false) },
             { "spr-alpha", std::string(1, '\0') + spritewriter::writeSpr({ sprite }, true) },
             { "spr-extended", std::string(1, '\2') + spritewriter::writeSpr({ sprite, sprite }, false, true) },
             { "cwm", std::string(1, '\1') + spritewriter::writeCwm(2, { { "1", png }, { "2", png } }) },
             { "cwm-shared", std::string(1, '\1') + sharedCwm() } };
}

// Sprite sheets from the project's sheet writer, behind their layout byte.
Seeds spriteSheetSeeds()
{
    std::vector<uint8_t> rgba(384 * 384 * 4);
    // Red is the column and green the row, 1,536 bytes being one row of 384 pixels. Both are cut
    // to 8 bits, so column 300 shows as 44. Each fifth pixel is transparent.
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i] = static_cast<uint8_t>(i / 4 % 384), rgba[i + 1] = static_cast<uint8_t>(i / 1536), rgba[i + 2] = 9, rgba[i + 3] = (i / 4) % 5 ? 255 : 0;
    const std::string sheet = spritewriter::writeSheet(rgba);
    // The first three seeds hold the same sheet and differ in the layout byte alone; the others
    // ask the writer for damaged variants.
    return { { "32x32", std::string(1, '\0') + sheet },
             { "64x128", std::string(1, '\x09') + sheet },
             { "384x384", std::string(1, '\x23') + sheet },
             { "cut", std::string(1, '\x02') + spritewriter::writeSheet(rgba, 4000) },
             { "far-offset", std::string(1, '\x0c') + spritewriter::writeSheet(rgba, 0, 4000) },
             { "short-pixels", std::string(1, '\0') + spritewriter::writeSheet(rgba, 0, 122, 1000) } };
}

// Font descriptors (first byte 0) naming the fuzz target's glyph sheet, and
// the bundled TrueType face whole and cut short (first byte odd: size and outline bits).
Seeds fontSeeds()
{
    // A common beginning that ends in a newline, so further properties can be appended with two
    // spaces of indentation and still belong to the Font node.
    const std::string descriptor = "Font\n  name: fuzz\n  texture: sheet.png\n  glyph-size: 8 8\n  height: 8\n";
    Seeds seeds{ { "descriptor", std::string(1, '\0') + descriptor + "  spacing: 1 1\n  y-offset: 1\n  first-glyph: 32\n" },
                 { "fixed", std::string(1, '\0') + descriptor + "  fixed-glyph-width: 6\n  default: true\n" },
                 { "no-sheet", std::string(1, '\0') + "Font\n  name: x\n  texture: none.png\n  glyph-size: 8 8\n  height: 8\n" } };
    std::ifstream face(ZARET_BUNDLED_FONT, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being read as the
    // declaration of a function.
    const std::string bytes((std::istreambuf_iterator<char>(face)), std::istreambuf_iterator<char>());
    // A font that cannot be opened leaves the string empty. The three TrueType seeds are then left
    // out and the run goes on without an error.
    if (!bytes.empty()) {
        // Bit 0 selects the TrueType path, the size choice starts at bit 1 and 64 asks for an
        // outline: 1 | 8 << 1 gives 17, and 1 | 4 << 1 | 64 gives 73.
        seeds["ttf-12"] = std::string(1, static_cast<char>(1 | (8 << 1))) + bytes;
        seeds["ttf-outline"] = std::string(1, static_cast<char>(1 | (4 << 1) | 64)) + bytes;
        seeds["ttf-cut"] = std::string(1, '\1') + bytes.substr(0, 4096);
    }
    return seeds;
}

Seeds particleSeeds()
{
    // The particle definition stands in front of the effects that refer to it by name. The last
    // seed leaves it out, so its emitter names a type that does not exist.
    const std::string spark = "Particle\n  name: spark\n  duration: 2\n  velocity: 40\n  velocity-angle: 90\n"
                              "  colors: #ff0000ff #0000ffff\n  colors-stops: 0 1\n  size: 4 4\n  texture: spark.png\n";
    return { { "burst", spark + "Effect\n  name: fx\n  description: sparks\n  System\n    Emitter\n      particle-type: spark\n"
                                "      burst-count: 3\n      burst-rate: 0.1\n      duration: 1\n" },
             { "affectors", spark + "Effect\n  name: pull\n  System\n    Emitter\n      particle-type: spark\n      burst-count: 2\n"
                                    "    GravityAffector\n      angle: 270\n      gravity: 9.8\n"
                                    "    AttractionAffector\n      position: 10 10\n      acceleration: 100\n      velocity-reduction-percent: 50\n      repelish: true\n" },
             { "bad-type", "Effect\n  name: lost\n  System\n    Emitter\n      particle-type: missing\n" } };
}

// A style file, a NUL byte, then a layout using it; and layouts alone.
Seeds uiStyleSeeds()
{
    // Goes before the zero byte in one seed and straight in front of widgets in "inline-style", so
    // it must end in a newline and begin at the left margin.
    const std::string styles = "Window < Panel\n"
                               "  size: 200 150\n"
                               "  padding: 4\n"
                               "  $hover !disabled:\n"
                               "    opacity: 0.5\n"
                               "  $disabled:\n"
                               "    color: #808080\n"
                               "Row < Label\n"
                               "  height: 16\n"
                               "  !text: tr('row')\n";
    const std::string layout = "Window\n"
                               "  id: main\n"
                               "  Panel\n"
                               "    id: list\n"
                               "    anchors.fill: parent\n"
                               "    layout:\n"
                               "      type: verticalBox\n"
                               "      spacing: 2\n"
                               "      fit-children: true\n"
                               "    Row\n"
                               "    Row\n"
                               "      visible: false\n"
                               "  Row\n"
                               "    id: first\n"
                               "    text: Hello\n"
                               "  Button\n"
                               "    id: ok\n"
                               "    anchors.top: prev.bottom\n"
                               "    anchors.horizontalCenter: parent.horizontalCenter\n"
                               "    margin-top: 4\n"
                               "  TextEdit\n"
                               "    anchors.fill: parent\n";
    const std::string grid = "Panel\n"
                             "  layout:\n"
                             "    type: grid\n"
                             "    cell-size: 10 10\n"
                             "    num-columns: 3\n"
                             "  Panel\n"
                             "  Panel\n"
                             "    Panel\n"
                             "      anchors.centerIn: parent\n"
                             "  Label\n"
                             "    text: [color=#ff0000]red[/color] text\n"
                             "    text-wrap: true\n";
    // A base of many keys under many styles that add nothing, a chain of
    // styles each adding a key, and many rows under one styled parent.
    std::string largeBase = "Base < UIWidget\n";
    for (int i = 0; i < 200; ++i)
        largeBase += "  key-" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    for (int i = 0; i < 200; ++i)
        largeBase += "Derived" + std::to_string(i) + " < Base\n";
    // Each style inherits from the one before and adds one key, so Link299 ends up with 300 of
    // them. Copying at every step would make 45,150 in all.
    std::string chain = "Link0 < UIWidget\n  key-0: 0\n";
    for (int i = 1; i < 300; ++i)
        chain += "Link" + std::to_string(i) + " < Link" + std::to_string(i - 1) + "\n  key-" + std::to_string(i) + ": 1\n";
    // The rows have styles for being first, last and alternate, so a change in the list can affect
    // the state of the neighbours. In the second panel of "many-rows" 300 rows hang on the one
    // before, which makes one long chain of anchors.
    const std::string rows = "Row < UIWidget\n  height: 10\n  $first:\n    color: red\n  $last:\n    color: blue\n  $alternate:\n    opacity: 0.5\n";
    return { { "styles-and-layout", styles + std::string(1, '\0') + layout },
             { "large-base", largeBase + std::string(1, '\0') + "Derived199\n  Derived0\n" },
             { "style-chain", chain + std::string(1, '\0') + "Link299\n  Link0\n" },
             { "many-rows", rows + std::string(1, '\0') + "Panel\n  Panel\n    layout:\n      type: verticalBox\n      fit-children: true\n" +
                                repeated("    Row\n", 400) + "  Panel\n    Row\n      anchors.top: parent.top\n" +
                                repeated("    Row\n      anchors.top: prev.bottom\n", 300) },
             { "grid", grid },
             { "inline-style", styles + "Window\n  Row\n  Row\n    visible: false\n" } };
}

// Creates the target's folder if needed and writes one file per seed, replacing files with the
// same name. Files left by an earlier run under other names stay. The seed's name is used as the
// file name unchanged, so it may not contain a slash.
void writeSeeds(const fs::path& dir, const std::string& target, const Seeds& seeds)
{
    fs::create_directories(dir / target);
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(dir / target / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // One check covers both steps: a file that could not be opened leaves the stream in a
        // failed state, and the write then keeps it there.
        if (!out)
            throw std::runtime_error("cannot write " + (dir / target / name).string());
    }
}

} // namespace

// Takes the output directory as its one argument. The exit code is 2 for a wrong call, 1 when a
// builder or a file fails and 0 on success. A failure ends the run at that target, and the seeds
// written before it remain.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    try {
        // Each line builds one target's map and writes it at once, so the order is free and no
        // builder uses the result of another. The folder name tells which target the seeds are
        // for, so a renamed target needs its line here changed too.
        writeSeeds(dir, "ksml", ksmlSeeds());
        writeSeeds(dir, "config_ini", configSeeds());
        writeSeeds(dir, "settings", settingsSeeds());
        writeSeeds(dir, "binary_tree", binaryTreeSeeds());
        writeSeeds(dir, "png", pngSeeds());
        writeSeeds(dir, "lzma", lzmaSeeds());
        writeSeeds(dir, "archive", archiveSeeds());
        writeSeeds(dir, "input_message", inputMessageSeeds());
        writeSeeds(dir, "protocol", protocolSeeds());
        writeSeeds(dir, "server_message", serverMessageSeeds());
        writeSeeds(dir, "dat", datSeeds());
        writeSeeds(dir, "appearances", appearancesSeeds());
        writeSeeds(dir, "ogg", oggSeeds());
        writeSeeds(dir, "module", moduleSeeds());
        writeSeeds(dir, "satellite_chunk", satelliteChunkSeeds());
        writeSeeds(dir, "minimap", minimapSeeds());
        writeSeeds(dir, "sprites", spriteSeeds());
        writeSeeds(dir, "sprite_sheet", spriteSheetSeeds());
        writeSeeds(dir, "fonts", fontSeeds());
        writeSeeds(dir, "particles", particleSeeds());
        writeSeeds(dir, "ui_styles", uiStyleSeeds());

        writeSeeds(dir, "html_text", htmlTextSeeds());
        writeSeeds(dir, "html_page", htmlPageSeeds());
        writeSeeds(dir, "css_sheet", cssSheetSeeds());
        writeSeeds(dir, "login_reply", loginReplySeeds());
        writeSeeds(dir, "http", httpSeeds());
        writeSeeds(dir, "proxy_message", proxyMessageSeeds());
        writeSeeds(dir, "packet_recording", packetRecordingSeeds());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
