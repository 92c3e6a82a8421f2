// The map's read-only questions: spectators, sight, cover and item search.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "framework/core/logger.h"

namespace {

// The ids a spectator query has collected: an open-addressed set, on the
// stack for the usual crowd, so that telling repeats apart needs neither a
// sort nor a pass over earlier entries. Id 0 marks a free slot and is
// tracked on its own.
class SpectatorIds
{
public:
    explicit SpectatorIds(size_t expected)
    {
        size_t capacity = 64;
        while (capacity < 2 * expected)
            capacity *= 2;
        if (capacity > InlineSlots) {
            m_heap.assign(capacity, 0);
            m_slots = m_heap.data();
        } else {
            std::fill_n(m_inline, capacity, 0);
            m_slots = m_inline;
        }
        m_mask = capacity - 1;
    }
    SpectatorIds(const SpectatorIds&) = delete;
    SpectatorIds& operator=(const SpectatorIds&) = delete;

    // False when the id was there already.
    bool insert(uint32_t id)
    {
        if (id == 0)
            return !std::exchange(m_hasZero, true);
        if (2 * (m_count + 1) > m_mask + 1)
            grow();
        if (!place(m_slots, m_mask, id))
            return false;
        ++m_count;
        return true;
    }

private:
    static bool place(uint32_t* slots, size_t mask, uint32_t id)
    {
        for (size_t slot = (id * 0x9E3779B1u) & mask;; slot = (slot + 1) & mask) {
            if (slots[slot] == id)
                return false;
            if (slots[slot] == 0) {
                slots[slot] = id;
                return true;
            }
        }
    }

    // More creatures stand in range than the map knows of.
    void grow()
    {
        std::vector<uint32_t> larger(2 * (m_mask + 1), 0);
        for (size_t i = 0; i <= m_mask; ++i) {
            if (m_slots[i] != 0)
                place(larger.data(), larger.size() - 1, m_slots[i]);
        }
        m_heap = std::move(larger);
        m_slots = m_heap.data();
        m_mask = m_heap.size() - 1;
    }

    static constexpr size_t InlineSlots = 1024;
    uint32_t m_inline[InlineSlots];
    std::vector<uint32_t> m_heap;
    uint32_t* m_slots = nullptr;
    size_t m_mask = 0;
    size_t m_count = 0;
    bool m_hasZero = false;
};

void collectSpectator(void* list, const ThingPtr& creature) { static_cast<std::vector<CreaturePtr>*>(list)->push_back(std::static_pointer_cast<Creature>(creature)); }

// The creatures of a run of tiles, each tile's from the top down, gathered
// with their ids before the set of ids hears of any. Over a crowd larger
// than the cache every tile, stack and creature is a miss: reading the ids
// of many tiles in one go lets those misses overlap, where deciding about
// one creature at a time would wait for each in turn, behind the reference
// count the list's copy takes.
class SpectatorBatch
{
public:
    SpectatorBatch(SpectatorIds& seen, Map::SpectatorVisit visit, void* context) : m_seen(seen), m_visit(visit), m_context(context) {}
    SpectatorBatch(const SpectatorBatch&) = delete;
    SpectatorBatch& operator=(const SpectatorBatch&) = delete;

    void add(const Tile& tile)
    {
        const std::vector<ThingPtr>& things = tile.getThings();
        const int first = std::max(tile.getFirstCreatureIndex(), 0);
        for (int i = std::min(tile.getLastCreatureIndex(), static_cast<int>(things.size()) - 1); i >= first; --i) {
            const ThingPtr& thing = things[static_cast<size_t>(i)];
            // Items placed at explicit positions may stand between creatures.
            if (!thing || !thing->isCreature())
                continue;
            if (m_count == Capacity)
                flush();
            m_found[m_count++] = {&thing, thing->getId()};
        }
    }

    // A block's row of slots (at most a block wide). Each step asks for
    // what the next one reads of every tile in the run (tile, top of the
    // stack, top creature), so that the run's misses overlap.
    void addRun(const TilePtr* run, size_t length)
    {
        const Tile* tiles[TileBlock::Size];
        size_t count = 0;
        for (size_t i = 0; i < length; ++i) {
            if (const Tile* tile = run[i].get()) {
                tile->prefetchSummary();
                tiles[count++] = tile;
            }
        }
        size_t crowded = 0;
        for (size_t i = 0; i < count; ++i) {
            const Tile* tile = tiles[i];
            if (!tile->hasCreatures() || tile->getLastCreatureIndex() < 0 || static_cast<size_t>(tile->getLastCreatureIndex()) >= tile->getThings().size())
                continue;
            __builtin_prefetch(&tile->getThings()[static_cast<size_t>(tile->getLastCreatureIndex())]);
            tiles[crowded++] = tile;
        }
        for (size_t i = 0; i < crowded; ++i) {
            // A shared object made in one piece keeps its counts just before it.
            const char* top = reinterpret_cast<const char*>(tiles[i]->getThings()[static_cast<size_t>(tiles[i]->getLastCreatureIndex())].get());
            __builtin_prefetch(top - 16);
            __builtin_prefetch(top);
            __builtin_prefetch(top + m_idOffset);
        }
        for (size_t i = 0; i < crowded; ++i)
            add(*tiles[i]);
    }

    // Hands on what was gathered, each id once, in the order found. The
    // stacks must not change between add and flush.
    void flush()
    {
        for (size_t i = 0; i < m_count; ++i) {
            if (m_seen.insert(m_found[i].id))
                m_visit(m_context, *m_found[i].thing);
        }
        m_count = 0;
    }

private:
    struct Found
    {
        const ThingPtr* thing;
        uint32_t id;
    };
    static constexpr size_t Capacity = 64;
    Found m_found[Capacity];
    size_t m_count = 0;
    const size_t m_idOffset = Creature::idOffset();
    SpectatorIds& m_seen;
    Map::SpectatorVisit m_visit;
    void* m_context;
};

// The squares a rectangle query walks: floors lowZ .. highZ, and on each
// the rows firstY .. lastY of the columns firstX .. lastX.
struct SpectatorArea
{
    SpectatorArea(const Map& map, const Position& centre, bool multiFloor, int32_t minXRange, int32_t maxXRange, int32_t minYRange, int32_t maxYRange)
        : firstX(std::max<int64_t>(0, static_cast<int64_t>(centre.x) - minXRange)),
          lastX(std::min<int64_t>(65534, static_cast<int64_t>(centre.x) + maxXRange)),
          firstY(std::max<int64_t>(0, static_cast<int64_t>(centre.y) - minYRange)),
          lastY(std::min<int64_t>(65534, static_cast<int64_t>(centre.y) + maxYRange))
    {
        lowZ = centre.z;
        highZ = centre.z;
        if (multiFloor) {
            const int u = g_gameConfig.getMapAwareUndergroundFloorRange();
            const uint8_t central = map.getCentralPosition().z;
            if (central <= g_gameConfig.getMapSeaFloor())
                lowZ = 0;
            else
                lowZ = static_cast<uint8_t>(centre.z - static_cast<uint8_t>(centre.z + u - central));
            highZ = static_cast<uint8_t>(centre.z + static_cast<uint8_t>(map.getLastAwareFloor() - centre.z));
        }
    }

    uint64_t squares() const
    {
        const auto span = [](int64_t first, int64_t last) { return static_cast<uint64_t>(std::max<int64_t>(0, last - first + 1)); };
        return span(firstX, lastX) * span(firstY, lastY) * span(lowZ, highZ);
    }

    int64_t firstX, lastX, firstY, lastY;
    uint8_t lowZ, highZ;
};

// The most creatures a query over the squares can report: one a known id,
// or, where more stand than are known (creatures placed without the
// protocol), one a stack holding one; the room for them is made once, where
// growing the list and the set of ids up through a crowd would copy both
// over and over.
size_t spectatorBound(const Map& map, uint64_t squares)
{
    return std::max<size_t>(map.getKnownCreatures().size(), static_cast<size_t>(std::min<uint64_t>(Tile::getStandingCreatureCount(), squares)));
}

} // namespace

void Map::visitSpectatorsInRangeEx(const Position& centre, bool multiFloor, int32_t minXRange, int32_t maxXRange, int32_t minYRange, int32_t maxYRange, SpectatorVisit visit,
                                   void* context) const
{
    const SpectatorArea area(*this, centre, multiFloor, minXRange, maxXRange, minYRange, maxYRange);
    // A creature walking from one tile onto another is on both and counts
    // where it was found first.
    SpectatorIds seen(std::min<size_t>(spectatorBound(*this, area.squares()), static_cast<size_t>(area.squares())));
    // Tiles stay in row order; each row looks up each block it crosses once
    // instead of every tile.
    SpectatorBatch batch(seen, visit, context);
    for (int z = area.lowZ; z <= area.highZ; ++z) {
        if (z >= static_cast<int>(m_floors.size()) || m_floors[static_cast<size_t>(z)].tileBlocks.empty())
            continue;
        const auto& blocks = m_floors[static_cast<size_t>(z)].tileBlocks;
        for (int64_t y = area.firstY; y <= area.lastY; ++y) {
            for (int64_t x = area.firstX; x <= area.lastX;) {
                const int64_t blockEnd = std::min<int64_t>(area.lastX, x | (TileBlock::Size - 1));
                const Position position(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<uint8_t>(z));
                const auto block = blocks.find(TileBlock::key(position));
                if (block != blocks.end())
                    batch.addRun(&block->second.get(position), static_cast<size_t>(blockEnd - x + 1));
                x = blockEnd + 1;
            }
        }
    }
    batch.flush();
}

std::vector<CreaturePtr> Map::getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int32_t minXRange, int32_t maxXRange, int32_t minYRange, int32_t maxYRange) const
{
    std::vector<CreaturePtr> creatures;
    creatures.reserve(spectatorBound(*this, SpectatorArea(*this, centre, multiFloor, minXRange, maxXRange, minYRange, maxYRange).squares()));
    visitSpectatorsInRangeEx(centre, multiFloor, minXRange, maxXRange, minYRange, maxYRange, collectSpectator, &creatures);
    return creatures;
}

std::vector<CreaturePtr> Map::getSpectators(const Position& centre, bool multiFloor) const
{
    return getSpectatorsInRangeEx(centre, multiFloor, m_awareRange.left, m_awareRange.right, m_awareRange.top, m_awareRange.bottom);
}

std::vector<CreaturePtr> Map::getSpectatorsInRange(const Position& centre, bool multiFloor, int32_t xRange, int32_t yRange) const
{
    return getSpectatorsInRangeEx(centre, multiFloor, xRange, xRange, yRange, yRange);
}

std::vector<CreaturePtr> Map::getSpectatorsByPattern(const Position& centre, const std::string& pattern, Ksc::Direction direction) const
{
    std::vector<bool> cells;
    int width = 0;
    int height = 0;
    int rowCells = 0;
    bool invalid = false;
    const auto endRow = [&] {
        if (width == 0)
            width = rowCells;
        else if (rowCells != width)
            invalid = true;
        ++height;
        rowCells = 0;
    };
    for (const char c : pattern) {
        int mark = -1;
        switch (c) {
            case '+': case '1': mark = 1; break;
            case '-': case '0': mark = 0; break;
            case 'N': case 'n': mark = direction == Ksc::North; break;
            case 'E': case 'e': mark = direction == Ksc::East; break;
            case 'S': case 's': mark = direction == Ksc::South; break;
            case 'W': case 'w': mark = direction == Ksc::West; break;
            default: break;
        }
        if (mark >= 0) {
            cells.push_back(mark == 1);
            ++rowCells;
        } else if (rowCells >= 2) {
            endRow();
        }
        if (invalid)
            break;
    }
    if (!invalid && rowCells > 0)
        endRow();
    if (invalid) {
        g_logger.error("Invalid pattern for getSpectatorsByPattern: {}", pattern);
        return {};
    }
    if (width % 2 == 0 || height % 2 == 0) {
        g_logger.error("Invalid pattern for getSpectatorsByPattern: height {} and width {} should both be odd", height, width);
        return {};
    }

    std::vector<CreaturePtr> creatures;
    creatures.reserve(m_knownCreatures.size());
    SpectatorIds seen(m_knownCreatures.size());
    SpectatorBatch batch(seen, collectSpectator, &creatures);
    size_t index = 0;
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col, ++index) {
            if (!cells[index])
                continue;
            const Position p(centre.x - width / 2 + col, centre.y - height / 2 + row, centre.z);
            if (const TilePtr& tile = getTile(p); tile && tile->hasCreatures())
                batch.add(*tile);
        }
    }
    batch.flush();
    return creatures;
}

bool Map::isLookPossible(const Position& position) const
{
    const TilePtr& tile = getTile(position);
    return tile && tile->isLookPossible();
}

bool Map::isSightClear(const Position& from, const Position& to) const
{
    if (from == to)
        return true;
    const Position& a = from.z <= to.z ? from : to;
    const Position& b = from.z <= to.z ? to : from;

    // 64-bit: far-apart coordinates near the map's edge overflow 32 bits.
    const int64_t ca = static_cast<int64_t>(b.y) - a.y;
    const int64_t cb = static_cast<int64_t>(a.x) - b.x;
    const int64_t k = -(ca * b.x + cb * b.y);
    const auto f = [&](int64_t x, int64_t y) { return std::llabs(ca * x + cb * y + k); };
    const int64_t sx = b.x > a.x ? 1 : (b.x < a.x ? -1 : 0);
    const int64_t sy = b.y > a.y ? 1 : (b.y < a.y ? -1 : 0);

    int64_t x = a.x;
    int64_t y = a.y;
    while (x != b.x || y != b.y) {
        const int64_t h = f(x + sx, y);
        const int64_t v = f(x, y + sy);
        const int64_t d = f(x + sx, y + sy);
        if (y != b.y && (x == b.x || h > v || h > d))
            y += sy;
        if (x != b.x && (y == b.y || v > h || v > d))
            x += sx;
        if (!(x >= 0 && y >= 0 && x <= 65535 && y <= 65535))
            continue;
        const TilePtr& tile = getTile(Position(static_cast<int32_t>(x), static_cast<int32_t>(y), a.z));
        if (tile && !tile->isLookPossible())
            return false;
    }
    for (int z = a.z; z < b.z; ++z) {
        const TilePtr& tile = getTile(Position(b.x, b.y, static_cast<uint8_t>(z)));
        if (tile && !tile->getThings().empty())
            return false;
    }
    return true;
}

namespace {

// One cover step: -1 undecided (missing or not opaque), 0 loading, 1 opaque.
int opaqueAt(const Map& map, const Position& p, bool& isLoading)
{
    const TilePtr& tile = map.getTile(p);
    if (!tile || !tile->isFullyOpaque())
        return -1;
    if (tile->hasLoadingThing()) {
        isLoading = true;
        return 0;
    }
    return 1;
}

} // namespace

bool Map::isCovered(const Position& position, bool& isLoading, uint8_t firstFloor) const
{
    const TilePtr& own = getTile(position);
    Position p = position;
    while (p.coveredUp() && p.z >= firstFloor) {
        const TilePtr& here = getTile(p);
        const TilePtr& diagonal = getTile(Position(p.x + 1, p.y + 1, p.z));
        if (here && diagonal && here->hasLargeGround(false) && diagonal->hasLargeGround(false))
            return true;
        if (!here || !here->isFullyOpaque())
            continue;
        if (here->hasLoadingThing()) {
            isLoading = true;
            return false;
        }
        if (!own || (!own->hasFlag(Tile::OVERSIZED_THING) && own->getWalkingCreatures().empty()))
            return true;
        bool all = true;
        const Position around[3] = {Position(p.x, p.y - 1, p.z), Position(p.x - 1, p.y, p.z), Position(p.x - 1, p.y - 1, p.z)};
        for (const Position& q : around) {
            const int state = opaqueAt(*this, q, isLoading);
            if (state == 0)
                return false;
            if (state < 0) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

bool Map::isCompletelyCovered(const Position& position, bool& isLoading, uint8_t firstFloor) const
{
    Position p = position;
    while (p.coveredUp() && p.z >= firstFloor) {
        if (const TilePtr& tile = getTile(p)) {
            if (tile->hasLoadingThing()) {
                isLoading = true;
                return false;
            }
            if (tile->isFullyOpaque())
                return true;
        }
        const TilePtr& diagonal = getTile(Position(p.x + 1, p.y + 1, p.z));
        if (diagonal && diagonal->hasLargeGround(false))
            return true;
    }
    return false;
}

absl::flat_hash_map<Position, ItemPtr, Position::Hasher> Map::findItemsById(uint16_t itemId, uint32_t max) const
{
    absl::flat_hash_map<Position, ItemPtr, Position::Hasher> found;
    uint32_t count = 0;
    const size_t floors = std::min<size_t>(m_floors.size(), static_cast<size_t>(g_gameConfig.getMapMaxZ()) + 1);
    for (size_t z = 0; z < floors; ++z) {
        for (const auto& [key, block] : m_floors[z].tileBlocks) {
            for (const TilePtr& tile : block.tiles()) {
                if (!tile || tile->getThings().empty())
                    continue;
                for (const ItemPtr& item : tile->getItems()) {
                    if (item->getId() != itemId)
                        continue;
                    found.try_emplace(tile->getPosition(), item);
                    if (++count >= max)
                        return found;
                }
            }
        }
    }
    return found;
}
