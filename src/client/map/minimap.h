#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/world/declarations.h"
#include "client/world/position.h"
#include "framework/stdext/color.h"
#include "framework/stdext/invariant.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"
#include "framework/stdext/spin_lock.h"

class Texture;
class Image;

enum MinimapTileFlags : uint8_t
{
    MinimapSeen = 1,
    MinimapNotPathable = 2,
    MinimapNotWalkable = 4
};

// What the minimap remembers of one position.
struct MinimapTile
{
    uint8_t flags = 0;
    uint8_t color = 255;
    uint8_t speed = 10;

    bool hasFlag(uint8_t flag) const { return (flags & flag) != 0; }
    constexpr bool operator==(const MinimapTile& other) const = default;
};

// 64 x 64 tiles of one floor with the picture drawn from them.
class MinimapBlock
{
public:
    static constexpr int Size = 64;
    static constexpr int TileCount = Size * Size;

    // Rebuilds the picture from the tiles; logic thread.
    void update();
    // Stores the tile, marking the picture out of date on a colour change.
    MinimapTile& updateTile(int x, int y, const MinimapTile& tile);
    MinimapTile& getTile(int x, int y) { return m_tiles[index(x, y)]; }
    std::array<MinimapTile, TileCount>& getTiles() { return m_tiles; }

    const std::shared_ptr<Texture>& getTexture() const { return m_texture; }
    const std::shared_ptr<Image>& getImage() const { return m_image; }
    bool mustUpdate() const { return m_mustUpdate; }
    void setMustUpdate() { m_mustUpdate = true; }
    bool hasData() const { return m_hasData; }
    void setHasData() { m_hasData = true; }

    static size_t index(int x, int y)
    {
        ZARET_ASSERT(x >= 0 && y >= 0);
        return static_cast<size_t>((y % Size) * Size + (x % Size));
    }

private:
    std::shared_ptr<Texture> m_texture;
    std::shared_ptr<Image> m_image;
    std::array<MinimapTile, TileCount> m_tiles{};
    bool m_mustUpdate = true;
    bool m_hasData = false;
};
using MinimapBlockPtr = std::shared_ptr<MinimapBlock>;

// Everything the player has seen, on every floor, far beyond the map store.
// Logic thread; the worker-thread path search reads through getTileCopy,
// and the lock guards the block tables and every write of tile bytes.
class Minimap
{
public:
    void initFloors();
    void clean();
    void cleanAtShutdown() { clean(); }

    MinimapBlockPtr getOrCreateBlock(const Position& position);
    // The default tile when nothing was recorded; logic thread.
    const MinimapTile& getTile(const Position& position);
    // Any thread: a copy of the tile and the block that holds it.
    std::pair<MinimapTile, MinimapBlockPtr> getTileCopy(const Position& position);
    void updateTile(const Position& position, const TilePtr& tile);

    void drawBlocks(const Rect& screenRect, const Position& centre, float scale, const Color& color);
    Point getTilePoint(const Position& position, const Rect& screenRect, const Position& centre, float scale) const;
    Position getTilePosition(const Point& point, const Rect& screenRect, const Position& centre, float scale) const;
    Rect getTileRect(const Position& position, const Rect& screenRect, const Position& centre, float scale) const;

    // Minimap files (minimap_file.cpp).
    void saveKsmm(const std::string& fileName);
    [[nodiscard]] bool loadKsmm(const std::string& fileName);
    [[nodiscard]] bool loadImage(const std::string& fileName, const Position& topLeft, float colorFactor);
    void saveImage(const std::string&, const Rect&) {}

    static uint32_t blockKey(const Position& p) { return static_cast<uint32_t>((p.y / MinimapBlock::Size) * 1024 + p.x / MinimapBlock::Size); }
    size_t getBlockCount(uint8_t z) const { return z < m_blocks.size() ? m_blocks[z].size() : 0; }

private:
    using BlockTable = std::unordered_map<uint32_t, MinimapBlockPtr>;

    MinimapBlockPtr findBlock(const Position& position) const;

    std::vector<BlockTable> m_blocks;
    // The block updateTile wrote last; blocks live until clean.
    MinimapBlock* m_lastBlock = nullptr;
    uint32_t m_lastBlockKey = 0;
    uint8_t m_lastBlockFloor = 0;
    SpinLock m_lock;
};

extern Minimap g_minimap;
