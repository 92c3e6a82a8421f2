#include "client/protocol/character_records.h"

#include <lua.hpp>

#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"

namespace {

// Builds one keyed table on top of the Lua stack.
class TableWriter
{
public:
    explicit TableWriter(int fields) : m_state(g_lua.getLuaState()) { lua_createtable(m_state, 0, fields); }

    template<typename T>
    TableWriter& set(const char* key, const T& value)
    {
        luavalue_push(value);
        lua_setfield(m_state, -2, key);
        return *this;
    }

private:
    lua_State* m_state;
};

} // namespace

int luavalue_push(const CyclopediaCharacterGeneralStats& s)
{
    TableWriter(26)
        .set("xperiencee", s.experience)
        .set("level", s.level)
        .set("levelPercent", s.levelPercent)
        .set("baseExpGain", s.baseExpGain)
        .set("lowLevelExpBonus", s.lowLevelExpBonus)
        .set("XpBoostPercent", s.expBoostPercent)
        .set("staminaExpBonus", s.staminaExpBonus)
        .set("XpBoostBonusRemainingTime", s.expBoostRemainingTime)
        .set("canBuyXpBoost", s.canBuyExpBoost)
        .set("health", s.health)
        .set("maxHealth", s.maxHealth)
        .set("mana", s.mana)
        .set("maxMana", s.maxMana)
        .set("soul", s.soul)
        .set("staminaMinutes", s.staminaMinutes)
        .set("regenerationCondition", s.regenerationCondition)
        .set("offlineTrainingTime", s.offlineTrainingTime)
        .set("speed", s.speed)
        .set("baseSpeed", s.baseSpeed)
        .set("capacity", s.capacity)
        .set("baseCapacity", s.baseCapacity)
        .set("freeCapacity", s.freeCapacity)
        .set("magicLevel", s.magicLevel)
        .set("baseMagicLevel", s.baseMagicLevel)
        .set("loyaltyMagicLevel", s.loyaltyMagicLevel)
        .set("magicLevelPercent", s.magicLevelPercent);
    return 1;
}

int luavalue_push(const CyclopediaCharacterCombatStats& s)
{
    TableWriter(7)
        .set("weaponElement", s.weaponElement)
        .set("weaponMaxHitChance", s.weaponMaxHitChance)
        .set("weaponElementDamage", s.weaponElementDamage)
        .set("weaponElementType", s.weaponElementType)
        .set("defense", s.defense)
        .set("armor", s.armor)
        .set("haveBlessings", s.haveBlessings);
    return 1;
}

int luavalue_push(const RecentDeathEntry& e)
{
    TableWriter(2).set("timestamp", e.timestamp).set("cause", e.cause);
    return 1;
}

int luavalue_push(const RecentKillEntry& e)
{
    TableWriter(3).set("timestamp", e.timestamp).set("description", e.description).set("status", e.status);
    return 1;
}

int luavalue_push(const ItemSummaryEntry& e)
{
    TableWriter(3).set("itemId", e.itemId).set("tier", e.tier).set("amount", e.amount);
    return 1;
}

int luavalue_push(const CyclopediaCharacterItemSummary& s)
{
    TableWriter(5).set("inventory", s.inventory).set("store", s.store).set("stash", s.stash).set("depot", s.depot).set("inbox", s.inbox);
    return 1;
}

int luavalue_push(const CharacterAppearanceColors& c)
{
    TableWriter(8)
        .set("lookHead", c.lookHead)
        .set("lookBody", c.lookBody)
        .set("lookLegs", c.lookLegs)
        .set("lookFeet", c.lookFeet)
        .set("lookMountHead", c.lookMountHead)
        .set("lookMountBody", c.lookMountBody)
        .set("lookMountLegs", c.lookMountLegs)
        .set("lookMountFeet", c.lookMountFeet);
    return 1;
}

int luavalue_push(const CharacterOutfitEntry& e)
{
    TableWriter(5).set("lookType", e.lookType).set("name", e.name).set("addons", e.addons).set("type", e.type).set("isCurrent", e.isCurrent);
    return 1;
}

int luavalue_push(const CharacterMountEntry& e)
{
    TableWriter(4).set("mountId", e.mountId).set("name", e.name).set("type", e.type).set("isCurrent", e.isCurrent);
    return 1;
}

int luavalue_push(const CharacterFamiliarEntry& e)
{
    TableWriter(4).set("lookType", e.lookType).set("name", e.name).set("type", e.type).set("isCurrent", e.isCurrent);
    return 1;
}

int luavalue_push(const WeaponAccuracyEntry& e)
{
    TableWriter(2).set("range", e.range).set("chance", e.chance);
    return 1;
}

int luavalue_push(const SpecificTargetEntry& e)
{
    TableWriter(2).set("name", e.name).set("value", e.value);
    return 1;
}

int luavalue_push(const ElementValueEntry& e)
{
    TableWriter(2).set("element", e.element).set("value", e.value);
    return 1;
}

int luavalue_push(const SkillBonusEntry& e)
{
    TableWriter(3).set("skillId", e.skillId).set("valueA", e.valueA).set("valueB", e.valueB);
    return 1;
}

int luavalue_push(const TimedBonusEntry& e)
{
    TableWriter(2).set("id", e.id).set("duration", e.duration);
    return 1;
}

int luavalue_push(const AugmentEntry& e)
{
    TableWriter(3).set("spellId", e.spellId).set("type", e.type).set("value", e.value);
    return 1;
}

int luavalue_push(const CyclopediaCharacterOffenceStats& s)
{
    TableWriter(60)
        .set("critChanceTotal", s.critChanceTotal)
        .set("critChanceFlat", s.critChanceFlat)
        .set("critChanceEquipament", s.critChanceEquipament)
        .set("critChanceImbuement", s.critChanceImbuement)
        .set("critChanceWheel", s.critChanceWheel)
        .set("critChanceConcoction", s.critChanceConcoction)
        .set("critDamageTotal", s.critDamageTotal)
        .set("critDamageFlat", s.critDamageFlat)
        .set("critDamageEquipament", s.critDamageEquipament)
        .set("critDamageImbuement", s.critDamageImbuement)
        .set("critDamageWheel", s.critDamageWheel)
        .set("critDamageConcoction", s.critDamageConcoction)
        .set("lifeLeechTotal", s.lifeLeechTotal)
        .set("lifeLeechEquipament", s.lifeLeechEquipament)
        .set("lifeLeechImbuement", s.lifeLeechImbuement)
        .set("lifeLeechWheel", s.lifeLeechWheel)
        .set("lifeLeechEventBonus", s.lifeLeechEventBonus)
        .set("manaLeechTotal", s.manaLeechTotal)
        .set("manaLeechEquipament", s.manaLeechEquipament)
        .set("manaLeechImbuement", s.manaLeechImbuement)
        .set("manaLeechWheel", s.manaLeechWheel)
        .set("manaLeechEventBonus", s.manaLeechEventBonus)
        .set("onslaught", s.onslaught)
        .set("onslaughtBase", s.onslaughtBase)
        .set("onslaughtBonus", s.onslaughtBonus)
        .set("onslaughtEventBonus", s.onslaughtEventBonus)
        .set("cleavePercent", s.cleavePercent)
        .set("perfectShotDamage", s.perfectShotDamage)
        .set("flatDamage", s.flatDamage)
        .set("flatDamageBase", s.flatDamageBase)
        .set("flatDamageWheel", s.flatDamageWheel)
        .set("weaponAttack", s.weaponAttack)
        .set("weaponFlatModifier", s.weaponFlatModifier)
        .set("weaponDamage", s.weaponDamage)
        .set("weaponSkillType", s.weaponSkillType)
        .set("weaponSkillLevel", s.weaponSkillLevel)
        .set("weaponSkillModifier", s.weaponSkillModifier)
        .set("weaponElement", s.weaponElement)
        .set("weaponElementDamage", s.weaponElementDamage)
        .set("weaponElementType", s.weaponElementType)
        .set("weaponAccuracy", s.weaponAccuracy)
        .set("damagePowerfulFoes", s.damagePowerfulFoes)
        .set("damageSpecificTargets", s.damageSpecificTargets)
        .set("damageElements", s.damageElements)
        .set("offensiveRuneDamage", s.offensiveRuneDamage)
        .set("autoAttackDamage", s.autoAttackDamage)
        .set("critDamageElements", s.critDamageElements)
        .set("critDamageOffensiveRunes", s.critDamageOffensiveRunes)
        .set("critDamageAutoAttack", s.critDamageAutoAttack)
        .set("lifeGainHit", s.lifeGainHit)
        .set("manaGainHit", s.manaGainHit)
        .set("lifeGainKill", s.lifeGainKill)
        .set("manaGainKill", s.manaGainKill)
        .set("extraDamageSkills", s.extraDamageSkills)
        .set("extraDamageSpells", s.extraDamageSpells)
        .set("extraHealingSpells", s.extraHealingSpells)
        .set("damageHighHp", s.damageHighHp)
        .set("damageLowHp", s.damageLowHp)
        .set("armorPenetration", s.armorPenetration)
        .set("elementalPierce", s.elementalPierce);
    return 1;
}

int luavalue_push(const CyclopediaCharacterDefenceStats& s)
{
    TableWriter(21)
        .set("dodgeTotal", s.dodgeTotal)
        .set("dodgeBase", s.dodgeBase)
        .set("dodgeBonus", s.dodgeBonus)
        .set("dodgeWheel", s.dodgeWheel)
        .set("magicShieldCapacity", s.magicShieldCapacity)
        .set("magicShieldCapacityFlat", s.magicShieldCapacityFlat)
        .set("magicShieldCapacityPercent", s.magicShieldCapacityPercent)
        .set("reflectPhysical", s.reflectPhysical)
        .set("armor", s.armor)
        .set("defense", s.defense)
        .set("defenseEquipment", s.defenseEquipment)
        .set("defenseSkillType", s.defenseSkillType)
        .set("shieldingSkill", s.shieldingSkill)
        .set("defenseWheel", s.defenseWheel)
        .set("mitigation", s.mitigation)
        .set("mitigationBase", s.mitigationBase)
        .set("mitigationEquipment", s.mitigationEquipment)
        .set("mitigationShield", s.mitigationShield)
        .set("mitigationWheel", s.mitigationWheel)
        .set("mitigationCombatTactics", s.mitigationCombatTactics)
        .set("resistances", s.resistances);
    return 1;
}

int luavalue_push(const CyclopediaCharacterMiscStats& s)
{
    TableWriter(18)
        .set("momentumTotal", s.momentumTotal)
        .set("momentumBase", s.momentumBase)
        .set("momentumBonus", s.momentumBonus)
        .set("momentumWheel", s.momentumWheel)
        .set("dodgeTotal", s.dodgeTotal)
        .set("dodgeBase", s.dodgeBase)
        .set("dodgeBonus", s.dodgeBonus)
        .set("dodgeWheel", s.dodgeWheel)
        .set("damageReflectionTotal", s.damageReflectionTotal)
        .set("damageReflectionBase", s.damageReflectionBase)
        .set("damageReflectionBonus", s.damageReflectionBonus)
        .set("haveBlesses", s.haveBlesses)
        .set("totalBlesses", s.totalBlesses)
        .set("concoctions", s.concoctions)
        .set("activeFoods", s.activeFoods)
        .set("weaponProficiencyAugments", s.weaponProficiencyAugments)
        .set("wheelAugments", s.wheelAugments)
        .set("equippedAugments", s.equippedAugments);
    return 1;
}
