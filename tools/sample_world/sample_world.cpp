/*
 * Draws a small set of 32 x 32 sprites, describes them as thing types, lays out a map over two
 * floors and synthesises a sound, each returned as a string. A drawing function paints a Canvas,
 * SpriteSheet numbers it, and build() stores that number in a record, so the thing-type file and
 * the sprite file match because both come from the same sequence of adds. The map side uses the
 * same item ids: makeWorld() fills a World, writeMap() prints it and readMap() parses and checks
 * such text. built() caches the table for writeSprites() and isAnimated().
 */
#include "sample_world.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "dat_writer/dat_writer.h"
#include "ogg_fixture/ogg_writer.h"
#include "sprite_writer/sprite_writer.h"

namespace sampleworld {

namespace {

constexpr int Side = 32;

struct Rgba
{
    // Alpha defaults to opaque, so a colour written with three numbers is solid.
    uint8_t r = 0, g = 0, b = 0, a = 255;
};
constexpr Rgba Clear{0, 0, 0, 0};

// Stable per-pixel noise, so the files are the same on every build.
uint32_t noise(uint32_t x, uint32_t y, uint32_t salt)
{
    // Unsigned arithmetic wraps by definition, so the large products give the same value on each
    // platform. The shifts below fold high bits into the low ones, which the callers' remainders
    // depend on.
    uint32_t h = x * 374761393u + y * 668265263u + salt * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Clamps before narrowing: 250 + 18 stays at 255 instead of wrapping round to 12.
uint8_t shade(int value, int delta) { return static_cast<uint8_t>(std::clamp(value + delta, 0, 255)); }

// A 32 x 32 RGBA picture held as rows from the top, four bytes a pixel. Later drawing overwrites
// earlier drawing without blending, so the order of calls decides what is in front.
class Canvas
{
public:
    explicit Canvas(Rgba fill = Clear) : m_pixels(Side * Side * 4) { fillRect(0, 0, Side, Side, fill); }

    void set(int x, int y, Rgba c)
    {
        // The shapes below rely on this clipping and pass coordinates unchecked; without it a
        // pixel off the canvas would write outside the buffer.
        if (x < 0 || y < 0 || x >= Side || y >= Side)
            return;
        uint8_t* p = &m_pixels[(static_cast<size_t>(y) * Side + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
    void fillRect(int x, int y, int w, int h, Rgba c)
    {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                set(i, j, c);
    }
    void fillEllipse(float cx, float cy, float rx, float ry, Rgba c)
    {
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                // Tests the pixel's centre, hence the half. With cx 16 and rx 10, column 6 gives
                // -0.95 and is inside while column 5 gives -1.05 and is outside, so the widest row
                // covers columns 6 to 25.
                const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
                if (dx * dx + dy * dy <= 1.0f)
                    set(x, y, c);
            }
    }
    // Every opaque pixel lightened or darkened by up to `amount`.
    void grain(uint32_t salt, int amount)
    {
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                uint8_t* p = &m_pixels[(static_cast<size_t>(y) * Side + x) * 4];
                // Transparent pixels stay untouched, so grain never changes a sprite's outline.
                if (p[3] == 0)
                    continue;
                // The remainder by an odd count centres the range on zero: amount 18 gives 0 to
                // 36, then -18 to 18. One delta serves the three channels, so the pixel changes
                // brightness rather than tint.
                const int d = static_cast<int>(noise(x, y, salt) % (2 * amount + 1)) - amount;
                p[0] = shade(p[0], d), p[1] = shade(p[1], d), p[2] = shade(p[2], d);
            }
    }
    const std::vector<uint8_t>& pixels() const { return m_pixels; }

private:
    std::vector<uint8_t> m_pixels;
};

// The sprites in file order; a thing's frame group names them by id.
class SpriteSheet
{
public:
    // Ids are positions counted from 1, taken as the size after the push. The first sprite is 1
    // and 0 is never handed out. The same picture added twice gets two ids.
    uint32_t add(const Canvas& canvas)
    {
        m_sprites.push_back(canvas.pixels());
        return static_cast<uint32_t>(m_sprites.size());
    }
    const std::vector<std::vector<uint8_t>>& sprites() const { return m_sprites; }

private:
    std::vector<std::vector<uint8_t>> m_sprites;
};

Canvas grass(bool flowers)
{
    Canvas c({58, 128, 48});
    // Grain goes on before the flowers so that the petals keep their flat colours.
    c.grain(1, 18);
    if (flowers) {
        for (const auto& [x, y] : {std::pair{6, 8}, {20, 5}, {25, 22}, {11, 25}}) {
            c.fillRect(x, y, 2, 2, {236, 220, 80});
            c.set(x + 1, y - 1, {250, 250, 240});
        }
    }
    return c;
}

Canvas stoneFloor()
{
    Canvas c({132, 126, 118});
    // Joints at 15 and 31 cut the tile into four slabs of 15 x 15. There is none at 0, so
    // neighbouring tiles meet in a single one-pixel joint.
    for (int i = 0; i < Side; ++i) {
        c.set(i, 15, {96, 92, 86});
        c.set(i, 31, {96, 92, 86});
        c.set(15, i, {96, 92, 86});
        c.set(31, i, {96, 92, 86});
    }
    c.grain(2, 10);
    return c;
}

Canvas wall()
{
    Canvas c({150, 142, 130});
    for (int row = 0; row < 4; ++row) {
        const int y = row * 8 + 7;
        for (int x = 0; x < Side; ++x)
            c.set(x, y, {88, 82, 74});
        // Odd rows shift their upright joints by half a brick: columns 0 and 16 in even rows, 8
        // and 24 in odd ones. Bricks are 16 wide, so the pattern carries on across adjoining
        // tiles.
        const int offset = row % 2 ? 8 : 0;
        for (int x = offset; x < Side; x += 16)
            for (int j = row * 8; j < row * 8 + 7; ++j)
                c.set(x, j, {88, 82, 74});
    }
    c.grain(3, 12);
    return c;
}

Canvas water(int phase)
{
    Canvas c({38, 84, 170});
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            // A wave is about 15.7 pixels long (2 pi / 0.4) and each phase moves it 4 pixels. Four
            // phases move it 16, so the step from the last phase back to the first looks like the
            // others.
            const float wave = std::sin((x + phase * 4) * 0.4f + y * 0.7f);
            if (wave > 0.85f)
                c.set(x, y, {120, 170, 230});
        }
    c.grain(4 + phase, 6);
    return c;
}

Canvas stairs(bool up)
{
    Canvas c({120, 84, 52});
    for (int step = 0; step < 4; ++step) {
        const int y = step * 8;
        // Going up, the treads darken from top to bottom (150, 128, 106, 84); going down they
        // brighten (80, 102, 124, 146). Each tread is 7 rows in a step of 8, which leaves a line
        // of the base colour between them.
        const uint8_t light = static_cast<uint8_t>(up ? 150 - step * 22 : 80 + step * 22);
        c.fillRect(2, y, 28, 7, {light, static_cast<uint8_t>(light * 3 / 4), static_cast<uint8_t>(light / 2)});
    }
    c.grain(5, 6);
    return c;
}

Canvas barrel()
{
    Canvas c;
    c.fillEllipse(16, 18, 10, 12, {128, 82, 40});
    // The hoops are drawn over the body and are as wide as its widest row, so they stick out
    // slightly where the ellipse narrows.
    c.fillRect(6, 11, 20, 2, {60, 56, 52});
    c.fillRect(6, 24, 20, 2, {60, 56, 52});
    c.grain(6, 8);
    return c;
}

Canvas torch(int phase)
{
    Canvas c;
    c.fillRect(14, 14, 4, 16, {96, 64, 36});
    // Both flames end at row 17, since 11 + 6 equals 10 + 7, so only the tip moves, by two pixels.
    // The flame is painted after the stick and hides its top.
    c.fillEllipse(16, phase ? 10 : 11, 4, phase ? 7 : 6, {240, 140, 30});
    c.fillEllipse(16, 12, 2, 3, {255, 230, 120});
    return c;
}

Canvas chest()
{
    Canvas c;
    c.fillRect(5, 10, 22, 16, {140, 92, 44});
    c.fillRect(5, 10, 22, 4, {112, 72, 34});
    c.fillRect(15, 15, 3, 4, {220, 190, 60});
    c.grain(7, 6);
    return c;
}

Canvas sword()
{
    Canvas c;
    // Each 2 x 2 block overlaps the next by one pixel, so the diagonal blade has no gaps. It runs
    // from (8, 24) up to (25, 7).
    for (int i = 0; i < 18; ++i)
        c.fillRect(8 + i, 24 - i, 2, 2, {200, 204, 212});
    c.fillRect(6, 20, 8, 2, {150, 110, 40});
    c.fillRect(5, 25, 3, 3, {90, 60, 30});
    return c;
}

Canvas bag()
{
    Canvas c;
    c.fillEllipse(16, 20, 10, 9, {150, 120, 70});
    c.fillRect(12, 8, 8, 5, {130, 100, 60});
    c.grain(8, 8);
    return c;
}

// A walker seen from one of four sides (north, east, south, west), in one
// of three steps; the mask layer marks head, body, legs and feet in yellow,
// red, green and blue for the outfit's colours.
Canvas human(int direction, int phase, bool mask)
{
    Canvas c;
    const Rgba head = mask ? Rgba{255, 255, 0} : Rgba{226, 186, 150};
    const Rgba body = mask ? Rgba{255, 0, 0} : Rgba{200, 200, 200};
    const Rgba legs = mask ? Rgba{0, 255, 0} : Rgba{170, 170, 170};
    const Rgba feet = mask ? Rgba{0, 0, 255} : Rgba{110, 90, 70};
    // Phase 0 stands still; 1 and 2 are the two strides. A positive swing shortens the left leg by
    // a row and draws the feet together at columns 11 and 16; a negative one shortens the right
    // leg and spreads them to 9 and 18.
    const int swing = phase == 0 ? 0 : (phase == 1 ? 2 : -2);
    c.fillEllipse(16, 7, 5, 5, head);
    c.fillRect(10, 12, 12, 10, body);
    c.fillRect(11, 22, 4, 6 + (swing > 0 ? 0 : 1), legs);
    c.fillRect(17, 22, 4, 6 + (swing < 0 ? 0 : 1), legs);
    c.fillRect(10 + swing / 2, 28, 5, 3, feet);
    c.fillRect(17 - swing / 2, 28, 5, 3, feet);
    // Apart from the eyes, both layers are drawn with the same shapes, so the mask lies exactly
    // over the body parts it marks. No grain is applied either, which keeps the mask's colours
    // pure.
    if (!mask) {
        // The face shows which way the walker looks.
        const Rgba eye{40, 30, 30};
        // North, direction 0, matches no branch and shows the back of the head.
        if (direction == 2) {
            c.set(14, 7, eye);
            c.set(18, 7, eye);
        } else if (direction == 1) {
            c.set(19, 7, eye);
        } else if (direction == 3) {
            c.set(13, 7, eye);
        }
    }
    return c;
}

Canvas sparkle(int phase)
{
    Canvas c;
    const int r = 4 + phase * 4;
    const Rgba gold{255, 230, 120, 255};
    for (int i = -r; i <= r; ++i) {
        c.set(16 + i, 16, gold);
        c.set(16, 16 + i, gold);
        // The halved offset makes the diagonals half as long as the cross arms. The radius is 4, 8
        // and 12 over the three phases, so the largest star still fits the canvas.
        c.set(16 + i / 2, 16 + i / 2, gold);
        c.set(16 + i / 2, 16 - i / 2, gold);
    }
    return c;
}

Canvas spark()
{
    Canvas c;
    c.fillEllipse(16, 16, 4, 4, {140, 220, 255});
    c.fillEllipse(16, 16, 2, 2, {255, 255, 255});
    return c;
}

// Kept together because the records in file hold ids that have meaning only with this sheet.
struct Built
{
    datwriter::DatFile file;
    SpriteSheet sheet;
};

uint8_t code(uint8_t attribute) { return datwriter::codeFor(ClientVersion, attribute); }
template<class A>
uint8_t code(A attribute)
{
    // The cast picks the overload above: for a uint8_t argument a plain function is preferred to a
    // template, so this does not call itself.
    return code(static_cast<uint8_t>(attribute));
}

// Attribute numbers of the thing-type file.
enum Attr : uint8_t
{
    AttrGround = 0,
    AttrContainer = 4,
    AttrNotWalkable = 12,
    AttrNotMoveable = 13,
    AttrBlockProjectile = 14,
    AttrNotPathable = 15,
    AttrPickupable = 16,
    AttrLight = 21,
    AttrAnimateAlways = 27,
    AttrMinimapColor = 28,
};

datwriter::Record item(std::vector<datwriter::Attribute> attributes, std::vector<uint32_t> sprites)
{
    datwriter::Record r;
    r.attributes = std::move(attributes);
    // One sprite is one phase here, and the count has to be read before the vector is moved from
    // on the next line.
    r.groups[0].phases = static_cast<uint8_t>(sprites.size());
    r.groups[0].sprites = std::move(sprites);
    return r;
}

// Builds the whole table afresh. The layout goes only into file.layout and never affects which
// sprites are added, so sprite ids are the same for any layout. Inserting a sprite shifts the ids
// after it, which is harmless as long as records use what add() returned.
Built build(const DataLayout& layout)
{
    using datwriter::flag;
    using datwriter::withU16;
    Built b;
    SpriteSheet& s = b.sheet;
    b.file.layout = datwriter::Layout{ClientVersion, layout.extendedSprites, layout.enhancedAnimations, layout.idleAnimations};
    b.file.signature = 0x5A415254;

    const auto blocking = [] {
        return std::vector<datwriter::Attribute>{flag(code(AttrNotWalkable)), flag(code(AttrNotMoveable)), flag(code(AttrNotPathable))};
    };
    const auto with = [](std::vector<datwriter::Attribute> list, std::initializer_list<datwriter::Attribute> more) {
        list.insert(list.end(), more);
        return list;
    };

    auto& items = b.file.categories[0];
    // Records are stored by id - Grass, so the 12 items fill slots 0 to 11. An item added to the
    // enum needs an entry below, or its slot stays a default record.
    items.resize(ItemEnd - Grass);
    items[Grass - Grass] = item({withU16(code(AttrGround), {150}), withU16(code(AttrMinimapColor), {24})}, {s.add(grass(false))});
    items[GrassFlowers - Grass] = item({withU16(code(AttrGround), {150}), withU16(code(AttrMinimapColor), {24})}, {s.add(grass(true))});
    items[StoneFloor - Grass] = item({withU16(code(AttrGround), {100}), withU16(code(AttrMinimapColor), {129})}, {s.add(stoneFloor())});
    items[Wall - Grass] = item(with(blocking(), {flag(code(AttrBlockProjectile)), withU16(code(AttrMinimapColor), {86})}), {s.add(wall())});
    {
        std::vector<uint32_t> phases;
        // Water takes sprites 5 to 8, after the four single pictures above. The ids must be pushed
        // in phase order, since the position in the list is the phase.
        for (int phase = 0; phase < 4; ++phase)
            phases.push_back(s.add(water(phase)));
        items[Water - Grass] = item({withU16(code(AttrGround), {500}), flag(code(AttrNotWalkable)), flag(code(AttrNotPathable)),
                                     flag(code(AttrAnimateAlways)), withU16(code(AttrMinimapColor), {40})},
                                    phases);
    }
    items[StairsUp - Grass] = item({withU16(code(AttrGround), {100}), withU16(code(AttrMinimapColor), {210})}, {s.add(stairs(true))});
    items[StairsDown - Grass] = item({withU16(code(AttrGround), {100}), withU16(code(AttrMinimapColor), {210})}, {s.add(stairs(false))});
    items[Barrel - Grass] = item(blocking(), {s.add(barrel())});
    items[Torch - Grass] = item(with(blocking(), {withU16(code(AttrLight), {5, 206}), flag(code(AttrAnimateAlways))}),
                                {s.add(torch(0)), s.add(torch(1))});
    items[Chest - Grass] = item(with(blocking(), {flag(code(AttrContainer))}), {s.add(chest())});
    items[Sword - Grass] = item({flag(code(AttrPickupable))}, {s.add(sword())});
    items[Bag - Grass] = item({flag(code(AttrContainer)), flag(code(AttrPickupable))}, {s.add(bag())});

    // The walker: four directions, two layers (the outfit mask), three steps.
    datwriter::Record walker;
    auto& group = walker.groups[0];
    group.layers = 2;
    group.patternX = 4;
    group.phases = 3;
    // The nesting fixes the index: phase * 8 + direction * 2 + layer. Phase 1 facing south with
    // the mask is 8 + 4 + 1 = 13. Swapping the loops would show wrong directions or steps.
    for (int phase = 0; phase < 3; ++phase)
        for (int direction = 0; direction < 4; ++direction)
            for (int layer = 0; layer < 2; ++layer)
                group.sprites.push_back(s.add(human(direction, phase, layer == 1)));
    b.file.categories[1] = {walker};

    // Braced lists are evaluated from left to right, so the three phases get rising ids.
    b.file.categories[2] = {item({}, {s.add(sparkle(0)), s.add(sparkle(1)), s.add(sparkle(2))})};

    // A missile has nine directions; one round spark serves them all.
    datwriter::Record missile;
    missile.groups[0].patternX = 3;
    missile.groups[0].patternY = 3;
    // add() runs once and its id is repeated nine times, so the sheet gains one sprite, not nine.
    missile.groups[0].sprites.assign(9, s.add(spark()));
    b.file.categories[3] = {missile};
    return b;
}

const Built& built()
{
    // Built on the first call and kept for the life of the program. The plain layout will do,
    // because callers read only the sprites and the phase counts.
    static const Built b = build({});
    return b;
}

} // namespace

// Squares lie row by row: (1030, 1012, 7) is x 30, y 12 on floor 0, index 12 * 64 + 30 = 798. A
// square without items also gives null, so callers need not tell a hole from the outside. Both
// floors must already have their full size, as makeWorld() and readMap() give them.
const Square* World::at(const Spot& spot) const
{
    const int floor = spot.z == GroundFloor ? 0 : spot.z == UpperFloor ? 1 : -1;
    const int x = spot.x - OriginX, y = spot.y - OriginY;
    if (floor < 0 || x < 0 || y < 0 || x >= Width || y >= Height)
        return nullptr;
    const Square& square = floors[floor][static_cast<size_t>(y) * Width + x];
    return square.items.empty() ? nullptr : &square;
}

// False where there is no square, so walkers cannot leave the map or the upper platform.
bool World::isWalkable(const Spot& spot) const
{
    const Square* square = at(spot);
    return square && std::none_of(square->items.begin(), square->items.end(), blocksWalking);
}

// These are the items that build() marks AttrNotWalkable. Change both together, or the client and
// the server disagree about a move.
bool blocksWalking(uint16_t item) { return item == Wall || item == Water || item == Barrel || item == Torch || item == Chest; }

bool isAnimated(uint16_t item)
{
    const auto& items = built().file.categories[0];
    // The range test comes first because the id is used as an index. Water, with 4 phases, and
    // Torch, with 2, are the animated items.
    return item >= Grass && item < ItemEnd && items[item - Grass].groups[0].phases > 1;
}

World makeWorld()
{
    World w;
    for (auto& floor : w.floors)
        floor.assign(static_cast<size_t>(World::Width) * World::Height, {});
    const auto square = [&w](int x, int y, int floor) -> std::vector<uint16_t>& {
        return w.floors[floor][static_cast<size_t>(y) * World::Width + x].items;
    };
    const auto spot = [](int x, int y, uint8_t z) { return Spot{static_cast<uint16_t>(World::OriginX + x), static_cast<uint16_t>(World::OriginY + y), z}; };

    // The ground floor: a meadow walled in, a stone house with a door, a pond.
    for (int y = 0; y < World::Height; ++y)
        for (int x = 0; x < World::Width; ++x) {
            auto& items = square(x, y, 0);
            items = {noise(x, y, 9) % 7 == 0 ? GrassFlowers : Grass};
            if (x == 0 || y == 0 || x == World::Width - 1 || y == World::Height - 1)
                items.push_back(Wall);
            const float dx = x - 44.0f, dy = y - 44.0f;
            // Replaces the list instead of adding to it, since Water is itself a ground. The pond
            // has radius 6 around (44, 44), well clear of the outer wall.
            if (dx * dx + dy * dy <= 36.0f)
                items = {Water};
        }
    for (int y = 10; y <= 20; ++y)
        for (int x = 10; x <= 22; ++x) {
            auto& items = square(x, y, 0);
            // Runs after the meadow and discards its grass, so the stone is at the bottom. The gap
            // at (16, 20) in the south wall is the door.
            items = {StoneFloor};
            const bool edge = x == 10 || x == 22 || y == 10 || y == 20;
            if (edge && !(x == 16 && y == 20))
                items.push_back(Wall);
        }
    square(12, 12, 0).push_back(Torch);
    square(20, 12, 0).push_back(Barrel);
    square(21, 18, 0).push_back(Chest);
    square(14, 17, 0).push_back(Sword);
    square(33, 34, 0).push_back(Bag);
    square(30, 12, 0) = {StairsUp};

    // The upper floor: a walled stone platform over the stairs.
    for (int y = 6; y <= 14; ++y)
        for (int x = 26; x <= 34; ++x) {
            auto& items = square(x, y, 1);
            items = {StoneFloor};
            if (x == 26 || x == 34 || y == 6 || y == 14)
                items.push_back(Wall);
        }
    square(30, 13, 1) = {StairsDown};
    square(28, 8, 1).push_back(Torch);

    w.playerStart = spot(32, 32, World::GroundFloor);
    w.creatureStart = spot(40, 28, World::GroundFloor);
    // Each landing square lies one step beyond the stairs of the other floor: up leads to (30,
    // 11), next to the way down at (30, 13) but not on it. A walker who arrives is therefore not
    // sent straight back.
    w.floorChanges = {{spot(30, 12, World::GroundFloor), spot(30, 11, World::UpperFloor)},
                      {spot(30, 13, World::UpperFloor), spot(30, 14, World::GroundFloor)}};
    return w;
}

// Builds again for the layout asked for, while writeSprites() takes the cached sheet; the ids
// still agree because the order of adds does not depend on the layout.
std::string writeThings(const DataLayout& layout) { return datwriter::writeDat(build(layout).file); }

std::string writeSprites(const DataLayout& layout)
{
    return spritewriter::writeSpr(built().sheet.sprites(), false, layout.extendedSprites);
}

namespace {

std::string spotText(const Spot& spot) { return std::to_string(spot.x) + " " + std::to_string(spot.y) + " " + std::to_string(spot.z); }

int floorIndex(uint8_t z) { return z == World::GroundFloor ? 0 : z == World::UpperFloor ? 1 : -1; }

} // namespace

std::string writeMap(const World& world)
{
    std::string out = "# The sample world: one square a line, its items bottom first.\n";
    out += "player " + spotText(world.playerStart) + "\n";
    out += "creature " + spotText(world.creatureStart) + "\n";
    for (const auto& [from, to] : world.floorChanges)
        out += "change " + spotText(from) + " " + spotText(to) + "\n";
    for (const uint8_t z : {World::GroundFloor, World::UpperFloor}) {
        for (int y = 0; y < World::Height; ++y) {
            for (int x = 0; x < World::Width; ++x) {
                const Spot spot{static_cast<uint16_t>(World::OriginX + x), static_cast<uint16_t>(World::OriginY + y), z};
                const Square* square = world.at(spot);
                // Holes get no line; readMap() leaves squares it is not told about empty. The
                // chest's square comes out as "square 1021 1018 7 102 109", floor before chest.
                if (!square)
                    continue;
                out += "square " + spotText(spot);
                for (const uint16_t id : square->items)
                    out += " " + std::to_string(id);
                out += "\n";
            }
        }
    }
    return out;
}

// Reads line by line and throws on the first error. A repeated player or creature line replaces
// the earlier one, while a repeated square is refused.
World readMap(const std::string& text)
{
    World w;
    for (auto& floor : w.floors)
        floor.assign(static_cast<size_t>(World::Width) * World::Height, {});
    bool havePlayer = false, haveCreature = false;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const auto fail = [number](const std::string& why) {
            throw std::runtime_error("map line " + std::to_string(number) + ": " + why);
        };
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#')
            continue;
        const auto readSpot = [&]() {
            long x = 0, y = 0, z = 0;
            if (!(words >> x >> y >> z))
                fail("a position needs three numbers");
            const Spot spot{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint8_t>(z)};
            // The bounds are tested on the wide values, because the narrowed ones may have
            // wrapped. A z of 263 becomes 7 as a byte and would pass as the ground floor but for
            // the last comparison.
            if (x < World::OriginX || x >= World::OriginX + World::Width || y < World::OriginY || y >= World::OriginY + World::Height
                || floorIndex(static_cast<uint8_t>(z)) < 0 || z != spot.z)
                fail("position outside the map");
            return spot;
        };
        if (kind == "player") {
            w.playerStart = readSpot();
            havePlayer = true;
        } else if (kind == "creature") {
            w.creatureStart = readSpot();
            haveCreature = true;
        } else if (kind == "change") {
            // Read into a variable first: the order in which call arguments are evaluated is not
            // fixed, and from must take the first three numbers.
            const Spot from = readSpot();
            w.floorChanges.emplace_back(from, readSpot());
        } else if (kind == "square") {
            const Spot spot = readSpot();
            auto& items = w.floors[floorIndex(spot.z)][static_cast<size_t>(spot.y - World::OriginY) * World::Width + (spot.x - World::OriginX)].items;
            if (!items.empty())
                fail("square given twice");
            long id = 0;
            while (words >> id) {
                if (id < Grass || id >= ItemEnd)
                    fail("unknown item " + std::to_string(id));
                items.push_back(static_cast<uint16_t>(id));
            }
            if (items.empty())
                fail("a square needs at least its ground");
        } else {
            fail("unknown entry '" + kind + "'");
        }
        std::string rest;
        if (kind != "square" && words >> rest)
            fail("unexpected '" + rest + "'");
        // The item loop stops at the end of the line or at a word that is not a number; only the
        // first sets eof.
        if (kind == "square" && !words.eof())
            fail("an item id must be a number");
    }
    if (!havePlayer || !haveCreature)
        throw std::runtime_error("map: the player and the creature need a start");
    // Checked after the last line because a start may come before its square, as it does in
    // writeMap()'s output.
    if (!w.isWalkable(w.playerStart) || !w.isWalkable(w.creatureStart))
        throw std::runtime_error("map: a start square cannot be walked on");
    return w;
}

std::string writeChime()
{
    ogg_fixture::OggFormat format;
    format.rate = 22050;
    // 22050 * 6 / 10 is 13230 frames, or 0.6 seconds. The first third, 4410 frames, is the low
    // note.
    format.frames = format.rate * 6 / 10;
    // Two notes that fade out, so it does not click.
    format.sample = [rate = format.rate, frames = format.frames](int, int64_t frame) {
        const float fade = 1.0f - static_cast<float>(frame) / static_cast<float>(frames);
        const double hz = frame < frames / 3 ? 880.0 : 1318.5;
        return ogg_fixture::tone(hz, rate, frame, 0.4f * fade * fade);
    };
    format.quality = 0.3f;
    return ogg_fixture::encodeVorbis(format);
}

} // namespace sampleworld
