// The bestiary and bosstiary records as scripts see them: the progress
// levels that reveal a creature's details, the element table keyed by code
// + 1, and the boss slots that show a boss only when they hold one.
#include "client/protocol/periphery_records.h"
#include "record_form_helpers.h"

namespace {

// Builds filled-in bestiary, charm and boss records and checks what a script reads from them. The
// make functions supply the structs; row converts one into the Lua global record and evaluates
// each listed expression against its expected text, and expectGolden closes each test. Since
// record stays set after row returns, a test can go on to query the last one converted. Field
// spellings in the expressions are the script's keys and must match to the letter.
std::vector<BestiaryRaceData> makeRaces()
{
    std::vector<BestiaryRaceData> races;
    for (const char* name : {"Amphibic", "Bird", "Construct"}) {
        BestiaryRaceData race;
        // Taken before the push, so the numbers run 0, 1, 2. Lua lists count from 1, which is why
        // record[3].race is 2.
        race.race = static_cast<uint8_t>(races.size());
        race.bestClass = name;
        race.count = 40;
        race.unlockedCount = 3;
        races.push_back(race);
    }
    return races;
}

BestiaryOverviewMonster makeOverviewMonster(uint8_t level)
{
    BestiaryOverviewMonster monster;
    monster.id = 271;
    monster.currentLevel = level;
    // Only level 0 has no occurrence; the script must read that as 0, not as a missing field.
    monster.occurrence = level == 0 ? 0 : 2;
    monster.creatureAnimusMasteryBonus = 15;
    return monster;
}

BestiaryLootItem makeLoot(uint16_t itemId)
{
    BestiaryLootItem loot;
    loot.itemId = itemId;
    loot.diffculty = 3;
    loot.specialEvent = 1;
    // Id 0 stands for loot without a known item: name and amount keep their defaults, which a
    // script sees as an empty string and 0.
    if (itemId != 0) {
        loot.name = "gold coin";
        loot.amount = 25;
    }
    return loot;
}

// The level changes currentLevel and nothing else. The gated fields are filled at every level, so
// one that is nil in the script was held back by the conversion and not left out here.
BestiaryMonsterData makeMonster(uint8_t level)
{
    BestiaryMonsterData monster;
    monster.id = 271;
    monster.className = "Bird";
    monster.currentLevel = level;
    monster.AnimusMasteryBonus = 5;
    monster.AnimusMasteryPoints = 6;
    // Above 2147483647, the largest signed 32-bit value; a conversion through int would show
    // -1294967296.
    monster.killCounter = 3000000000u;
    monster.thirdDifficulty = 500;
    monster.secondUnlock = 250;
    monster.lastProgressKillCount = 1000;
    monster.difficulty = 2;
    monster.ocorrence = 4;
    monster.loot = {makeLoot(3031), makeLoot(0)};
    monster.charmValue = 25;
    monster.attackMode = 1;
    // 2 to the power 31, the first value that no longer fits a signed 32-bit integer.
    monster.maxHealth = 2147483648u;
    monster.experience = 300;
    monster.speed = 210;
    monster.armor = 15;
    monster.mitigation = 1.25;
    // Codes 0 and 3 leave a gap, so the test can tell keys made from the code from keys that just
    // count entries.
    monster.combat = {{0, 10}, {3, 40}};
    monster.location = "Plains";
    return monster;
}

CharmData makeCharm()
{
    CharmData charm;
    charm.id = 1;
    charm.name = "Wound";
    charm.description = "cuts";
    charm.unlockPrice = 600;
    charm.unlocked = true;
    charm.asignedStatus = true;
    charm.raceId = 77;
    charm.removeRuneCost = 3000000000u;
    charm.availableCharmSlots = 2;
    charm.tier = 1;
    return charm;
}

BestiaryCharmsData makeCharmsPage()
{
    BestiaryCharmsData page;
    page.resetAllCharmsCost = 3000000000u;
    page.availableCharmSlots = 3;
    page.points = 900;
    page.charms = {makeCharm()};
    page.finishedMonsters = {4464, 5};
    return page;
}

BosstiaryData makeBoss()
{
    BosstiaryData boss;
    boss.raceId = 2147483648u;
    boss.category = 2;
    boss.kills = 12;
    // An integer used as a flag; scripts must get a number here, unlike the charm's asignedStatus,
    // which arrives as a boolean.
    boss.isTrackerActived = 1;
    return boss;
}

// The race is the one field that varies, so the boss of slot one (1) can be told from today's boss
// (2).
BossUnlockedData makeUnlockedBoss(uint8_t race)
{
    BossUnlockedData boss;
    boss.bossRace = race;
    boss.killCount = 3000000000u;
    boss.lootBonus = 250;
    boss.killBonus = 25;
    boss.bossRaceRepeat = 1;
    boss.removePrice = 100000;
    boss.inactive = 0;
    return boss;
}

// Slot two locked: the parser leaves its boss out.
BosstiarySlotsData makeSlots()
{
    BosstiarySlotsData slots;
    slots.playerPoints = 3000000000u;
    slots.totalPointsNextBonus = 4000;
    slots.currentBonus = 25;
    slots.nextBonus = 30;
    slots.isSlotOneUnlocked = true;
    slots.bossIdSlotOne = 1200;
    slots.slotOneData = makeUnlockedBoss(1);
    slots.isSlotTwoUnlocked = false;
    slots.bossIdSlotTwo = 0;
    slots.isTodaySlotUnlocked = true;
    slots.boostedBossId = 1300;
    slots.todaySlotData = makeUnlockedBoss(2);
    slots.bossesUnlocked = true;
    // The second id is 2 to the power 31, to show that ids inside the list stay positive too.
    slots.bossesUnlockedData = {BossSlotId{1200, 1}, BossSlotId{2147483648u, 2}};
    return slots;
}

using RecordFormBestiary = RecordFormTest;

TEST_F(RecordFormBestiary, ClassesOverviewAndLoot)
{
    row("classes", makeRaces(), {{"record[3].race", "2"}, {"record[3].bestClass", "Construct"}});
    // The overview has the key occurrence, while the monster details further down use ocorrence.
    // The nil check keeps the two forms from being mixed up.
    row("overview at level 0", makeOverviewMonster(0), {{"record.occurrence", "0"}, {"record.ocorrence", "nil"}});
    row("overview at level 3", makeOverviewMonster(3), {{"record.occurrence", "2"}});
    row("loot with an item", makeLoot(3031), {{"record.diffculty", "3"}, {"record.difficulty", "nil"}});
    row("loot without an item", makeLoot(0), {{"record.name", ""}, {"record.amount", "0"}});
    expectGolden("bestiary_classes_and_loot.txt");
}

TEST_F(RecordFormBestiary, MonsterDetailsByLevel)
{
    // Each row: the level and which of the gated blocks it shows.
    const struct
    {
        uint8_t level;
        bool values;
        bool combat;
    } levels[] = {{0, false, false}, {1, false, false}, {2, true, false}, {3, true, true}, {4, true, true}};
    // Level 2 adds the charm value and mitigation, level 3 also the combat table and location;
    // level 4 shows no more of these than 3. Occurrence and kill count are there from level 0.
    for (const auto& level : levels) {
        const std::string shows = level.values ? "true" : "false";
        const std::string showsCombat = level.combat ? "true" : "false";
        row("level " + std::to_string(level.level), makeMonster(level.level),
            {{"record.charmValue ~= nil", shows}, {"record.mitigation ~= nil", shows}, {"record.combat ~= nil", showsCombat},
                {"record.location ~= nil", showsCombat}, {"record.ocorrence", "4"}, {"record.killCounter", "3000000000"}});
    }
    // combat {0: 10, 3: 40} under keys 1 and 4 only
    EXPECT_EQ(eval("record.combat[1]"), "10");
    // record is still the level 4 monster from the loop's last pass. Code 3 lands under key 3 + 1
    // = 4.
    EXPECT_EQ(eval("record.combat[4]"), "40");
    // rawget looks at the table itself, so a metatable could not hide or supply an entry.
    EXPECT_EQ(eval("rawget(record.combat, 2) == nil and rawget(record.combat, 3) == nil and rawget(record.combat, 0) == nil"), "true");
    // Compared inside Lua, so the result does not depend on how the number is printed.
    EXPECT_EQ(eval("record.mitigation == 1.25"), "true");
    expectGolden("bestiary_monster_details.txt");
}

TEST_F(RecordFormBestiary, CharmsAndBosses)
{
    row("charm", makeCharm(), {{"type(record.asignedStatus)", "boolean"}, {"record.removeRuneCost", "3000000000"}});
    row("charms page", makeCharmsPage(), {{"record.finishedMonsters[2]", "5"}, {"record.resetAllCharmsCost", "3000000000"}});
    row("bosstiary list", std::vector<BosstiaryData>{makeBoss()},
        {{"type(record[1].isTrackerActived)", "number"}, {"record[1].raceId", "2147483648"}});
    row("slots with slot two locked", makeSlots(),
        {{"record.isSlotTwoUnlocked", "false"}, {"record.slotTwoData", "nil"}, {"type(record.slotOneData.inactive)", "number"},
            {"record.todaySlotData.bossRace", "2"}});
    // A default record has no slot open: the boss tables are nil, but the list of unlocked bosses
    // is still an empty table.
    row("slots without bosses", BosstiarySlotsData{},
        {{"record.slotOneData", "nil"}, {"record.todaySlotData", "nil"}, {"#record.bossesUnlockedData", "0"}});
    expectGolden("charms_and_bosses.txt");
}

} // namespace
