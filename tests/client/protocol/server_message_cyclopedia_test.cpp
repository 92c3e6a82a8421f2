// The cyclopedia's character information pages: the frame, every page's
// layout under its versions and features, and the tables scripts get.
#include "character_pages_helpers.h"
#include "client/game/game.h"
#include "client/protocol/character_records.h"

namespace {

using namespace fixture;

// Builds character information pages byte by byte under opcode 218, parses them and checks the
// values that scripts receive. The builders start from this header, whose last byte is an error
// code of zero, and fill most fields with distinct numbers so that a swapped or skipped field
// shows up in a check. Their arguments must agree with the version and features chosen before the
// parse, since these decide which fields the parser expects. The Lua expressions then read the
// arguments of the latest callback, so a second parse in a test replaces what the first one left.
Wire page(uint8_t type) { return Wire(218).u8(type).u8(0); }

// The two flags select the optional parts of the layout: a level percent sent as a word in
// hundredths instead of a byte, and an additional 32-bit value. Both percent forms should reach
// scripts as 45, since 4567 / 100 is cut to 45.
Wire generalStats(bool precisePercent, bool extraValue, uint64_t experience = 123456)
{
    Wire w = page(1);
    w.u64(experience).u16(150);
    if (precisePercent)
        w.u16(4567);
    else
        w.u8(45);
    w.u16(100);
    if (extraValue)
        w.u32(9);
    w.u16(1).u16(2).u16(3).u16(4).u8(1);
    // Health, maximum health, mana and maximum mana, in that order, then the soul points.
    w.u32(500).u32(600).u32(700).u32(800).u8(100);
    w.u16(2520).u16(10).u16(20).u16(300).u16(220);
    w.u32(40000).u32(39000).u32(1000).u8(0).u8(0);
    w.u16(40).u16(38).u16(2).u16(7500);
    // Seven skills, each an index byte and four words. Scripts get three values per skill: the
    // last one, index 6, arrives as 66, 50 and 25, so 9999 is dropped and 2599 is divided by 100
    // and cut.
    for (int i = 0; i < 7; ++i)
        w.u8(static_cast<uint8_t>(i)).u16(static_cast<uint16_t>(60 + i)).u16(50).u16(9999).u16(2599);
    // A count of two, then pairs of a byte and a word; the second pair arrives as 2,22.
    w.u8(2).u8(1).u16(11).u8(2).u16(22);
    return w;
}

// Takes the number of entries in each optional skill group, because the page sends no count for
// them: the parser works it out from version and features, and a wrong number shifts every later
// field. Special entries start at 100 and modern ones at 200, so a value tells which group and
// place it came from.
Wire combatStats(int special, int modern)
{
    Wire w = page(2);
    for (int i = 0; i < special; ++i)
        w.u16(static_cast<uint16_t>(100 + i)).u16(0);
    for (int i = 0; i < modern; ++i)
        w.u16(static_cast<uint16_t>(200 + i)).u16(0);
    w.u16(0).u16(0).u16(0);
    // Five words that reach scripts together as one list; the zero word behind them is not part of
    // it.
    w.u16(1).u16(2).u16(3).u16(4).u16(5).u16(0);
    w.u8(1).u8(0).u16(80).u8(2).u8(30).u8(4).u16(25).u16(31).dbl(1.25);
    // Two lists with a count byte of one each: a byte and a word, then two words.
    w.u8(1).u8(9).u16(90);
    w.u8(1).u16(7).u16(8);
    return w;
}

// Builds the page in one of three layouts: before 1510, from 1510 and from 1521. Each newer layout
// keeps the older fields and adds its own, some of them in the middle, so the version given here
// has to be the one the client is set to.
Wire offence(uint16_t version)
{
    const bool modern = version >= 1510;
    Wire w = page(13);
    // Critical chance uses 1 to 6 and critical damage 11 to 16. The flat bonus is the third value
    // and exists only from 1510, which is why imbuement is 4 in either layout.
    for (int base : {0, 10}) {
        w.dbl(base + 1).dbl(base + 2);
        if (modern)
            w.dbl(base + 3);
        w.dbl(base + 4).dbl(base + 5).dbl(base + 6);
    }
    // Fifteen doubles from 20 to 34, the last of which is the cleave percent.
    for (int i = 0; i < 15; ++i)
        w.dbl(20 + i);
    // The perfect shot list has no count of its own; its length, five words or seven, follows from
    // the version.
    for (int i = 0; i < (modern ? 7 : 5); ++i)
        w.u16(static_cast<uint16_t>(300 + i));
    w.u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u8(7).u16(8).u16(9).u8(10).dbl(11.5).u8(12);
    w.u8(1).u8(3).dbl(0.75);
    if (modern) {
        // A list of named targets with a word as its count, then two element lists with a byte as
        // theirs. The single values between the lists keep the numbering running, so the critical
        // damage element ends up with 45.
        w.dbl(40).u16(1).str("Dragons").dbl(41).u8(1).u8(2).dbl(42).dbl(43).dbl(44).u8(1).u8(3).dbl(45).dbl(46).dbl(47);
        w.u16(50).u16(51).u16(52).u16(53);
        // Three lists of one skill each, with ids 60, 61 and 62; the healing spells come last and
        // so hold 62.
        for (int list = 0; list < 3; ++list)
            w.u8(1).u8(static_cast<uint8_t>(60 + list)).dbl(1.5).dbl(2.5);
    }
    if (version >= 1521)
        w.dbl(70).dbl(71).dbl(72).u8(1).u8(4).dbl(73);
    return w;
}

// The resistance list is passed in as ready bytes so that each caller can choose its own markers.
// The flag adds one word in front of the defense value.
Wire defence(bool extraArmorWord, const Wire& resistances)
{
    Wire w = page(14);
    // The 99 has no key in the script table. It sits between the dodge bonus and the wheel value,
    // so a parser that failed to skip it would report a dodgeWheel of 99 instead of 4.
    w.dbl(1).dbl(2).dbl(3).dbl(99).dbl(4).u32(5000).u16(6).dbl(7).u16(8).u16(9);
    if (extraArmorWord)
        w.u16(0);
    w.u16(10).u16(11).u8(12).u16(13).u16(14).u16(0);
    // Six mitigation values from 20 to 25, ending with the combat tactics bonus.
    for (int i = 0; i < 6; ++i)
        w.dbl(20 + i);
    return w.bytes(resistances.data());
}

// As on the defence page, the 99 is read and dropped; the seven doubles after it are four dodge
// values, 10 to 13, and three damage reflection values, 14 to 16.
Wire misc()
{
    Wire w = page(15);
    w.dbl(1).dbl(2).dbl(3).dbl(4).dbl(99);
    for (int i = 0; i < 7; ++i)
        w.dbl(10 + i);
    w.u8(1).u8(5);
    // A timed entry is an id, two bytes that scripts do not get, and a 32-bit duration. Both lists
    // share this layout, with two concoctions and one food.
    w.u8(2).u16(100).u8(0).u8(0).u32(60).u16(101).u8(1).u8(1).u32(61);
    w.u8(1).u16(200).u8(9).u8(9).u32(62);
    // Three augment lists with spell ids 300, 301 and 302; the equipped augments are the last.
    for (int list = 0; list < 3; ++list)
        w.u8(1).u16(static_cast<uint16_t>(300 + list)).u8(2).dbl(3.5);
    return w;
}

class CyclopediaTest : public CharacterPagesTest
{};

TEST_F(CyclopediaTest, FramesWithoutABodyEndAfterTwoBytes)
{
    useVersion(1340, {42, 92});
    // Refused pages and pages this client does not show: whatever follows
    // is the next opcode.
    for (const auto& [type, error] : std::vector<std::pair<uint8_t, uint8_t>>{{5, 0}, {1, 7}, {13, 1}, {12, 0}, {16, 0}, {255, 0}}) {
        SCOPED_TRACE(fmt::format("type {} error {}", type, error));
        EXPECT_TRUE(parsesWhole(Wire(218).u8(type).u8(error)));
        EXPECT_EQ(events().size(), 0u);
    }
    // Pages read and dropped.
    EXPECT_TRUE(parsesWhole(page(0).str("Anna").str("Knight").u16(80).u16(5).repeat(0, 4).u8(1).u8(2).str("World")));
    // Without feature 92 the name page is one byte shorter in front of the world name. A parser
    // that read that byte anyway would take it from the string's length.
    useVersion(1340, {42});
    EXPECT_TRUE(parsesWhole(page(0).str("Anna").str("Knight").u16(80).u16(5).repeat(0, 4).u8(1).str("World")));
    EXPECT_TRUE(parsesWhole(page(11).u8(1).u8(2).str("a").str("b").u8(1).u8(2).str("c").str("d").u8(3).u8(4)));
    EXPECT_EQ(events().size(), 0u);
}

TEST_F(CyclopediaTest, GeneralStatsWithAndWithoutPreciseLevelPercent)
{
    useVersion(1340, {131, 92});
    ASSERT_TRUE(parsesWhole(generalStats(true, true)));
    EXPECT_EQ(argumentCount("onParseCyclopediaCharacterGeneralStats"), 3);
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterGeneralStats[1].levelPercent"), "45");
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterGeneralStats[1].xperiencee"), "123456");
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterGeneralStats[1].maxMana"), "800");
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterGeneralStats[1].freeCapacity"), "1000");
    // Unlike the skill percents, this one is not divided by 100.
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterGeneralStats[1].magicLevelPercent"), "7500") << "stored as read";
    EXPECT_EQ(eval("table.concat(captured.onParseCyclopediaCharacterGeneralStats[2][7], ',')"), "66,50,25");
    EXPECT_EQ(eval("#captured.onParseCyclopediaCharacterGeneralStats[2]"), "7");
    EXPECT_EQ(eval("table.concat(captured.onParseCyclopediaCharacterGeneralStats[3][2], ',')"), "2,22");

    useVersion(1100);
    ASSERT_TRUE(parsesWhole(generalStats(false, false)));
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterGeneralStats[1].levelPercent"), "45");

    // Beyond 2^53 scripts get the nearest number.
    const uint64_t big = (uint64_t{1} << 60) + 1;
    // Doubles near 2^60 lie 256 apart, so the added 1 is lost and scripts see 2^60. The %.0f
    // format on both sides prints every digit instead of an exponent.
    ASSERT_TRUE(parsesWhole(generalStats(false, false, big)));
    EXPECT_EQ(eval("string.format('%.0f', captured.onParseCyclopediaCharacterGeneralStats[1].xperiencee)"),
        fmt::format("{:.0f}", static_cast<double>(big)));
}

TEST_F(CyclopediaTest, CombatStatsSkillGroupsByFeatureAndVersion)
{
    struct Case
    {
        uint16_t version;
        std::vector<int> features;
        int special, modern;
        const char* specialIndices;
        const char* modernIndices;
    };
    // Feature 76 brings four special skills, and 109 on top of it adds indices 10 and 12. Feature
    // 126 brings the modern group, with three entries at 1331 and a fourth from 1332.
    const Case cases[] = {
        {1332, {}, 0, 0, "", ""},
        {1332, {76}, 4, 0, "7,8,9,11", ""},
        {1332, {76, 109}, 6, 0, "7,8,9,10,11,12", ""},
        {1331, {126}, 0, 3, "", "13,14,15"},
        {1332, {76, 126}, 4, 4, "7,8,9,11", "13,14,15,16"},
    };
    // A Lua function that joins the first element of every entry, so that the skill indices can be
    // compared as one string.
    const std::string indices = "(function(list) local out = {} for i, e in ipairs(list) do out[i] = e[1] end return table.concat(out, ',') end)";
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} with {} features", c.version, c.features.size()));
        useVersion(c.version, c.features);
        ASSERT_TRUE(parsesWhole(combatStats(c.special, c.modern)));
        EXPECT_EQ(argumentCount("onParseCyclopediaCharacterCombatStats"), 7);
        EXPECT_EQ(eval(indices + "(captured.onParseCyclopediaCharacterCombatStats[3])"), c.specialIndices);
        EXPECT_EQ(eval(indices + "(captured.onParseCyclopediaCharacterCombatStats[4])"), c.modernIndices);
    }
    // The capture now belongs to the last case, with four entries in each group. The fourth
    // special entry was written as 100 + 3.
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterCombatStats[3][4][2]"), "103");
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterCombatStats[2]"), "1.25");
    EXPECT_EQ(eval("table.concat(captured.onParseCyclopediaCharacterCombatStats[5], ',')"), "1,2,3,4,5");
    EXPECT_EQ(eval("table.concat(captured.onParseCyclopediaCharacterCombatStats[6][1], ',')"), "9,90");
    EXPECT_EQ(eval("table.concat(captured.onParseCyclopediaCharacterCombatStats[7][1], ',')"), "7,8");
    const std::string stats = "captured.onParseCyclopediaCharacterCombatStats[1]";
    EXPECT_EQ(eval(stats + ".haveBlessings"), "1");
    EXPECT_EQ(eval(stats + ".weaponMaxHitChance"), "80");
    EXPECT_EQ(eval(stats + ".weaponElementType"), "4");
    EXPECT_EQ(eval(stats + ".armor"), "25");
    EXPECT_EQ(eval(stats + ".defense"), "31");
}

TEST_F(CyclopediaTest, DeathsKillsAndBadges)
{
    useVersion(1340);
    // The third word is the number of entries; each is a 32-bit timestamp and a text. The kills
    // page below adds a status byte to each entry.
    ASSERT_TRUE(parsesWhole(page(3).u16(1).u16(1).u16(2).u32(1000).str("a dragon").u32(2000).str("a rat")));
    EXPECT_EQ(eval("captured.onCyclopediaCharacterRecentDeaths[1][2].cause"), "a rat");
    EXPECT_EQ(eval("captured.onCyclopediaCharacterRecentDeaths[1][1].timestamp"), "1000");
    ASSERT_TRUE(parsesWhole(page(4).u16(1).u16(1).u16(1).u32(3000).str("killed Bob").u8(2)));
    EXPECT_EQ(eval("captured.onCyclopediaCharacterRecentKills[1][1].description"), "killed Bob");
    EXPECT_EQ(eval("captured.onCyclopediaCharacterRecentKills[1][1].status"), "2");
    // The first id is above 2147483647, the largest signed 32-bit number, so it would turn
    // negative if it passed through a signed type.
    ASSERT_TRUE(parsesWhole(page(10).u8(1).u8(2).u8(3).str("Knight").u8(2).u32(4000000000u).str("Loyal").u32(5).str("Rich")));
    EXPECT_EQ(argumentCount("onParseCyclopediaCharacterBadges"), 5);
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterBadges[4]"), "Knight");
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterBadges[5][1][1]"), "4000000000");
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterBadges[5][2][2]"), "Rich");
}

TEST_F(CyclopediaTest, ItemSummaryTierByClassification)
{
    useVersion(1340);
    // The tier byte is sent only for items with a classification, which the sword has and the
    // plain item has not. The parser therefore needs the item's type to know how long an entry is,
    // and an id it does not know is read without a tier.
    Wire w = page(6);
    w.u16(2).u16(Plain).u32(5).u16(Sword).u8(3).u32(1);  // inventory: 6 and 7 bytes
    w.u16(0);                                             // store
    w.u16(1).u16(Sword).u8(2).u32(9);                     // stash
    w.u16(1).u16(LastItem + 1).u32(4);                    // depot: unknown id, no tier
    w.u16(0);                                             // inbox
    ASSERT_TRUE(parsesWhole(w));
    EXPECT_TRUE(logged(fmt::format("Invalid thing type client id {} in category 0", LastItem + 1)));
    const std::string summary = "captured.onUpdateCyclopediaCharacterItemSummary[1]";
    EXPECT_EQ(keysOf(summary), "depot,inbox,inventory,stash,store");
    EXPECT_EQ(eval(summary + ".inventory[1].tier"), "0");
    EXPECT_EQ(eval(summary + ".inventory[1].amount"), "5");
    EXPECT_EQ(eval(summary + ".inventory[2].tier"), "3");
    EXPECT_EQ(eval(summary + ".stash[1].tier"), "2");
    EXPECT_EQ(eval(summary + ".depot[1].amount"), "4");
    // An empty list still arrives as a table, so scripts can take its length without a nil check.
    EXPECT_EQ(eval("#" + summary + ".store"), "0");
}

TEST_F(CyclopediaTest, AppearancesColoursFollowNonEmptyLists)
{
    useVersion(1340);
    // No outfits: no outfit colours; the next word is the mount count.
    ASSERT_TRUE(parsesWhole(page(7).u16(0).u16(1).u16(9).str("Horse").u8(1).u32(1).u8(5).u8(6).u8(7).u8(8).u16(1).u16(3).str("Cat").u8(0).u32(0)));
    const std::string colours = "captured.onParseCyclopediaCharacterAppearances[1]";
    EXPECT_EQ(eval(colours + ".lookHead"), "0");
    EXPECT_EQ(eval(colours + ".lookMountFeet"), "8");
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterAppearances[3][1].mountId"), "9");
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterAppearances[4][1].name"), "Cat");

    // Now the outfit list is filled and the mount list is empty, so the four colour bytes belong
    // to the outfit.
    ASSERT_TRUE(parsesWhole(page(7).u16(1).u16(5).str("Citizen").u8(3).u8(1).u32(1).u8(1).u8(2).u8(3).u8(4).u16(0).u16(0)));
    EXPECT_EQ(eval(colours + ".lookFeet"), "4");
    // The page before set this colour to 5; a zero here shows that each page starts from a fresh
    // record.
    EXPECT_EQ(eval(colours + ".lookMountHead"), "0");
    EXPECT_EQ(eval("captured.onParseCyclopediaCharacterAppearances[2][1].addons"), "3");
    EXPECT_EQ(eval("#captured.onParseCyclopediaCharacterAppearances[3]"), "0");
}

TEST_F(CyclopediaTest, StoreSummaryArguments)
{
    // Builds the page with or without the flag byte, which is present only under feature 134. When
    // it is absent, scripts get false in its place and the later arguments keep their positions.
    const auto summary = [](bool withFlag) {
        Wire w = page(8);
        w.u32(3000000000u).u32(7).u8(1).str("Boost").u8(2).u8(4).u8(5);
        if (withFlag)
            w.u8(1);
        w.u8(7).u8(2).u8(9).u8(2).u8(1).u8(2).u8(2).u8(0).u8(0).u16(1).u16(Plain).str("Item").u8(3);
        return w;
    };
    useVersion(1340, {134});
    ASSERT_TRUE(parsesWhole(summary(true)));
    EXPECT_EQ(argumentCount("onParseCyclopediaStoreSummary"), 11);
    EXPECT_EQ(eval("captured.onParseCyclopediaStoreSummary[1]"), "3000000000");
    EXPECT_EQ(eval("table.concat(captured.onParseCyclopediaStoreSummary[3][1], ',')"), "Boost,2");
    EXPECT_EQ(eval("captured.onParseCyclopediaStoreSummary[6]"), "true");
    // The byte sent is 2, and any value but zero counts as true.
    EXPECT_EQ(eval("captured.onParseCyclopediaStoreSummary[8]"), "true");
    EXPECT_EQ(eval("captured.onParseCyclopediaStoreSummary[9]"), "9");
    // The list is sent as the single bytes 1 and 2; scripts get them with 1000 added.
    EXPECT_EQ(eval("table.concat(captured.onParseCyclopediaStoreSummary[10], ',')"), "1001,1002");
    EXPECT_EQ(eval("table.concat(captured.onParseCyclopediaStoreSummary[11][1], ',')"), fmt::format("{},Item,3", Plain));

    useVersion(1340);
    ASSERT_TRUE(parsesWhole(summary(false)));
    EXPECT_EQ(eval("captured.onParseCyclopediaStoreSummary[6]"), "false");
}

TEST_F(CyclopediaTest, InspectionPage)
{
    useVersion(1100);
    // One inventory item, whose name comes before its client id, then the player's name and, at
    // the end, one description as a pair of label and value.
    ASSERT_TRUE(parsesWhole(page(9).u8(1).u8(1).str("helmet").u16(Plain).u8(0).u8(0).str("Anna").u8(3).repeat(0, 4).u8(1).str("Level").str("80")));
    const std::string data = "captured.onParseCyclopediaCharacterInspection[1]";
    EXPECT_EQ(eval(data + ".inspectionType"), "3");
    EXPECT_EQ(eval(data + ".creatureId"), "0");
    EXPECT_EQ(eval(data + ".playerName"), "Anna");
    EXPECT_EQ(eval(data + ".inventoryItems[1].name"), "helmet");
    EXPECT_EQ(eval(data + ".playerDescriptions[1].value"), "80");
}

TEST_F(CyclopediaTest, OffencePageByVersion)
{
    const std::string stats = "captured.onCyclopediaCharacterOffenceStats[1]";
    useVersion(1509);
    ASSERT_TRUE(parsesWhole(offence(1509)));
    EXPECT_EQ(eval(stats + ".critChanceEquipament"), "2");
    // Fields that a version does not send keep their keys and read as zero or as an empty table,
    // so scripts need no version check of their own.
    EXPECT_EQ(eval(stats + ".critChanceFlat"), "0");
    EXPECT_EQ(eval(stats + ".critChanceImbuement"), "4");
    EXPECT_EQ(eval(stats + ".critDamageConcoction"), "16");
    EXPECT_EQ(eval(stats + ".cleavePercent"), "34");
    EXPECT_EQ(eval("table.concat(" + stats + ".perfectShotDamage, ',')"), "300,301,302,303,304");
    EXPECT_EQ(eval(stats + ".weaponElementDamage"), "11.5");
    EXPECT_EQ(eval(stats + ".weaponAccuracy[1].chance"), "0.75");
    EXPECT_EQ(eval("#" + stats + ".damageSpecificTargets"), "0");
    EXPECT_EQ(eval(stats + ".lifeGainHit"), "0");

    useVersion(1510);
    ASSERT_TRUE(parsesWhole(offence(1510)));
    EXPECT_EQ(eval(stats + ".critChanceFlat"), "3");
    EXPECT_EQ(eval(stats + ".critDamageFlat"), "13");
    EXPECT_EQ(eval("#" + stats + ".perfectShotDamage"), "7");
    EXPECT_EQ(eval(stats + ".damageSpecificTargets[1].name"), "Dragons");
    EXPECT_EQ(eval(stats + ".critDamageElements[1].value"), "45");
    EXPECT_EQ(eval(stats + ".manaGainKill"), "53");
    EXPECT_EQ(eval(stats + ".extraHealingSpells[1].skillId"), "62");
    EXPECT_EQ(eval(stats + ".extraHealingSpells[1].valueB"), "2.5");
    // The pierce list starts at 1521, so at 1510 it is still empty.
    EXPECT_EQ(eval("#" + stats + ".elementalPierce"), "0");

    useVersion(1521);
    ASSERT_TRUE(parsesWhole(offence(1521)));
    EXPECT_EQ(eval(stats + ".armorPenetration"), "72");
    EXPECT_EQ(eval(stats + ".elementalPierce[1].element"), "4");
    EXPECT_EQ(eval(stats + ".elementalPierce[1].value"), "73");
}

TEST_F(CyclopediaTest, DefencePageResistanceMarkersAndArmorWord)
{
    const std::string stats = "captured.onCyclopediaCharacterDefenceStats[1]";
    useVersion(1340);
    // The count of three covers markers, not resistances. Markers 1 and 0 stand alone, and only
    // marker 4 is followed by an element and a value, so a single entry comes out: element 2 with
    // 12.5.
    ASSERT_TRUE(parsesWhole(defence(false, Wire().u8(3).u8(1).u8(4).u8(2).dbl(12.5).u8(0))));
    EXPECT_EQ(eval("#" + stats + ".resistances"), "1");
    EXPECT_EQ(eval(stats + ".resistances[1].element"), "2");
    EXPECT_EQ(eval(stats + ".resistances[1].value"), "12.5");
    EXPECT_EQ(eval(stats + ".dodgeWheel"), "4");
    EXPECT_EQ(eval(stats + ".magicShieldCapacity"), "5000");
    EXPECT_EQ(eval(stats + ".defense"), "10");
    EXPECT_EQ(eval(stats + ".defenseWheel"), "14");
    EXPECT_EQ(eval(stats + ".mitigationCombatTactics"), "25");

    // Feature 130 puts a zero word in front of the defense value. If the parser did not consume
    // it, defense would read 0 instead of 10.
    useVersion(1340, {130});
    ASSERT_TRUE(parsesWhole(defence(true, Wire().u8(0))));
    EXPECT_EQ(eval(stats + ".defense"), "10");
    EXPECT_EQ(eval("#" + stats + ".resistances"), "0");
}

TEST_F(CyclopediaTest, MiscPageEntries)
{
    useVersion(1340);
    ASSERT_TRUE(parsesWhole(misc()));
    const std::string stats = "captured.onCyclopediaCharacterMiscStats[1]";
    EXPECT_EQ(eval(stats + ".momentumWheel"), "4");
    EXPECT_EQ(eval(stats + ".dodgeTotal"), "10");
    EXPECT_EQ(eval(stats + ".damageReflectionBonus"), "16");
    EXPECT_EQ(eval(stats + ".totalBlesses"), "5");
    EXPECT_EQ(eval(stats + ".concoctions[2].duration"), "61");
    EXPECT_EQ(eval(stats + ".activeFoods[1].id"), "200");
    EXPECT_EQ(eval(stats + ".equippedAugments[1].spellId"), "302");
    EXPECT_EQ(eval(stats + ".wheelAugments[1].value"), "3.5");
}

TEST_F(CyclopediaTest, CutPagesRaiseNothing)
{
    // All the features are on together, so the pages have to be built in their longest form to
    // match.
    useVersion(1521, {131, 92, 76, 109, 126, 134, 130});
    const std::vector<Wire> pages = {generalStats(true, true), combatStats(6, 4), offence(1521), defence(true, Wire().u8(1).u8(4).u8(1).dbl(1)),
        misc(), page(10).u8(1).u8(2).u8(3).str("K").u8(1).u32(1).str("B")};
    for (const Wire& whole : pages) {
        // Cuts each page at every length from the lone opcode to one byte short of complete. Every
        // cut must end in the end-of-data error with no callback raised, which holds only if a
        // parser reads its whole page before it calls scripts.
        for (size_t length = 1; length < whole.size(); ++length) {
            parse(whole.data().substr(0, length));
            ASSERT_TRUE(logged("InputMessage eof reached"));
            // The byte after the opcode is the page type; the cast keeps it from printing as a
            // negative number.
            EXPECT_TRUE(events().empty()) << "page " << int(static_cast<uint8_t>(whole.data()[1])) << " cut at " << length;
            clearEvents();
        }
    }
}

TEST_F(CyclopediaTest, RecordTablesCarryExactlyTheirKeys)
{
    // Compares whole key sets, so a missing key fails as much as an extra one. Scripts look fields
    // up by these strings, and a renamed key would give them nil without any build error. The long
    // lists go through sorted() and may be in any order, but the short literals have to be written
    // in alphabetical order.
    EXPECT_EQ(keysOfRecord(CyclopediaCharacterGeneralStats{}),
        sorted({"xperiencee", "level", "levelPercent", "baseExpGain", "lowLevelExpBonus", "XpBoostPercent", "staminaExpBonus",
            "XpBoostBonusRemainingTime", "canBuyXpBoost", "health", "maxHealth", "mana", "maxMana", "soul", "staminaMinutes",
            "regenerationCondition", "offlineTrainingTime", "speed", "baseSpeed", "capacity", "baseCapacity", "freeCapacity", "magicLevel",
            "baseMagicLevel", "loyaltyMagicLevel", "magicLevelPercent"}));
    EXPECT_EQ(keysOfRecord(CyclopediaCharacterCombatStats{}),
        sorted({"weaponElement", "weaponMaxHitChance", "weaponElementDamage", "weaponElementType", "defense", "armor", "haveBlessings"}));
    EXPECT_EQ(keysOfRecord(RecentDeathEntry{}), "cause,timestamp");
    EXPECT_EQ(keysOfRecord(RecentKillEntry{}), "description,status,timestamp");
    EXPECT_EQ(keysOfRecord(ItemSummaryEntry{}), "amount,itemId,tier");
    EXPECT_EQ(keysOfRecord(CharacterAppearanceColors{}),
        sorted({"lookHead", "lookBody", "lookLegs", "lookFeet", "lookMountHead", "lookMountBody", "lookMountLegs", "lookMountFeet"}));
    EXPECT_EQ(keysOfRecord(CharacterOutfitEntry{}), "addons,isCurrent,lookType,name,type");
    EXPECT_EQ(keysOfRecord(CharacterMountEntry{}), "isCurrent,mountId,name,type");
    EXPECT_EQ(keysOfRecord(CharacterFamiliarEntry{}), "isCurrent,lookType,name,type");
    // A default record already carries the keys of every version, including those filled only from
    // 1510 or 1521.
    EXPECT_EQ(keysOfRecord(CyclopediaCharacterOffenceStats{}),
        sorted({"critChanceTotal", "critChanceFlat", "critChanceEquipament", "critChanceImbuement", "critChanceWheel", "critChanceConcoction",
            "critDamageTotal", "critDamageFlat", "critDamageEquipament", "critDamageImbuement", "critDamageWheel", "critDamageConcoction",
            "lifeLeechTotal", "lifeLeechEquipament", "lifeLeechImbuement", "lifeLeechWheel", "lifeLeechEventBonus", "manaLeechTotal",
            "manaLeechEquipament", "manaLeechImbuement", "manaLeechWheel", "manaLeechEventBonus", "onslaught", "onslaughtBase",
            "onslaughtBonus", "onslaughtEventBonus", "cleavePercent", "perfectShotDamage", "flatDamage", "flatDamageBase", "flatDamageWheel",
            "weaponAttack", "weaponFlatModifier", "weaponDamage", "weaponSkillType", "weaponSkillLevel", "weaponSkillModifier",
            "weaponElement", "weaponElementDamage", "weaponElementType", "weaponAccuracy", "damagePowerfulFoes", "damageSpecificTargets",
            "damageElements", "offensiveRuneDamage", "autoAttackDamage", "critDamageElements", "critDamageOffensiveRunes",
            "critDamageAutoAttack", "lifeGainHit", "manaGainHit", "lifeGainKill", "manaGainKill", "extraDamageSkills", "extraDamageSpells",
            "extraHealingSpells", "damageHighHp", "damageLowHp", "armorPenetration", "elementalPierce"}));
    EXPECT_EQ(keysOfRecord(CyclopediaCharacterDefenceStats{}),
        sorted({"dodgeTotal", "dodgeBase", "dodgeBonus", "dodgeWheel", "magicShieldCapacity", "magicShieldCapacityFlat",
            "magicShieldCapacityPercent", "reflectPhysical", "armor", "defense", "defenseEquipment", "defenseSkillType", "shieldingSkill",
            "defenseWheel", "mitigation", "mitigationBase", "mitigationEquipment", "mitigationShield", "mitigationWheel",
            "mitigationCombatTactics", "resistances"}));
    EXPECT_EQ(keysOfRecord(CyclopediaCharacterMiscStats{}),
        sorted({"momentumTotal", "momentumBase", "momentumBonus", "momentumWheel", "dodgeTotal", "dodgeBase", "dodgeBonus", "dodgeWheel",
            "damageReflectionTotal", "damageReflectionBase", "damageReflectionBonus", "haveBlesses", "totalBlesses", "concoctions",
            "activeFoods", "weaponProficiencyAugments", "wheelAugments", "equippedAugments"}));
    EXPECT_EQ(keysOfRecord(WeaponAccuracyEntry{}), "chance,range");
    EXPECT_EQ(keysOfRecord(SpecificTargetEntry{}), "name,value");
    EXPECT_EQ(keysOfRecord(ElementValueEntry{}), "element,value");
    EXPECT_EQ(keysOfRecord(SkillBonusEntry{}), "skillId,valueA,valueB");
    // Only the id and the duration are exposed, not the two bytes that lie between them in the
    // message.
    EXPECT_EQ(keysOfRecord(TimedBonusEntry{}), "duration,id");
    EXPECT_EQ(keysOfRecord(AugmentEntry{}), "spellId,type,value");
}

} // namespace
