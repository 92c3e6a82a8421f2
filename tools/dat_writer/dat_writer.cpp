/*
 * Turns a description of items, creatures, effects and missiles into the bytes of a dat file. The
 * description is a DatFile, built by hand with the attribute helpers or read from JSON by
 * datFileFromJson; writeDat then walks it once, header first and records after, appending to a
 * single byte buffer. Attribute codes are written exactly as given, so a caller that starts from
 * version-independent numbers has to pass them through codeFor first. Counts given explicitly
 * replace the computed ones, so a file can claim something other than what it holds.
 */
#include "dat_writer/dat_writer.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace datwriter {

namespace {

constexpr uint16_t FirstItemId = 100;

// What codes 1 to 28 of the 740 to 754 files stand for.
constexpr std::array<uint8_t, 29> Band740 = {0, 2, 3, 4, 5, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 252, 30, 25, 24, 21, 28, 20, 26, 17, 18, 19, 27};

// Multi-byte values go out low byte first whatever the host's byte order: u16(0x1234) appends 34
// then 12. take() moves the buffer out, so it is the last call on an object.
class Bytes
{
public:
    void u8(uint8_t v) { m_out.push_back(static_cast<char>(v)); }
    void u16(uint16_t v)
    {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void bytes(const std::vector<uint8_t>& data) { m_out.append(data.begin(), data.end()); }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

// The phases argument, not the length of the durations list, decides how many pairs are written.
// Missing pairs become 100/100 and surplus ones are dropped: with 3 phases and one duration, two
// default pairs follow it. Negative values keep their two's complement bits, so a start phase of
// -1 is written as 255.
void writeAnimationBlock(Bytes& out, const Animation& animation, uint8_t phases)
{
    out.u8(animation.synchronous);
    out.u32(static_cast<uint32_t>(animation.loopCount));
    out.u8(static_cast<uint8_t>(animation.startPhase));
    for (size_t phase = 0; phase < phases; ++phase) {
        const auto [minimum, maximum] = phase < animation.durations.size() ? animation.durations[phase] : std::pair<uint32_t, uint32_t>{100, 100};
        out.u32(minimum);
        out.u32(maximum);
    }
}

void writeGroup(Bytes& out, const FrameGroup& group, const Layout& layout, bool withType)
{
    if (withType)
        out.u8(group.type);
    out.u8(group.width);
    out.u8(group.height);
    // The exact size is present only for groups larger than one tile; writing it for a 1x1 group
    // would shift every later field.
    if (group.width > 1 || group.height > 1)
        out.u8(group.exactSize);
    out.u8(group.layers);
    out.u8(group.patternX);
    out.u8(group.patternY);
    // Before 755 the z pattern has no byte, yet spriteCount() still multiplies by it, so it must
    // be 1 there for generated sprites to match the written dimensions.
    if (layout.version >= 755)
        out.u8(group.patternZ);
    out.u8(group.phases);
    if (group.phases > 1 && layout.enhancedAnimations)
        writeAnimationBlock(out, group.animation.value_or(Animation{}), group.phases);
    std::vector<uint32_t> sprites = group.sprites;
    // An empty list is filled with ids 1 to spriteCount(): a 2x1 group with 3 phases and all else
    // 1 gets 1 to 6. A list that is given is written as it stands, whatever its length.
    if (sprites.empty()) {
        sprites.resize(group.spriteCount());
        for (size_t i = 0; i < sprites.size(); ++i)
            sprites[i] = static_cast<uint32_t>(i + 1);
    }
    for (uint32_t id : sprites) {
        if (layout.extendedSprites)
            out.u32(id);
        else
            out.u16(static_cast<uint16_t>(id));
    }
}

} // namespace

Attribute flag(uint8_t code) { return {code, {}}; }

Attribute withU16(uint8_t code, std::initializer_list<uint16_t> values)
{
    Attribute attr{code, {}};
    for (uint16_t v : values) {
        attr.payload.push_back(static_cast<uint8_t>(v));
        attr.payload.push_back(static_cast<uint8_t>(v >> 8));
    }
    return attr;
}

Attribute market(uint8_t code, uint16_t category, uint16_t tradeAs, uint16_t showAs, std::string_view name, uint16_t restrictVocation,
                 uint16_t requiredLevel)
{
    // The name's length goes right before its characters, with no terminator. A two-letter name
    // gives 8 + 2 + 4 = 14 payload bytes.
    Attribute attr = withU16(code, {category, tradeAs, showAs, static_cast<uint16_t>(name.size())});
    attr.payload.insert(attr.payload.end(), name.begin(), name.end());
    // Built only for its payload; the code passed here is dropped.
    const Attribute tail = withU16(code, {restrictVocation, requiredLevel});
    attr.payload.insert(attr.payload.end(), tail.payload.begin(), tail.payload.end());
    return attr;
}

uint64_t FrameGroup::spriteCount() const
{
    // The cast comes first so that the whole product is computed in 64 bits. A zero in any
    // dimension gives 0.
    return static_cast<uint64_t>(width) * height * layers * patternX * patternY * patternZ * phases;
}

std::string writeDat(const DatFile& file)
{
    Bytes out;
    out.u32(file.signature);
    for (size_t category = 0; category < file.categories.size(); ++category) {
        const size_t size = file.categories[category].size();
        // The header holds the highest id, not the number of records. Items start at 100, so 5
        // items give 104, while 5 effects give 5; no items gives 0 rather than 99.
        const size_t highest = category == 0 ? (size == 0 ? 0 : FirstItemId - 1 + size) : size;
        out.u16(file.counts[category].value_or(static_cast<uint16_t>(highest)));
    }
    for (size_t category = 0; category < file.categories.size(); ++category) {
        const bool creature = category == 1;
        for (const Record& record : file.categories[category]) {
            for (const Attribute& attr : record.attributes) {
                out.u8(attr.code);
                out.bytes(attr.payload);
            }
            // Ends the attribute list, and is written even when the record has no attributes.
            out.u8(255);
            // The group count and the per-group type byte go together: both appear only for
            // creatures with idle animations.
            const bool withGroupCount = creature && file.layout.idleAnimations;
            if (withGroupCount)
                out.u8(record.groupCount.value_or(static_cast<uint8_t>(record.groups.size())));
            for (const FrameGroup& group : record.groups)
                writeGroup(out, group, file.layout, withGroupCount);
        }
    }
    return out.take();
}

std::string writeAnimation(const Animation& animation, uint8_t phases)
{
    Bytes out;
    writeAnimationBlock(out, animation, phases);
    return out.take();
}

// Maps an attribute number to the code used by files of the given version, testing the newest
// range first. Throws std::invalid_argument when that range has no code for it.
uint8_t codeFor(uint16_t version, uint8_t attribute)
{
    const auto none = [&]() -> uint8_t {
        throw std::invalid_argument("version " + std::to_string(version) + " has no code for attribute " + std::to_string(attribute));
    };
    if (version >= 1000) {
        if (attribute <= 15)
            return attribute;
        // 253 takes code 16, which pushes 16 and up one higher. 251 takes 35, the place 34 would
        // have moved to, so 34 goes to 254.
        if (attribute == 253)
            return 16;
        if (attribute == 251)
            return 35;
        if (attribute == 34)
            return 254;
        // Adding one would turn 254 into 255, the end-of-list mark, and wrap 255 to 0.
        if (attribute >= 254)
            return none();
        return static_cast<uint8_t>(attribute + 1);
    }
    if (version >= 860)
        return attribute;
    if (version >= 780) {
        if (attribute <= 7)
            return attribute;
        // 254 takes code 8, so 8 becomes 9 and so on; only 255 is left for the refusal below.
        if (attribute == 254)
            return 8;
        if (attribute >= 254)
            return none();
        return static_cast<uint8_t>(attribute + 1);
    }
    if (version >= 755) {
        if (attribute == 252)
            return 23;
        // Code 23 already means 252 in this range.
        if (attribute == 23)
            return none();
        return attribute;
    }
    if (version >= 740) {
        // The search runs the table backwards, from meaning to index: 252 gives 17. 21 is listed
        // at 16 and 21, and the first match, 16, wins.
        const auto it = std::find(Band740.begin() + 1, Band740.end(), attribute);
        if (it != Band740.end())
            return static_cast<uint8_t>(it - Band740.begin());
        // Codes 1 to 28 are all taken by the table, so a number in that range that it lacks, such
        // as 1 or 22, cannot stand for itself.
        if (attribute == 0 || attribute > 28)
            return attribute;
        return none();
    }
    return attribute;
}

// Absent keys fall back to defaults, but malformed JSON, a value of the wrong type or an attribute
// without a code throws.
DatFile datFileFromJson(std::string_view text)
{
    const nlohmann::json doc = nlohmann::json::parse(text);
    DatFile file;
    file.signature = doc.value("signature", 0u);
    file.layout.version = doc.value("version", uint16_t{1000});
    for (int feature : doc.value("features", std::vector<int>{})) {
        file.layout.extendedSprites |= feature == 18;
        file.layout.enhancedAnimations |= feature == 59;
        file.layout.idleAnimations |= feature == 71;
    }
    if (doc.contains("counts")) {
        for (size_t i = 0; i < 4 && i < doc["counts"].size(); ++i) {
            // A null keeps the computed count for that category, so a later one can be overridden
            // alone.
            if (!doc["counts"][i].is_null())
                file.counts[i] = doc["counts"][i].get<uint16_t>();
        }
    }
    // The order fixes each category's index; writeDat relies on items being 0 and creatures 1.
    constexpr const char* Keys[] = {"items", "creatures", "effects", "missiles"};
    for (size_t category = 0; category < 4; ++category) {
        for (const auto& entry : doc.value(Keys[category], nlohmann::json::array())) {
            Record record;
            for (const auto& a : entry.value("attributes", nlohmann::json::array())) {
                Attribute attr{a.at("code").get<uint8_t>(), {}};
                if (a.contains("market")) {
                    const auto& m = a["market"];
                    attr = market(attr.code, m.value("category", uint16_t{0}), m.value("tradeAs", uint16_t{0}), m.value("showAs", uint16_t{0}),
                                  m.value("name", std::string()), m.value("restrictVocation", uint16_t{0}), m.value("requiredLevel", uint16_t{0}));
                }
                // Payload parts are joined in a fixed order, market, then u16, then bytes,
                // regardless of their order in the JSON.
                for (uint16_t v : a.value("u16", std::vector<uint16_t>{})) {
                    attr.payload.push_back(static_cast<uint8_t>(v));
                    attr.payload.push_back(static_cast<uint8_t>(v >> 8));
                }
                for (uint8_t b : a.value("bytes", std::vector<uint8_t>{}))
                    attr.payload.push_back(b);
                record.attributes.push_back(std::move(attr));
            }
            if (entry.contains("groups")) {
                // Listed groups replace those a new Record starts with; an empty array therefore
                // leaves none.
                record.groups.clear();
                for (const auto& g : entry["groups"]) {
                    FrameGroup group;
                    group.type = g.value("type", uint8_t{0});
                    group.width = g.value("width", uint8_t{1});
                    group.height = g.value("height", uint8_t{1});
                    group.exactSize = g.value("exactSize", uint8_t{32});
                    group.layers = g.value("layers", uint8_t{1});
                    // A short list is completed with ones: [4] means 4, 1, 1.
                    const auto patterns = g.value("patterns", std::vector<uint8_t>{1, 1, 1});
                    group.patternX = patterns.size() > 0 ? patterns[0] : 1;
                    group.patternY = patterns.size() > 1 ? patterns[1] : 1;
                    group.patternZ = patterns.size() > 2 ? patterns[2] : 1;
                    group.phases = g.value("phases", uint8_t{1});
                    if (g.contains("animation")) {
                        const auto& an = g["animation"];
                        Animation animation;
                        animation.synchronous = an.value("synchronous", uint8_t{1});
                        animation.loopCount = an.value("loopCount", 0);
                        animation.startPhase = an.value("startPhase", int8_t{0});
                        animation.durations = an.value("durations", std::vector<std::pair<uint32_t, uint32_t>>{});
                        group.animation = animation;
                    }
                    group.sprites = g.value("sprites", std::vector<uint32_t>{});
                    record.groups.push_back(std::move(group));
                }
            }
            if (entry.contains("groupCount"))
                record.groupCount = entry["groupCount"].get<uint8_t>();
            file.categories[category].push_back(std::move(record));
        }
    }
    return file;
}

} // namespace datwriter
