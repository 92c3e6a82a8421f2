/*
 * Finds map pictures by their file names, files them by floor and zoom, and draws those that
 * overlap a screen rectangle around a map position. Loading only lists and parses names; a picture
 * is read when it first comes into view, and its texture is then kept in the table until the
 * chunks are cleared. Satellite and minimap pictures go through the same steps but live in
 * separate pairs of table and index, where the index gives the keys of a floor and zoom and the
 * table holds each key's path, texture and failure mark. Floors must be loaded before drawing
 * shows anything.
 */
#include "client/map/satellite_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "client/game/game_config.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/hash.h"

SatelliteMap g_satelliteMap;

namespace {

constexpr int GroundFloor = 7;
constexpr int MaxFloor = 15;
constexpr int ChunkPixels = 512;
constexpr std::string_view ChunkExtension = ".bmp.lzma";

// A decimal number with an optional sign, as a %d conversion reads it, but
// refusing one that does not fit instead of wrapping.
bool readNumber(std::string_view& text, int32_t& value)
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end == digits.data())
        return false;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    // The range is tested after the sign is applied, so -2147483648 passes while 2147483648 is
    // refused.
    if (signedValue < std::numeric_limits<int32_t>::min() || signedValue > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(signedValue);
    // The digits view the same buffer as the text, so this distance includes the sign. The text
    // moves on only after success.
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

bool readDash(std::string_view& text)
{
    if (text.empty() || text.front() != '-')
        return false;
    text.remove_prefix(1);
    return true;
}

bool isZoom(int32_t zoom) { return zoom == 16 || zoom == 32 || zoom == 64; }

} // namespace

size_t SatelliteChunkKeyHash::operator()(const SatelliteChunkKey& key) const
{
    // Widening through a signed type keeps negative coordinates distinct: -1 becomes 64 one bits.
    const auto wide = [](int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); };
    uint64_t seed = wide(key.zoom);
    seed = stdext::hash_combine(seed, wide(key.x));
    seed = stdext::hash_combine(seed, wide(key.y));
    seed = stdext::hash_combine(seed, wide(key.floor));
    return static_cast<size_t>(seed);
}

// Splits a name such as "satellite-32-10--4-7-a.bmp.lzma" into zoom 32, x 10, y -4 and floor 7.
// One dash is taken as the separator before each number, so a second one is read as its minus
// sign.
std::optional<SatelliteChunkFile> SatelliteMap::parseChunkFileName(const std::string& directory, std::string_view name)
{
    if (name.size() <= 8 || name.find(ChunkExtension) == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = name;
    size_t letters = 0;
    // The run stops after 15 letters; a longer word then leaves a letter where the dash is
    // expected and the name is refused.
    while (letters < rest.size() && letters < 15 && rest[letters] >= 'a' && rest[letters] <= 'z')
        ++letters;
    if (letters == 0)
        return std::nullopt;
    const std::string_view kind = rest.substr(0, letters);
    rest.remove_prefix(letters);

    SatelliteChunkKey key;
    // What follows the floor is free, down to its dash.
    if (!readDash(rest) || !readNumber(rest, key.zoom) || !readDash(rest) || !readNumber(rest, key.x) || !readDash(rest) ||
        !readNumber(rest, key.y) || !readDash(rest) || !readNumber(rest, key.floor))
        return std::nullopt;
    if (kind != "satellite" && kind != "minimap")
        return std::nullopt;
    // Keys outside these zooms and floors would never be looked up by the queries and the drawing.
    if (!isZoom(key.zoom) || key.floor < 0 || key.floor > MaxFloor)
        return std::nullopt;
    return SatelliteChunkFile{key, directory + "/" + std::string(name), kind == "satellite"};
}

// The scanned file list stays, so floors can be indexed again without listing the directory. Table
// and index must be emptied together: keys left in the index would be added a second time by the
// next load and drawn twice.
void SatelliteMap::clearChunks()
{
    m_chunks.clear();
    m_chunkIndex.clear();
    m_minimapChunks.clear();
    m_minimapChunkIndex.clear();
}

void SatelliteMap::clear()
{
    clearChunks();
    m_files.clear();
    m_directory.clear();
}

void SatelliteMap::scanDirectory(const std::string& directory)
{
    // The listing is reused while the directory stays the same, so files added to it later are
    // seen only after clear().
    if (directory == m_directory)
        return;
    m_files.clear();
    m_directory = directory;
    for (const std::string& name : g_resources.listDirectoryFiles(directory)) {
        if (auto file = parseChunkFileName(directory, name))
            m_files.push_back(std::move(*file));
    }
    g_logger.debug("SatelliteMap: scanned {} chunk files from '{}'", m_files.size(), directory);
}

int SatelliteMap::loadDirectory(const std::string& directory)
{
    // Clearing first forces a fresh listing and also forgets which pictures failed to load.
    clear();
    return loadFloors(directory, 0, MaxFloor);
}

// Adds the floors to those already indexed, so a caller can load them range by range. The result
// counts only new chunks: asking for the same floors twice gives 0 the second time.
int SatelliteMap::loadFloors(const std::string& directory, int lowestFloor, int highestFloor)
{
    // This comparison must come before the scan, which stores the new directory and would make the
    // two equal.
    if (directory != m_directory)
        clearChunks();
    scanDirectory(directory);

    int count = 0;
    for (const SatelliteChunkFile& file : m_files) {
        if (file.key.floor < lowestFloor || file.key.floor > highestFloor)
            continue;
        ChunkTable& table = file.isSatellite ? m_chunks : m_minimapChunks;
        ChunkIndex& index = file.isSatellite ? m_chunkIndex : m_minimapChunkIndex;
        // A key already present keeps its texture and failure mark and is not indexed twice. If
        // two files carry the same key, the first one listed is used.
        if (!table.try_emplace(file.key, SatelliteChunk{file.path, nullptr, false}).second)
            continue;
        index[indexKey(file.key.floor, file.key.zoom)].push_back(file.key);
        ++count;
    }
    if (count > 0)
        g_logger.debug("SatelliteMap: indexed {} chunks (floors {}-{}) from '{}'", count, lowestFloor, highestFloor, directory);
    return count;
}

namespace {
// Only floors 0-15 have chunks; any other number a script gives has none
// (and stays out of indexKey, where floor * 100 would overflow).
bool isMapFloor(int floor) { return floor >= 0 && floor <= MaxFloor; }
}

bool SatelliteMap::hasChunksForFloor(int floor) const
{
    if (!isMapFloor(floor))
        return false;
    // An index entry is created only together with its first key, so finding one proves that a
    // chunk is indexed, though its picture may not have been read yet. These zooms must match
    // those isZoom accepts.
    for (const int zoom : {16, 32, 64})
        if (m_chunkIndex.contains(indexKey(floor, zoom)))
            return true;
    return false;
}

// Asks about the floors drawChunks would paint: floor 5 looks at 5, 6 and 7, and a floor beyond 7
// has none.
bool SatelliteMap::hasChunksForView(int floor) const
{
    if (floor > GroundFloor)
        return false;
    // Floors below 0 have no chunks: the loop starts at the first real floor.
    for (int z = std::max(floor, 0); z <= GroundFloor; ++z)
        if (hasChunksForFloor(z))
            return true;
    return false;
}

bool SatelliteMap::hasMinimapChunksForFloor(int floor) const
{
    if (!isMapFloor(floor))
        return false;
    for (const int zoom : {16, 32, 64})
        if (m_minimapChunkIndex.contains(indexKey(floor, zoom)))
            return true;
    return false;
}

// On false the clip is untouched and the caller just returns; on true the caller must put
// savedClip back when done.
bool SatelliteMap::beginDrawing(const ChunkTable& table, const Rect& screenRect, const Position& centre, const Color& color,
                                Rect& savedClip)
{
    if (screenRect.isEmpty() || table.empty())
        return false;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return false;
    savedClip = pool->getClipRect();
    pool->setClipRect(screenRect);
    const Color sea(39, 76, 165);
    const Color black(0, 0, 0);
    const Color& background = centre.z == g_gameConfig.getMapSeaFloor() ? sea : black;
    // Only the alpha of the given colour counts, and only for this background; the chunks are
    // drawn in plain white.
    g_drawPool.addFilledRect(screenRect, Color(background, background.aF() * color.aF()));
    return true;
}

void SatelliteMap::drawFloor(ChunkTable& table, const ChunkIndex& index, int floor, const Rect& screenRect, const Position& centre,
                             float scale, bool minimap)
{
    const float centreX = static_cast<float>((screenRect.left() + screenRect.right()) / 2);
    const float centreY = static_cast<float>((screenRect.top() + screenRect.bottom()) / 2);
    // Finer pictures over coarser ones.
    std::vector<int> zooms;
    // Later zooms are painted over earlier ones: scale 1.5 draws 64 and then 32. A zoom without
    // chunks on this floor is skipped, with no other put in its place.
    if (scale >= 2.0f)
        zooms = {32, 16};
    else if (scale >= 1.0f)
        zooms = {64, 32};
    else
        zooms = {64};

    // Converting a float beyond the range of int is undefined, so such values are refused first;
    // NaN fails both comparisons as well.
    const auto fitsInt = [](float v) { return v > -2.0e9f && v < 2.0e9f; };
    for (const int zoom : zooms) {
        const auto entry = index.find(indexKey(floor, zoom));
        if (entry == index.end())
            continue;
        // Zoom 16 at scale 2 and zoom 64 at scale 0.5 both give 512, one screen pixel per picture
        // pixel. Rounding the size up while positions are rounded down lets adjacent chunks
        // overlap slightly rather than leave a gap.
        const float sizeF = std::ceil(static_cast<float>(zoom) / 32.0f * ChunkPixels * scale);
        for (const SatelliteChunkKey& key : entry->second) {
            // Key coordinates count steps of 32 map squares. Key x 1000 with centre x 32100, scale
            // 2 and screen centre 400 gives (32000 - 32100) * 2 + 400 = 200.
            const float xF = std::floor((static_cast<float>(key.x) * 32.0f - static_cast<float>(centre.x)) * scale + centreX);
            const float yF = std::floor((static_cast<float>(key.y) * 32.0f - static_cast<float>(centre.y)) * scale + centreY);
            if (!fitsInt(xF) || !fitsInt(yF) || !fitsInt(sizeF) || sizeF < 1.0f)
                continue;
            const Rect chunkRect(static_cast<int>(xF), static_cast<int>(yF), static_cast<int>(sizeF), static_cast<int>(sizeF));
            // Chunks out of view are dropped before the texture step, so their files are not read.
            if (chunkRect.right() < screenRect.left() || chunkRect.left() > screenRect.right() || chunkRect.bottom() < screenRect.top() ||
                chunkRect.top() > screenRect.bottom())
                continue;
            const auto found = table.find(key);
            if (found == table.end())
                continue;
            SatelliteChunk& chunk = found->second;
            if (!chunk.texture) {
                if (chunk.failed)
                    continue;
                chunk.texture = loadChunkTexture(chunk.path);
                if (!chunk.texture) {
                    // The mark stops the file from being read and the warning from being logged
                    // again on each later draw.
                    chunk.failed = true;
                    if (minimap)
                        g_logger.warning("SatelliteMap: failed to load minimap chunk '{}'", chunk.path);
                    else
                        g_logger.warning("SatelliteMap: failed to load chunk '{}'", chunk.path);
                    continue;
                }
            }
            g_drawPool.addTexturedRect(chunkRect, chunk.texture, Rect(0, 0, ChunkPixels, ChunkPixels), Color::white);
        }
    }
}

void SatelliteMap::drawChunks(const Rect& screenRect, const Position& centre, float scale, const Color& color, float lowerFloorOpacity)
{
    Rect savedClip;
    if (!beginDrawing(m_chunks, screenRect, centre, color, savedClip))
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (centre.z <= GroundFloor) {
        // Lower floors are painted first, from 7 up to the one just below the centre: for floor 5
        // that is 7, then 6, then 5 itself on top. Beyond floor 7 only the background is drawn.
        for (int z = GroundFloor; z > centre.z; --z) {
            if (lowerFloorOpacity <= 0.0f)
                continue;
            if (lowerFloorOpacity < 1.0f) {
                pool->setOpacity(lowerFloorOpacity);
                drawFloor(m_chunks, m_chunkIndex, z, screenRect, centre, scale, false);
                // Opacity is state of the pool, so it is set back before the centre's own floor is
                // drawn in full.
                pool->setOpacity(1.0f);
            } else {
                drawFloor(m_chunks, m_chunkIndex, z, screenRect, centre, scale, false);
            }
        }
        drawFloor(m_chunks, m_chunkIndex, centre.z, screenRect, centre, scale, false);
    }
    pool->setClipRect(savedClip);
}

void SatelliteMap::drawMinimapChunks(const Rect& screenRect, const Position& centre, float scale, const Color& color)
{
    Rect savedClip;
    if (!beginDrawing(m_minimapChunks, screenRect, centre, color, savedClip))
        return;
    // Only the centre's floor is drawn, with no lower floors beneath, and floors beyond 7 are
    // drawn too.
    drawFloor(m_minimapChunks, m_minimapChunkIndex, centre.z, screenRect, centre, scale, true);
    g_drawPool.getCurrentPool()->setClipRect(savedClip);
}
