#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/world/position.h"
#include "framework/stdext/color.h"
#include "framework/stdext/rect.h"

class Image;
class Texture;
using ImagePtr = std::shared_ptr<Image>;
using TexturePtr = std::shared_ptr<Texture>;

struct SatelliteChunkKey
{
    int32_t zoom = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t floor = 0;

    bool operator==(const SatelliteChunkKey& other) const = default;
};

struct SatelliteChunkKeyHash
{
    size_t operator()(const SatelliteChunkKey& key) const;
};

struct SatelliteChunkFile
{
    SatelliteChunkKey key;
    std::string path;
    bool isSatellite = false;
};

struct SatelliteChunk
{
    std::string path;
    // Empty until first drawn.
    TexturePtr texture;
    // Set once loading failed; never retried.
    bool failed = false;
};

// Pre-rendered pictures of the world, in place of the minimap's blocks: a
// directory of chunk files ("kind-zoom-x-y-floor-....bmp.lzma"), indexed by
// floor and zoom, each 512 x 512 pixels of zoom x 16 tiles on a side. A
// chunk's texture is made the first time it is drawn. Logic thread.
class SatelliteMap
{
public:
    using ChunkTable = std::unordered_map<SatelliteChunkKey, SatelliteChunk, SatelliteChunkKeyHash>;
    using ChunkIndex = std::unordered_map<int32_t, std::vector<SatelliteChunkKey>>;

    // Forgets everything and indexes floors 0 to 15; the number indexed.
    int loadDirectory(const std::string& directory);
    // Indexes the floors not indexed yet; the number newly indexed. Another
    // directory than the last one drops what was indexed before.
    int loadFloors(const std::string& directory, int lowestFloor, int highestFloor);
    void clear();

    bool hasChunksForFloor(int floor) const;
    // Whether the floor or one below it down to the ground floor has map
    // pictures; never underground.
    bool hasChunksForView(int floor) const;
    bool hasMinimapChunksForFloor(int floor) const;

    // The chunk files of a directory; nothing when it is the last one scanned.
    void scanDirectory(const std::string& directory);

    // Records the chunks that meet the rectangle, scale in pixels per tile,
    // into the current draw pool: map pictures of the floors from the ground
    // floor up to the centre's (those below it at the given opacity), or the
    // minimap pictures of the centre's floor.
    void drawChunks(const Rect& screenRect, const Position& centre, float scale, const Color& color, float lowerFloorOpacity);
    void drawMinimapChunks(const Rect& screenRect, const Position& centre, float scale, const Color& color);

    // One chunk file made a texture; empty, with the reason logged where
    // there is one, on any failure.
    static TexturePtr loadChunkTexture(const std::string& path);
    // The BMP inside a chunk file's bytes; empty on any failure.
    static std::string decompressChunk(std::string_view data);
    // An RGBA image of a 24- or 32-bit BMP; empty on any failure.
    static ImagePtr decodeBmp(std::string_view data);

    // The chunk a file name stands for (the path is the directory joined
    // with the name); nothing for any other name.
    [[nodiscard]] static std::optional<SatelliteChunkFile> parseChunkFileName(const std::string& directory, std::string_view name);

    const ChunkTable& getChunks() const { return m_chunks; }
    const ChunkTable& getMinimapChunks() const { return m_minimapChunks; }
    const std::vector<SatelliteChunkFile>& getFiles() const { return m_files; }
    const std::string& getDirectory() const { return m_directory; }

private:
    static int32_t indexKey(int floor, int zoom) { return floor * 100 + zoom; }
    void clearChunks();
    static void drawFloor(ChunkTable& table, const ChunkIndex& index, int floor, const Rect& screenRect, const Position& centre,
                          float scale, bool minimap);
    // Clip, background and the floors between; false when nothing is drawn.
    static bool beginDrawing(const ChunkTable& table, const Rect& screenRect, const Position& centre, const Color& color,
                             Rect& savedClip);

    ChunkTable m_chunks;
    ChunkIndex m_chunkIndex;
    ChunkTable m_minimapChunks;
    ChunkIndex m_minimapChunkIndex;
    std::vector<SatelliteChunkFile> m_files;
    std::string m_directory;
};

extern SatelliteMap g_satelliteMap;
