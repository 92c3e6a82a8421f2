// ThingType's reading of the appearances file: one Appearance message into
// one thing type. Kept apart so the generated schema stays out of the DAT
// reader and the texture code.
#include <algorithm>
#include <array>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/appearances.pb.h"
#include "client/things/sprite_appearances.h"
#include "client/things/thing_type.h"
#include "framework/core/logger.h"
#include "framework/stdext/exception.h"

namespace pb = koravel::protobuf::appearances;

namespace {

// Counts grid cells, whether or not the file lists an id for them. Exactly 4096 still passes. The
// frame-group loop tests the running sum over all groups, and the merged grid is tested once more
// after it.
constexpr size_t MaxAppearanceSprites = 4096;
// The largest count that the 8-bit m_animationPhases holds. It also sizes the group array in
// unserializeAppearance, so the two uses have to change together.
constexpr int MaxAppearancePhases = 255;

// The boolean fields and the bits they set when true; bottom and top set
// theirs on presence alone. Expanded in place, so every test stays an
// inlined has-bit read.
#define ZARET_TRUE_FLAGS(X)                                      \
    X(clip, thingAttrMask(ThingAttr::GroundBorder))              \
    X(container, thingAttrMask(ThingAttr::Container))            \
    X(cumulative, thingAttrMask(ThingAttr::Stackable))           \
    X(multiuse, thingAttrMask(ThingAttr::MultiUse))              \
    X(forceuse, thingAttrMask(ThingAttr::ForceUse))              \
    X(usable, thingAttrMask(ThingAttr::Usable))                  \
    X(liquidpool, thingAttrMask(ThingAttr::Splash))              \
    X(unpass, thingAttrMask(ThingAttr::NotWalkable))             \
    X(unmove, thingAttrMask(ThingAttr::NotMoveable))             \
    X(unsight, thingAttrMask(ThingAttr::BlockProjectile))        \
    X(avoid, thingAttrMask(ThingAttr::NotPathable))              \
    X(take, thingAttrMask(ThingAttr::Pickupable))                \
    X(liquidcontainer, thingAttrMask(ThingAttr::FluidContainer)) \
    X(hang, thingAttrMask(ThingAttr::Hangable))                  \
    X(rotate, thingAttrMask(ThingAttr::Rotateable))              \
    X(dont_hide, thingAttrMask(ThingAttr::DontHide))             \
    X(translucent, thingAttrMask(ThingAttr::Translucent))        \
    X(lying_object, thingAttrMask(ThingAttr::LyingCorpse))       \
    X(animate_always, thingAttrMask(ThingAttr::AnimateAlways))   \
    X(fullbank, thingAttrMask(ThingAttr::FullGround))            \
    X(ignore_look, thingAttrMask(ThingAttr::IgnoreLook))         \
    X(wrap, thingAttrMask(ThingAttr::Wrapable))                  \
    X(unwrap, thingAttrMask(ThingAttr::Unwrapable))              \
    X(topeffect, thingAttrMask(ThingAttr::TopEffect))            \
    X(ammo, ThingFlag::Ammo)                                     \
    X(show_off_socket, thingAttrMask(ThingAttr::Podium))         \
    X(wearout, thingAttrMask(ThingAttr::WearOut))                \
    X(clockexpire, thingAttrMask(ThingAttr::ClockExpire))        \
    X(expire, thingAttrMask(ThingAttr::Expire))                  \
    X(expirestop, thingAttrMask(ThingAttr::ExpireStop))          \
    X(deco_kit, thingAttrMask(ThingAttr::DecoKit))               \
    X(dual_wielding, ThingFlag::DualWield)

// The market category of each weapon kind.
uint32_t weaponCategory(pb::WEAPON_TYPE type)
{
    // Bows, crossbows and thrown weapons share one category. A type not listed gives 0, the same
    // value m_weaponType has before anything is read.
    switch (type) {
        case pb::WEAPON_TYPE_SWORD:
            return pb::ITEM_CATEGORY_SWORDS;
        case pb::WEAPON_TYPE_AXE:
            return pb::ITEM_CATEGORY_AXES;
        case pb::WEAPON_TYPE_CLUB:
            return pb::ITEM_CATEGORY_CLUBS;
        case pb::WEAPON_TYPE_FIST:
            return pb::ITEM_CATEGORY_FIST_WEAPONS;
        case pb::WEAPON_TYPE_BOW:
        case pb::WEAPON_TYPE_CROSSBOW:
        case pb::WEAPON_TYPE_THROW:
            return pb::ITEM_CATEGORY_DISTANCE_WEAPONS;
        case pb::WEAPON_TYPE_WAND_ROD:
            return pb::ITEM_CATEGORY_WANDS_RODS;
        default:
            return 0;
    }
}

// A grid dimension of the file narrowed to its 8 bits; 0 counts as 1, so
// that every group names at least one sprite and the merge never indexes
// below a group's start.
uint8_t gridValue(uint32_t value)
{
    // Only the low 8 bits survive, so 300 becomes 44, while 256 narrows to 0 and is then raised to
    // 1.
    const auto narrowed = static_cast<uint8_t>(value);
    return narrowed == 0 ? 1 : narrowed;
}

// Copies the message into the plain record that Animator is built from, so Animator needs no
// schema type for its phases. The duration pairs keep the file's order, and a field left alone
// here keeps the record's own default.
AnimatorPtr makeAnimator(const pb::SpriteAnimation& animation)
{
    Animator::AppearanceAnimation record;
    record.phaseDurations.reserve(static_cast<size_t>(animation.sprite_phase_size()));
    for (const pb::SpritePhase& phase : animation.sprite_phase())
        record.phaseDurations.emplace_back(phase.duration_min(), phase.duration_max());
    record.synchronized = animation.synchronized();
    record.loopCount = static_cast<int8_t>(animation.loop_count());
    // An absent loop type loops forever, not the schema's ping-pong.
    if (animation.has_loop_type())
        record.loopType = animation.loop_type();
    record.defaultStartPhase = animation.default_start_phase();
    return std::make_unique<Animator>(record);
}

} // namespace

// Absent fields leave their members untouched, which lets this run over a type that already holds
// values. The NPC sales and vocation lists are appended to, so a second run with the same message
// would double them. m_name has to be set beforehand, because the market block may copy it.
void ThingType::unserializeAppearanceFlags(const pb::AppearanceFlags& flags)
{
// Turns one table row into one test: the row for take becomes "if (flags.take()) m_flags |= ..."
// with the Pickupable bit. A false field does nothing; it does not clear a bit set earlier.
#define ZARET_APPLY_TRUE_FLAG(field, bit) \
    if (flags.field())                    \
        m_flags |= (bit);
    ZARET_TRUE_FLAGS(ZARET_APPLY_TRUE_FLAG)
#undef ZARET_APPLY_TRUE_FLAG
    if (flags.has_bottom())
        m_flags |= thingAttrMask(ThingAttr::OnBottom);
    if (flags.has_top())
        m_flags |= thingAttrMask(ThingAttr::OnTop);

    // The presence of the bank message makes the type a ground, even with 0 waypoints. The speed
    // keeps the low 16 bits.
    if (flags.has_bank()) {
        m_flags |= thingAttrMask(ThingAttr::Ground);
        m_groundSpeed = static_cast<uint16_t>(flags.bank().waypoints());
    }
    if (flags.has_write()) {
        m_flags |= thingAttrMask(ThingAttr::Writable);
        m_maxTextLength = static_cast<uint16_t>(flags.write().max_text_length());
    }
    // After write, so its length wins when both are given.
    if (flags.has_write_once()) {
        m_flags |= thingAttrMask(ThingAttr::WritableOnce);
        m_maxTextLength = static_cast<uint16_t>(flags.write_once().max_text_length_once());
    }
    // The value stored in each field picks the bit, not the field's name: a south field holding
    // HOOK_TYPE_EAST sets HookEast. Every other value counts as south, and a hook message with
    // neither field sets no bit.
    if (flags.has_hook()) {
        const pb::AppearanceFlagHook& hook = flags.hook();
        const auto hookBit = [](pb::HOOK_TYPE type) {
            return type == pb::HOOK_TYPE_EAST ? thingAttrMask(ThingAttr::HookEast) : thingAttrMask(ThingAttr::HookSouth);
        };
        if (hook.has_south())
            m_flags |= hookBit(hook.south());
        if (hook.has_east())
            m_flags |= hookBit(hook.east());
    }
    // Light, height, automap, lenshelp and clothes follow one pattern: presence sets the bit, and
    // the values are cut to 8 bits to fit their members. The bit is what tells a stored 0 from a
    // value that was never given.
    if (flags.has_light()) {
        m_flags |= thingAttrMask(ThingAttr::Light);
        m_light.intensity = static_cast<uint8_t>(flags.light().brightness());
        m_light.color = static_cast<uint8_t>(flags.light().color());
    }
    // The casts make the offsets signed, so an unsigned 4294967288 is read as -8.
    if (flags.has_shift()) {
        m_flags |= thingAttrMask(ThingAttr::Displacement);
        m_displacement = Point(static_cast<int32_t>(flags.shift().x()), static_cast<int32_t>(flags.shift().y()));
    }
    if (flags.has_height()) {
        m_flags |= thingAttrMask(ThingAttr::Elevation);
        m_elevation = static_cast<uint8_t>(flags.height().elevation());
    }
    if (flags.has_automap()) {
        m_flags |= thingAttrMask(ThingAttr::MinimapColor);
        m_minimapColor = static_cast<uint8_t>(flags.automap().color());
    }
    if (flags.has_lenshelp()) {
        m_flags |= thingAttrMask(ThingAttr::LensHelp);
        m_lensHelp = static_cast<uint8_t>(flags.lenshelp().id());
    }
    if (flags.has_clothes()) {
        m_flags |= thingAttrMask(ThingAttr::Cloth);
        m_clothSlot = static_cast<uint8_t>(flags.clothes().slot());
    }
    if (flags.has_market()) {
        const pb::AppearanceFlagMarket& market = flags.market();
        m_marketData.category = static_cast<uint8_t>(market.category());
        m_marketData.tradeAs = static_cast<uint16_t>(market.trade_as_object_id());
        m_marketData.showAs = static_cast<uint16_t>(market.show_as_object_id());
        // Without the feature the market name is always the appearance's own name, and the
        // message's name is ignored. With it, a name already present is kept and the message only
        // fills an empty one.
        if (!g_game.getFeature(Ksc::GameLoadSprInsteadProtobuf))
            m_marketData.name = m_name;
        else if (m_marketData.name.empty() && !market.name().empty())
            m_marketData.name = market.name();
        // Profession n becomes bit n - 1, so 1 and 3 together give 0x1 | 0x4 = 0x5. Values of 0 or
        // less are skipped because they would make the shift count negative.
        for (const int profession : market.restrict_to_profession()) {
            if (profession > 0)
                m_marketData.restrictVocation |= static_cast<uint16_t>(1u << (profession - 1));
        }
        m_marketData.requiredLevel = static_cast<uint16_t>(market.minimum_level());
        m_flags |= thingAttrMask(ThingAttr::Market);
    }
    // The value alone: the DefaultAction bit stays as it was.
    if (flags.has_default_action())
        m_defaultAction = static_cast<PLAYER_ACTION>(static_cast<uint8_t>(flags.default_action().action()));
    // The bit is set only for a non-empty list, so it can be tested without looking at the vector.
    if (flags.npcsaledata_size() > 0) {
        m_flags |= ThingFlag::NpcSaleData;
        for (const pb::AppearanceFlagNPC& npc : flags.npcsaledata())
            m_npcSaleData.push_back({npc.name(), npc.location(), npc.sale_price(), npc.buy_price(), npc.currency_object_type_id(),
                                     npc.currency_quest_flag_display_name()});
    }
    if (flags.has_cyclopediaitem())
        m_cyclopediaType = flags.cyclopediaitem().cyclopedia_type();
    if (flags.has_upgradeclassification())
        m_classification = static_cast<uint16_t>(flags.upgradeclassification().upgrade_classification());
    // Without the feature neither the bit nor the id is stored, so getProficiencyId() keeps
    // returning its earlier value, 0 on a fresh type.
    if (flags.has_proficiency() && g_game.getFeature(Ksc::GameWeaponProficiency)) {
        m_flags |= ThingFlag::Proficiency;
        m_proficiencyId = flags.proficiency().proficiency_id();
    }
    // The bit marks a gem even when both ids are 0, which is why hasSkillWheelGem() tests it and
    // not the ids.
    if (flags.has_skillwheel_gem()) {
        m_flags |= ThingFlag::SkillWheelGem;
        m_skillWheelGemQualityId = flags.skillwheel_gem().gem_quality_id();
        m_skillWheelGemVocationId = flags.skillwheel_gem().vocation_id();
    }
    if (flags.has_imbueable()) {
        m_flags |= ThingFlag::Imbuable;
        m_imbueSlots = flags.imbueable().slot_count();
    }
    // Kept as a list of the raw values, unlike the market restriction above, which is a bit mask.
    for (const int vocation : flags.restrict_to_vocation())
        m_restrictVocation.push_back(static_cast<uint32_t>(vocation));
    if (flags.has_minimum_level())
        m_minimumLevel = flags.minimum_level();
    // What is stored is the market category and not the weapon enum, so getWeaponType() cannot
    // tell a bow from a crossbow.
    if (flags.has_weapon_type())
        m_weaponType = weaponCategory(flags.weapon_type());
}

// Sets identity and texts, then the flags, then the sprite layout, merging all frame groups into
// one grid and one run of phases. A throw leaves the type partly filled with isNull() already
// false, so a caller that catches it should not go on using the type.
void ThingType::unserializeAppearance(uint16_t clientId, ThingCategory category, const pb::Appearance& appearance)
{
    m_category = category;
    m_id = clientId;
    m_null = false;
    m_name = appearance.name();
    m_description = appearance.description();

    // Has to follow the assignment of m_name, which the market block may copy.
    if (appearance.has_flags())
        unserializeAppearanceFlags(appearance.flags());
    // With this feature the message gives only texts and flags; grid, size, animators and sprite
    // list stay as they were.
    if (g_game.getFeature(Ksc::GameLoadSprInsteadProtobuf))
        return;

    m_animationPhases = 0;
    if (appearance.frame_group_size() == 0)
        return;

    // Every group adds at least one phase, so a type within the phase limit
    // has at most that many groups. Left uninitialised, as in the DAT reader.
    if (appearance.frame_group_size() > MaxAppearancePhases)
        throw stdext::exception("corrupt data (id: {}, category: {}, frame groups: {})", m_id, static_cast<int>(m_category),
                                appearance.frame_group_size());
    // Only the first groupCount entries are ever written, so the loops below must stop there. The
    // check above keeps the index in range.
    SpriteGroup groups[MaxAppearancePhases];
    size_t groupCount = 0;
    // Only the ids the file lists are kept, group after group; a grid the
    // file states without its ids costs nothing.
    std::vector<uint32_t> listed;
    // Stays true while every group lists an id for each cell of its grid.
    bool whole = true;

    const int spriteSize = g_gameConfig.getSpriteSize();
    // Phases are numbered through all groups: a first group of 1 phase and a second of 8 give
    // phase starts 0 and 1, and 9 in total.
    int totalPhases = 0;
    // Sums the stated cells of the groups so far, not the ids kept, and serves only the limit
    // check.
    size_t start = 0;
    bool shortListLogged = false;
    for (const pb::FrameGroup& frameGroup : appearance.frame_group()) {
        const pb::SpriteInfo& info = frameGroup.sprite_info();
        // Inside the loop these members hold the current group's grid; the common grid replaces
        // them at the end.
        m_numPatternX = gridValue(info.pattern_width());
        m_numPatternY = gridValue(info.pattern_height());
        m_numPatternZ = gridValue(info.pattern_depth());
        m_layers = gridValue(info.layers());
        // Each group overwrites the state, so the last one decides.
        setOpaqueState(info.is_opaque() ? 1 : 0);

        const pb::SpriteAnimation& animation = info.animation();
        // A group without animation phases still counts as one still phase.
        const int phases = std::max(animation.sprite_phase_size(), 1);
        // Past 255 phases the textures and the sprite index would disagree.
        const int phaseStart = totalPhases;
        totalPhases += phases;
        if (totalPhases > MaxAppearancePhases)
            throw stdext::exception("corrupt data (id: {}, category: {}, phases: {})", m_id, static_cast<int>(m_category), totalPhases);
        m_animationPhases = static_cast<uint8_t>(totalPhases);

        if (info.sprite_id_size() > 0) {
            bool busy = false;
            // Only the group's first sprite is looked up. Its sheet's pixel size divided by the
            // sprite size, fraction dropped, gives the tiles: 64 x 32 pixels at 32 per tile is 2 x
            // 1. If no sheet comes back, m_size keeps its previous value; otherwise the last group
            // to find one wins.
            if (const SpriteSheetPtr sheet = g_spriteAppearances.getSheetBySpriteId(static_cast<int>(info.sprite_id(0)), busy, false)) {
                const Size pixels = sheet->getSpriteSize();
                m_size = Size(static_cast<int>(static_cast<float>(pixels.width()) / static_cast<float>(spriteSize)),
                              static_cast<int>(static_cast<float>(pixels.height()) / static_cast<float>(spriteSize)));
            }
        }

        // A single-phase group gets no animator. Any group that is not the moving one goes to the
        // idle animator, and a later group of the same kind replaces the earlier animator.
        if (animation.sprite_phase_size() > 1) {
            if (frameGroup.fixed_frame_group() == pb::FIXED_FRAME_GROUP_OUTFIT_MOVING)
                m_animator = makeAnimator(animation);
            else
                m_idleAnimator = makeAnimator(animation);
        }

        // The first factor is widened so that the product is not computed in int. A 4 x 3 x 1 grid
        // with 2 layers and 8 phases needs 192 ids.
        const size_t count = static_cast<size_t>(m_numPatternX) * m_numPatternY * m_numPatternZ * m_layers * phases;
        if (start + count > MaxAppearanceSprites)
            throw stdext::exception("a thing type has more than 4096 sprites");
        // Ids beyond the grid are dropped: of 200 listed for 192 cells, 192 are taken; of 100, all
        // 100.
        const size_t taken = std::min(count, static_cast<size_t>(info.sprite_id_size()));
        // Must come before the insert, since the current length of listed is where this group's
        // ids will begin.
        groups[groupCount++] = {static_cast<uint32_t>(listed.size()), static_cast<uint32_t>(taken), static_cast<uint16_t>(phaseStart),
                                static_cast<uint16_t>(phases), m_numPatternX, m_numPatternY, m_numPatternZ, m_layers};
        listed.insert(listed.end(), info.sprite_id().begin(), info.sprite_id().begin() + static_cast<std::ptrdiff_t>(taken));
        // A short list leaves the rest of the group without sprites.
        if (taken < count) {
            whole = false;
            // One warning per appearance, naming the first short group; later short groups are not
            // logged.
            if (!shortListLogged) {
                g_logger.warning("Appearance {} of category {} lists {} of its {} sprite ids", m_id, static_cast<int>(m_category),
                                 info.sprite_id_size(), count);
                shortListLogged = true;
            }
        }
        start += count;
    }

    // The common grid takes the largest value of each dimension separately, so groups of 4 x 1 and
    // 1 x 3 give 4 x 3, larger than either.
    uint8_t maxX = 1, maxY = 1, maxZ = 1, maxLayers = 1;
    for (size_t i = 0; i < groupCount; ++i) {
        maxX = std::max(maxX, groups[i].x);
        maxY = std::max(maxY, groups[i].y);
        maxZ = std::max(maxZ, groups[i].z);
        maxLayers = std::max(maxLayers, groups[i].layers);
    }
    // Comparing with the maxima is enough: all groups match them exactly when all grids are equal.
    const bool sameGrid = std::all_of(groups, groups + groupCount, [&](const SpriteGroup& g) {
        return g.x == maxX && g.y == maxY && g.z == maxZ && g.layers == maxLayers;
    });
    // The common grid can be far larger than any one group's: it is held to
    // the same limit.
    const size_t perPhase = static_cast<size_t>(maxX) * maxY * maxZ * maxLayers;
    // Equal grids need no second check, because their cells add up to the sum already tested in
    // the loop. Unequal ones can pass there and fail here: 255 x 1 and 1 x 255 with one phase each
    // are 510 cells, but 65025 x 2 when merged.
    if (!sameGrid && perPhase * m_animationPhases > MaxAppearanceSprites)
        throw stdext::exception("a thing type has more than 4096 sprites");

    // The sprite list and groups are replaced only after the last check that can throw.
    m_sprites = std::move(listed);
    m_spriteGroups.clear();
    // Whole lists over one grid are the sprite list itself, as the file has
    // it; anything else reads through its groups.
    if (!whole || !sameGrid)
        m_spriteGroups.assign(groups, groups + groupCount);
    // From here on the members describe the common grid, which getTextureIndex() multiplies by, so
    // a phase has the same cell numbering whichever group it came from.
    m_numPatternX = maxX;
    m_numPatternY = maxY;
    m_numPatternZ = maxZ;
    m_layers = maxLayers;
}
