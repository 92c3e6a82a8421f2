// The cyclopedia character pages as scripts see them: unsigned values whole
// and positive, flags as integers, every list present even when empty.
#include "client/protocol/character_records.h"
#include "record_form_helpers.h"

namespace {

// Fills character page records with telling values and checks how they read from Lua. Each make
// function returns one struct, row converts it to the global record and compares the listed
// expressions, and expectGolden ends the test. Large unsigned numbers, quarter fractions and
// distinct neighbours are used so that a sign change, lost precision or swapped field shows up in
// the output. Changing a value here therefore changes what the tests expect.
CyclopediaCharacterGeneralStats makeGeneralStats()
{
    CyclopediaCharacterGeneralStats s;
    s.experience = 3000000000u;
    s.level = 120;
    s.levelPercent = 45;
    s.baseExpGain = 100;
    s.lowLevelExpBonus = 0;
    s.expBoostPercent = 50;
    s.staminaExpBonus = 150;
    s.expBoostRemainingTime = 3600;
    // A flag kept as an integer; the script's canBuyXpBoost must be a number, not a boolean.
    s.canBuyExpBoost = 1;
    s.health = 3000000000u;
    // One more than health, so the two cannot be swapped unnoticed, and both lie beyond the signed
    // 32-bit range.
    s.maxHealth = 3000000001u;
    s.mana = 800;
    s.maxMana = 900;
    s.soul = 100;
    s.staminaMinutes = 2520;
    s.regenerationCondition = 60;
    s.offlineTrainingTime = 720;
    s.speed = 320;
    s.baseSpeed = 310;
    // 2 to the power 31, which would turn negative if it passed through a signed 32-bit integer.
    s.capacity = 2147483648u;
    s.baseCapacity = 470000;
    s.freeCapacity = 120000;
    s.magicLevel = 80;
    s.baseMagicLevel = 75;
    s.loyaltyMagicLevel = 5;
    s.magicLevelPercent = 12;
    return s;
}

CyclopediaCharacterCombatStats makeCombatStats()
{
    CyclopediaCharacterCombatStats s;
    s.weaponElement = 1;
    s.weaponMaxHitChance = 90;
    s.weaponElementDamage = 10;
    s.weaponElementType = 2;
    s.defense = 30;
    s.armor = 40;
    s.haveBlessings = 1;
    return s;
}

CyclopediaCharacterItemSummary makeItemSummary()
{
    CyclopediaCharacterItemSummary s;
    // Only inventory and depot get entries. Store, stash and inbox stay empty and must still reach
    // the script as tables. The last number of an entry is its amount.
    s.inventory = {ItemSummaryEntry{3031, 0, 3000000000u}};
    s.depot = {ItemSummaryEntry{3035, 2, 7}, ItemSummaryEntry{3043, 0, 1}};
    return s;
}

// Every scalar distinct, every list with one entry unless asked otherwise.
CyclopediaCharacterOffenceStats makeOffenceStats(bool withAccuracy = true)
{
    CyclopediaCharacterOffenceStats s;
    // The doubles rise by 0.25 from 0.5 in the order listed: critChanceTotal 0.5, critChanceFlat
    // 0.75, critChanceEquipament 1, and so on to armorPenetration at 9.25. Quarters are exact in
    // binary, so they print cleanly. A field put in the middle shifts all later values.
    double next = 0.5;
    for (double* value : {&s.critChanceTotal, &s.critChanceFlat, &s.critChanceEquipament, &s.critChanceImbuement, &s.critChanceWheel,
             &s.critChanceConcoction, &s.critDamageTotal, &s.critDamageFlat, &s.critDamageEquipament, &s.critDamageImbuement, &s.critDamageWheel,
             &s.critDamageConcoction, &s.lifeLeechTotal, &s.lifeLeechEquipament, &s.lifeLeechImbuement, &s.lifeLeechWheel, &s.lifeLeechEventBonus,
             &s.manaLeechTotal, &s.manaLeechEquipament, &s.manaLeechImbuement, &s.manaLeechWheel, &s.manaLeechEventBonus, &s.onslaught,
             &s.onslaughtBase, &s.onslaughtBonus, &s.onslaughtEventBonus, &s.cleavePercent, &s.weaponElementDamage, &s.damagePowerfulFoes,
             &s.offensiveRuneDamage, &s.autoAttackDamage, &s.critDamageOffensiveRunes, &s.critDamageAutoAttack, &s.damageHighHp, &s.damageLowHp,
             &s.armorPenetration}) {
        *value = next;
        next += 0.25;
    }
    // Same scheme for the integers: flatDamage is 100 and manaGainKill, the twelfth, 111.
    uint16_t count = 100;
    for (uint16_t* value : {&s.flatDamage, &s.flatDamageBase, &s.flatDamageWheel, &s.weaponAttack, &s.weaponFlatModifier, &s.weaponDamage,
             &s.weaponSkillLevel, &s.weaponSkillModifier, &s.lifeGainHit, &s.manaGainHit, &s.lifeGainKill, &s.manaGainKill})
        *value = count++;
    s.weaponSkillType = 3;
    s.weaponElement = 4;
    s.weaponElementType = 5;
    s.perfectShotDamage = {10, 20};
    // Without this the vector stays empty, which the script must see as an empty table and not as
    // nil.
    if (withAccuracy)
        s.weaponAccuracy = {WeaponAccuracyEntry{1, 90.5}, WeaponAccuracyEntry{2, 80.25}};
    s.damageSpecificTargets = {SpecificTargetEntry{"Dragon", 12.5}};
    // The element and skill lists below share entry types, so each has its own id and values; a
    // list filed under the wrong key would then stand out.
    s.damageElements = {ElementValueEntry{1, 5.5}};
    s.critDamageElements = {ElementValueEntry{2, 6.5}};
    s.extraDamageSkills = {SkillBonusEntry{1, 2.5, 3.5}};
    s.extraDamageSpells = {SkillBonusEntry{2, 4.5, 5.5}};
    s.extraHealingSpells = {SkillBonusEntry{3, 6.5, 7.5}};
    s.elementalPierce = {ElementValueEntry{4, 8.5}};
    return s;
}

CyclopediaCharacterDefenceStats makeDefenceStats()
{
    CyclopediaCharacterDefenceStats s;
    // The total is the sum of its parts, 1 + 0.25 + 0.25.
    s.dodgeTotal = 1.5;
    s.dodgeBase = 1;
    s.dodgeBonus = 0.25;
    s.dodgeWheel = 0.25;
    s.magicShieldCapacity = 3000000000u;
    s.magicShieldCapacityFlat = 100;
    s.magicShieldCapacityPercent = 12.5;
    s.reflectPhysical = 3;
    s.armor = 40;
    s.defense = 30;
    s.defenseEquipment = 25;
    s.defenseSkillType = 6;
    s.shieldingSkill = 90;
    s.defenseWheel = 2;
    // Again a sum: 10 + 5 + 4 + 1 + 0.75 = 20.75.
    s.mitigation = 20.75;
    s.mitigationBase = 10;
    s.mitigationEquipment = 5;
    s.mitigationShield = 4;
    s.mitigationWheel = 1;
    s.mitigationCombatTactics = 0.75;
    // The second resistance is negative on purpose: unlike the counters, these values must keep
    // their sign.
    s.resistances = {ElementValueEntry{0, 10.5}, ElementValueEntry{3, -5.25}};
    return s;
}

CyclopediaCharacterMiscStats makeMiscStats()
{
    CyclopediaCharacterMiscStats s;
    s.momentumTotal = 3.5;
    s.momentumBase = 2;
    s.momentumBonus = 1;
    s.momentumWheel = 0.5;
    s.dodgeTotal = 1.5;
    s.dodgeBase = 1;
    s.dodgeBonus = 0.25;
    s.dodgeWheel = 0.25;
    s.damageReflectionTotal = 4.5;
    s.damageReflectionBase = 4;
    s.damageReflectionBonus = 0.5;
    s.haveBlesses = 5;
    s.totalBlesses = 8;
    // The duration goes past the signed 32-bit range, to show that numbers nested in lists stay
    // whole as well.
    s.concoctions = {TimedBonusEntry{7, 3000000000u}};
    s.activeFoods = {TimedBonusEntry{9, 600}};
    s.weaponProficiencyAugments = {AugmentEntry{100, 1, 2.5}};
    // equippedAugments is the list left unfilled here; the test expects an empty table for it.
    s.wheelAugments = {AugmentEntry{200, 2, 3.5}};
    return s;
}

using RecordFormCyclopedia = RecordFormTest;

TEST_F(RecordFormCyclopedia, GeneralAndCombatPages)
{
    // The script's keys are not the struct's names: experience is read as xperiencee and
    // expBoostPercent as XpBoostPercent.
    row("general", makeGeneralStats(),
        {{"record.xperiencee", "3000000000"}, {"record.health", "3000000000"}, {"type(record.canBuyXpBoost)", "number"},
            {"record.XpBoostPercent", "50"}});
    // In Lua 1 == true is false, and 0 counts as true in a condition, so scripts have to compare
    // this flag with a number.
    row("combat", makeCombatStats(), {{"type(record.haveBlessings)", "number"}, {"record.haveBlessings == true", "false"}});
    expectGolden("cyclopedia_general_and_combat.txt");
}

TEST_F(RecordFormCyclopedia, ItemSummaryKillsAndDeaths)
{
    // Taking the length of nil would raise an error, so the sum alone needs all five lists. The
    // joined type names then confirm that each is a table.
    row("item summary with five empty lists", CyclopediaCharacterItemSummary{},
        {{"#record.inventory + #record.store + #record.stash + #record.depot + #record.inbox", "0"},
            {"type(record.inventory) .. type(record.store) .. type(record.stash) .. type(record.depot) .. type(record.inbox)",
                "tabletabletabletabletable"}});
    row("item summary", makeItemSummary(), {{"record.inventory[1].amount", "3000000000"}, {"#record.depot", "2"}});
    // 4294967295 is the largest 32-bit unsigned value; read as signed it would be -1.
    row("recent kills", std::vector<RecentKillEntry>{RecentKillEntry{4294967295u, "Killed a dragon.", 1}}, {{"record[1].timestamp", "4294967295"}});
    // An empty vector becomes a table with no entries, so a script can loop over it without a nil
    // check.
    row("no recent deaths", std::vector<RecentDeathEntry>{}, {{"type(record)", "table"}, {"next(record)", "nil"}});
    row("recent deaths", std::vector<RecentDeathEntry>{RecentDeathEntry{2147483648u, "a dragon"}}, {{"record[1].timestamp", "2147483648"}});
    expectGolden("cyclopedia_items_kills_deaths.txt");
}

TEST_F(RecordFormCyclopedia, OffenceDefenceAndMiscPages)
{
    row("offence", makeOffenceStats(), {{"record.critChanceEquipament", "1"}, {"record.weaponAccuracy[2].chance", "80.25"}});
    // Dropping the accuracy steps must not disturb the lists after them, hence the look at
    // elementalPierce.
    row("offence without accuracy steps", makeOffenceStats(false),
        {{"type(record.weaponAccuracy)", "table"}, {"next(record.weaponAccuracy)", "nil"}, {"record.elementalPierce[1].value", "8.5"}});
    row("defence", makeDefenceStats(), {{"record.magicShieldCapacity", "3000000000"}, {"record.resistances[2].value", "-5.25"}});
    row("misc", makeMiscStats(), {{"record.concoctions[1].duration", "3000000000"}, {"next(record.equippedAugments)", "nil"}});
    expectGolden("cyclopedia_offence_defence_misc.txt");
}

} // namespace
