// Letting go of the tiles that fell out of the aware range. The squares a
// floor is aware of form one rectangle, so the sweep looks only at the
// squares it kept last time that the new rectangle leaves out, and at the
// tiles made outside them since: a step of the centre touches the rows that
// leave and enter, not every slot of every block.
#include <algorithm>
#include <utility>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/world/tile.h"

namespace {

// Beyond this many tiles made outside the kept squares, the next sweep
// looks at the whole floor instead.
constexpr size_t MaxStrays = 1 << 16;

constexpr int32_t Edge = TileBlock::Size;

uint32_t packed(int32_t x, int32_t y) { return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 16; }

// The last square of a block's row or column: the last block ends at
// 65534, the last square of the map.
int32_t blockEnd(int32_t start) { return std::min(start + Edge - 1, 65534); }

} // namespace

void Map::noteTileMade(const Position& position)
{
    Floor& floor = m_floors[position.z];
    if (floor.sweepAll || floor.keptSquares.contains(position.x, position.y))
        return;
    if (floor.strays.size() >= MaxStrays) {
        floor.sweepAll = true;
        floor.strays = {};
        return;
    }
    floor.strays.push_back(packed(position.x, position.y));
}

void Map::forgetSweep()
{
    for (Floor& floor : m_floors) {
        floor.sweepAll = true;
        floor.strays = {};
        floor.keptSquares = {};
    }
}

Map::SquareRect Map::awareSquares(uint8_t z, const AwareRange& range) const
{
    // isAwareOfPosition, solved for the squares of floor z.
    if (range == m_awareRange && (z < getFirstAwareFloor() || z > getLastAwareFloor()))
        return {};
    const int centreZ = m_centralPosition.z;
    const int maxZ = g_gameConfig.getMapMaxZ();
    const int d = static_cast<int>(z) - centreZ;
    // The projection steps through every floor up to the centre's (z - 1
    // down to it, or z + 1 up to it): each must be a floor.
    const int farthest = d > 0 ? z - 1 : centreZ;
    if (d != 0 && (farthest >= 128 || farthest > maxZ))
        return {};
    int64_t x0 = int64_t{m_centralPosition.x} - range.left - d;
    int64_t x1 = int64_t{m_centralPosition.x} + range.right - d;
    int64_t y0 = int64_t{m_centralPosition.y} - range.top - d;
    int64_t y1 = int64_t{m_centralPosition.y} + range.bottom - d;
    // A square below the centre's floor may not pass x or y 65535 on the
    // way up, one above may not pass 0 on the way down.
    int64_t low = 0;
    int64_t high = 65534;
    if (d > 0)
        high = std::min<int64_t>(high, 65535 - d);
    else if (d < 0)
        low = -d;
    x0 = std::max(x0, low);
    y0 = std::max(y0, low);
    x1 = std::min(x1, high);
    y1 = std::min(y1, high);
    if (x0 > x1 || y0 > y1)
        return {};
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
}

void Map::removeUnawareTiles(const AwareRange& range)
{
    const size_t floors = std::min<size_t>(m_floors.size(), static_cast<size_t>(g_gameConfig.getMapMaxZ()) + 1);
    for (size_t z = 0; z < floors; ++z) {
        const auto floorZ = static_cast<uint8_t>(z);
        const SquareRect aware = awareSquares(floorZ, range);
        // Taken before any tile is let go: tiles that scripts make while
        // the floor is swept are noted against the new squares.
        Floor& floor = m_floors[z];
        const bool all = floor.sweepAll;
        const SquareRect kept = floor.keptSquares;
        const std::vector<uint32_t> strays = std::exchange(floor.strays, {});
        floor.keptSquares = aware;
        floor.sweepAll = false;

        if (all) {
            sweepWholeFloor(floorZ, aware);
            continue;
        }
        // What the old squares hold outside the new: at most four bands.
        if (!kept.empty()) {
            if (!aware.meets(kept)) {
                sweepSquares(floorZ, kept, aware);
            } else {
                for (const SquareRect& band : kept.bandsOutside(aware))
                    sweepSquares(floorZ, band, aware);
            }
        }
        for (const uint32_t stray : strays) {
            const int32_t x = static_cast<int32_t>(stray & 0xFFFF);
            const int32_t y = static_cast<int32_t>(stray >> 16);
            if (!aware.contains(x, y))
                sweepSquares(floorZ, {x, y, x, y}, aware);
        }
    }
}

void Map::sweepWholeFloor(uint8_t z, const SquareRect& aware)
{
    // Tile scripts may add blocks while the floor is swept: its keys first.
    std::vector<uint32_t> keys;
    keys.reserve(m_floors[z].tileBlocks.size());
    for (const auto& [key, block] : m_floors[z].tileBlocks)
        keys.push_back(key);
    for (const uint32_t key : keys) {
        const int32_t bx = static_cast<int32_t>(key & 2047) * Edge;
        const int32_t by = static_cast<int32_t>(key >> 11) * Edge;
        const SquareRect squares{bx, by, blockEnd(bx), blockEnd(by)};
        if (aware.contains(squares))
            continue;
        if (!aware.meets(squares)) {
            dropTilesOfBlock(z, key, squares);
            eraseEmptyBlock(z, key);
            continue;
        }
        // Straddling: the tiles outside go, and the block too when none of
        // its aware squares holds one.
        for (const SquareRect& band : squares.bandsOutside(aware))
            dropTilesOfBlock(z, key, band);
        eraseEmptyBlock(z, key);
    }
}

void Map::sweepSquares(uint8_t z, const SquareRect& squares, const SquareRect& aware)
{
    if (squares.empty())
        return;
    // Block by block; a block the aware squares do not meet goes whole.
    for (int32_t by = squares.y0 - squares.y0 % Edge; by <= squares.y1; by += Edge) {
        for (int32_t bx = squares.x0 - squares.x0 % Edge; bx <= squares.x1; bx += Edge) {
            const uint32_t key = TileBlock::key(Position(bx, by, z));
            if (!m_floors[z].tileBlocks.contains(key))
                continue;
            const SquareRect block{bx, by, blockEnd(bx), blockEnd(by)};
            // A block out of view goes whole; one still in view goes with
            // its last tile, the first held slot ending the look.
            if (!aware.meets(block)) {
                dropTilesOfBlock(z, key, block);
                eraseEmptyBlock(z, key);
            } else if (dropTilesOfBlock(z, key, {std::max(bx, squares.x0), std::max(by, squares.y0), std::min(block.x1, squares.x1), std::min(block.y1, squares.y1)})) {
                eraseEmptyBlock(z, key);
            }
        }
    }
}

void Map::eraseEmptyBlock(uint8_t z, uint32_t key)
{
    // A tile a script made in the block meanwhile keeps it; the tile was
    // noted as a stray, for the next sweep.
    auto& blocks = m_floors[z].tileBlocks;
    const auto it = blocks.find(key);
    if (it == blocks.end())
        return;
    const auto& tiles = it->second.tiles();
    if (std::any_of(tiles.begin(), tiles.end(), [](const TilePtr& tile) { return tile != nullptr; }))
        return;
    forgetLastBlock();
    blocks.erase(it);
    Tile::notePathChange();
}

bool Map::dropTilesOfBlock(uint8_t z, uint32_t key, const SquareRect& squares)
{
    const auto findBlock = [&]() -> TileBlock* {
        auto& blocks = m_floors[z].tileBlocks;
        const auto it = blocks.find(key);
        return it == blocks.end() ? nullptr : &it->second;
    };
    TileBlock* block = squares.empty() ? nullptr : findBlock();
    bool dropped = false;
    for (int32_t y = squares.y0; block && y <= squares.y1; ++y) {
        for (int32_t x = squares.x0; block && x <= squares.x1; ++x) {
            const Position position(x, y, z);
            if (!block->get(position))
                continue;
            const TilePtr tile = block->get(position);
            if (!tile->getThings().empty()) {
                tile->clean();
                block = findBlock();
            }
            if (block && block->get(position) == tile)
                block->at(position).reset();
            Tile::notePathChange();
            notifyTileUpdate(position, nullptr, TileCleaned);
            dropped = true;
            block = findBlock();
        }
    }
    return dropped;
}
