// The minimap's own file (.ksmm) and painting a world picture into it.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <zlib.h>

#include "client/game/game_config.h"
#include "client/map/minimap.h"
#include "framework/core/file_stream.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/image.h"
#include "framework/stdext/durable_file.h"
#include "framework/stdext/exception.h"

namespace {

constexpr uint16_t KsmmVersion = 1;
constexpr size_t BlockBytes = MinimapBlock::TileCount * 3;
// compressBound(12288): the largest compressed block either side accepts.
constexpr size_t MaxCompressedBlock = 12304;
// 255 times this stays below 2^31.
constexpr float MaxColorFactor = 8.0e6f;

// The 4,096 tiles of a block record (flags, colour, speed each) say
// nothing a missing block does not: no flag on any tile, and colours that
// draw no pixel (all "no colour", or all transparent ones). The speed of a
// tile never seen is not the square's. Every record of a file is looked
// at, so eight tiles are read as three words at a time: the tiles are
// decompressed into words.
constexpr uint64_t laneMask(int word, int field)
{
    uint64_t mask = 0;
    for (int byte = 0; byte < 8; ++byte) {
        if ((word * 8 + byte) % 3 == field)
            mask |= uint64_t{0xFF} << (8 * byte);
    }
    return mask;
}
constexpr uint64_t FlagLanes[3] = {laneMask(0, 0), laneMask(1, 0), laneMask(2, 0)};
constexpr uint64_t ColourLanes[3] = {laneMask(0, 1), laneMask(1, 1), laneMask(2, 1)};

bool holdsNothing(const std::vector<uint64_t>& words)
{
    static_assert(BlockBytes % 24 == 0 && std::endian::native == std::endian::little);
    uint64_t flags = 0;
    uint64_t notUncoloured = 0;
    uint64_t coloured = 0;
    for (size_t at = 0; at < words.size(); at += 3) {
        const uint64_t* w = words.data() + at;
        flags |= (w[0] & FlagLanes[0]) | (w[1] & FlagLanes[1]) | (w[2] & FlagLanes[2]);
        notUncoloured |= ((w[0] & ColourLanes[0]) ^ ColourLanes[0]) | ((w[1] & ColourLanes[1]) ^ ColourLanes[1]) | ((w[2] & ColourLanes[2]) ^ ColourLanes[2]);
        coloured |= (w[0] & ColourLanes[0]) | (w[1] & ColourLanes[1]) | (w[2] & ColourLanes[2]);
    }
    if (flags != 0)
        return false;
    if (notUncoloured == 0 || coloured == 0)
        return true;
    // Mixed colours: every one must draw transparent (0, 216 to 254).
    const auto* raw = reinterpret_cast<const uint8_t*>(words.data());
    for (size_t i = 1; i < BlockBytes; i += 3) {
        const uint8_t colour = raw[i];
        if (colour != 0 && (colour < 216 || colour == 255))
            return false;
    }
    return true;
}

std::string trimmedName(const std::string& name)
{
    size_t start = 0;
    while (start < name.size() && name[start] == '/')
        ++start;
    return name.substr(start);
}

} // namespace

void Minimap::saveKsmm(const std::string& fileName)
{
    // Written beside the file and moved over it only once complete, so a
    // failed save keeps the previous minimap.
    const std::string temporary = fileName + ".tmp";
    try {
        const std::string writeDir = g_resources.getWriteDir();
        if (writeDir.empty())
            throw stdext::exception("no write directory");
        const std::filesystem::path dir(writeDir);
        {
            const FileStreamPtr fin = g_resources.createFile(temporary);
            fin->cache();
            fin->write("KSMM", 4);
            fin->addU16(0);
            fin->addU16(KsmmVersion);
            fin->addU32(0);
            fin->addString("KSMM 1.0");
            const uint32_t dataOffset = fin->tell();
            fin->seek(4);
            fin->addU16(static_cast<uint16_t>(dataOffset));
            fin->seek(dataOffset);

            std::vector<uint8_t> raw(BlockBytes);
            std::vector<uint8_t> packed(MaxCompressedBlock);
            const size_t floors = std::min<size_t>(m_blocks.size(), static_cast<size_t>(g_gameConfig.getMapMaxZ()) + 1);
            for (size_t z = 0; z < floors; ++z) {
                for (const auto& [key, block] : m_blocks[z]) {
                    if (!block->hasData())
                        continue;
                    {
                        std::lock_guard guard(m_lock);
                        const auto& tiles = block->getTiles();
                        for (size_t i = 0; i < tiles.size(); ++i) {
                            raw[i * 3] = tiles[i].flags;
                            raw[i * 3 + 1] = tiles[i].color;
                            raw[i * 3 + 2] = tiles[i].speed;
                        }
                    }
                    uLongf length = static_cast<uLongf>(packed.size());
                    const int rc = compress2(packed.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 3);
                    if (rc != Z_OK)
                        throw stdext::exception("block compression failed ({})", rc);
                    fin->addU16(static_cast<uint16_t>((key % 1024) * MinimapBlock::Size));
                    fin->addU16(static_cast<uint16_t>((key / 1024) * MinimapBlock::Size));
                    fin->addU8(static_cast<uint8_t>(z));
                    fin->addU16(static_cast<uint16_t>(length));
                    fin->write(packed.data(), static_cast<uint32_t>(length));
                }
            }
            fin->addU16(65535);
            fin->addU16(65535);
            fin->addU8(255);
            fin->flush();
            fin->close();
        }
        std::error_code ec;
        if (!stdext::replaceFile(dir / trimmedName(temporary), dir / trimmedName(fileName), ec))
            throw stdext::exception("unable to replace '{}': {}", fileName, ec.message());
    } catch (const std::exception& e) {
        g_logger.error("Failed to save KSMM minimap: {}", e.what());
        std::error_code ec;
        const std::string writeDir = g_resources.getWriteDir();
        if (!writeDir.empty())
            std::filesystem::remove(std::filesystem::path(writeDir) / trimmedName(temporary), ec);
    }
}

bool Minimap::loadKsmm(const std::string& fileName)
{
    try {
        const FileStreamPtr fin = g_resources.openFile(fileName);
        if (!fin)
            throw stdext::exception("unable to open file");
        fin->cache();
        FileStream::Reader in = fin->reader();

        char signature[4];
        if (fin->size() < 4)
            throw stdext::exception("invalid KSMM file");
        in.getBytes(signature, 4);
        if (std::string_view(signature, 4) != "KSMM")
            throw stdext::exception("invalid KSMM file");
        const uint16_t dataOffset = in.getU16();
        const uint16_t version = in.getU16();
        in.getU32(); // flags
        if (version != KsmmVersion)
            throw stdext::exception("KSMM version not supported");
        in.getString(); // description
        fin->seek(dataOffset);
        in = fin->reader();

        std::vector<uint8_t> packed(MaxCompressedBlock);
        std::vector<uint64_t> words(BlockBytes / 8);
        auto* raw = reinterpret_cast<uint8_t*>(words.data());
        int badBlocks = 0;
        for (;;) {
            const uint16_t x = in.getU16();
            const uint16_t y = in.getU16();
            const uint8_t z = in.getU8();
            if ((x == 65535 && y == 65535 && z == 255) || z > g_gameConfig.getMapMaxZ())
                break;
            const uint16_t length = in.getU16();
            // A bad record is skipped by its length; the rest of the file
            // still loads and the load reports the failure.
            if (length > MaxCompressedBlock) {
                in.skip(length);
                g_logger.error("Failed to load KSMM minimap: block {},{},{} is {} bytes long, above {}", x, y, z, length, MaxCompressedBlock);
                ++badBlocks;
                continue;
            }
            in.getBytes(packed.data(), length);
            uLongf size = static_cast<uLongf>(BlockBytes);
            const int rc = uncompress(raw, &size, packed.data(), length);
            if (rc != Z_OK || size != BlockBytes) {
                g_logger.error("Failed to load KSMM minimap: block {},{},{} does not decompress to {} bytes", x, y, z, BlockBytes);
                ++badBlocks;
                continue;
            }
            // A block of nothing seen and nothing to draw is what a missing
            // block reads as: where none is, it makes none.
            if (holdsNothing(words) && !findBlock(Position(x, y, z)))
                continue;
            const MinimapBlockPtr block = getOrCreateBlock(Position(x, y, z));
            std::lock_guard guard(m_lock);
            auto& tiles = block->getTiles();
            for (size_t i = 0; i < tiles.size(); ++i)
                tiles[i] = MinimapTile{raw[i * 3], raw[i * 3 + 1], raw[i * 3 + 2]};
            block->setMustUpdate();
            block->setHasData();
        }
        fin->close();
        return badBlocks == 0;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load KSMM minimap: {}", e.what());
        return false;
    }
}

bool Minimap::loadImage(const std::string& fileName, const Position& topLeft, float colorFactor)
{
    // A script's NaN counts as no factor; a huge one is held where every
    // channel still fits an int.
    if (!(colorFactor > 0.01f))
        colorFactor = 1.0f;
    colorFactor = std::min(colorFactor, MaxColorFactor);
    if (topLeft.z > g_gameConfig.getMapMaxZ()) {
        g_logger.error("Failed to load KSMM minimap: floor {} of '{}' is above the highest floor", static_cast<int>(topLeft.z), fileName);
        return false;
    }
    try {
        const ImagePtr image = Image::load(fileName);
        if (!image)
            return false;
        if (image->getBpp() != 4)
            throw stdext::exception("image '{}' has {} bytes per pixel, 4 needed", fileName, image->getBpp());
        const int waterIndex = 1 * 36 + 0 * 6 + 4;
        const uint8_t* pixels = image->getPixelData();
        const auto channel = [colorFactor](uint8_t c) { return (static_cast<int>(c / 255.0f * colorFactor * 255.0f) % 256) / 51; };
        for (int y = 0; y < image->getHeight(); ++y) {
            for (int x = 0; x < image->getWidth(); ++x) {
                const uint8_t* p = pixels + (static_cast<size_t>(y) * image->getWidth() + x) * 4;
                const int index = channel(p[0]) * 36 + channel(p[1]) * 6 + channel(p[2]);
                if (index == waterIndex || p[3] == 0)
                    continue;
                // Out-of-map keys would alias other blocks; a script may put
                // the corner anywhere, so the sums are taken wide.
                const int64_t px = int64_t{topLeft.x} + x;
                const int64_t py = int64_t{topLeft.y} + y;
                if (px < 0 || px > 65534 || py < 0 || py > 65534)
                    continue;
                const Position position(static_cast<int32_t>(px), static_cast<int32_t>(py), topLeft.z);
                if (!position.isValid())
                    continue;
                const MinimapBlockPtr block = getOrCreateBlock(position);
                std::lock_guard guard(m_lock);
                MinimapTile& tile = block->getTile(position.x, position.y);
                if (tile.hasFlag(MinimapSeen))
                    continue;
                tile.color = static_cast<uint8_t>(index);
                tile.flags = 0;
                block->setMustUpdate();
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load KSMM minimap: {}", e.what());
        return false;
    }
}
