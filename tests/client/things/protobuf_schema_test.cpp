/*
 * Checks the generated classes of three Protobuf schemas in two ways. Two tests walk the linked-in
 * descriptors and compare names, numbers and counts. The other two parse bytes built with Wire, so
 * the generated serializer takes no part and a wrong field number cannot cancel itself out.
 * parseFlags and parseSpriteInfo wrap such bytes in the outer messages and hand back the nested
 * one. The tests share no state of their own and can run in any order.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include "client/things/appearances.pb.h"
#include "client/things/staticdata.pb.h"
#include "framework/sound/sounds.pb.h"
#include "protobuf_wire_helpers.h"

namespace pb = koravel::protobuf::appearances;
namespace sd = koravel::protobuf::staticdata;
namespace snd = koravel::protobuf::sounds;

namespace {

// An Appearances message holding one object whose flags are the bytes given.
pb::AppearanceFlags parseFlags(const Wire& flags)
{
    // Field 1 of Appearances is an object, and field 3 of an object holds its flags. EXPECT_ is
    // used since ASSERT_ needs a function that returns void. The flags are returned by value
    // because the outer message dies with this function.
    pb::Appearances appearances;
    const Wire object = Wire().varint(1, 100).message(3, flags);
    EXPECT_TRUE(appearances.ParseFromString(Wire().message(1, object).str()));
    EXPECT_EQ(appearances.object_size(), 1);
    return appearances.object(0).flags();
}

pb::SpriteInfo parseSpriteInfo(const Wire& info)
{
    pb::FrameGroup group;
    EXPECT_TRUE(group.ParseFromString(Wire().varint(1, 2).message(3, info).str()));
    return group.sprite_info();
}

} // namespace

TEST(ProtobufSchemaTest, FilesArePooledUnderTheirPackages)
{
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    struct Row
    {
        const char* file;
        const char* package;
        int messages;
        int enums;
    };
    for (const Row& row : {Row{"appearances.proto", "koravel.protobuf.appearances", 30, 7}, Row{"sounds.proto", "koravel.protobuf.sounds", 11, 3},
                           Row{"staticdata.proto", "koravel.protobuf.staticdata", 8, 0}}) {
        SCOPED_TRACE(row.file);
        const google::protobuf::FileDescriptor* file = pool->FindFileByName(row.file);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->package(), row.package);
        EXPECT_EQ(file->message_type_count(), row.messages);
        EXPECT_EQ(file->enum_type_count(), row.enums);
        EXPECT_EQ(file->dependency_count(), 0);
    }

    // Declaration order fixes the indices.
    const auto* appearances = pool->FindFileByName("appearances.proto");
    EXPECT_EQ(appearances->message_type(0)->name(), "Coordinate");
    EXPECT_EQ(appearances->message_type(29)->name(), "AppearanceFlagProficiency");
    EXPECT_EQ(appearances->enum_type(4)->name(), "ANIMATION_LOOP_TYPE");
    const auto* spriteInfo = pb::SpriteInfo::descriptor();
    EXPECT_EQ(spriteInfo->field(5)->name(), "bounding_square");
    EXPECT_EQ(spriteInfo->field(6)->name(), "animation");

    const auto* flags = pb::AppearanceFlags::descriptor();
    ASSERT_EQ(flags->reserved_range_count(), 5);
    for (int i = 0; i < 5; ++i) {
        // Range ends are exclusive, so [65, 66) to [69, 70) reserve the five numbers 65 to 69,
        // each as a range of its own.
        EXPECT_EQ(flags->reserved_range(i)->start, 65 + i);
        EXPECT_EQ(flags->reserved_range(i)->end, 66 + i);
    }
    EXPECT_EQ(flags->FindFieldByNumber(72)->name(), "transparencylevel");
    EXPECT_EQ(sd::Creature::descriptor()->FindFieldByNumber(1)->name(), "raceId");
    EXPECT_EQ(sd::House::descriptor()->FindFieldByNumber(7)->name(), "SQMs");
}

TEST(ProtobufSchemaTest, SoundEffectTypesAreTheSparseNumbering)
{
    const google::protobuf::EnumDescriptor* effects = snd::ESoundEffectType_descriptor();
    ASSERT_EQ(effects->value_count(), 335);
    const std::pair<const char*, int> rows[] = {{"SOUND_EFFECT_TYPE_Silence", 0},
                                                {"SOUND_EFFECT_TYPE_NoDamage", 20},
                                                {"SOUND_EFFECT_TYPE_MonsterMeleeAttackConstruct", 107},
                                                {"SOUND_EFFECT_TYPE_SpellEnergyWallRune", 1033},
                                                {"SOUND_EFFECT_TYPE_SpellCancelMagicShield", 1245},
                                                {"SOUND_EFFECT_TYPE_MonsterSpellSingleTargetFire", 2002},
                                                {"SOUND_EFFECT_TYPE_MonsterSpellWaveHealing", 2052},
                                                {"SOUND_EFFECT_TYPE_MonsterSpellAgony", 2069},
                                                {"SOUND_EFFECT_TYPE_AmphibicBark", 2500},
                                                {"SOUND_EFFECT_TYPE_ApeBark", 2544},
                                                {"SOUND_EFFECT_TYPE_AmphibicDeath", 2600},
                                                {"SOUND_EFFECT_TYPE_ApeDeath", 2644},
                                                {"SOUND_EFFECT_TYPE_GodspellKillAllMonsters", 10001}};
    for (const auto& [name, number] : rows) {
        const google::protobuf::EnumValueDescriptor* value = effects->FindValueByName(name);
        ASSERT_NE(value, nullptr) << name;
        EXPECT_EQ(value->number(), number) << name;
    }
    // Six of these lie right beside a declared value: 21 after 20, 1034 after 1033, 2001 before
    // 2002, 2053 after 2052, 2545 after 2544, 10000 before 10001. A value shifted or filled in
    // there would be found.
    for (const int gap : {21, 99, 1034, 2001, 2014, 2053, 2545, 10000})
        EXPECT_EQ(effects->FindValueByNumber(gap), nullptr) << gap;
    EXPECT_EQ(snd::ENumericSoundType_descriptor()->value_count(), 20);
    EXPECT_EQ(snd::EMusicType_descriptor()->value_count(), 4);
}

TEST(ProtobufSchemaTest, AppearancesReadByPresenceFromHandWrittenBytes)
{
    pb::Appearances empty;
    EXPECT_TRUE(empty.ParseFromString(std::string()));
    EXPECT_EQ(empty.object_size() + empty.outfit_size() + empty.effect_size() + empty.missile_size(), 0);
    // 0x0a opens field 1 as a length-delimited value of 5 bytes, but only one follows, so parsing
    // must fail.
    EXPECT_FALSE(empty.ParseFromString(std::string("\x0a\x05\x08", 3)));

    // Sprite ids, unpacked and packed, read alike.
    const pb::SpriteInfo unpacked = parseSpriteInfo(Wire().varint(5, 7).varint(5, 300).varint(5, 9));
    // 300 needs two varint bytes, 0xAC 0x02, so packed entries cannot be mistaken for one byte
    // each.
    const pb::SpriteInfo packed = parseSpriteInfo(Wire().packed(5, {7, 300, 9}));
    ASSERT_EQ(unpacked.sprite_id_size(), 3);
    ASSERT_EQ(packed.sprite_id_size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(unpacked.sprite_id(i), packed.sprite_id(i));

    // Ping-pong travels as ten bytes; absent, the getter still says -1.
    const Wire pingPong = Wire().signedVarint(4, -1);
    // One tag byte, 4 << 3 = 0x20, plus ten for the value: 64 set bits in groups of seven need ten
    // groups.
    EXPECT_EQ(pingPong.str().size(), 11u);
    const pb::SpriteInfo looped = parseSpriteInfo(Wire().message(6, pingPong));
    EXPECT_TRUE(looped.animation().has_loop_type());
    EXPECT_EQ(looped.animation().loop_type(), pb::ANIMATION_LOOP_TYPE_PINGPONG);
    // No loop type is sent here. The getter returns the field's default, which equals the value
    // sent above, so only has_loop_type tells the two apart.
    const pb::SpriteInfo plain = parseSpriteInfo(Wire().message(6, Wire().varint(5, 2)));
    EXPECT_FALSE(plain.animation().has_loop_type());
    EXPECT_EQ(plain.animation().loop_type(), pb::ANIMATION_LOOP_TYPE_PINGPONG);

    // Undeclared enum values and field numbers are set aside, not stored.
    const pb::AppearanceFlags flags = parseFlags(Wire()
                                                     .message(36, Wire().varint(1, 0).varint(5, 1).varint(5, 8).varint(5, 10))
                                                     .varint(62, 1)
                                                     .varint(62, 7)
                                                     .varint(62, 4)
                                                     .varint(66, 1)
                                                     .message(21, Wire())
                                                     .varint(3, 0));
    // Category 0 is not a declared value, so it lands in the unknown fields; has_category stays
    // false and the getter returns the default.
    EXPECT_FALSE(flags.market().has_category());
    EXPECT_EQ(flags.market().category(), pb::ITEM_CATEGORY_ARMORS);
    EXPECT_FALSE(flags.market().unknown_fields().empty());
    // Three values were sent and two are declared; the other goes to the unknown fields, and the
    // order of the rest is kept.
    ASSERT_EQ(flags.market().restrict_to_profession_size(), 2);
    EXPECT_EQ(flags.market().restrict_to_profession(1), pb::PLAYER_PROFESSION_PROMOTED);
    ASSERT_EQ(flags.restrict_to_vocation_size(), 2);
    EXPECT_EQ(flags.restrict_to_vocation(0), pb::PLAYER_PROFESSION_KNIGHT);
    EXPECT_EQ(flags.restrict_to_vocation(1), pb::PLAYER_PROFESSION_DRUID);
    // Filled by field 66, one of the reserved numbers, as well as by the undeclared vocation.
    EXPECT_FALSE(flags.unknown_fields().empty());
    // An empty message still counts as present: the hook is set though neither of its fields is,
    // and south() then gives its default.
    EXPECT_TRUE(flags.has_hook());
    EXPECT_FALSE(flags.hook().has_south());
    EXPECT_FALSE(flags.hook().has_east());
    EXPECT_EQ(flags.hook().south(), pb::HOOK_TYPE_SOUTH);
    // Field 3 was sent as 0: present but false, unlike top, which was never sent.
    EXPECT_TRUE(flags.has_bottom());
    EXPECT_FALSE(flags.bottom());
    EXPECT_FALSE(flags.has_top());
}

TEST(ProtobufSchemaTest, SoundBanksAndStaticDataFromHandWrittenBytes)
{
    snd::Sounds bank;
    EXPECT_TRUE(bank.ParseFromString(std::string()));
    const Wire unpackedStream = Wire().varint(1, 5).varint(2, 11).varint(2, 12);
    const Wire packedStream = Wire().varint(1, 5).packed(2, {11, 12});
    const Wire effect = Wire()
                            .varint(1, 3)
                            .varint(2, 6)
                            .message(3, Wire().fixed32(2, 0x3fc00000)) // max 1.5
                            .message(6, Wire().packed(1, {40, 41}).varint(1, 42));
    // Parsing clears the target first and accepts fields out of number order, here 4 before 2. The
    // same list is sent unpacked and packed, and both streams must read alike.
    ASSERT_TRUE(bank.ParseFromString(Wire().message(4, unpackedStream).message(4, packedStream).message(2, effect).str()));
    ASSERT_EQ(bank.ambience_object_stream_size(), 2);
    for (const snd::AmbienceObjectStream& stream : bank.ambience_object_stream()) {
        ASSERT_EQ(stream.counted_appearance_types_size(), 2);
        EXPECT_EQ(stream.counted_appearance_types(1), 12u);
    }
    const snd::NumericSoundEffect& parsed = bank.numeric_sound_effect(0);
    EXPECT_EQ(parsed.numeric_sound_type(), snd::NUMERIC_SOUND_TYPE_CREATURE_DEATH);
    EXPECT_FALSE(parsed.random_pitch().has_min_value());
    EXPECT_FLOAT_EQ(parsed.random_pitch().min_value(), 0.0f);
    EXPECT_FLOAT_EQ(parsed.random_pitch().max_value(), 1.5f);
    EXPECT_FALSE(parsed.has_simple_sound_effect());
    // A packed run of two ids and a single unpacked one for the same field are appended to one
    // list: 2 + 1 = 3.
    EXPECT_EQ(parsed.random_sound_effect().random_sound_id_size(), 3);

    sd::Staticdata data;
    EXPECT_TRUE(data.ParseFromString(std::string()));
    // The two entries differ in field 4: left out of one, sent as 0 in the other. Both categories
    // read the same, so code that needs the difference must ask has_category.
    const Wire absent = Wire().varint(1, 7).bytes(2, "Rat");
    const Wire zero = Wire().varint(1, 7).varint(4, 0).varint(9, 1);
    ASSERT_TRUE(data.ParseFromString(Wire().message(1, absent).message(4, zero).str()));
    EXPECT_FALSE(data.monsters(0).has_category());
    EXPECT_TRUE(data.bosses(0).has_category());
    EXPECT_EQ(data.monsters(0).category(), data.bosses(0).category());
    // Reading through an outfit that was never sent is allowed: Protobuf returns a default
    // instance, so the nested getters work.
    EXPECT_EQ(data.monsters(0).outfit().looktype(), 0);
    EXPECT_FALSE(data.monsters(0).outfit().has_colors());
}
