// Quest, cyclopedia and kill trackers, quick-loot containers, exiva options
// and weapon proficiency.
#include "character_pages_helpers.h"
#include "client/game/game.h"
#include "client/things/appearances.pb.h"
#include "client/world/item.h"

namespace {

using namespace fixture;

// Messages are built byte by byte with Wire, opcode first, and parsed whole; the Lua event a
// message raises leaves its arguments in the captured table, where eval reads them back as text.
// useVersion has to come before a message, because the same opcode can carry different fields from
// one version to the next. A later event of the same name replaces the captured arguments, so
// checks belong directly after their own parse.
class TrackerTest : public CharacterPagesTest
{};

TEST_F(TrackerTest, QuestTrackerFormsByVersion)
{
    useVersion(1409);
    // After the opcode, 1 selects the full list, 3 becomes the first event argument and the next 1
    // counts the entries. An entry has a single id at 1409, so the record gets 0 in place of the
    // other.
    ASSERT_TRUE(parsesWhole(Wire(208).u8(1).u8(3).u8(1).u16(40).str("Quest").str("Mission").str("Text")));
    EXPECT_EQ(eval("captured.onQuestTracker[1]"), "3");
    EXPECT_EQ(eval("table.concat(captured.onQuestTracker[2][1], ',')"), "0,40,Quest,Mission,Text");
    ASSERT_TRUE(parsesWhole(Wire(208).u8(0).u16(40).str("Mission").str("Text")));
    EXPECT_EQ(argumentCount("onUpdateQuestTracker"), 5);
    EXPECT_EQ(eval("captured.onUpdateQuestTracker[1] .. '|' .. captured.onUpdateQuestTracker[2] .. '|' .. captured.onUpdateQuestTracker[3] .. '|' "
                   ".. captured.onUpdateQuestTracker[5]"),
        "0|40||Text");

    useVersion(1410);
    // List entries send 40 before 41, yet the record starts with 41: the ids are swapped, so
    // scripts see the same order from a list as from an update.
    ASSERT_TRUE(parsesWhole(Wire(208).u8(1).u8(3).u8(1).u16(40).u16(41).str("Quest").str("Mission").str("Text")));
    EXPECT_EQ(eval("table.concat(captured.onQuestTracker[2][1], ',')"), "41,40,Quest,Mission,Text");
    // An update puts id B first on the wire.
    ASSERT_TRUE(parsesWhole(Wire(208).u8(0).u16(41).u16(40).str("Quest").str("Mission").str("Text")));
    EXPECT_EQ(eval("captured.onUpdateQuestTracker[1] .. '|' .. captured.onUpdateQuestTracker[2] .. '|' .. captured.onUpdateQuestTracker[3]"),
        "41|40|Quest");

    // Other kinds end after their byte.
    clearEvents();
    EXPECT_TRUE(parsesWhole(Wire(208).u8(2)));
    EXPECT_TRUE(events().empty());
}

TEST_F(TrackerTest, CyclopediaTrackerAndQuickLootThresholds)
{
    // 3000000000 is above 2147483647, so it would come out negative if the u32 passed through a
    // signed 32-bit value.
    const Wire entry = Wire().u16(1).u32(3000000000u).u16(2).u16(3).u16(4).u8(5);
    useVersion(1319);
    ASSERT_TRUE(parsesWhole(Wire(185).u8(1).bytes(entry.data())));
    EXPECT_EQ(eval("captured.onParseCyclopediaTracker[1]"), "0");
    EXPECT_EQ(eval("table.concat(captured.onParseCyclopediaTracker[2][1], ',')"), "1,3000000000,2,3,4,5");
    useVersion(1320);
    ASSERT_TRUE(parsesWhole(Wire(185).u8(7).u8(1).bytes(entry.data())));
    EXPECT_EQ(eval("captured.onParseCyclopediaTracker[1]"), "7");

    useVersion(1331);
    // An entry takes 3 bytes here, one byte and an item id, and the record's third value is filled
    // with 0; at 1332 a second item id makes it 5 bytes.
    ASSERT_TRUE(parsesWhole(Wire(192).u8(1).u8(2).u8(3).u16(Bag).u8(4).u16(Plain)));
    EXPECT_EQ(eval("captured.onQuickLootContainers[1]"), "true");
    EXPECT_EQ(eval("table.concat(captured.onQuickLootContainers[2][2], ',')"), fmt::format("4,{},0", Plain));
    useVersion(1332);
    ASSERT_TRUE(parsesWhole(Wire(192).u8(0).u8(1).u8(3).u16(Bag).u16(Plain)));
    EXPECT_EQ(eval("captured.onQuickLootContainers[1]"), "false");
    EXPECT_EQ(eval("table.concat(captured.onQuickLootContainers[2][1], ',')"), fmt::format("3,{},{}", Bag, Plain));
}

TEST_F(TrackerTest, ExivaOptions)
{
    useVersion(1340);
    // Six one-byte flags and four lists with a u16 count give 1 + 6 + 4 * 2 = 15 bytes, and 6 + 4
    // = 10 event arguments.
    const Wire empty = Wire(202).repeat(0, 6).u16(0).u16(0).u16(0).u16(0);
    ASSERT_EQ(empty.size(), 15u) << "14 bytes after the opcode";
    ASSERT_TRUE(parsesWhole(empty));
    EXPECT_EQ(argumentCount("onReceiveExivaOptions"), 10);
    EXPECT_EQ(eval("tostring(captured.onReceiveExivaOptions[1]) .. tostring(captured.onReceiveExivaOptions[6])"), "falsefalse");
    EXPECT_EQ(eval("#captured.onReceiveExivaOptions[7] + #captured.onReceiveExivaOptions[10]"), "0");

    // The sixth flag is 2 and must still read as true. The lists hold 1, 0, 2 and 1 names; the
    // empty one keeps its argument, or Bob and Cid would not be in the ninth.
    ASSERT_TRUE(parsesWhole(Wire(202).u8(1).repeat(0, 4).u8(2).u16(1).str("Anna").u16(0).u16(2).str("Bob").str("Cid").u16(1).str("Guild")));
    EXPECT_EQ(eval("captured.onReceiveExivaOptions[1]"), "true");
    EXPECT_EQ(eval("captured.onReceiveExivaOptions[6]"), "true");
    EXPECT_EQ(eval("table.concat(captured.onReceiveExivaOptions[9], ',')"), "Bob,Cid");
    EXPECT_EQ(eval("captured.onReceiveExivaOptions[10][1]"), "Guild");
}

TEST_F(TrackerTest, KillTrackerItems)
{
    useVersion(1100, {42});
    ASSERT_TRUE(parsesWhole(Wire(209).str("Dragon").u16(5).u8(1).u8(2).u8(3).u8(4).u8(2).u16(Plain).u16(Stack).u8(3)));
    EXPECT_EQ(eval("captured.onKillTracker[1]"), "Dragon");
    EXPECT_EQ(eval("captured.onKillTracker[2].type"), "5");
    EXPECT_EQ(eval("#captured.onKillTracker[3]"), "2");
    EXPECT_EQ(eval("captured.onKillTracker[3][2]:getCount()"), "3");
    // An item without a type ends the message with the reader's error.
    EXPECT_FALSE(parsesWhole(Wire(209).str("Dragon").u16(5).u8(1).u8(2).u8(3).u8(4).u8(1).u16(LastItem + 1)));
    // The event goes out after the item list has been read, so a message that fails inside the
    // list gives scripts nothing.
    EXPECT_FALSE(fired("onKillTracker"));
}

TEST_F(TrackerTest, WeaponProficiencyCategory)
{
    g_game.enableFeature(Ksc::GameLoadSprInsteadProtobuf);
    koravel::protobuf::appearances::AppearanceFlags flags;
    flags.mutable_market()->set_category(koravel::protobuf::appearances::ITEM_CATEGORY_DECORATION);
    flags.mutable_market()->set_name("Sword");
    // The category in the event comes from the client's item data, not from the message, so Sword
    // needs its market flags before the message is parsed.
    g_things.getThingType(Sword, ThingCategory::Item)->unserializeAppearanceFlags(flags);
    ASSERT_EQ(g_things.getThingType(Sword, ThingCategory::Item)->getMarketData().name, "Sword");
    useVersion(1340);

    ASSERT_TRUE(parsesWhole(Wire(196).u16(Sword).u32(4000000000u).u8(2).u8(1).u8(2).u8(3).u8(4)));
    EXPECT_EQ(argumentCount("onWeaponProficiency"), 4);
    EXPECT_EQ(eval("captured.onWeaponProficiency[2]"), "4000000000");
    EXPECT_EQ(eval("table.concat(captured.onWeaponProficiency[3][2], ',')"), "3,4");
    EXPECT_EQ(eval("captured.onWeaponProficiency[4]"), "5");
    // Plain, which gets no market flags here, id 0, the first id past the table and the largest
    // u16 all give the fallback category 32.
    for (const uint16_t id : {uint16_t{Plain}, uint16_t{0}, uint16_t{LastItem + 1}, uint16_t{65535}}) {
        ASSERT_TRUE(parsesWhole(Wire(196).u16(id).u32(0).u8(0)));
        EXPECT_EQ(eval("captured.onWeaponProficiency[4]"), "32") << id;
    }
    EXPECT_FALSE(logged("Invalid thing type")) << "ids beyond the table are never looked up";
}

} // namespace
