/*
 * Reads a thing type from its DAT record and answers which sprite belongs to a cell, layer,
 * pattern and phase. unserialize takes the attribute list first and the frame groups after it,
 * each through a reader that hands its position back to the shared stream. Groups of different
 * layout are padded to one common grid, so that a single index formula serves all phases. Lookups
 * use that flat list, or the per-group layout when m_spriteGroups is filled. KSML nodes override a
 * few fields separately.
 */
#include "client/things/thing_type.h"

#include <algorithm>
#include <array>
#include <span>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "framework/core/file_stream.h"
#include "framework/ksml/ksml_node.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"

namespace {

// Checked before the sprite list grows, so a corrupt record can't ask for a huge allocation.
constexpr size_t MaxSprites = 4096;
// A list of 254 attributes and its end mark passes; reading a 255th attribute throws.
constexpr int MaxAttributes = 254;
constexpr int MaxPhases = 255;

// Codes 1 to 28 of the 740 to 754 files, which numbered the attributes in
// an order of their own.
constexpr std::array<uint8_t, 29> Band740Codes = {
    0, 2, 3, 4, 5, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 252, 30, 25, 24, 21, 28, 20, 26, 17, 18, 19, 27};

// The attribute a DAT code stands for: every range of client versions
// renumbered the codes.
ThingAttr translateCode(uint8_t code, uint16_t version)
{
    // A code that no branch below touches keeps its number. The end mark 255 doesn't get here,
    // because readAttributes returns on it first.
    uint8_t attr = code;
    // The ranges are tested from the newest down, so each needs just its lower bound. Here code 17
    // becomes 16, Pickupable, while 16 becomes 253, which has no flag bit and no case in
    // readAttributes and so sets and reads nothing.
    if (version >= Ksc::Version1000) {
        if (code == 16)
            attr = 253;
        else if (code == 35)
            attr = static_cast<uint8_t>(ThingAttr::DefaultAction);
        else if (code == 254)
            attr = static_cast<uint8_t>(ThingAttr::Usable);
        else if (code > 15)
            attr = static_cast<uint8_t>(code - 1);
    } else if (version >= Ksc::Version860) {
        // as written
    } else if (version >= Ksc::Version780) {
        // Code 8 is taken out of the sequence and the later ones move down by one: 9 becomes 8,
        // Writable.
        if (code == 8)
            attr = static_cast<uint8_t>(ThingAttr::Chargeable);
        else if (code > 8)
            attr = static_cast<uint8_t>(code - 1);
    } else if (version >= Ksc::Version755) {
        if (code == 23)
            attr = static_cast<uint8_t>(ThingAttr::FloorChange);
    } else if (version >= Ksc::Version740) {
        // The range check also keeps the index inside the 29 entries. Code 5, for example, gives
        // 7, MultiUse, and code 6 gives ForceUse.
        if (code >= 1 && code <= 28)
            attr = Band740Codes[code];
    }
    return static_cast<ThingAttr>(attr);
}

// Several attributes are two bytes in the file and one in the type. Both bytes are still consumed,
// which keeps the reader in step; 300 would be kept as 44.
uint8_t low8(uint16_t value) { return static_cast<uint8_t>(value); }

// A record is read through a reader, which keeps its position in registers;
// the position goes back to the stream on every way out.
struct PositionBack
{
    // Both are references: the reader must be declared before this object so that it outlives it,
    // and a reader assigned anew is still the one asked for its position.
    FileStream& stream;
    const FileStream::Reader& reader;
    ~PositionBack() { stream.seek(reader.tell()); }
};

} // namespace

// Id and category are set before reading because the error texts and the group count test use
// them. Flags are OR-ed in and sprites appended without a reset, so this expects a freshly made
// type.
void ThingType::unserialize(uint16_t clientId, ThingCategory category, FileStream& fin)
{
    m_null = false;
    m_id = clientId;
    m_category = category;

    const uint16_t version = g_game.getClientVersion();
    const ThingAttr lastAttr = readAttributes(fin, version);
    readFrameGroups(fin, version, lastAttr);
}

// Reads codes up to the end mark and returns the last translated attribute, which readFrameGroups
// puts in its error text. An attribute without a case is taken to have no data behind it, so one
// that has data needs a case, or all later reads shift.
ThingAttr ThingType::readAttributes(FileStream& stream, uint16_t version)
{
    FileStream::Reader fin = stream.reader();
    const PositionBack back{stream, fin};
    const bool signedDisplacement = g_game.getFeature(Ksc::GameSignedDisplacement);
    ThingAttr lastAttr = ThingAttr::Ground;
    for (int count = 1;; ++count) {
        const uint8_t code = fin.getU8();
        if (code == static_cast<uint8_t>(ThingAttr::Last))
            return lastAttr;

        const ThingAttr attr = translateCode(code, version);
        // An attribute that owns no bit has mask 0 and leaves the flags alone.
        m_flags |= thingAttrMask(attr);
        switch (attr) {
            case ThingAttr::Ground:
                m_groundSpeed = fin.getU16();
                break;
            case ThingAttr::Writable:
            case ThingAttr::WritableOnce:
                m_maxTextLength = fin.getU16();
                break;
            case ThingAttr::Light:
                m_light.intensity = low8(fin.getU16());
                m_light.color = low8(fin.getU16());
                break;
            case ThingAttr::Displacement:
                // For older versions nothing is read here and the offset is fixed.
                if (version >= Ksc::Version755) {
                    if (signedDisplacement) {
                        // The bytes of 0xFFF8 mean -8 when signed and 65528 when unsigned.
                        m_displacement.x = fin.get16();
                        m_displacement.y = fin.get16();
                    } else {
                        m_displacement.x = fin.getU16();
                        m_displacement.y = fin.getU16();
                    }
                } else {
                    m_displacement = Point(8, 8);
                }
                break;
            case ThingAttr::Elevation:
                m_elevation = low8(fin.getU16());
                break;
            case ThingAttr::MinimapColor:
                m_minimapColor = low8(fin.getU16());
                break;
            case ThingAttr::LensHelp:
                m_lensHelp = low8(fin.getU16());
                break;
            case ThingAttr::Cloth:
                m_clothSlot = low8(fin.getU16());
                break;
            case ThingAttr::Market:
                m_marketData.category = low8(fin.getU16());
                m_marketData.tradeAs = fin.getU16();
                m_marketData.showAs = fin.getU16();
                m_marketData.name = fin.getString();
                m_marketData.restrictVocation = fin.getU16();
                m_marketData.requiredLevel = fin.getU16();
                break;
            case ThingAttr::DefaultAction:
                m_defaultAction = static_cast<PLAYER_ACTION>(low8(fin.getU16()));
                break;
            default:
                break;
        }
        lastAttr = attr;
        if (count > MaxAttributes)
            throw stdext::exception("corrupt data (id: {}, category: {}, count: {}, lastAttr: {})", m_id, static_cast<int>(m_category),
                                    count, static_cast<int>(lastAttr));
    }
}

// Works in two stages: each group's sprite ids are appended to m_sprites, then, if the groups
// differ in layout, the whole list is laid out again on a common grid. Phases of successive groups
// are numbered on from one another.
void ThingType::readFrameGroups(FileStream& stream, uint16_t version, ThingAttr lastAttr)
{
    FileStream::Reader fin = stream.reader();
    const PositionBack back{stream, fin};
    // One group's sprite layout, as the file gave it. Left uninitialised: a
    // record has at most 255 groups, and this runs for every record of a file.
    struct Group
    {
        std::array<int, 6> dims; // width, height, layers, pattern x, y, z
        int phases;
        size_t firstSprite;
    };

    const bool extendedSprites = g_game.getFeature(Ksc::GameExtendedSprites);
    const bool enhancedAnimations = g_game.getFeature(Ksc::GameEnhancedAnimations);
    const bool hasGroupCount = m_category == ThingCategory::Creature && g_game.getFeature(Ksc::GameIdleAnimations);

    m_animationPhases = 0;
    int groupCount = 1;
    if (hasGroupCount) {
        groupCount = fin.getU8();
        // With no groups the phase count stays 0, which makes the index lookups answer that there
        // is no sprite.
        if (groupCount == 0)
            return;
    }

    // The count is one byte, so 255 places hold any value it can take.
    Group groupStore[255];
    const std::span<Group> groups(groupStore, static_cast<size_t>(groupCount));
    int totalPhases = 0;
    for (Group& group : groups) {
        // Without a group count there is one group of type 0, so its animator lands in
        // m_idleAnimator.
        const uint8_t groupType = hasGroupCount ? fin.getU8() : 0;
        const uint8_t width = fin.getU8();
        const uint8_t height = fin.getU8();
        // Size, layers and patterns are overwritten by each group. That is right when all agree;
        // otherwise the common grid replaces them after the loop.
        m_size = Size(width, height);
        // This byte is in the record only for things larger than one cell. The largest value over
        // the groups is kept.
        if (width > 1 || height > 1)
            m_realSize = std::max(m_realSize, fin.getU8());
        m_layers = fin.getU8();
        m_numPatternX = fin.getU8();
        m_numPatternY = fin.getU8();
        m_numPatternZ = version >= Ksc::Version755 ? fin.getU8() : 1;
        const uint8_t phases = fin.getU8();

        // Past 255 phases the textures and the sprite index would disagree.
        totalPhases += phases;
        // The total is held in one byte: groups of 200 and 100 phases would wrap to 44.
        if (totalPhases > MaxPhases)
            throw stdext::exception("corrupt data (id: {}, category: {}, phases: {}, lastAttr: {})", m_id, static_cast<int>(m_category),
                                    totalPhases, static_cast<int>(lastAttr));
        m_animationPhases = static_cast<uint8_t>(totalPhases);

        if (phases > 1 && enhancedAnimations) {
            auto animator = std::make_unique<Animator>();
            // The animator reads from the stream itself, so the reader's position is handed over
            // first and a new reader is taken where the animator stopped.
            stream.seek(fin.tell());
            animator->unserialize(phases, stream);
            fin = stream.reader();
            if (groupType == 1)
                m_animator = std::move(animator);
            else if (groupType == 0)
                m_idleAnimator = std::move(animator);
        }

        // The cast makes the whole product 64 bits wide, enough for seven factors of 255. A 2 by 2
        // thing with one layer, 4 x patterns and 3 phases lists 48 ids.
        const uint64_t count = static_cast<uint64_t>(width) * height * m_layers * m_numPatternX * m_numPatternY * m_numPatternZ * phases;
        if (m_sprites.size() + count > MaxSprites)
            throw stdext::exception("a thing type has more than 4096 sprites");
        group = {{width, height, m_layers, m_numPatternX, m_numPatternY, m_numPatternZ}, phases, m_sprites.size()};
        m_sprites.resize(m_sprites.size() + count);
        // Taken after the resize, which may move the storage.
        uint32_t* ids = m_sprites.data() + group.firstSprite;
        if (extendedSprites) {
            for (size_t i = 0; i < count; ++i)
                ids[i] = fin.getU32();
        } else {
            for (size_t i = 0; i < count; ++i)
                ids[i] = fin.getU16();
        }
    }

    if (groups.size() < 2)
        return;
    // The sprite index reads one layout for every phase: groups that differ
    // are laid into the largest of each dimension, missing cells id 0, so
    // each group's sprites keep their place.
    std::array<int, 6> full{};
    for (const Group& group : groups)
        for (size_t d = 0; d < full.size(); ++d)
            full[d] = std::max(full[d], group.dims[d]);
    // Equal layouts already lie one after another in phase order, as getSpriteIndex expects.
    if (std::all_of(groups.begin(), groups.end(), [&](const Group& g) { return g.dims == full; }))
        return;
    m_size = Size(full[0], full[1]);
    m_layers = static_cast<uint8_t>(full[2]);
    m_numPatternX = static_cast<uint8_t>(full[3]);
    m_numPatternY = static_cast<uint8_t>(full[4]);
    m_numPatternZ = static_cast<uint8_t>(full[5]);

    uint64_t frameCells = 1;
    for (const int d : full)
        frameCells *= static_cast<uint64_t>(d);
    // Padding can pass the limit though the listed ids did not: one-phase groups of 64 by 1 and 1
    // by 64 list 128 ids, but need 64 * 64 * 2 = 8192 cells.
    if (frameCells * m_animationPhases > MaxSprites)
        throw stdext::exception("a thing type has more than 4096 sprites");
    // A dimension of 0 in every group leaves no cell: each group listed no
    // sprites, and walking the other dimensions would take up to 255^6 steps.
    if (frameCells == 0) {
        m_sprites.clear();
        return;
    }

    std::vector<uint32_t> rebuilt(static_cast<size_t>(frameCells * m_animationPhases), 0);
    size_t at = 0;
    for (const Group& group : groups) {
        const auto& g = group.dims;
        const uint32_t* ids = m_sprites.data() + group.firstSprite;
        // The loops run in the order of getSpriteIndex, width fastest and phase slowest. The cell
        // counter advances in the innermost loop header, so skipped cells count too and stay 0.
        for (int phase = 0; phase < group.phases; ++phase)
            for (int z = 0; z < full[5]; ++z)
                for (int y = 0; y < full[4]; ++y)
                    for (int x = 0; x < full[3]; ++x)
                        for (int layer = 0; layer < full[2]; ++layer)
                            for (int h = 0; h < full[1]; ++h)
                                for (int w = 0; w < full[0]; ++w, ++at) {
                                    if (w >= g[0] || h >= g[1] || layer >= g[2] || x >= g[3] || y >= g[4] || z >= g[5])
                                        continue;
                                    // The same formula with the group's own dimensions. For a
                                    // first group of 1 by 1 with 4 x patterns in a 2 by 2 grid, x
                                    // pattern 3 is own index 3 and goes to cell 12.
                                    const size_t own =
                                        static_cast<size_t>(w + g[0] * (h + g[1] * (layer + g[2] * (x + g[3] * (y + g[4] * (z + g[5] * phase))))));
                                    rebuilt[at] = ids[own];
                                }
    }
    // The groups' first-sprite offsets refer to the old list, so it is replaced only after the
    // last group is copied.
    m_sprites = std::move(rebuilt);
}

// Fields without a tag in the node keep their values, and unknown tags are ignored.
void ThingType::unserializeKsml(const KSMLNodePtr& node)
{
    for (const KSMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "opacity") {
            m_opacity = child->value<float>();
        } else if (tag == "image") {
            std::string image = child->rawValue();
            if (!image.empty() && image.front() == '"' && image.back() == '"') {
                // A lone quote is both first and last character, so it is treated as an empty
                // string.
                image = image.size() > 1 ? image.substr(1, image.size() - 2) : std::string();
                stdext::replace_all(image, "\\\\", "\\");
                stdext::replace_all(image, "\\\"", "\"");
                stdext::replace_all(image, "\\t", "\t");
                stdext::replace_all(image, "\\n", "\n");
                stdext::replace_all(image, "\\'", "'");
            }
            m_customImage = std::move(image);
        } else if (tag == "full-ground") {
            // True clears the flag: override files in use depend on it.
            if (child->value<bool>())
                m_flags &= ~thingAttrMask(ThingAttr::FullGround);
            else
                m_flags |= thingAttrMask(ThingAttr::FullGround);
        }
    }
}

// With an idle animator its own count is the answer. With just a moving one, the phases it doesn't
// cover are idle: 9 in all and 8 moving leave 1.
int ThingType::getIdleAnimationPhases() const
{
    if (m_idleAnimator)
        return m_idleAnimator->getAnimationPhases();
    if (!m_animator)
        return 0;
    return std::max(0, m_animationPhases - m_animator->getAnimationPhases());
}

int ThingType::getMeanPrice() const
{
    // These ids have fixed prices that win over any NPC data.
    switch (m_id) {
        case 3043:
            return 10000;
        case 3031:
            return 1;
        case 3035:
            return 100;
        default:
            break;
    }
    // Also keeps the division below from dividing by zero. The mean is cut to a whole number: 10
    // and 15 give 12.
    if (m_npcSaleData.empty())
        return 0;
    uint64_t sum = 0;
    for (const NPCData& npc : m_npcSaleData)
        sum += npc.buyPrice;
    return static_cast<int>(sum / m_npcSaleData.size());
}

// The flag is stored negated, so pathable clears it.
void ThingType::setPathable(bool pathable)
{
    if (pathable)
        m_flags &= ~thingAttrMask(ThingAttr::NotPathable);
    else
        m_flags |= thingAttrMask(ThingAttr::NotPathable);
}

bool ThingType::isTall(bool useRealSize) const
{
    // Compares the record's real size with the sprite size: if that is 32, then 64 is tall and 32
    // is not. The other measure is the height in cells.
    if (useRealSize)
        return m_realSize > g_gameConfig.getSpriteSize();
    return getHeight() > 1;
}

// Returns 0 wherever there is no sprite. With sprite groups, w and h play no part.
uint32_t ThingType::getSpriteId(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int phase) const
{
    if (m_spriteGroups.empty()) {
        // An index of -1 turns into a huge unsigned value, which the bound check answers with 0.
        const size_t at = static_cast<size_t>(getSpriteIndex(w, h, layer, xPattern, yPattern, zPattern, phase));
        return at < m_sprites.size() ? m_sprites[at] : 0;
    }
    if (m_animationPhases == 0 || phase < 0)
        return 0;
    // Phases past the end wrap around, so this needs the zero check above it.
    phase %= m_animationPhases;
    // Groups are in phase order; the last whose first phase is not past it.
    auto it = std::upper_bound(m_spriteGroups.begin(), m_spriteGroups.end(), phase,
                               [](int p, const SpriteGroup& g) { return p < g.phaseStart; });
    if (it == m_spriteGroups.begin())
        return 0;
    // With groups starting at phases 0 and 1, phase 3 falls in the second group as its own phase
    // 2.
    const SpriteGroup& g = *--it;
    const int p = phase - g.phaseStart;
    if (p >= g.phases)
        return 0;
    // A smaller grid repeats its last column, row, depth or layer.
    const auto clamp = [](int v, int size) { return std::clamp(v, 0, size - 1); };
    // Layer runs fastest, then x, y, z and phase. With one layer, 4 x patterns and single y and z,
    // x pattern 2 of phase 1 is index 6.
    const size_t local = static_cast<size_t>(
        (((p * g.z + clamp(zPattern, g.z)) * g.y + clamp(yPattern, g.y)) * g.x + clamp(xPattern, g.x)) * g.layers + clamp(layer, g.layers));
    // A group may list fewer ids than its layout has places; those past the list give 0.
    return local < g.listed ? m_sprites[g.listStart + local] : 0;
}

// With groups, the list is expanded to the type's full pattern grid in the order of getSpriteIndex
// without cells. Smaller groups therefore repeat ids in it.
std::vector<uint32_t> ThingType::getSprites() const
{
    if (m_spriteGroups.empty())
        return m_sprites;
    std::vector<uint32_t> list;
    list.reserve(static_cast<size_t>(m_animationPhases) * m_numPatternZ * m_numPatternY * m_numPatternX * m_layers);
    for (int p = 0; p < m_animationPhases; ++p)
        for (int z = 0; z < m_numPatternZ; ++z)
            for (int y = 0; y < m_numPatternY; ++y)
                for (int x = 0; x < m_numPatternX; ++x)
                    for (int l = 0; l < m_layers; ++l)
                        list.push_back(getSpriteId(-1, -1, l, x, y, z, p));
    return list;
}

// Passing -1 for both w and h gives the index of a whole frame instead of a cell. With one layer,
// 4 x patterns and 3 phases, x pattern 2 at phase 4 wraps to phase 1 and gives 6; in a 2 by 2
// thing, cell w 1, h 0 of it is 1 + 2 * (0 + 2 * 6) = 25.
int ThingType::getSpriteIndex(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int phase) const
{
    // A record without phases has no sprites to name.
    if (m_animationPhases == 0)
        return -1;
    const int index = layer + m_layers * (xPattern + m_numPatternX * (yPattern + m_numPatternY * (zPattern + m_numPatternZ * (phase % m_animationPhases))));
    if (w == -1 && h == -1)
        return index;
    return w + m_size.width() * (h + m_size.height() * index);
}

// Tries sheets with power-of-two sides, counted in sprites, and takes the smallest area that holds
// count frames of w by h. Equal areas go to the squarer one: 6 single cells need area 8, and 2 by
// 4 beats 1 by 8. If none fits, the full square set at the start is returned.
Size ThingType::getBestTextureDimension(int w, int h, int count)
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    const auto powerOfTwo = [](int v) {
        int p = 1;
        while (p < v)
            p <<= 1;
        return p;
    };
    const int cellWidth = powerOfTwo(w);
    const int cellHeight = powerOfTwo(h);
    const int64_t needed = static_cast<int64_t>(cellWidth) * cellHeight * count;

    Size best(spriteSize, spriteSize);
    for (int i = cellWidth; i <= spriteSize; i <<= 1) {
        for (int j = cellHeight; j <= spriteSize; j <<= 1) {
            const int64_t area = static_cast<int64_t>(i) * j;
            if (area < needed)
                continue;
            const int64_t bestArea = static_cast<int64_t>(best.width()) * best.height();
            if (area < bestArea || (area == bestArea && i + j < best.width() + best.height()))
                best = Size(i, j);
        }
    }
    return best;
}
