#pragma once

// Game data files put together byte by byte in the tests, from the file
// layouts, so that a fault shared by the client's reader and the project's
// own data writers cannot hide. Every value is little-endian.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace handdata {

class Bytes
{
public:
    Bytes& u8(uint8_t v)
    {
        m_out.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    Bytes& raw(const std::string& bytes)
    {
        m_out += bytes;
        return *this;
    }
    const std::string& str() const { return m_out; }
    size_t size() const { return m_out.size(); }

private:
    std::string m_out;
};

using Rgb = std::array<uint8_t, 3>;

// One run of a sprite's pixels in reading order (rows top to bottom, each
// left to right): so many transparent pixels, then so many of one colour.
struct Run
{
    uint16_t transparent;
    uint16_t coloured;
    Rgb colour;
};

// The runs of a 32 x 32 sprite, as stored: u16 transparent count, u16
// coloured count, then three bytes (red, green, blue) per coloured pixel.
inline std::string spriteRuns(const std::vector<Run>& runs)
{
    Bytes out;
    for (const Run& run : runs) {
        out.u16(run.transparent).u16(run.coloured);
        for (int i = 0; i < run.coloured; ++i)
            out.u8(run.colour[0]).u8(run.colour[1]).u8(run.colour[2]);
    }
    return out.str();
}

// A sprite file with 32-bit counts (the extended-sprites form): u32
// signature, u32 sprite count, a u32 address per sprite (0: no sprite),
// then each sprite: three bytes of colour key (unused), the u16 byte
// length of its runs, and the runs.
inline std::string sprFile(const std::vector<std::vector<Run>>& sprites, uint32_t signature = 0x5A520001)
{
    Bytes head;
    head.u32(signature).u32(static_cast<uint32_t>(sprites.size()));
    Bytes body;
    const size_t first = 8 + 4 * sprites.size();
    for (const auto& sprite : sprites) {
        const std::string runs = spriteRuns(sprite);
        head.u32(static_cast<uint32_t>(first + body.size()));
        body.u8(0xFF).u8(0x00).u8(0xFF).u16(static_cast<uint16_t>(runs.size())).raw(runs);
    }
    return head.str() + body.str();
}

// A 32 x 32 sprite of one colour.
inline std::vector<Run> solid(const Rgb& colour) { return {{0, 1024, colour}}; }

// A 32 x 32 sprite whose top `top` rows and left `left` columns are
// transparent, the rest one colour.
inline std::vector<Run> clearedTopLeft(const Rgb& colour, uint16_t top, uint16_t left)
{
    std::vector<Run> runs;
    for (int row = top; row < 32; ++row)
        runs.push_back({static_cast<uint16_t>((row == top ? top * 32 : 0) + left), static_cast<uint16_t>(32 - left), colour});
    return runs;
}

// A frame group of a DAT record, from version 1057 on: width, height (in
// squares), the exact-size byte for a group larger than one square,
// layers, x / y / z pattern counts, the phase count; with more than one
// phase an animation block (u8 asynchronous, i32 loop count, i8 start
// phase, then per phase u32 shortest and u32 longest duration); then a u32
// sprite id per sprite. The sprites run fastest over width, then height,
// layer, x, y and z patterns, and phase.
struct Group
{
    uint8_t width = 1, height = 1, exactSize = 32, layers = 1, patternX = 1, patternY = 1, patternZ = 1, phases = 1;
    std::vector<uint32_t> sprites;
    uint32_t phaseMillis = 100;
};

inline std::string group(const Group& g)
{
    Bytes out;
    out.u8(g.width).u8(g.height);
    if (g.width > 1 || g.height > 1)
        out.u8(g.exactSize);
    out.u8(g.layers).u8(g.patternX).u8(g.patternY).u8(g.patternZ).u8(g.phases);
    if (g.phases > 1) {
        out.u8(0).u32(0).u8(0);
        for (int i = 0; i < g.phases; ++i)
            out.u32(g.phaseMillis).u32(g.phaseMillis);
    }
    for (const uint32_t id : g.sprites)
        out.u32(id);
    return out.str();
}

// A record: its attributes (each a code and its payload), the end marker
// 0xFF, then its groups. A creature record gives its group count first and
// a type byte (0 standing, 1 walking) before each group; an item, an effect
// or a missile has one group, without either.
struct Record
{
    std::string attributes;
    std::vector<std::pair<uint8_t, Group>> groups; // type, group
};

inline std::string record(const Record& r, bool creature)
{
    Bytes out;
    out.raw(r.attributes).u8(0xFF);
    if (creature)
        out.u8(static_cast<uint8_t>(r.groups.size()));
    for (const auto& [type, g] : r.groups) {
        if (creature)
            out.u8(type);
        out.raw(group(g));
    }
    return out.str();
}

// A DAT file of version 1057 and later: u32 signature, the u16 highest id
// of items (they start at 100), creatures, effects and missiles, then the
// records in that order.
inline std::string datFile(const std::vector<Record>& items, const std::vector<Record>& creatures, const std::vector<Record>& effects = {},
                           const std::vector<Record>& missiles = {}, uint32_t signature = 0x4A10AB01)
{
    Bytes out;
    out.u32(signature).u16(static_cast<uint16_t>(items.empty() ? 0 : 99 + items.size()));
    out.u16(static_cast<uint16_t>(creatures.size())).u16(static_cast<uint16_t>(effects.size())).u16(static_cast<uint16_t>(missiles.size()));
    for (const Record& r : items)
        out.raw(record(r, false));
    for (const Record& r : creatures)
        out.raw(record(r, true));
    for (const Record& r : effects)
        out.raw(record(r, false));
    for (const Record& r : missiles)
        out.raw(record(r, false));
    return out.str();
}

// One group of one phase, one square.
inline Record single(uint32_t sprite)
{
    Group g;
    g.sprites = {sprite};
    return Record{"", {{0, g}}};
}

} // namespace handdata
