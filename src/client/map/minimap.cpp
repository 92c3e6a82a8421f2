#include "client/map/minimap.h"

#include <cmath>

#include "client/game/game_config.h"
#include "client/world/tile.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/image.h"
#include "framework/graphics/texture.h"

Minimap g_minimap;

namespace {

const MinimapTile DefaultTile;

// The pixel of a palette colour: 1..215 opaque, 255 black, others clear.
void paletteColour(uint8_t color, uint8_t* out)
{
    if (color >= 1 && color <= 215) {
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

bool isEmpty(const Rect& r) { return r.right() < r.left() || r.bottom() < r.top(); }

// The visible tile counts and centring offsets shared by drawing and the
// point conversions.
struct View
{
    int w, h, tilesW, tilesH, offX, offY;

    View(const Rect& r, float scale)
    {
        w = r.right() - r.left() + 1;
        h = r.bottom() - r.top() + 1;
        tilesW = static_cast<int>(w / scale);
        tilesH = static_cast<int>(std::ceil(h / scale));
        offX = static_cast<int>((static_cast<int>(tilesW * scale) - w) * 0.5);
        offY = static_cast<int>((static_cast<int>(tilesH * scale) - h) * 0.5);
    }
};

} // namespace

void MinimapBlock::update()
{
    auto image = std::make_shared<Image>(::Size(Size, Size), 4);
    uint8_t* pixels = image->getPixelData();
    bool coloured = false;
    for (int i = 0; i < TileCount; ++i) {
        paletteColour(m_tiles[i].color, pixels + i * 4);
        coloured |= m_tiles[i].color != 255;
    }
    m_image = image;
    m_texture = coloured ? std::make_shared<Texture>(image, true, false) : nullptr;
    m_mustUpdate = false;
}

MinimapTile& MinimapBlock::updateTile(int x, int y, const MinimapTile& tile)
{
    MinimapTile& stored = m_tiles[index(x, y)];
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

    const float blockSize = MinimapBlock::Size * scale;
    if (blockSize > 1.0f && centre.isValid()) {
        const View v(screenRect, scale);
        const int leftTile = centre.x - (v.tilesW - 1) / 2;
        const int topTile = centre.y - (v.tilesH - 1) / 2;
        const int firstX = leftTile - (leftTile % MinimapBlock::Size);
        const int firstY = topTile - (topTile % MinimapBlock::Size);
        const int startX = screenRect.left() - static_cast<int>((leftTile % MinimapBlock::Size) * scale) - v.offX;
        const int startY = screenRect.top() - static_cast<int>((topTile % MinimapBlock::Size) * scale) - v.offY;
        const int size = static_cast<int>(blockSize);

        float ys = static_cast<float>(startY);
        for (int by = firstY; static_cast<int>(ys) < screenRect.bottom(); by += MinimapBlock::Size, ys += blockSize) {
            if (by < 0 || by > 65535)
                continue;
            float xs = static_cast<float>(startX);
            for (int bx = firstX; static_cast<int>(xs) < screenRect.right(); bx += MinimapBlock::Size, xs += blockSize) {
                if (bx < 0 || bx > 65535)
                    continue;
                const Position p(bx, by, centre.z);
                if (!findBlock(p))
                    continue;
                const MinimapBlockPtr block = getOrCreateBlock(p);
                if (block->mustUpdate())
                    block->update();
                if (const auto& texture = block->getTexture()) {
                    const int x = static_cast<int>(xs);
                    const int y = static_cast<int>(ys);
                    g_drawPool.addTexturedRect(Rect(Point(x, y), Point(x + size - 1, y + size - 1)), texture, Rect(Point(0, 0), Point(63, 63)));
                }
            }
        }
    }
    pool->setClipRect(oldClip);
}

Point Minimap::getTilePoint(const Position& position, const Rect& screenRect, const Position& centre, float scale) const
{
    if (isEmpty(screenRect) || position.z != centre.z)
        return Point(-1, -1);
    const View v(screenRect, scale);
    const int half = static_cast<int>(static_cast<int>(scale) * 0.5);
    const int x = screenRect.left() + static_cast<int>(((v.tilesW - 1) / 2 + position.x - centre.x) * scale) - v.offX + half;
    const int y = screenRect.top() + static_cast<int>(((v.tilesH - 1) / 2 + position.y - centre.y) * scale) - v.offY + half;
    return Point(x, y);
}

Position Minimap::getTilePosition(const Point& point, const Rect& screenRect, const Position& centre, float scale) const
{
    if (isEmpty(screenRect))
        return Position();
    const View v(screenRect, scale);
    const int x = centre.x - (v.tilesW - 1) / 2 + static_cast<int>((point.x - screenRect.left() + v.offX) / scale);
    const int y = centre.y - (v.tilesH - 1) / 2 + static_cast<int>((point.y - screenRect.top() + v.offY) / scale);
    return Position(x, y, centre.z);
}

Rect Minimap::getTileRect(const Position& position, const Rect& screenRect, const Position& centre, float scale) const
{
    if (isEmpty(screenRect) || position.z != centre.z)
        return Rect(Point(0, 0), Point(-1, -1));
    const int a = static_cast<int>(g_gameConfig.getSpriteSize() * scale) - 1;
    const Point p = getTilePoint(position, screenRect, centre, scale);
    return Rect(Point(p.x - a / 2, p.y - a / 2), Point(p.x - a / 2 + a, p.y - a / 2 + a));
}
