/*
 * Turns character records into Lua tables, with one luavalue_push overload per record type. The
 * argument's type picks the overload, which chains named fields onto a RecordTable and returns 1,
 * because a table is a single Lua value however many fields it has. The functions share no state
 * and leave the record unchanged. The key strings are what scripts depend on: a member can be
 * renamed without their noticing, a key cannot.
 */
#include "client/protocol/character_records.h"

#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "client/protocol/record_table.h"

// The number given to RecordTable equals the number of field calls chained to it, here 26, so
// adding or removing a field means changing both. Some keys differ from their members:
// expBoostRemainingTime goes out as XpBoostBonusRemainingTime and canBuyExpBoost as canBuyXpBoost.
int luavalue_push(const CyclopediaCharacterGeneralStats& s)
{
    // The temporary lives until the semicolon that ends the chain, so it is already destroyed when
    // the function returns.
    RecordTable(26)
        .field("xperiencee", s.experience)
        .field("level", s.level)
        .field("levelPercent", s.levelPercent)
        .field("baseExpGain", s.baseExpGain)
        .field("lowLevelExpBonus", s.lowLevelExpBonus)
        .field("XpBoostPercent", s.expBoostPercent)
        .field("staminaExpBonus", s.staminaExpBonus)
        .field("XpBoostBonusRemainingTime", s.expBoostRemainingTime)
        .field("canBuyXpBoost", s.canBuyExpBoost)
        .field("health", s.health)
        .field("maxHealth", s.maxHealth)
        .field("mana", s.mana)
        .field("maxMana", s.maxMana)
        .field("soul", s.soul)
        .field("staminaMinutes", s.staminaMinutes)
        .field("regenerationCondition", s.regenerationCondition)
        .field("offlineTrainingTime", s.offlineTrainingTime)
        .field("speed", s.speed)
        .field("baseSpeed", s.baseSpeed)
        .field("capacity", s.capacity)
        .field("baseCapacity", s.baseCapacity)
        .field("freeCapacity", s.freeCapacity)
        .field("magicLevel", s.magicLevel)
        .field("baseMagicLevel", s.baseMagicLevel)
        .field("loyaltyMagicLevel", s.loyaltyMagicLevel)
        .field("magicLevelPercent", s.magicLevelPercent);
    return 1;
}

// The three weapon element keys recur in the offence table, and defense and armor in the defence
// table. Each table is filled from its own record, so a change to one does not reach the others.
int luavalue_push(const CyclopediaCharacterCombatStats& s)
{
    RecordTable(7)
        .field("weaponElement", s.weaponElement)
        .field("weaponMaxHitChance", s.weaponMaxHitChance)
        .field("weaponElementDamage", s.weaponElementDamage)
        .field("weaponElementType", s.weaponElementType)
        .field("defense", s.defense)
        .field("armor", s.armor)
        .field("haveBlessings", s.haveBlessings);
    return 1;
}

// The timestamp is passed on as stored; turning it into a readable date is left to whoever reads
// the table.
int luavalue_push(const RecentDeathEntry& e)
{
    RecordTable(2).field("timestamp", e.timestamp).field("cause", e.cause);
    return 1;
}

// Unlike a death, a kill has its text under description instead of cause, and carries a status as
// well.
int luavalue_push(const RecentKillEntry& e)
{
    RecordTable(3).field("timestamp", e.timestamp).field("description", e.description).field("status", e.status);
    return 1;
}

// The tier is a field of its own, so entries may share an itemId and differ in tier; the itemId
// alone does not identify an entry.
int luavalue_push(const ItemSummaryEntry& e)
{
    RecordTable(3).field("itemId", e.itemId).field("tier", e.tier).field("amount", e.amount);
    return 1;
}

// The five places stay apart and no total is formed, so a script that wants one has to add them
// up.
int luavalue_push(const CyclopediaCharacterItemSummary& s)
{
    RecordTable(5).field("inventory", s.inventory).field("store", s.store).field("stash", s.stash).field("depot", s.depot).field("inbox", s.inbox);
    return 1;
}

// Outfit and mount colours share one flat table, so the mount's keys need their lookMount prefix
// to keep from overwriting the others.
int luavalue_push(const CharacterAppearanceColors& c)
{
    RecordTable(8)
        .field("lookHead", c.lookHead)
        .field("lookBody", c.lookBody)
        .field("lookLegs", c.lookLegs)
        .field("lookFeet", c.lookFeet)
        .field("lookMountHead", c.lookMountHead)
        .field("lookMountBody", c.lookMountBody)
        .field("lookMountLegs", c.lookMountLegs)
        .field("lookMountFeet", c.lookMountFeet);
    return 1;
}

// isCurrent is a flag on the entry itself; nothing here ensures that just one entry of a list has
// it set.
int luavalue_push(const CharacterOutfitEntry& e)
{
    RecordTable(5).field("lookType", e.lookType).field("name", e.name).field("addons", e.addons).field("type", e.type).field("isCurrent", e.isCurrent);
    return 1;
}

// Identified by mountId, where outfits and familiars use lookType, so code handling all three must
// choose the key by kind.
int luavalue_push(const CharacterMountEntry& e)
{
    RecordTable(4).field("mountId", e.mountId).field("name", e.name).field("type", e.type).field("isCurrent", e.isCurrent);
    return 1;
}

// The same keys as an outfit except addons, which reads as nil in Lua on this table.
int luavalue_push(const CharacterFamiliarEntry& e)
{
    RecordTable(4).field("lookType", e.lookType).field("name", e.name).field("type", e.type).field("isCurrent", e.isCurrent);
    return 1;
}

// The range is a value inside the entry and not a table key, so finding the chance for a given
// range means searching the entries.
int luavalue_push(const WeaponAccuracyEntry& e)
{
    RecordTable(2).field("range", e.range).field("chance", e.chance);
    return 1;
}

// The target is given by name, not by a numeric id, and the value goes out unscaled.
int luavalue_push(const SpecificTargetEntry& e)
{
    RecordTable(2).field("name", e.name).field("value", e.value);
    return 1;
}

// Shaped like SpecificTargetEntry, but with the subject under element instead of name, so the two
// are not interchangeable for a script.
int luavalue_push(const ElementValueEntry& e)
{
    RecordTable(2).field("element", e.element).field("value", e.value);
    return 1;
}

// The keys give no hint which value is which, so swapping valueA and valueB would go unnoticed
// here and show only in the script's results.
int luavalue_push(const SkillBonusEntry& e)
{
    RecordTable(3).field("skillId", e.skillId).field("valueA", e.valueA).field("valueB", e.valueB);
    return 1;
}

// The duration is a snapshot from the time of the push; the table does not count down by itself.
int luavalue_push(const TimedBonusEntry& e)
{
    RecordTable(2).field("id", e.id).field("duration", e.duration);
    return 1;
}

// The spell is given by id only, so a script needing its name must look it up.
int luavalue_push(const AugmentEntry& e)
{
    RecordTable(3).field("spellId", e.spellId).field("type", e.type).field("value", e.value);
    return 1;
}

// The Total keys are copied from members of their own and not summed here, so a total matches its
// parts only if the record was filled that way. The critical hit and leech parts use the spelling
// Equipament, while the defence table has Equipment; a script must use each table's own spelling.
int luavalue_push(const CyclopediaCharacterOffenceStats& s)
{
    RecordTable(60)
        .field("critChanceTotal", s.critChanceTotal)
        .field("critChanceEquipament", s.critChanceEquipament)
        .field("critChanceFlat", s.critChanceFlat)
        .field("critChanceImbuement", s.critChanceImbuement)
        .field("critChanceWheel", s.critChanceWheel)
        .field("critChanceConcoction", s.critChanceConcoction)
        .field("critDamageTotal", s.critDamageTotal)
        .field("critDamageEquipament", s.critDamageEquipament)
        .field("critDamageFlat", s.critDamageFlat)
        .field("critDamageImbuement", s.critDamageImbuement)
        .field("critDamageWheel", s.critDamageWheel)
        .field("critDamageConcoction", s.critDamageConcoction)
        .field("lifeLeechTotal", s.lifeLeechTotal)
        .field("lifeLeechEquipament", s.lifeLeechEquipament)
        .field("lifeLeechImbuement", s.lifeLeechImbuement)
        .field("lifeLeechWheel", s.lifeLeechWheel)
        .field("lifeLeechEventBonus", s.lifeLeechEventBonus)
        .field("manaLeechTotal", s.manaLeechTotal)
        .field("manaLeechEquipament", s.manaLeechEquipament)
        .field("manaLeechImbuement", s.manaLeechImbuement)
        .field("manaLeechWheel", s.manaLeechWheel)
        .field("manaLeechEventBonus", s.manaLeechEventBonus)
        .field("onslaught", s.onslaught)
        .field("onslaughtBase", s.onslaughtBase)
        .field("onslaughtBonus", s.onslaughtBonus)
        .field("onslaughtEventBonus", s.onslaughtEventBonus)
        .field("cleavePercent", s.cleavePercent)
        .field("perfectShotDamage", s.perfectShotDamage)
        .field("flatDamage", s.flatDamage)
        .field("flatDamageBase", s.flatDamageBase)
        .field("flatDamageWheel", s.flatDamageWheel)
        .field("weaponAttack", s.weaponAttack)
        .field("weaponFlatModifier", s.weaponFlatModifier)
        .field("weaponDamage", s.weaponDamage)
        .field("weaponSkillType", s.weaponSkillType)
        .field("weaponSkillLevel", s.weaponSkillLevel)
        .field("weaponSkillModifier", s.weaponSkillModifier)
        .field("weaponElement", s.weaponElement)
        .field("weaponElementDamage", s.weaponElementDamage)
        .field("weaponElementType", s.weaponElementType)
        .field("weaponAccuracy", s.weaponAccuracy)
        .field("damagePowerfulFoes", s.damagePowerfulFoes)
        .field("damageSpecificTargets", s.damageSpecificTargets)
        .field("damageElements", s.damageElements)
        .field("offensiveRuneDamage", s.offensiveRuneDamage)
        .field("autoAttackDamage", s.autoAttackDamage)
        .field("critDamageElements", s.critDamageElements)
        .field("critDamageOffensiveRunes", s.critDamageOffensiveRunes)
        .field("critDamageAutoAttack", s.critDamageAutoAttack)
        .field("lifeGainHit", s.lifeGainHit)
        .field("manaGainHit", s.manaGainHit)
        .field("lifeGainKill", s.lifeGainKill)
        .field("manaGainKill", s.manaGainKill)
        .field("extraDamageSkills", s.extraDamageSkills)
        .field("extraDamageSpells", s.extraDamageSpells)
        .field("extraHealingSpells", s.extraHealingSpells)
        .field("damageHighHp", s.damageHighHp)
        .field("damageLowHp", s.damageLowHp)
        .field("armorPenetration", s.armorPenetration)
        .field("elementalPierce", s.elementalPierce);
    return 1;
}

// The overall mitigation figure has the plain key mitigation, whereas dodge has dodgeTotal, so a
// script cannot build both names by the same pattern.
int luavalue_push(const CyclopediaCharacterDefenceStats& s)
{
    RecordTable(21)
        .field("dodgeTotal", s.dodgeTotal)
        .field("dodgeBase", s.dodgeBase)
        .field("dodgeBonus", s.dodgeBonus)
        .field("dodgeWheel", s.dodgeWheel)
        .field("magicShieldCapacity", s.magicShieldCapacity)
        .field("magicShieldCapacityFlat", s.magicShieldCapacityFlat)
        .field("magicShieldCapacityPercent", s.magicShieldCapacityPercent)
        .field("reflectPhysical", s.reflectPhysical)
        .field("armor", s.armor)
        .field("defense", s.defense)
        .field("defenseEquipment", s.defenseEquipment)
        .field("defenseSkillType", s.defenseSkillType)
        .field("shieldingSkill", s.shieldingSkill)
        .field("defenseWheel", s.defenseWheel)
        .field("mitigation", s.mitigation)
        .field("mitigationBase", s.mitigationBase)
        .field("mitigationEquipment", s.mitigationEquipment)
        .field("mitigationShield", s.mitigationShield)
        .field("mitigationWheel", s.mitigationWheel)
        .field("mitigationCombatTactics", s.mitigationCombatTactics)
        .field("resistances", s.resistances);
    return 1;
}

// The four dodge keys are the same as in the defence table but come from this record. The blessing
// flag is haveBlesses here and haveBlessings in the combat table. Augments stay in three fields by
// source, so a script that wants them all has to read each one.
int luavalue_push(const CyclopediaCharacterMiscStats& s)
{
    RecordTable(18)
        .field("momentumTotal", s.momentumTotal)
        .field("momentumBase", s.momentumBase)
        .field("momentumBonus", s.momentumBonus)
        .field("momentumWheel", s.momentumWheel)
        .field("dodgeTotal", s.dodgeTotal)
        .field("dodgeBase", s.dodgeBase)
        .field("dodgeBonus", s.dodgeBonus)
        .field("dodgeWheel", s.dodgeWheel)
        .field("damageReflectionTotal", s.damageReflectionTotal)
        .field("damageReflectionBase", s.damageReflectionBase)
        .field("damageReflectionBonus", s.damageReflectionBonus)
        .field("haveBlesses", s.haveBlesses)
        .field("totalBlesses", s.totalBlesses)
        .field("concoctions", s.concoctions)
        .field("activeFoods", s.activeFoods)
        .field("weaponProficiencyAugments", s.weaponProficiencyAugments)
        .field("wheelAugments", s.wheelAugments)
        .field("equippedAugments", s.equippedAugments);
    return 1;
}
