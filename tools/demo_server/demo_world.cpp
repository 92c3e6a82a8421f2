#include "demo_server/demo_world.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "demo_server/demo_protocol.h"

namespace demo {

namespace {

constexpr uint16_t UnknownCreature = 97;
constexpr uint16_t TurnCreature = 99;
constexpr uint16_t NoPosition = 65535;
// A square's things end with 0xFF00 plus the count of empty squares after it.
constexpr uint8_t EndMarker = 0xFF;
constexpr int MaxSkip = 255;
constexpr uint16_t NoEnvironmentEffect = 0;
constexpr uint8_t Unmarked = 0xFF;
constexpr uint8_t RandomPhase = 0xFE;
// The creature stands right on the ground of the squares it walks.
constexpr uint8_t CreatureStackPosition = 1;

void writeCreature(fake::MessageWriter& out, const Walker& walker)
{
    // Always the whole description: the client reuses a creature it knows.
    out.u16(UnknownCreature).u32(walker.id).u32(walker.id).u8(walker.kind).str(walker.name);
    out.u8(100).u8(walker.direction);
    // Look type, colours, addons, mount.
    out.u16(sampleworld::HumanOutfit).u8(walker.head).u8(walker.body).u8(walker.legs).u8(walker.feet).u8(0).u16(0);
    out.u8(0).u8(0).u16(walker.speed);
    // Skull, party shield, guild emblem (a new creature), the creature
    // type again, the speech icon, the square mark, the helpers, then
    // unpassable.
    out.u8(0).u8(0).u8(0).u8(walker.kind).u8(0).u8(Unmarked).u16(0).u8(1);
}

// An item as the squares and the inventory carry it: the id, the mark
// byte, and the animation phase of an animated one (the client picks its
// own).
void writeItem(fake::MessageWriter& out, uint16_t item)
{
    out.u16(item).u8(Unmarked);
    if (sampleworld::isAnimated(item))
        out.u8(RandomPhase);
}

// A square as the wire has it: the environment effect (none), the
// ground, the creatures, then the other items top first; nothing when the
// map has no square there.
std::optional<fake::Bytes> describeSquare(const DemoWorld& world, const Spot& spot)
{
    const sampleworld::Square* square = world.map().at(spot);
    if (!square)
        return std::nullopt;
    fake::MessageWriter out;
    out.u16(NoEnvironmentEffect);
    writeItem(out, square->items.front());
    for (const Walker* walker : world.walkersAt(spot))
        writeCreature(out, *walker);
    for (auto it = square->items.rbegin(); it + 1 < square->items.rend(); ++it)
        writeItem(out, *it);
    return out.take();
}

// Squares of every floor in view, in the client's reading order: floors
// from the top of the view, columns west to east, squares north to south,
// each floor shifted by its height above or below the player.
void writeArea(fake::MessageWriter& out, const DemoWorld& world, const Spot& viewer, int x, int y, int width, int height)
{
    std::vector<std::optional<fake::Bytes>> squares;
    const auto addFloor = [&](int z) {
        const int offset = viewer.z - z;
        for (int nx = 0; nx < width; ++nx)
            for (int ny = 0; ny < height; ++ny) {
                const int sx = x + offset + nx, sy = y + offset + ny;
                if (sx < 0 || sy < 0 || sx > 65535 || sy > 65535)
                    squares.emplace_back();
                else
                    squares.push_back(describeSquare(world, {static_cast<uint16_t>(sx), static_cast<uint16_t>(sy), static_cast<uint8_t>(z)}));
            }
    };
    if (viewer.z > SeaFloor) {
        const int last = std::min(viewer.z + UndergroundRange, static_cast<int>(MaxFloor));
        for (int z = viewer.z - UndergroundRange; z <= last; ++z)
            addFloor(z);
    } else {
        for (int z = SeaFloor; z >= 0; --z)
            addFloor(z);
    }
    // Every square the client reads, empty or not, ends with the count of
    // empty squares after it (at most 255), which it then skips.
    const size_t count = squares.size();
    for (size_t i = 0; i < count;) {
        if (squares[i])
            out.bytes(*squares[i]);
        ++i;
        size_t empty = 0;
        while (i + empty < count && !squares[i + empty] && empty < MaxSkip)
            ++empty;
        out.u8(static_cast<uint8_t>(empty)).u8(EndMarker);
        i += empty;
    }
}

} // namespace

DemoWorld::DemoWorld(sampleworld::World map) : m_map(std::move(map))
{
    m_wanderer.id = 0x40000001;
    m_wanderer.name = "Wanderer";
    m_wanderer.kind = 1;
    m_wanderer.position = m_map.creatureStart;
    m_wanderer.head = 0, m_wanderer.body = 94, m_wanderer.legs = 79, m_wanderer.feet = 114;
    m_wanderer.speed = 80;
}

void DemoWorld::addPlayer(const Walker* player) { m_players.push_back(player); }

void DemoWorld::removePlayer(const Walker* player) { std::erase(m_players, player); }

std::vector<const Walker*> DemoWorld::walkersAt(const Spot& spot) const
{
    std::vector<const Walker*> found;
    // The newest creature on a square comes first.
    for (auto it = m_players.rbegin(); it != m_players.rend(); ++it)
        if ((*it)->position == spot)
            found.push_back(*it);
    if (m_wanderer.position == spot)
        found.push_back(&m_wanderer);
    return found;
}

bool DemoWorld::isFree(const Spot& spot) const { return m_map.isWalkable(spot) && walkersAt(spot).empty(); }

Spot DemoWorld::arrival(const Spot& spot) const
{
    for (const auto& [from, to] : m_map.floorChanges)
        if (from == spot)
            return to;
    return spot;
}

Spot stepFrom(const Spot& from, uint8_t direction)
{
    static constexpr int dx[8] = {0, 1, 0, -1, 1, 1, -1, -1};
    static constexpr int dy[8] = {-1, 0, 1, 0, -1, 1, 1, -1};
    if (direction > 7)
        return from;
    return {static_cast<uint16_t>(from.x + dx[direction]), static_cast<uint16_t>(from.y + dy[direction]), from.z};
}

bool inView(const Spot& viewer, const Spot& square)
{
    if (viewer.z <= SeaFloor ? square.z > SeaFloor : std::abs(viewer.z - square.z) > UndergroundRange)
        return false;
    const int offset = viewer.z - square.z;
    const int x = square.x - offset, y = square.y - offset;
    return x >= viewer.x - ViewLeft && x <= viewer.x + ViewRight && y >= viewer.y - ViewTop && y <= viewer.y + ViewBottom;
}

void writeMapDescription(fake::MessageWriter& out, const DemoWorld& world, const Spot& viewer)
{
    out.u8(server::MapDescription).position(viewer.x, viewer.y, viewer.z);
    writeArea(out, world, viewer, viewer.x - ViewLeft, viewer.y - ViewTop, ViewLeft + ViewRight + 1, ViewTop + ViewBottom + 1);
}

void writeMapStep(fake::MessageWriter& out, const DemoWorld& world, const Spot& viewer, uint8_t direction)
{
    constexpr int Width = ViewLeft + ViewRight + 1, Height = ViewTop + ViewBottom + 1;
    const int left = viewer.x - ViewLeft, top = viewer.y - ViewTop;
    switch (direction) {
        case 0: out.u8(server::MapNorth); writeArea(out, world, viewer, left, top, Width, 1); break;
        case 1: out.u8(server::MapEast); writeArea(out, world, viewer, viewer.x + ViewRight, top, 1, Height); break;
        case 2: out.u8(server::MapSouth); writeArea(out, world, viewer, left, viewer.y + ViewBottom, Width, 1); break;
        case 3: out.u8(server::MapWest); writeArea(out, world, viewer, left, top, 1, Height); break;
        default: break;
    }
}

void writeCreatureMove(fake::MessageWriter& out, const Walker& walker, const Spot& to)
{
    out.u8(server::CreatureMove).u16(NoPosition).u32(walker.id).position(to.x, to.y, to.z);
}

void writeCreatureTurn(fake::MessageWriter& out, const Walker& walker)
{
    out.u8(server::TileTransformThing).u16(NoPosition).u32(walker.id);
    out.u16(TurnCreature).u32(walker.id).u8(walker.direction).u8(1);
}

void writeCreatureAppear(fake::MessageWriter& out, const Walker& walker)
{
    out.u8(server::TileAddThing).position(walker.position.x, walker.position.y, walker.position.z).u8(CreatureStackPosition);
    writeCreature(out, walker);
}

void writeInventoryItem(fake::MessageWriter& out, uint8_t slot, uint16_t item)
{
    out.u8(server::AddInventoryItem).u8(slot);
    writeItem(out, item);
}

void writeCreatureRemove(fake::MessageWriter& out, const Walker& walker) { out.u8(server::TileRemoveThing).u16(NoPosition).u32(walker.id); }

} // namespace demo
