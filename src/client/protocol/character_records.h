#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The records of the character pages (cyclopedia character information and
// its detail pages) and of the task board. Each lives only until its g_game
// event has been raised; scripts see them as tables whose keys are given in
// the comments, odd spellings included (scripts read them so). Fields start
// at zero: values a page's version does not carry reach scripts as 0.

// {xperiencee, level, levelPercent, baseExpGain, lowLevelExpBonus,
//  XpBoostPercent, staminaExpBonus, XpBoostBonusRemainingTime, canBuyXpBoost,
//  health, maxHealth, mana, maxMana, soul, staminaMinutes,
//  regenerationCondition, offlineTrainingTime, speed, baseSpeed, capacity,
//  baseCapacity, freeCapacity, magicLevel, baseMagicLevel, loyaltyMagicLevel,
//  magicLevelPercent}
struct CyclopediaCharacterGeneralStats
{
    uint64_t experience = 0;
    uint16_t level = 0;
    uint16_t levelPercent = 0;
    uint16_t baseExpGain = 0;
    uint16_t lowLevelExpBonus = 0;
    uint16_t expBoostPercent = 0;
    uint16_t staminaExpBonus = 0;
    uint16_t expBoostRemainingTime = 0;
    uint8_t canBuyExpBoost = 0;
    uint32_t health = 0;
    uint32_t maxHealth = 0;
    uint32_t mana = 0;
    uint32_t maxMana = 0;
    uint8_t soul = 0;
    uint16_t staminaMinutes = 0;
    uint16_t regenerationCondition = 0;
    uint16_t offlineTrainingTime = 0;
    uint16_t speed = 0;
    uint16_t baseSpeed = 0;
    uint32_t capacity = 0;
    uint32_t baseCapacity = 0;
    uint32_t freeCapacity = 0;
    uint16_t magicLevel = 0;
    uint16_t baseMagicLevel = 0;
    uint16_t loyaltyMagicLevel = 0;
    uint16_t magicLevelPercent = 0;
};

// {weaponElement, weaponMaxHitChance, weaponElementDamage, weaponElementType,
//  defense, armor, haveBlessings}
struct CyclopediaCharacterCombatStats
{
    uint8_t weaponElement = 0;
    uint16_t weaponMaxHitChance = 0;
    uint8_t weaponElementDamage = 0;
    uint8_t weaponElementType = 0;
    uint16_t defense = 0;
    uint16_t armor = 0;
    uint8_t haveBlessings = 0;
};

// {timestamp, cause}
struct RecentDeathEntry
{
    uint32_t timestamp = 0;
    std::string cause;
};

// {timestamp, description, status}
struct RecentKillEntry
{
    uint32_t timestamp = 0;
    std::string description;
    uint8_t status = 0;
};

// {itemId, tier, amount}
struct ItemSummaryEntry
{
    uint16_t itemId = 0;
    uint8_t tier = 0;
    uint32_t amount = 0;
};

// {inventory, store, stash, depot, inbox}
struct CyclopediaCharacterItemSummary
{
    std::vector<ItemSummaryEntry> inventory;
    std::vector<ItemSummaryEntry> store;
    std::vector<ItemSummaryEntry> stash;
    std::vector<ItemSummaryEntry> depot;
    std::vector<ItemSummaryEntry> inbox;
};

// {lookHead, lookBody, lookLegs, lookFeet, lookMountHead, lookMountBody,
//  lookMountLegs, lookMountFeet}
struct CharacterAppearanceColors
{
    uint8_t lookHead = 0;
    uint8_t lookBody = 0;
    uint8_t lookLegs = 0;
    uint8_t lookFeet = 0;
    uint8_t lookMountHead = 0;
    uint8_t lookMountBody = 0;
    uint8_t lookMountLegs = 0;
    uint8_t lookMountFeet = 0;
};

// {lookType, name, addons, type, isCurrent}
struct CharacterOutfitEntry
{
    uint16_t lookType = 0;
    std::string name;
    uint8_t addons = 0;
    uint8_t type = 0;
    uint32_t isCurrent = 0;
};

// {mountId, name, type, isCurrent}
struct CharacterMountEntry
{
    uint16_t mountId = 0;
    std::string name;
    uint8_t type = 0;
    uint32_t isCurrent = 0;
};

// {lookType, name, type, isCurrent}
struct CharacterFamiliarEntry
{
    uint16_t lookType = 0;
    std::string name;
    uint8_t type = 0;
    uint32_t isCurrent = 0;
};

// {range, chance}
struct WeaponAccuracyEntry
{
    uint8_t range = 0;
    double chance = 0;
};

// {name, value}
struct SpecificTargetEntry
{
    std::string name;
    double value = 0;
};

// {element, value}
struct ElementValueEntry
{
    uint8_t element = 0;
    double value = 0;
};

// {skillId, valueA, valueB}
struct SkillBonusEntry
{
    uint8_t skillId = 0;
    double valueA = 0;
    double valueB = 0;
};

// {id, duration}
struct TimedBonusEntry
{
    uint16_t id = 0;
    uint32_t duration = 0;
};

// {spellId, type, value}
struct AugmentEntry
{
    uint16_t spellId = 0;
    uint8_t type = 0;
    double value = 0;
};

// The offence page; keys are the field names below with "Equipament" for
// the equipment parts, perfectShotDamage an array of integers, the lists
// arrays of their entry tables.
struct CyclopediaCharacterOffenceStats
{
    double critChanceTotal = 0;
    double critChanceFlat = 0;
    double critChanceEquipament = 0;
    double critChanceImbuement = 0;
    double critChanceWheel = 0;
    double critChanceConcoction = 0;
    double critDamageTotal = 0;
    double critDamageFlat = 0;
    double critDamageEquipament = 0;
    double critDamageImbuement = 0;
    double critDamageWheel = 0;
    double critDamageConcoction = 0;
    double lifeLeechTotal = 0;
    double lifeLeechEquipament = 0;
    double lifeLeechImbuement = 0;
    double lifeLeechWheel = 0;
    double lifeLeechEventBonus = 0;
    double manaLeechTotal = 0;
    double manaLeechEquipament = 0;
    double manaLeechImbuement = 0;
    double manaLeechWheel = 0;
    double manaLeechEventBonus = 0;
    double onslaught = 0;
    double onslaughtBase = 0;
    double onslaughtBonus = 0;
    double onslaughtEventBonus = 0;
    double cleavePercent = 0;
    std::vector<uint16_t> perfectShotDamage;
    uint16_t flatDamage = 0;
    uint16_t flatDamageBase = 0;
    uint16_t flatDamageWheel = 0;
    uint16_t weaponAttack = 0;
    uint16_t weaponFlatModifier = 0;
    uint16_t weaponDamage = 0;
    uint8_t weaponSkillType = 0;
    uint16_t weaponSkillLevel = 0;
    uint16_t weaponSkillModifier = 0;
    uint8_t weaponElement = 0;
    double weaponElementDamage = 0;
    uint8_t weaponElementType = 0;
    std::vector<WeaponAccuracyEntry> weaponAccuracy;
    double damagePowerfulFoes = 0;
    std::vector<SpecificTargetEntry> damageSpecificTargets;
    std::vector<ElementValueEntry> damageElements;
    double offensiveRuneDamage = 0;
    double autoAttackDamage = 0;
    std::vector<ElementValueEntry> critDamageElements;
    double critDamageOffensiveRunes = 0;
    double critDamageAutoAttack = 0;
    uint16_t lifeGainHit = 0;
    uint16_t manaGainHit = 0;
    uint16_t lifeGainKill = 0;
    uint16_t manaGainKill = 0;
    std::vector<SkillBonusEntry> extraDamageSkills;
    std::vector<SkillBonusEntry> extraDamageSpells;
    std::vector<SkillBonusEntry> extraHealingSpells;
    double damageHighHp = 0;
    double damageLowHp = 0;
    double armorPenetration = 0;
    std::vector<ElementValueEntry> elementalPierce;
};

// The defence page; keys are the field names below.
struct CyclopediaCharacterDefenceStats
{
    double dodgeTotal = 0;
    double dodgeBase = 0;
    double dodgeBonus = 0;
    double dodgeWheel = 0;
    uint32_t magicShieldCapacity = 0;
    uint16_t magicShieldCapacityFlat = 0;
    double magicShieldCapacityPercent = 0;
    uint16_t reflectPhysical = 0;
    uint16_t armor = 0;
    uint16_t defense = 0;
    uint16_t defenseEquipment = 0;
    uint8_t defenseSkillType = 0;
    uint16_t shieldingSkill = 0;
    uint16_t defenseWheel = 0;
    double mitigation = 0;
    double mitigationBase = 0;
    double mitigationEquipment = 0;
    double mitigationShield = 0;
    double mitigationWheel = 0;
    double mitigationCombatTactics = 0;
    std::vector<ElementValueEntry> resistances;
};

// The miscellaneous page; keys are the field names below.
struct CyclopediaCharacterMiscStats
{
    double momentumTotal = 0;
    double momentumBase = 0;
    double momentumBonus = 0;
    double momentumWheel = 0;
    double dodgeTotal = 0;
    double dodgeBase = 0;
    double dodgeBonus = 0;
    double dodgeWheel = 0;
    double damageReflectionTotal = 0;
    double damageReflectionBase = 0;
    double damageReflectionBonus = 0;
    uint8_t haveBlesses = 0;
    uint8_t totalBlesses = 0;
    std::vector<TimedBonusEntry> concoctions;
    std::vector<TimedBonusEntry> activeFoods;
    std::vector<AugmentEntry> weaponProficiencyAugments;
    std::vector<AugmentEntry> wheelAugments;
    std::vector<AugmentEntry> equippedAugments;
};

// Task-board records reach scripts as tables of exactly their keys: the
// bounty and weekly records as numbers, the shop offers as decimal texts.
using TaskBoardRecord = std::map<std::string, uint32_t>;
using TaskShopOffer = std::map<std::string, std::string>;

int luavalue_push(const CyclopediaCharacterGeneralStats& stats);
int luavalue_push(const CyclopediaCharacterCombatStats& stats);
int luavalue_push(const RecentDeathEntry& entry);
int luavalue_push(const RecentKillEntry& entry);
int luavalue_push(const ItemSummaryEntry& entry);
int luavalue_push(const CyclopediaCharacterItemSummary& summary);
int luavalue_push(const CharacterAppearanceColors& colors);
int luavalue_push(const CharacterOutfitEntry& entry);
int luavalue_push(const CharacterMountEntry& entry);
int luavalue_push(const CharacterFamiliarEntry& entry);
int luavalue_push(const WeaponAccuracyEntry& entry);
int luavalue_push(const SpecificTargetEntry& entry);
int luavalue_push(const ElementValueEntry& entry);
int luavalue_push(const SkillBonusEntry& entry);
int luavalue_push(const TimedBonusEntry& entry);
int luavalue_push(const AugmentEntry& entry);
int luavalue_push(const CyclopediaCharacterOffenceStats& stats);
int luavalue_push(const CyclopediaCharacterDefenceStats& stats);
int luavalue_push(const CyclopediaCharacterMiscStats& stats);
