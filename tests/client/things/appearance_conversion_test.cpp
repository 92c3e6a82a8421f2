/*
 * Builds appearance messages in memory, converts them to thing types and checks what was kept:
 * flag bits and values, sprite ids, animators, phase counts and sizes in tiles. The tests fill a
 * message by hand or through addGroup and withFlags, and convert turns it into a fresh type. The
 * result also depends on global state: the enabled game features, the registered sprite sheets and
 * the configured sprite size. A test must therefore set these before it converts, and the fixture
 * clears the sheets and restores the size afterwards.
 */
#include <functional>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/appearances.pb.h"
#include "client/things/sprite_appearances.h"
#include "framework/stdext/exception.h"
#include "things_test_helpers.h"

namespace pb = koravel::protobuf::appearances;

namespace {

// The proficiency field is read only while this feature is on. The flag table runs with it off,
// and the end of the same test turns it on.
constexpr auto GameWeaponProficiency = static_cast<Ksc::GameFeature>(135);

// Gives the tests short ways to build a message and convert it, and undoes the changes they make
// to the global sheets and sprite size.
class AppearanceConversionTest : public ThingsTest
{
protected:
    void TearDown() override
    {
        // Sheets and sprite size are global, so left as they are they would change the sizes found
        // by later tests. The fixture's own state is reset before the base class tears down.
        g_spriteAppearances.unload();
        g_gameConfig.setSpriteSize(32);
        ThingsTest::TearDown();
    }

    // Each call makes a new type, so no flag or name carries over from one conversion to the next.
    // The id is cut to 16 bits.
    static ThingTypePtr convert(const pb::Appearance& appearance, ThingCategory category = ThingCategory::Item)
    {
        auto type = std::make_shared<ThingType>();
        type->unserializeAppearance(static_cast<uint16_t>(appearance.id()), category, appearance);
        return type;
    }

    static ThingTypePtr withFlags(const std::function<void(pb::AppearanceFlags&)>& fill, const std::string& name = "torch")
    {
        pb::Appearance appearance;
        appearance.set_id(500);
        appearance.set_name(name);
        // Asking for the mutable flags makes them present in the message, so a fill that does
        // nothing still gives an empty flags record rather than none.
        fill(*appearance.mutable_flags());
        return convert(appearance);
    }

    // A frame group of the role with the grid, phases and the ids 1, 2, ...
    // from firstId on (count ids, all of them by default).
    static pb::FrameGroup* addGroup(pb::Appearance& appearance, pb::FIXED_FRAME_GROUP role, int x, int y, int z, int layers, int phases,
                                    uint32_t firstId = 1, int count = -1)
    {
        pb::FrameGroup* group = appearance.add_frame_group();
        group->set_fixed_frame_group(role);
        pb::SpriteInfo* info = group->mutable_sprite_info();
        info->set_pattern_width(x);
        info->set_pattern_height(y);
        info->set_pattern_depth(z);
        info->set_layers(layers);
        // With 0 phases the animation message is never touched and stays absent, which is a
        // different input from an animation with a single phase.
        if (phases > 0) {
            for (int p = 0; p < phases; ++p) {
                pb::SpritePhase* phase = info->mutable_animation()->add_sprite_phase();
                phase->set_duration_min(100);
                phase->set_duration_max(100);
            }
        }
        // A count of 0 is a real request for an empty list, so only a negative one means the
        // default. The default treats a zero dimension or phase count as 1: a grid of 2 x 1 x 1
        // with 1 layer and 3 phases gets 6 ids.
        const int ids = count >= 0 ? count : std::max(x, 1) * std::max(y, 1) * std::max(z, 1) * std::max(layers, 1) * std::max(phases, 1);
        for (int i = 0; i < ids; ++i)
            info->add_sprite_id(firstId + static_cast<uint32_t>(i));
        // The group belongs to the appearance. The pointer lets a caller adjust it further and
        // must not outlive the message.
        return group;
    }
};

// Gives the attribute as a single bit, so that a row can join several with | into the flag word it
// expects.
uint64_t mask(ThingAttr attr) { return thingAttrMask(attr); }

} // namespace

TEST_F(AppearanceConversionTest, FlagFieldsSetTheirBitsAndValues)
{
    // One case of the table: fill writes the message fields, bits is the complete flag word
    // expected, and check looks at the values stored beside the flags.
    struct Row
    {
        const char* name;
        std::function<void(pb::AppearanceFlags&)> fill;
        uint64_t bits;
        std::function<void(const ThingType&)> check;
    };
    // For rows where the flag word says everything.
    const auto none = [](const ThingType&) {};
    // Clip counts by its value, while bottom and top count by being present, even when false. For
    // a hook the enum value picks the bit, not the field that carries it: south holding the east
    // type gives HookEast. The lens help id keeps its low byte, so 1100 is stored as 76.
    const Row rows[] = {
        {"bank", [](auto& f) { f.mutable_bank()->set_waypoints(150); }, mask(ThingAttr::Ground),
         [](const ThingType& t) { EXPECT_EQ(t.getGroundSpeed(), 150); }},
        {"clip false sets nothing", [](auto& f) { f.set_clip(false); }, 0, none},
        {"clip", [](auto& f) { f.set_clip(true); }, mask(ThingAttr::GroundBorder), none},
        {"bottom false still counts", [](auto& f) { f.set_bottom(false); }, mask(ThingAttr::OnBottom), none},
        {"top", [](auto& f) { f.set_top(false); }, mask(ThingAttr::OnTop), none},
        {"usable", [](auto& f) { f.set_usable(true); }, mask(ThingAttr::Usable), none},
        {"liquidcontainer", [](auto& f) { f.set_liquidcontainer(true); }, mask(ThingAttr::FluidContainer), none},
        {"write and write_once", [](auto& f) {
             // Both fields set their own bit but share one stored length, and the 40 of write_once
             // is what remains.
             f.mutable_write()->set_max_text_length(100);
             f.mutable_write_once()->set_max_text_length_once(40);
         },
         mask(ThingAttr::Writable) | mask(ThingAttr::WritableOnce), [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 40); }},
        {"hook south: east", [](auto& f) { f.mutable_hook()->set_south(pb::HOOK_TYPE_EAST); }, mask(ThingAttr::HookEast), none},
        {"hook east: south", [](auto& f) { f.mutable_hook()->set_east(pb::HOOK_TYPE_SOUTH); }, mask(ThingAttr::HookSouth), none},
        {"empty hook", [](auto& f) { f.mutable_hook(); }, 0, none},
        {"light", [](auto& f) {
             f.mutable_light()->set_brightness(7);
             // The colour keeps 8 bits, so 0x1d7 is stored as 0xd7.
             f.mutable_light()->set_color(0x1d7);
         },
         mask(ThingAttr::Light), [](const ThingType& t) { EXPECT_EQ(t.getLight(), (Light{7, 0xd7})); }},
        {"shift", [](auto& f) {
             f.mutable_shift()->set_x(8);
             // The field is unsigned. This value is -8 in two's complement, and the displacement
             // must come out signed.
             f.mutable_shift()->set_y(0xfffffff8u);
         },
         mask(ThingAttr::Displacement), [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(8, -8)); }},
        {"height", [](auto& f) { f.mutable_height()->set_elevation(16); }, mask(ThingAttr::Elevation),
         [](const ThingType& t) { EXPECT_EQ(t.getElevation(), 16); }},
        {"automap", [](auto& f) { f.mutable_automap()->set_color(210); }, mask(ThingAttr::MinimapColor),
         [](const ThingType& t) { EXPECT_EQ(t.getMinimapColor(), 210); }},
        {"lenshelp", [](auto& f) { f.mutable_lenshelp()->set_id(1100); }, mask(ThingAttr::LensHelp),
         [](const ThingType& t) { EXPECT_EQ(t.getLensHelp(), 1100 & 0xff); }},
        {"clothes", [](auto& f) { f.mutable_clothes()->set_slot(8); }, mask(ThingAttr::Cloth),
         [](const ThingType& t) { EXPECT_EQ(t.getClothSlot(), 8); }},
        {"empty market", [](auto& f) { f.mutable_market(); }, mask(ThingAttr::Market),
         [](const ThingType& t) { EXPECT_EQ(t.getMarketData(), (MarketData{"torch", 1, 0, 0, 0, 0})); }},
        {"market professions", [](auto& f) {
             auto* market = f.mutable_market();
             market->set_category(pb::ITEM_CATEGORY_SHIELDS);
             // Keeps 16 bits, so 70000 is stored as 4464.
             market->set_trade_as_object_id(70000);
             market->set_show_as_object_id(3);
             market->set_minimum_level(20);
             // The name given to the appearance, "torch", wins over the one in its market record.
             // The next test shows the opposite under the sprite file feature.
             market->set_name("ignored");
             // The list is folded into one bit mask. The result 9 has just two bits set for three
             // entries, so the mask does not hold a separate bit for each of them.
             for (const auto p : {pb::PLAYER_PROFESSION_KNIGHT, pb::PLAYER_PROFESSION_DRUID, pb::PLAYER_PROFESSION_NONE})
                 market->add_restrict_to_profession(p);
         },
         mask(ThingAttr::Market), [](const ThingType& t) { EXPECT_EQ(t.getMarketData(), (MarketData{"torch", 13, 20, 9, 3, 70000 & 0xffff})); }},
        {"default action without its bit", [](auto& f) { f.mutable_default_action()->set_action(pb::PLAYER_ACTION_OPEN); }, 0,
         [](const ThingType& t) { EXPECT_EQ(t.getDefaultAction(), PLAYER_ACTION_OPEN); }},
        {"empty npc list", [](auto&) {}, 0, [](const ThingType& t) { EXPECT_TRUE(t.getNpcSaleData().empty()); }},
        {"two npcs", [](auto& f) {
             auto* a = f.add_npcsaledata();
             a->set_name("Ann");
             a->set_buy_price(10);
             auto* b = f.add_npcsaledata();
             b->set_name("Bob");
             b->set_location("Port");
         },
         ThingFlag::NpcSaleData, [](const ThingType& t) {
             ASSERT_EQ(t.getNpcSaleData().size(), 2u);
             // Fields that were not set read as 0 or an empty string, and the entries keep the
             // order in which they were added.
             EXPECT_EQ(t.getNpcSaleData()[0], (NPCData{"Ann", "", 0, 10, 0, ""}));
             EXPECT_EQ(t.getNpcSaleData()[1].location, "Port");
         }},
        {"ammo and dual wielding", [](auto& f) {
             // The ThingFlag constants are bits already and need no mask call.
             f.set_ammo(true);
             f.set_dual_wielding(true);
         },
         ThingFlag::Ammo | ThingFlag::DualWield, none},
        {"expiry and podium", [](auto& f) {
             f.set_wearout(true);
             f.set_expirestop(true);
             f.set_show_off_socket(true);
             f.set_deco_kit(true);
             f.set_topeffect(true);
         },
         mask(ThingAttr::WearOut) | mask(ThingAttr::ExpireStop) | mask(ThingAttr::Podium) | mask(ThingAttr::DecoKit) | mask(ThingAttr::TopEffect), none},
        {"unread fields", [](auto& f) {
             // These fields are present in the message but leave the flag word at 0.
             f.set_corpse(true);
             f.set_hook_south(true);
             f.set_no_movement_animation(true);
             f.mutable_transparencylevel()->set_level(3);
         },
         0, none},
        {"proficiency needs its feature", [](auto& f) { f.mutable_proficiency()->set_proficiency_id(4); }, 0,
         [](const ThingType& t) { EXPECT_EQ(t.getProficiencyId(), 0u); }},
        {"gem, imbuement, cyclopedia, classification", [](auto& f) {
             // Only the gem and imbuement fields add a bit. The others store a value without one,
             // so a caller has to look at the value itself.
             f.mutable_skillwheel_gem()->set_gem_quality_id(2);
             f.mutable_skillwheel_gem()->set_vocation_id(3);
             f.mutable_imbueable()->set_slot_count(2);
             f.mutable_cyclopediaitem()->set_cyclopedia_type(77);
             f.mutable_upgradeclassification()->set_upgrade_classification(4);
             f.set_minimum_level(80);
             f.add_restrict_to_vocation(pb::PLAYER_PROFESSION_PALADIN);
             f.add_restrict_to_vocation(pb::PLAYER_PROFESSION_PROMOTED);
         },
         ThingFlag::SkillWheelGem | ThingFlag::Imbuable, [](const ThingType& t) {
             EXPECT_EQ(t.getSkillWheelGemQualityId(), 2u);
             EXPECT_EQ(t.getSkillWheelGemVocationId(), 3u);
             EXPECT_EQ(t.getImbueSlots(), 2u);
             EXPECT_EQ(t.getCyclopediaType(), 77u);
             EXPECT_EQ(t.getClassification(), 4);
             EXPECT_EQ(t.getMinimumLevel(), 80u);
             // The vocations stay a list of enum numbers in message order, unlike the market's
             // professions, which are folded into a mask.
             EXPECT_EQ(t.getRestrictVocation(), (std::vector<uint32_t>{2, 10}));
         }},
    };
    for (const Row& row : rows) {
        // Adds the row's name to a failure message, since the assertions are the same lines for
        // all rows.
        SCOPED_TRACE(row.name);
        const ThingTypePtr type = withFlags(row.fill);
        // Compares the whole flag word, so a stray bit fails the row as surely as a missing one.
        EXPECT_EQ(type->getFlags(), row.bits);
        row.check(*type);
    }

    // Bow, crossbow and thrown weapons share category 19, so the weapon type cannot be recovered
    // from the category.
    const std::pair<pb::WEAPON_TYPE, uint32_t> weapons[] = {{pb::WEAPON_TYPE_NOWEAPON, 0}, {pb::WEAPON_TYPE_SWORD, 20}, {pb::WEAPON_TYPE_AXE, 17},
                                                            {pb::WEAPON_TYPE_CLUB, 18},    {pb::WEAPON_TYPE_FIST, 27},  {pb::WEAPON_TYPE_BOW, 19},
                                                            {pb::WEAPON_TYPE_CROSSBOW, 19}, {pb::WEAPON_TYPE_WAND_ROD, 21}, {pb::WEAPON_TYPE_THROW, 19}};
    for (const auto& [weapon, category] : weapons)
        EXPECT_EQ(withFlags([w = weapon](auto& f) { f.set_weapon_type(w); })->getWeaponType(), category) << weapon;

    // Turned on only after the table has run, because one of its rows expects the same field to be
    // skipped.
    g_game.enableFeature(GameWeaponProficiency);
    const ThingTypePtr proficient = withFlags([](auto& f) { f.mutable_proficiency()->set_proficiency_id(4); });
    EXPECT_EQ(proficient->getFlags(), ThingFlag::Proficiency);
    EXPECT_EQ(proficient->getProficiencyId(), 4u);
}

TEST_F(AppearanceConversionTest, UnderTheSpriteFileFeatureOnlyIdentityAndFlagsAreRead)
{
    // Must be on before the conversion, which asks for it while reading the message.
    g_game.enableFeature(Ksc::GameLoadSprInsteadProtobuf);
    pb::Appearance appearance;
    appearance.set_id(600);
    appearance.set_name("shield");
    appearance.mutable_flags()->mutable_market()->set_name("market shield");
    // Six sprite ids and three phases that must leave no trace: the sprite list and the texture
    // slots stay empty.
    addGroup(appearance, pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 2, 1, 1, 1, 3);
    const ThingTypePtr type = convert(appearance);
    EXPECT_FALSE(type->isNull());
    EXPECT_EQ(type->getName(), "shield");
    // The type's own name and the market name differ here, so the two are stored apart.
    EXPECT_EQ(type->getMarketData().name, "market shield");
    EXPECT_TRUE(type->getSprites().empty());
    EXPECT_EQ(type->getTextureSlotCount(), 0);

    // A second application keeps the name already given.
    pb::AppearanceFlags again;
    again.mutable_market()->set_name("other");
    again.set_take(true);
    // Applied straight to the existing type, so the take flag is added to a type that already
    // holds its market data.
    type->unserializeAppearanceFlags(again);
    EXPECT_EQ(type->getMarketData().name, "market shield");
    EXPECT_TRUE(type->isPickupable());
    EXPECT_TRUE(type->isMarketable());
}

TEST_F(AppearanceConversionTest, FrameGroupsGiveSpritesAnimatorsAndPhases)
{
    // An item of three phases animates through its idle animator.
    pb::Appearance item;
    item.set_id(100);
    addGroup(item, pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 1, 1, 1, 1, 3)->mutable_sprite_info()->set_is_opaque(true);
    const ThingTypePtr torch = convert(item);
    ASSERT_NE(torch->getIdleAnimator(), nullptr);
    EXPECT_EQ(torch->getIdleAnimator()->getAnimationPhases(), 3);
    // No loop type was set in the message, and it reads as 0.
    EXPECT_EQ(torch->getIdleAnimator()->getLoopType(), 0);
    EXPECT_EQ(torch->getAnimator(), nullptr);
    EXPECT_EQ(torch->getAnimationPhases(), 3);
    EXPECT_EQ(torch->getSprites(), (std::vector<uint32_t>{1, 2, 3}));
    // One slot for each phase.
    EXPECT_EQ(torch->getTextureSlotCount(), 3);
    EXPECT_EQ(torch->getOpaqueState(), 1);

    // One phase, or no animation: no animator, one phase.
    pb::Appearance still;
    addGroup(still, pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 1, 1, 1, 1, 1);
    addGroup(still, pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 1, 1, 1, 1, 0, 9);
    const ThingTypePtr stone = convert(still);
    EXPECT_EQ(stone->getIdleAnimator(), nullptr);
    // The phases of both groups are added up, 1 + 1, and the group without an animation counts as
    // one. No single group has more than one phase, which is why there is no animator although the
    // total is 2.
    EXPECT_EQ(stone->getAnimationPhases(), 2);
    EXPECT_EQ(stone->getSprites(), (std::vector<uint32_t>{1, 9}));
    EXPECT_EQ(stone->getOpaqueState(), 0);

    // Idle 1x1x1x1 then moving 4x1x1 with 2 layers and 8 phases: the idle
    // id fills the common grid.
    pb::Appearance outfit;
    addGroup(outfit, pb::FIXED_FRAME_GROUP_OUTFIT_IDLE, 1, 1, 1, 1, 1, 500);
    // The common grid is 4 x 1 x 1 with 2 layers, so 8 ids a phase. With one idle and eight moving
    // phases that makes 9 * 8 = 72 ids, of which this group lists the last 64, from 1000 to 1063.
    pb::FrameGroup* moving = addGroup(outfit, pb::FIXED_FRAME_GROUP_OUTFIT_MOVING, 4, 1, 1, 2, 8, 1000);
    moving->mutable_sprite_info()->mutable_animation()->set_loop_type(pb::ANIMATION_LOOP_TYPE_PINGPONG);
    const ThingTypePtr creature = convert(outfit, ThingCategory::Creature);
    ASSERT_NE(creature->getAnimator(), nullptr);
    EXPECT_EQ(creature->getAnimator()->getAnimationPhases(), 8);
    EXPECT_EQ(creature->getAnimator()->getLoopType(), -1);
    EXPECT_EQ(creature->getIdleAnimator(), nullptr);
    EXPECT_EQ(creature->getNumPatternX(), 4);
    EXPECT_EQ(creature->getLayers(), 2);
    ASSERT_EQ(creature->getSprites().size(), 72u);
    // The idle phase lists a single id, which is repeated over all 8 places of the common grid.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(creature->getSprites()[i], 500u);
    EXPECT_EQ(creature->getSprites()[8], 1000u);
    EXPECT_EQ(creature->getSprites()[71], 1063u);
    // Phase 1 is the first moving phase, as the idle one comes before it. It starts at index 8,
    // and x 3 on layer 1 is the last of its 8 places, index 15, which holds 1000 + 7.
    EXPECT_EQ(creature->getSprites()[creature->getSpriteIndex(-1, -1, 1, 3, 0, 0, 1)], 1007u);
    EXPECT_EQ(creature->getTextureSlotCount(), 9) << "a slot for the idle phase and each moving one";

    // Same grid: the ids stay as written.
    pb::Appearance same;
    addGroup(same, pb::FIXED_FRAME_GROUP_OUTFIT_IDLE, 2, 1, 1, 1, 1, 1);
    addGroup(same, pb::FIXED_FRAME_GROUP_OUTFIT_MOVING, 2, 1, 1, 1, 2, 3);
    EXPECT_EQ(convert(same)->getSprites(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));

    pb::Appearance bare;
    bare.set_id(7);
    const ThingTypePtr empty = convert(bare);
    EXPECT_EQ(empty->getAnimationPhases(), 0);
    EXPECT_EQ(empty->getTextureSlotCount(), 0);
    // No frame group means the opacity is unknown, which is kept apart from 0, the result for a
    // group that does not set it.
    EXPECT_EQ(empty->getOpaqueState(), 255);
}

TEST_F(AppearanceConversionTest, SizeComesFromTheSheetLayout)
{
    // Layout 4 is 32 x 96, layout 9 is 64 x 128.
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 36, 4, "a"));
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(100, 117, 9, "b"));
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(200, 343, 0, "c"));
    // The item's only sprite is firstId, so the size found is that of the sheet whose id range
    // holds it.
    const auto sizeOf = [&](uint32_t firstId) {
        pb::Appearance appearance;
        addGroup(appearance, pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 1, 1, 1, 1, 1, firstId);
        return convert(appearance)->getSize();
    };
    // The sheet's sprite size is divided by the configured one: 32 x 96 over 32 gives 1 x 3.
    EXPECT_EQ(sizeOf(5), Size(1, 3));
    EXPECT_EQ(sizeOf(100), Size(2, 4));
    // No sheet holds this id, so the size stays unset.
    EXPECT_EQ(sizeOf(5000), Size(-1, -1));
    g_gameConfig.setSpriteSize(64);
    // Whole number division: a sprite of 32 over a size of 64 gives 0.
    EXPECT_EQ(sizeOf(200), Size(0, 0));
    // A size of 0 is refused and the old value stays, which keeps the division above from having a
    // zero divisor.
    g_gameConfig.setSpriteSize(0);
    EXPECT_EQ(g_gameConfig.getSpriteSize(), 64);
    EXPECT_EQ(sizeOf(50), Size(-1, -1)) << "between two sheets nothing changes";
    for (const auto& sheet : g_spriteAppearances.getSheets())
        EXPECT_EQ(sheet->state.load(), 0) << "no sheet is decoded for a size";

    // Out of order or overlapping, the first sheet that holds the id counts.
    g_gameConfig.setSpriteSize(32);
    // Overlaps the first sheet on the ids 30 to 36. Id 35 is in both, and the sheet added first
    // gives 1 x 3 where this one would give 2 x 4.
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(30, 40, 9, "d"));
    EXPECT_EQ(sizeOf(35), Size(1, 3));
    // Sheet "c" is still found although the sheet added after it starts at a lower id, so the
    // lookup must not rely on sorted ranges.
    EXPECT_EQ(sizeOf(210), Size(1, 1));
}

TEST_F(AppearanceConversionTest, LimitsAndShortDataAreHandledSafely)
{
    // 4096 sprite ids load, one more throws.
    pb::Appearance full;
    // 16 * 16 * 4 patterns with 4 layers are exactly 4096 ids, the largest number that still
    // loads.
    addGroup(full, pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 16, 16, 4, 4, 1);
    EXPECT_EQ(convert(full)->getSprites().size(), 4096u);
    addGroup(full, pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 1, 1, 1, 1, 1);
    EXPECT_THROW(convert(full), stdext::exception);

    // Groups whose common grid would pass the limit, and phase totals past 255.
    pb::Appearance wide;
    // The two groups list only 510 ids together, but their common grid is 255 x 255, or 65025
    // places a phase. The limit has to hold for the merged size and not just for the lists.
    addGroup(wide, pb::FIXED_FRAME_GROUP_OUTFIT_IDLE, 255, 1, 1, 1, 1);
    addGroup(wide, pb::FIXED_FRAME_GROUP_OUTFIT_MOVING, 1, 255, 1, 1, 1);
    EXPECT_THROW(convert(wide), stdext::exception);
    pb::Appearance phases;
    // Each group is within range on its own, and 200 + 56 is 256, one too many. The ids stay far
    // below 4096, so it is the phase total that throws.
    addGroup(phases, pb::FIXED_FRAME_GROUP_OUTFIT_IDLE, 1, 1, 1, 1, 200);
    addGroup(phases, pb::FIXED_FRAME_GROUP_OUTFIT_MOVING, 1, 1, 1, 1, 56);
    EXPECT_THROW(convert(phases), stdext::exception);

    // A short id list is filled with 0 and logged once.
    pb::Appearance shortList;
    shortList.set_id(321);
    addGroup(shortList, pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 2, 2, 1, 1, 1, 50, 2);
    // A list with no ids at all gets the same treatment as one that is too short: four zeros.
    addGroup(shortList, pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 2, 2, 1, 1, 1, 60, 0);
    EXPECT_EQ(convert(shortList)->getSprites(), (std::vector<uint32_t>{50, 51, 0, 0, 0, 0, 0, 0}));
    int lines = 0;
    // Looks for the text of the first group, 2 ids on a 2 x 2 grid. The match adds 1 for each line
    // that has it, so a repeated message would give more than 1.
    for (const std::string& line : logLines())
        lines += line.find("Appearance 321 of category 0 lists 2 of its 4 sprite ids") != std::string::npos;
    EXPECT_EQ(lines, 1);

    // Zero dimensions count as 1, also in the merge with a larger group.
    pb::Appearance zero;
    // The helper lists one id for this group. Merged into the 2 x 1 grid of the next one, that id
    // fills both places.
    addGroup(zero, pb::FIXED_FRAME_GROUP_OUTFIT_IDLE, 0, 0, 0, 0, 1, 70);
    addGroup(zero, pb::FIXED_FRAME_GROUP_OUTFIT_MOVING, 2, 1, 1, 1, 1, 80);
    const ThingTypePtr merged = convert(zero);
    EXPECT_EQ(merged->getSprites(), (std::vector<uint32_t>{70, 70, 80, 81}));
    EXPECT_EQ(merged->getNumPatternX(), 2);
    EXPECT_EQ(merged->getNumPatternY(), 1);
}

TEST_F(AppearanceConversionTest, GroupsReadTheirGridsThroughWhatTheyList)
{
    // A group of 16x16x8 listing nothing, then one of 1x1x1 listing 9: the
    // common grid repeats the small group's id, and reads 0 where the large
    // one lists none.
    pb::Appearance outfit;
    // The grid has 2048 places and none is listed. With the second group's phase the merged list
    // is 4096 long, exactly at the limit.
    addGroup(outfit, pb::FIXED_FRAME_GROUP_OUTFIT_IDLE, 16, 16, 8, 1, 1, 1, 0);
    addGroup(outfit, pb::FIXED_FRAME_GROUP_OUTFIT_MOVING, 1, 1, 1, 1, 1, 9);
    const ThingTypePtr type = convert(outfit, ThingCategory::Creature);
    EXPECT_EQ(type->getNumPatternZ(), 8);
    EXPECT_EQ(type->getAnimationPhases(), 2);
    // The first phase is all 0 and the second all 9, 2048 places each.
    std::vector<uint32_t> expected(2048, 0u);
    expected.resize(4096, 9u);
    EXPECT_EQ(type->getSprites(), expected);
    const struct
    {
        int layer, x, y, z, phase;
        uint32_t id;
    } places[] = {
        {0, 0, 0, 0, 0, 0}, {0, 15, 15, 7, 0, 0}, {0, 0, 0, 0, 1, 9}, {0, 15, 15, 7, 1, 9}, {0, 3, 2, 1, 3, 9},
    };
    // Asks through getSpriteId for corners and inner places. The last row asks for phase 3 of 2,
    // which wraps to phase 1 and so reads 9.
    for (const auto& p : places)
        EXPECT_EQ(type->getSpriteId(-1, -1, p.layer, p.x, p.y, p.z, p.phase), p.id) << p.x << "," << p.y << "," << p.z << " phase " << p.phase;

    // Short lists in groups of one grid read as the whole list does.
    pb::Appearance item;
    // This group needs 2 * 2 = 4 ids and lists 3, and the next needs 2 and lists 1. Each gap is
    // filled inside its own group, so 50 still lands at the start of the third phase and does not
    // slide forward.
    addGroup(item, pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 2, 1, 1, 1, 2, 40, 3);
    addGroup(item, pb::FIXED_FRAME_GROUP_OBJECT_INITIAL, 2, 1, 1, 1, 1, 50, 1);
    const ThingTypePtr shortItem = convert(item);
    EXPECT_EQ(shortItem->getSprites(), (std::vector<uint32_t>{40, 41, 42, 0, 50, 0}));
    // Phase 2 at x 1 is index 2 * 2 + 1 = 5, one of the filled places.
    EXPECT_EQ(shortItem->getSpriteId(-1, -1, 0, 1, 0, 0, 2), 0u);
    EXPECT_EQ(shortItem->getSpriteId(-1, -1, 0, 0, 0, 0, 2), 50u);
    // Phase 5 modulo the 3 phases is 2, the same place as in the line before.
    EXPECT_EQ(shortItem->getSpriteId(-1, -1, 0, 0, 0, 0, 5), 50u) << "phases wrap";
}
