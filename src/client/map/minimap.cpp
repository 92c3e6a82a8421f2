/*
 * Stores what is known of map squares in blocks of 64 by 64 tiles per floor, and draws them as
 * textures scaled around a centre. Tile updates only mark a block as changed; its image and
 * texture are rebuilt when drawBlocks next meets it. Drawing and the conversions between screen
 * points and squares take their tile counts and offsets from the same View, so they agree on where
 * a tile lies. A lock guards the block tables where another thread may read them, and m_lastBlock
 * points at a block they own, so it must be dropped whenever they are emptied.
 */
#include "client/map/minimap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/game/game_config.h"
#include "client/world/tile.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"

Minimap g_minimap;

namespace {

// getTile returns a reference to this for squares without a block, so it has to live as long as
// the program.
const MinimapTile DefaultTile;

// The pixel of a palette colour: 1..215 opaque, 255 black, others clear.
void paletteColour(uint8_t color, uint8_t* out)
{
    if (color >= 1 && color <= 215) {
        // The base 6 digits become red, green and blue in steps of 51: 200 gives 5, 3 and 2, so
        // 255, 153 and 102.
        out[0] = static_cast<uint8_t>((color / 36) * 51);
        out[1] = static_cast<uint8_t>(((color / 6) % 6) * 51);
        out[2] = static_cast<uint8_t>((color % 6) * 51);
        out[3] = 255;
    } else if (color == 255) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 255;
    } else {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
}

// Right and bottom are inclusive: a rectangle one pixel wide has right equal to left and is not
// empty.
bool isEmpty(const Rect& r) { return r.right() < r.left() || r.bottom() < r.top(); }

// A pixel coordinate held in int: past int's ends a point is as far out as
// int goes.
int saturate(double v)
{
    // Written as a negation so that NaN, which fails every ordered comparison, lands here and
    // becomes 0.
    if (!(v > static_cast<double>(std::numeric_limits<int>::min())))
        return std::isnan(v) ? 0 : std::numeric_limits<int>::min();
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// The visible tile counts and centring offsets shared by drawing and the
// point conversions. At the deepest zooms one tile is wider than int, so the
// offsets are kept in double as well.
struct View
{
    int w, h, tilesW, tilesH;
    double offsetX, offsetY;

    View(const Rect& r, float scale)
    {
        w = r.right() - r.left() + 1;
        h = r.bottom() - r.top() + 1;
        tilesW = static_cast<int>(w / scale);
        tilesH = static_cast<int>(std::ceil(h / scale));
        // Half of what the whole tiles exceed the screen by. At 100 by 100 pixels and scale 8, 12
        // columns span 96 and give -2, a margin; 13 rows span 104 and give 2, cut off at the top.
        offsetX = std::trunc((std::trunc(static_cast<double>(tilesW) * scale) - w) * 0.5);
        offsetY = std::trunc((std::trunc(static_cast<double>(tilesH) * scale) - h) * 0.5);
    }
};

// Past this a block's pixels leave int: its visible tiles are drawn one by
// one, each cut to the screen.
constexpr double HugeBlock = 1 << 20;

} // namespace

void MinimapBlock::update()
{
    auto image = std::make_shared<Image>(::Size(Size, Size), 4);
    uint8_t* pixels = image->getPixelData();
    bool coloured = false;
    for (int i = 0; i < TileCount; ++i) {
        paletteColour(m_tiles[i].color, pixels + i * 4);
        // A block whose tiles are all 255 gets no texture, and drawBlocks leaves the background
        // showing there.
        coloured |= m_tiles[i].color != 255;
    }
    m_image = image;
    m_texture = coloured ? std::make_shared<Texture>(image, true, false) : nullptr;
    m_mustUpdate = false;
}

MinimapTile& MinimapBlock::updateTile(int x, int y, const MinimapTile& tile)
{
    MinimapTile& stored = m_tiles[index(x, y)];
    // Only the colour reaches the image, so a change of flags or speed costs no rebuild.
    if (stored.color != tile.color)
        m_mustUpdate = true;
    stored = tile;
    return stored;
}

void Minimap::initFloors()
{
    std::lock_guard guard(m_lock);
    m_blocks.resize(static_cast<size_t>(g_gameConfig.getMapMaxZ()) + 1);
    m_lastBlock = nullptr;
}

void Minimap::clean()
{
    std::lock_guard guard(m_lock);
    for (size_t z = 0; z < m_blocks.size() && z <= g_gameConfig.getMapMaxZ(); ++z)
        m_blocks[z].clear();
    m_lastBlock = nullptr;
}

MinimapBlockPtr Minimap::getOrCreateBlock(const Position& position)
{
    std::lock_guard guard(m_lock);
    if (position.z >= m_blocks.size())
        return nullptr;
    MinimapBlockPtr& block = m_blocks[position.z][blockKey(position)];
    if (!block)
        block = std::make_shared<MinimapBlock>();
    return block;
}

// Takes no lock itself: getTileCopy calls it with the lock held, and getTile reads on the thread
// that writes. The floor check keeps the index inside the tables.
MinimapBlockPtr Minimap::findBlock(const Position& position) const
{
    if (position.z >= m_blocks.size() || position.z > g_gameConfig.getMapMaxZ() || position.x < 0 || position.y < 0)
        return nullptr;
    const BlockTable& table = m_blocks[position.z];
    const auto it = table.find(blockKey(position));
    return it == table.end() ? nullptr : it->second;
}

const MinimapTile& Minimap::getTile(const Position& position)
{
    // Only the logic thread writes the tables, so its reads need no lock.
    const MinimapBlockPtr block = findBlock(position);
    if (!block)
        return DefaultTile;
    return block->getTile(position.x, position.y);
}

std::pair<MinimapTile, MinimapBlockPtr> Minimap::getTileCopy(const Position& position)
{
    std::lock_guard guard(m_lock);
    MinimapBlockPtr block = findBlock(position);
    if (!block)
        return {DefaultTile, nullptr};
    // Braces evaluate from left to right, so the tile is copied before the block is moved out.
    return {block->getTile(position.x, position.y), std::move(block)};
}

void Minimap::updateTile(const Position& position, const TilePtr& tile)
{
    // Only the logic thread changes the floor count, so it reads it unlocked.
    if (position.x < 0 || position.y < 0 || position.z >= m_blocks.size())
        return;
    MinimapTile value{MinimapNotPathable | MinimapNotWalkable, 255, 10};
    if (tile) {
        value.color = tile->getMinimapColorByte();
        value.flags = MinimapSeen;
        if (!tile->isPathable())
            value.flags |= MinimapNotPathable;
        if (!tile->isWalkable(true))
            value.flags |= MinimapNotWalkable;
        // Ground speed in tens, rounded up and capped to fit a byte: 150 gives 15, 151 gives 16,
        // and 2550 or more gives 255.
        value.speed = static_cast<uint8_t>(std::min<int>((tile->getGroundSpeed() + 9) / 10, 255));
    }
    // One lock and no reference count: every square a map message fills
    // comes through here, most of them in the block of the one before.
    const uint32_t key = blockKey(position);
    std::lock_guard guard(m_lock);
    if (!m_lastBlock || m_lastBlockKey != key || m_lastBlockFloor != position.z) {
        MinimapBlockPtr& block = m_blocks[position.z][key];
        if (!block)
            block = std::make_shared<MinimapBlock>();
        m_lastBlock = block.get();
        m_lastBlockKey = key;
        m_lastBlockFloor = position.z;
    }
    m_lastBlock->updateTile(position.x, position.y, value);
    m_lastBlock->setHasData();
}

namespace {

// The tiles of a block wider than int that fall on the screen, each a
// single texel drawn over its part of the screen.
void drawHugeBlock(const std::shared_ptr<Texture>& texture, double left, double top, float scale, const Rect& screenRect)
{
    const double tile = scale;
    // Found by division, so only tiles on the screen are visited. With left at -50000, scale 20000
    // and a screen from 0 to 799, first and last are both 2, and that tile's span of -10000 to
    // 9999 is cut to 0 to 799.
    const auto firstVisible = [&](double origin, int screenStart) { return std::clamp(std::floor((screenStart - origin) / tile), 0.0, 63.0); };
    // The lower limit of -1 makes the loop empty when the block starts past the screen's end.
    const auto lastVisible = [&](double origin, int screenEnd) { return std::clamp(std::floor((screenEnd - origin) / tile), -1.0, 63.0); };
    const int i0 = static_cast<int>(firstVisible(left, screenRect.left()));
    const int i1 = static_cast<int>(lastVisible(left, screenRect.right()));
    const int j0 = static_cast<int>(firstVisible(top, screenRect.top()));
    const int j1 = static_cast<int>(lastVisible(top, screenRect.bottom()));
    for (int j = j0; j <= j1; ++j) {
        const int y0 = std::max(screenRect.top(), saturate(top + j * tile));
        const int y1 = std::min(screenRect.bottom(), saturate(top + (j + 1) * tile - 1));
        for (int i = i0; i <= i1; ++i) {
            const int x0 = std::max(screenRect.left(), saturate(left + i * tile));
            const int x1 = std::min(screenRect.right(), saturate(left + (i + 1) * tile - 1));
            if (x0 > x1 || y0 > y1)
                continue;
            g_drawPool.addTexturedRect(Rect(Point(x0, y0), Point(x1, y1)), texture, Rect(Point(i, j), Point(i, j)));
        }
    }
}

} // namespace

void Minimap::drawBlocks(const Rect& screenRect, const Position& centre, float scale, const Color& color)
{
    if (isEmpty(screenRect))
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    const Rect oldClip = pool->getClipRect();
    pool->setClipRect(screenRect);
    g_drawPool.addFilledRect(screenRect, color);

    // The pen is in double: stepped in float and tested through an int cast,
    // a block of 64 x 2^25 pixels turned it negative and the loop never ended.
    const double blockSize = MinimapBlock::Size * static_cast<double>(scale);
    // The pen moves by blockSize, so with a zero or negative scale the loops below would never
    // reach their end.
    if (blockSize > 1.0 && centre.isValid()) {
        const View v(screenRect, scale);
        const int leftTile = centre.x - (v.tilesW - 1) / 2;
        const int topTile = centre.y - (v.tilesH - 1) / 2;
        // The walk starts at a block's corner, left of the screen by the tiles cut off: leftTile
        // 1000 lies 40 tiles into the block at 960. For a negative leftTile the remainder is
        // negative too: -10 starts with the block at 0, drawn 10 tiles further right.
        const int firstX = leftTile - (leftTile % MinimapBlock::Size);
        const int firstY = topTile - (topTile % MinimapBlock::Size);
        const double startX = screenRect.left() - std::trunc((leftTile % MinimapBlock::Size) * static_cast<double>(scale)) - v.offsetX;
        const double startY = screenRect.top() - std::trunc((topTile % MinimapBlock::Size) * static_cast<double>(scale)) - v.offsetY;
        const auto bottom = static_cast<double>(screenRect.bottom());
        const auto right = static_cast<double>(screenRect.right());

        double ys = startY;
        for (int by = firstY; std::trunc(ys) < bottom; by += MinimapBlock::Size, ys += blockSize) {
            // The continue still runs the loop's step, so the pen keeps pace with the skipped
            // blocks.
            if (by < 0 || by > 65535)
                continue;
            double xs = startX;
            for (int bx = firstX; std::trunc(xs) < right; bx += MinimapBlock::Size, xs += blockSize) {
                if (bx < 0 || bx > 65535)
                    continue;
                const Position p(bx, by, centre.z);
                // Looked up first, as getOrCreateBlock would fill the table with empty blocks for
                // places never stored.
                if (!findBlock(p))
                    continue;
                const MinimapBlockPtr block = getOrCreateBlock(p);
                if (block->mustUpdate())
                    block->update();
                const auto& texture = block->getTexture();
                if (!texture)
                    continue;
                if (blockSize <= HugeBlock) {
                    const int x = static_cast<int>(xs);
                    const int y = static_cast<int>(ys);
                    const int size = static_cast<int>(blockSize);
                    g_drawPool.addTexturedRect(Rect(Point(x, y), Point(x + size - 1, y + size - 1)), texture, Rect(Point(0, 0), Point(63, 63)));
                    continue;
                }
                drawHugeBlock(texture, xs, ys, scale, screenRect);
            }
        }
    }
    pool->setClipRect(oldClip);
}

// Gives the middle pixel of a tile. With a screen from 0 to 99 and scale 8, the centre is column 5
// of 12: 40, plus the margin of 2, plus half a tile, 4, gives 46. Another floor or an empty
// rectangle gives (-1, -1).
Point Minimap::getTilePoint(const Position& position, const Rect& screenRect, const Position& centre, float scale) const
{
    if (isEmpty(screenRect) || position.z != centre.z)
        return Point(-1, -1);
    const View v(screenRect, scale);
    const double half = std::trunc(std::trunc(static_cast<double>(scale)) * 0.5);
    const double dx = static_cast<double>((v.tilesW - 1) / 2) + position.x - centre.x;
    const double dy = static_cast<double>((v.tilesH - 1) / 2) + position.y - centre.y;
    const double x = screenRect.left() + std::trunc(dx * scale) - v.offsetX + half;
    const double y = screenRect.top() + std::trunc(dy * scale) - v.offsetY + half;
    return Point(saturate(x), saturate(y));
}

Position Minimap::getTilePosition(const Point& point, const Rect& screenRect, const Position& centre, float scale) const
{
    if (isEmpty(screenRect))
        return Position();
    const View v(screenRect, scale);
    // Undoes getTilePoint: with the same numbers, pixel 46 gives 44 / 8, cut to 5, the centre's
    // column. The result is not held to the map, so a point outside the rectangle can give
    // negative coordinates.
    const double x = centre.x - (v.tilesW - 1) / 2 + std::trunc((static_cast<double>(point.x) - screenRect.left() + v.offsetX) / scale);
    const double y = centre.y - (v.tilesH - 1) / 2 + std::trunc((static_cast<double>(point.y) - screenRect.top() + v.offsetY) / scale);
    return Position(saturate(x), saturate(y), centre.z);
}

Rect Minimap::getTileRect(const Position& position, const Rect& screenRect, const Position& centre, float scale) const
{
    if (isEmpty(screenRect) || position.z != centre.z)
        return Rect(Point(0, 0), Point(-1, -1));
    // Distance to the far, inclusive edge: a sprite size of 32 at scale 1 gives 31, and a tile
    // point at 100 then gives 85 to 116, which is 32 pixels.
    const double a = std::trunc(g_gameConfig.getSpriteSize() * static_cast<double>(scale)) - 1;
    const Point p = getTilePoint(position, screenRect, centre, scale);
    const double left = p.x - std::trunc(a / 2);
    const double top = p.y - std::trunc(a / 2);
    return Rect(Point(saturate(left), saturate(top)), Point(saturate(left + a), saturate(top + a)));
}
