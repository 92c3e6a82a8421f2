#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Writes DAT files of thing types for tests and benchmarks from a table of
// records: the header, then per category one record per id, each an
// attribute list (codes as the file's client version numbers them, with
// their payload bytes) and its frame groups. It writes what it is given and
// checks nothing, so a test can also build a broken file.
namespace datwriter {

struct Attribute
{
    uint8_t code = 0;
    std::vector<uint8_t> payload;
};

Attribute flag(uint8_t code);
// A code followed by 16-bit little-endian values.
Attribute withU16(uint8_t code, std::initializer_list<uint16_t> values);
Attribute market(uint8_t code, uint16_t category, uint16_t tradeAs, uint16_t showAs, std::string_view name, uint16_t restrictVocation,
                 uint16_t requiredLevel);

struct Animation
{
    uint8_t synchronous = 1;
    int32_t loopCount = 0;
    int8_t startPhase = 0;
    // One (minimum, maximum) pair per phase; missing pairs are written as (100, 100).
    std::vector<std::pair<uint32_t, uint32_t>> durations;
};

struct FrameGroup
{
    // Written only where the record has a group count.
    uint8_t type = 0;
    uint8_t width = 1;
    uint8_t height = 1;
    // Written only when width or height is above 1.
    uint8_t exactSize = 32;
    uint8_t layers = 1;
    uint8_t patternX = 1;
    uint8_t patternY = 1;
    uint8_t patternZ = 1;
    uint8_t phases = 1;
    // Written when phases is above 1 and the file has enhanced animations;
    // the default animation when none is given.
    std::optional<Animation> animation;
    // Empty: the ids 1, 2, 3 ... as many as the layout holds. Otherwise
    // written as given, whatever the layout holds.
    std::vector<uint32_t> sprites;

    uint64_t spriteCount() const;
};

struct Record
{
    std::vector<Attribute> attributes;
    std::vector<FrameGroup> groups{1};
    // With idle animations, creature records start with their group count:
    // the number of groups unless this says otherwise.
    std::optional<uint8_t> groupCount;
};

struct Layout
{
    uint16_t version = 1000;
    bool extendedSprites = false;    // 32-bit sprite ids (feature 18)
    bool enhancedAnimations = false; // animation blocks (feature 59)
    bool idleAnimations = false;     // creature group counts (feature 71)
};

struct DatFile
{
    uint32_t signature = 0;
    Layout layout;
    // Items, creatures, effects, missiles; items start at id 100, the others at 1.
    std::array<std::vector<Record>, 4> categories;
    // The counts written in the header; by default the highest id of each list.
    std::array<std::optional<uint16_t>, 4> counts;
};

std::string writeDat(const DatFile& file);
// The animation block alone, as it follows a frame group's phase count.
std::string writeAnimation(const Animation& animation, uint8_t phases);

// The code a file of the client version gives to an attribute number;
// throws std::invalid_argument where that version has no code for it.
uint8_t codeFor(uint16_t version, uint8_t attribute);

// The file described by a JSON table (see the command's usage text).
DatFile datFileFromJson(std::string_view json);

} // namespace datwriter
