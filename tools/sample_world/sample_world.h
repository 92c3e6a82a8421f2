#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The sample world that ships with the project: a small table of thing
// types drawn here (nothing is taken from any game) and a 64 x 64 map over
// two floors. The client reads the thing types and sprites it writes; the
// demo server serves the map from the same table.
namespace sampleworld {

// The client version the files are written for and the demo speaks.
constexpr uint16_t ClientVersion = 1098;

// Item ids (items start at 100 in the thing-type file).
enum Item : uint16_t
{
    Grass = 100,
    GrassFlowers,
    StoneFloor,
    Wall,
    Water,
    StairsUp,
    StairsDown,
    Barrel,
    Torch,
    Chest,
    Sword,
    Bag,
    ItemEnd
};

// Creature outfit, effect and missile ids (these start at 1).
constexpr uint16_t HumanOutfit = 1;
constexpr uint16_t SparkleEffect = 1;
constexpr uint16_t SparkMissile = 1;

struct Spot
{
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t z = 0;
    bool operator==(const Spot&) const = default;
};

// One map square: its items bottom first (the ground first), empty where
// the map has no square.
struct Square
{
    std::vector<uint16_t> items;
};

struct World
{
    static constexpr int Width = 64;
    static constexpr int Height = 64;
    // The map's north-west corner on its ground floor; the upper floor is z - 1.
    static constexpr uint16_t OriginX = 1000;
    static constexpr uint16_t OriginY = 1000;
    static constexpr uint8_t GroundFloor = 7;
    static constexpr uint8_t UpperFloor = 6;

    // Index 0 the ground floor, 1 the upper floor.
    std::array<std::vector<Square>, 2> floors;

    Spot playerStart;
    Spot creatureStart;
    // Stepping on the first of a pair moves a walker to the second.
    std::vector<std::pair<Spot, Spot>> floorChanges;

    // Null outside the map.
    const Square* at(const Spot& spot) const;
    bool isWalkable(const Spot& spot) const;
};

World makeWorld();

// The switches of the thing-type and sprite formats the files are written
// in. The plain layout is the smallest; the demo's is the one a client of
// ClientVersion reads (32-bit sprite ids and count, animation blocks,
// creature group counts: game features 18, 59 and 71).
struct DataLayout
{
    bool extendedSprites = false;
    bool enhancedAnimations = false;
    bool idleAnimations = false;
};
constexpr DataLayout DemoLayout{true, true, true};

// The thing-type file and the sprite file for ClientVersion.
std::string writeThings(const DataLayout& layout = {});
std::string writeSprites(const DataLayout& layout = {});

// The map as text, one line each: "player X Y Z", "creature X Y Z",
// "change X Y Z X Y Z" (a floor change, from and to) and "square X Y Z
// ITEM..." (its items bottom first). '#' starts a comment line.
std::string writeMap(const World& world);
// Throws std::runtime_error naming the line when the text is not such a
// map of this world's size and items.
World readMap(const std::string& text);

// A short chime, as an Ogg Vorbis file.
std::string writeChime();

// The item type's attributes the demo server needs to answer moves.
bool blocksWalking(uint16_t item);
// More than one animation phase: the messages carry a phase byte for it.
bool isAnimated(uint16_t item);

} // namespace sampleworld
