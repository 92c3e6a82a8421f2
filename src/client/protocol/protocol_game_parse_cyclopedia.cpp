// The cyclopedia's character information: one opcode, a page type, an error
// code and the page. Each page is read whole before its event is raised, so
// a page cut short raises nothing.
#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/character_records.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/protocol/protocol_records.h"
#include "client/things/thing_type_manager.h"
#include "framework/net/input_message.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;
using parse::version;

namespace {

// Wire size counted for one getDouble value when the smallest size of a list entry is worked out
// below. It is not sizeof(double), so a skill bonus entry is 1 + 2 * 5 = 11 bytes.
constexpr size_t DoubleBytes = 5;

using IndexedValues = std::vector<std::pair<uint8_t, uint16_t>>;

// Reads the fields strictly in wire order. A get call whose result is dropped still moves the read
// position, so removing one would shift every field after it.
void readGeneralStats(const InputMessagePtr& msg)
{
    CyclopediaCharacterGeneralStats stats;
    stats.experience = msg->getU64();
    stats.level = msg->getU16();
    // The wide form is divided by 100 in integers, so 4275 becomes 42 and the remainder is lost.
    // The one-byte form is stored as it comes.
    stats.levelPercent = has(Ksc::GameLevelU16Percent) ? msg->getU16() / 100 : msg->getU8();
    stats.baseExpGain = msg->getU16();
    // These four bytes exist only with this feature. They are consumed and not kept, so that
    // lowLevelExpBonus starts at the right place.
    if (has(Ksc::GameExtraCoinBalance))
        msg->getU32();
    stats.lowLevelExpBonus = msg->getU16();
    stats.expBoostPercent = msg->getU16();
    stats.staminaExpBonus = msg->getU16();
    stats.expBoostRemainingTime = msg->getU16();
    stats.canBuyExpBoost = msg->getU8();
    stats.health = msg->getU32();
    stats.maxHealth = msg->getU32();
    stats.mana = msg->getU32();
    stats.maxMana = msg->getU32();
    stats.soul = msg->getU8();
    stats.staminaMinutes = msg->getU16();
    stats.regenerationCondition = msg->getU16();
    stats.offlineTrainingTime = msg->getU16();
    stats.speed = msg->getU16();
    stats.baseSpeed = msg->getU16();
    stats.capacity = msg->getU32();
    stats.baseCapacity = msg->getU32();
    stats.freeCapacity = msg->getU32();
    msg->getU8();
    msg->getU8();
    stats.magicLevel = msg->getU16();
    stats.baseMagicLevel = msg->getU16();
    stats.loyaltyMagicLevel = msg->getU16();
    stats.magicLevelPercent = msg->getU16();

    // Seven rounds of nine bytes, kept as level, base and percent. The leading byte of a round is
    // dropped, so the position in the vector is all that tells the skills apart.
    std::vector<std::array<uint16_t, 3>> skills;
    for (int i = 0; i < 7; ++i) {
        msg->getU8();
        const uint16_t level = msg->getU16();
        const uint16_t base = msg->getU16();
        msg->getU16();
        // Scaled down by 100 like the wide level percent: 9950 on the wire is stored as 99.
        const uint16_t percent = msg->getU16() / 100;
        skills.push_back({level, base, percent});
    }

    const uint8_t extraCount = msg->getU8();
    IndexedValues extra;
    // The 3 is the size of one entry, a one-byte id and a two-byte value. It has to change
    // together with the reads in the loop.
    parse::reserveFor(extra, extraCount, 3, msg);
    for (int i = 0; i < extraCount; ++i) {
        // The id is read in its own statement because C++ does not fix the order in which call
        // arguments are evaluated. Two reads inside emplace_back could come out swapped.
        const uint8_t id = msg->getU8();
        extra.emplace_back(id, msg->getU16());
    }
    g_game.processCyclopediaCharacterGeneralStats(stats, skills, extra);
}

// Gathers the skill lists first, then the fixed fields, then two counted lists, and passes them
// all on in one call. Which skills are present depends on features and version, so the later
// offsets move with them.
void readCombatStats(const InputMessagePtr& msg)
{
    IndexedValues specialSkills;
    if (has(Ksc::GameAdditionalSkills)) {
        // The loop index is not on the wire. It is made here and stored beside the value, so the
        // receiver can tell which skills were left out.
        for (uint8_t index = 7; index <= 12; ++index) {
            // Without the feature, 10 and 12 are not sent, so the skip must come before any read.
            // The list then holds 7, 8, 9 and 11.
            if (!has(Ksc::GameAllSpecialSkills) && (index == 10 || index == 12))
                continue;
            const uint16_t value = msg->getU16();
            // Each skill is a pair of two-byte values and only the first is kept. The second must
            // still be consumed before the next index.
            msg->getU16();
            specialSkills.emplace_back(index, value);
        }
    }
    IndexedValues modernSkills;
    if (has(Ksc::GameModernSkills)) {
        // Gives indexes 13 to 15, three skills, before Version1332 and 13 to 16, four skills, from
        // it on. A wrong bound would misplace all later reads by four bytes.
        const uint8_t last = version() < Ksc::Version1332 ? 15 : 16;
        for (uint8_t index = 13; index <= last; ++index) {
            const uint16_t value = msg->getU16();
            msg->getU16();
            modernSkills.emplace_back(index, value);
        }
    }
    // Six bytes that are consumed and not passed on. They stand between the skills and the five
    // values kept next.
    for (int i = 0; i < 3; ++i)
        msg->getU16();
    // Five values without ids, handed on in wire order, so the receiver can go only by position.
    std::vector<uint16_t> values;
    for (int i = 0; i < 5; ++i)
        values.push_back(msg->getU16());
    msg->getU16();

    CyclopediaCharacterCombatStats stats;
    stats.haveBlessings = msg->getU8();
    msg->getU8();
    stats.weaponMaxHitChance = msg->getU16();
    stats.weaponElement = msg->getU8();
    stats.weaponElementDamage = msg->getU8();
    stats.weaponElementType = msg->getU8();
    stats.armor = msg->getU16();
    stats.defense = msg->getU16();
    // Travels beside the stats as a separate argument of the event and is not stored in the
    // structure.
    const double value = msg->getDouble();

    const uint8_t firstCount = msg->getU8();
    IndexedValues firstPairs;
    parse::reserveFor(firstPairs, firstCount, 3, msg);
    for (int i = 0; i < firstCount; ++i) {
        const uint8_t first = msg->getU8();
        firstPairs.emplace_back(first, msg->getU16());
    }
    // Unlike the list before it, the first half of a pair is two bytes wide here, which makes an
    // entry four bytes instead of three.
    const uint8_t secondCount = msg->getU8();
    std::vector<std::pair<uint16_t, uint16_t>> secondPairs;
    parse::reserveFor(secondPairs, secondCount, 4, msg);
    for (int i = 0; i < secondCount; ++i) {
        const uint16_t first = msg->getU16();
        secondPairs.emplace_back(first, msg->getU16());
    }
    g_game.processCyclopediaCharacterCombatStats(stats, value, specialSkills, modernSkills, values, firstPairs, secondPairs);
}

void readRecentDeaths(const InputMessagePtr& msg)
{
    // Two leading values are dropped. The third two-byte value is the number of entries that
    // follow.
    msg->getU16();
    msg->getU16();
    const uint16_t count = msg->getU16();
    std::vector<RecentDeathEntry> deaths;
    // Six is the least an entry can take: four bytes of timestamp and the two-byte length of an
    // empty string. Longer texts only add to that.
    parse::reserveFor(deaths, count, 6, msg);
    for (int i = 0; i < count; ++i) {
        RecentDeathEntry entry;
        entry.timestamp = msg->getU32();
        entry.cause = msg->getString();
        deaths.push_back(std::move(entry));
    }
    g_game.processCyclopediaCharacterRecentDeaths(deaths);
}

void readRecentKills(const InputMessagePtr& msg)
{
    msg->getU16();
    msg->getU16();
    const uint16_t count = msg->getU16();
    std::vector<RecentKillEntry> kills;
    // One more than for a death, 4 + 2 + 1, because a status byte closes the entry.
    parse::reserveFor(kills, count, 7, msg);
    for (int i = 0; i < count; ++i) {
        RecentKillEntry entry;
        entry.timestamp = msg->getU32();
        entry.description = msg->getString();
        entry.status = msg->getU8();
        kills.push_back(std::move(entry));
    }
    g_game.processCyclopediaCharacterRecentKills(kills);
}

// Only classified items carry a tier byte; an id the item table does not
// hold is logged by the lookup and counts as unclassified.
std::vector<ItemSummaryEntry> readItemSummaryList(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<ItemSummaryEntry> entries;
    // Counts only the id and the amount, 2 + 4. The tier byte is left out because an entry may
    // come without it, and the size given here is the minimum.
    parse::reserveFor(entries, count, 6, msg);
    for (int i = 0; i < count; ++i) {
        ItemSummaryEntry entry;
        entry.itemId = msg->getU16();
        // The message does not say whether a tier follows, so the client's own item table decides
        // how many bytes are read. If its classification differs from the sender's, this amount
        // and the entries after it are read from the wrong place.
        const ThingTypePtr& type = g_things.getThingType(entry.itemId, ThingCategory::Item);
        if (type && type->getClassification() != 0)
            entry.tier = msg->getU8();
        entry.amount = msg->getU32();
        entries.push_back(entry);
    }
    return entries;
}

// The five lists share one layout and carry no label, so the order of these calls alone decides
// which list becomes inventory, store, stash, depot or inbox. An empty list still has its count
// and must be read.
void readItemSummary(const InputMessagePtr& msg)
{
    CyclopediaCharacterItemSummary summary;
    summary.inventory = readItemSummaryList(msg);
    summary.store = readItemSummaryList(msg);
    summary.stash = readItemSummaryList(msg);
    summary.depot = readItemSummaryList(msg);
    summary.inbox = readItemSummaryList(msg);
    g_game.processCyclopediaCharacterItemSummary(summary);
}

// Reads outfits, mounts and familiars in turn. The first two lists are followed by four colour
// bytes when they are not empty, and all colours end up in one shared structure.
void readAppearances(const InputMessagePtr& msg)
{
    CharacterAppearanceColors colors;
    const uint16_t outfitCount = msg->getU16();
    std::vector<CharacterOutfitEntry> outfits;
    // The smallest outfit entry is 2 + 2 + 1 + 1 + 4 = 10 bytes, with an empty name.
    parse::reserveFor(outfits, outfitCount, 10, msg);
    for (int i = 0; i < outfitCount; ++i) {
        CharacterOutfitEntry entry;
        entry.lookType = msg->getU16();
        entry.name = msg->getString();
        entry.addons = msg->getU8();
        entry.type = msg->getU8();
        // Takes four bytes on the wire, not one, in outfits, mounts and familiars alike.
        entry.isCurrent = msg->getU32();
        outfits.push_back(std::move(entry));
    }
    // With no outfits the colours are not sent. Reading them anyway would swallow the mount count,
    // so the four members are left as they were constructed.
    if (outfitCount != 0) {
        colors.lookHead = msg->getU8();
        colors.lookBody = msg->getU8();
        colors.lookLegs = msg->getU8();
        colors.lookFeet = msg->getU8();
    }

    const uint16_t mountCount = msg->getU16();
    std::vector<CharacterMountEntry> mounts;
    // One byte less than an outfit, since a mount has no addons: 2 + 2 + 1 + 4 = 9.
    parse::reserveFor(mounts, mountCount, 9, msg);
    for (int i = 0; i < mountCount; ++i) {
        CharacterMountEntry entry;
        entry.mountId = msg->getU16();
        entry.name = msg->getString();
        entry.type = msg->getU8();
        entry.isCurrent = msg->getU32();
        mounts.push_back(std::move(entry));
    }
    // The same rule as for outfits, but tested on the mount count: either list can be empty
    // without affecting the colours of the other.
    if (mountCount != 0) {
        colors.lookMountHead = msg->getU8();
        colors.lookMountBody = msg->getU8();
        colors.lookMountLegs = msg->getU8();
        colors.lookMountFeet = msg->getU8();
    }

    // Entries are laid out like mounts, but no colours follow this list, whether it is empty or
    // not.
    const uint16_t familiarCount = msg->getU16();
    std::vector<CharacterFamiliarEntry> familiars;
    parse::reserveFor(familiars, familiarCount, 9, msg);
    for (int i = 0; i < familiarCount; ++i) {
        CharacterFamiliarEntry entry;
        entry.lookType = msg->getU16();
        entry.name = msg->getString();
        entry.type = msg->getU8();
        entry.isCurrent = msg->getU32();
        familiars.push_back(std::move(entry));
    }
    g_game.processCyclopediaCharacterAppearances(colors, outfits, mounts, familiars);
}

// Hands its values straight to the Lua callback onParseCyclopediaStoreSummary instead of going
// through g_game. Scripts receive them by position, so adding or moving an argument changes what a
// handler sees.
void readStoreSummary(const InputMessagePtr& msg)
{
    const uint32_t first = msg->getU32();
    const uint32_t second = msg->getU32();
    const uint8_t textCount = msg->getU8();
    std::vector<std::pair<std::string, uint8_t>> texts;
    parse::reserveFor(texts, textCount, 3, msg);
    for (int i = 0; i < textCount; ++i) {
        // Read before the emplace_back call so that the text is surely taken ahead of the byte
        // behind it.
        std::string text = msg->getString();
        texts.emplace_back(std::move(text), msg->getU8());
    }
    const uint8_t fourth = msg->getU8();
    const uint8_t fifth = msg->getU8();
    // The feature test must stay on the left of the &&. Short-circuiting then leaves the byte
    // unread when the feature is off; it is not on the wire, and sixth is false.
    const bool sixth = has(Ksc::GameSoulseals) && msg->getU8() != 0;
    const uint8_t seventh = msg->getU8();
    const bool eighth = msg->getU8() != 0;
    const uint8_t ninth = msg->getU8();
    const uint8_t idCount = msg->getU8();
    std::vector<uint16_t> ids;
    parse::reserveFor(ids, idCount, 1, msg);
    // An id is sent as one byte with 1000 taken off, so 5 becomes 1005. The results lie between
    // 1000 and 1255 and always fit the two-byte type; the cast only narrows the int that the
    // addition yields.
    for (int i = 0; i < idCount; ++i)
        ids.push_back(static_cast<uint16_t>(msg->getU8() + 1000));
    // This list is consumed and not passed to Lua. Its length varies, so the count has to be read
    // to find where the items begin.
    const uint8_t skippedCount = msg->getU8();
    for (int i = 0; i < skippedCount; ++i)
        msg->getU8();
    const uint16_t itemCount = msg->getU16();
    std::vector<std::tuple<uint16_t, std::string, uint8_t>> items;
    // Five is an entry with an empty text: two bytes of id, two of string length and one trailing
    // byte.
    parse::reserveFor(items, itemCount, 5, msg);
    for (int i = 0; i < itemCount; ++i) {
        const uint16_t id = msg->getU16();
        std::string text = msg->getString();
        items.emplace_back(id, std::move(text), msg->getU8());
    }
    g_lua.callGlobalField("g_game", "onParseCyclopediaStoreSummary", first, second, texts, fourth, fifth, sixth, seventh, eighth, ninth, ids,
        items);
}

void readBadges(const InputMessagePtr& msg)
{
    const uint8_t first = msg->getU8();
    const uint8_t second = msg->getU8();
    const uint8_t third = msg->getU8();
    const std::string text = msg->getString();
    const uint8_t count = msg->getU8();
    std::vector<std::pair<uint32_t, std::string>> badges;
    parse::reserveFor(badges, count, 6, msg);
    for (int i = 0; i < count; ++i) {
        // Kept apart from the emplace_back call so that the id is read before its text.
        const uint32_t id = msg->getU32();
        badges.emplace_back(id, msg->getString());
    }
    g_game.processCyclopediaCharacterBadges(first, second, third, text, badges);
}

// Walks over the page without keeping it and raises no event. The bytes must still be consumed,
// because the next opcode starts right behind them.
void skipTitles(const InputMessagePtr& msg)
{
    msg->getU8();
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        msg->getString();
        msg->getString();
        msg->getU8();
        msg->getU8();
    }
}

// Shared by the lists of the offence page that pair an element byte with a double. The count is
// one byte, so a list holds at most 255 entries.
std::vector<ElementValueEntry> readElementValues(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<ElementValueEntry> entries;
    parse::reserveFor(entries, count, 1 + DoubleBytes, msg);
    for (int i = 0; i < count; ++i) {
        ElementValueEntry entry;
        entry.element = msg->getU8();
        entry.value = msg->getDouble();
        entries.push_back(entry);
    }
    return entries;
}

// Like readElementValues, but with two doubles behind the id. The offence page calls it three
// times in a row, and only the call order tells the lists apart.
std::vector<SkillBonusEntry> readSkillBonuses(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<SkillBonusEntry> entries;
    parse::reserveFor(entries, count, 1 + 2 * DoubleBytes, msg);
    for (int i = 0; i < count; ++i) {
        SkillBonusEntry entry;
        entry.skillId = msg->getU8();
        entry.valueA = msg->getDouble();
        entry.valueB = msg->getDouble();
        entries.push_back(entry);
    }
    return entries;
}

// Critical chance and damage put the equipment part second on the wire and
// the flat part, where the version has it, behind it.
void readCriticalGroup(const InputMessagePtr& msg, double& total, double& flat, double& equipment, double& imbuement, double& wheel,
    double& concoction)
{
    // The parameters are listed as total, flat, equipment, while the wire has total, equipment,
    // flat. Callers must follow the parameter order; all are double references, so a swap would
    // compile unnoticed.
    total = msg->getDouble();
    equipment = msg->getDouble();
    // On older versions flat is not assigned at all and keeps the value the caller's structure
    // already had.
    if (version() >= Ksc::Version1510)
        flat = msg->getDouble();
    imbuement = msg->getDouble();
    wheel = msg->getDouble();
    concoction = msg->getDouble();
}

// Fills one structure from a common part and two version-dependent tails. Members belonging to a
// tail that is not sent keep their initial values when the event is raised.
void readOffenceStats(const InputMessagePtr& msg)
{
    CyclopediaCharacterOffenceStats s;
    readCriticalGroup(msg, s.critChanceTotal, s.critChanceFlat, s.critChanceEquipament, s.critChanceImbuement, s.critChanceWheel,
        s.critChanceConcoction);
    readCriticalGroup(msg, s.critDamageTotal, s.critDamageFlat, s.critDamageEquipament, s.critDamageImbuement, s.critDamageWheel,
        s.critDamageConcoction);
    // The list order is the wire order. A member added in the middle would take the double meant
    // for its neighbour and push all later ones along.
    for (double* value : {&s.lifeLeechTotal, &s.lifeLeechEquipament, &s.lifeLeechImbuement, &s.lifeLeechWheel, &s.lifeLeechEventBonus,
             &s.manaLeechTotal, &s.manaLeechEquipament, &s.manaLeechImbuement, &s.manaLeechWheel, &s.manaLeechEventBonus, &s.onslaught,
             &s.onslaughtBase, &s.onslaughtBonus, &s.onslaughtEventBonus, &s.cleavePercent})
        *value = msg->getDouble();
    // The entries have no count on the wire, so the version alone gives it: seven from Version1510
    // on, five before.
    const int perfectShots = version() >= Ksc::Version1510 ? 7 : 5;
    for (int i = 0; i < perfectShots; ++i)
        s.perfectShotDamage.push_back(msg->getU16());
    for (uint16_t* value : {&s.flatDamage, &s.flatDamageBase, &s.flatDamageWheel, &s.weaponAttack, &s.weaponFlatModifier, &s.weaponDamage})
        *value = msg->getU16();
    s.weaponSkillType = msg->getU8();
    s.weaponSkillLevel = msg->getU16();
    s.weaponSkillModifier = msg->getU16();
    s.weaponElement = msg->getU8();
    s.weaponElementDamage = msg->getDouble();
    s.weaponElementType = msg->getU8();
    const uint8_t accuracyCount = msg->getU8();
    parse::reserveFor(s.weaponAccuracy, accuracyCount, 1 + DoubleBytes, msg);
    for (int i = 0; i < accuracyCount; ++i) {
        WeaponAccuracyEntry entry;
        entry.range = msg->getU8();
        entry.chance = msg->getDouble();
        s.weaponAccuracy.push_back(entry);
    }

    if (version() >= Ksc::Version1510) {
        s.damagePowerfulFoes = msg->getDouble();
        const uint16_t targetCount = msg->getU16();
        // The smallest target entry is 2 + 5 = 7 bytes, an empty name and one double.
        parse::reserveFor(s.damageSpecificTargets, targetCount, 2 + DoubleBytes, msg);
        for (int i = 0; i < targetCount; ++i) {
            SpecificTargetEntry entry;
            entry.name = msg->getString();
            entry.value = msg->getDouble();
            s.damageSpecificTargets.push_back(std::move(entry));
        }
        // Two element lists are split by two plain doubles, so these calls cannot be grouped by
        // kind.
        s.damageElements = readElementValues(msg);
        s.offensiveRuneDamage = msg->getDouble();
        s.autoAttackDamage = msg->getDouble();
        s.critDamageElements = readElementValues(msg);
        s.critDamageOffensiveRunes = msg->getDouble();
        s.critDamageAutoAttack = msg->getDouble();
        s.lifeGainHit = msg->getU16();
        s.manaGainHit = msg->getU16();
        s.lifeGainKill = msg->getU16();
        s.manaGainKill = msg->getU16();
        s.extraDamageSkills = readSkillBonuses(msg);
        s.extraDamageSpells = readSkillBonuses(msg);
        s.extraHealingSpells = readSkillBonuses(msg);
    }
    // Has to stay behind the Version1510 block, since these fields follow that block's bytes in
    // the message.
    if (version() >= Ksc::Version1521) {
        s.damageHighHp = msg->getDouble();
        s.damageLowHp = msg->getDouble();
        s.armorPenetration = msg->getDouble();
        s.elementalPierce = readElementValues(msg);
    }
    g_game.processCyclopediaCharacterOffenceStats(s);
}

void readDefenceStats(const InputMessagePtr& msg)
{
    CyclopediaCharacterDefenceStats s;
    s.dodgeTotal = msg->getDouble();
    s.dodgeBase = msg->getDouble();
    s.dodgeBonus = msg->getDouble();
    // An extra double sits between the bonus and the wheel value and is dropped. The misc page has
    // its dropped double after the wheel value instead, so the two dodge-like groups cannot share
    // a reader.
    msg->getDouble();
    s.dodgeWheel = msg->getDouble();
    s.magicShieldCapacity = msg->getU32();
    s.magicShieldCapacityFlat = msg->getU16();
    s.magicShieldCapacityPercent = msg->getDouble();
    s.reflectPhysical = msg->getU16();
    s.armor = msg->getU16();
    // Only sent with this feature, between armor and defense. It is consumed so that defense is
    // not read from it.
    if (has(Ksc::GameHarmony))
        msg->getU16();
    s.defense = msg->getU16();
    s.defenseEquipment = msg->getU16();
    s.defenseSkillType = msg->getU8();
    s.shieldingSkill = msg->getU16();
    s.defenseWheel = msg->getU16();
    msg->getU16();
    for (double* value : {&s.mitigation, &s.mitigationBase, &s.mitigationEquipment, &s.mitigationShield, &s.mitigationWheel,
             &s.mitigationCombatTactics})
        *value = msg->getDouble();
    // Only entries marked 4 carry an element and a value.
    const uint8_t count = msg->getU8();
    // Entries differ in length: one marked 4 takes seven bytes, any other just its mark. Marks 4,
    // 0, 4 therefore use 15 bytes and yield two resistances, so the count is only an upper limit
    // for the list.
    for (int i = 0; i < count; ++i) {
        if (msg->getU8() != 4)
            continue;
        ElementValueEntry entry;
        entry.element = msg->getU8();
        entry.value = msg->getDouble();
        s.resistances.push_back(entry);
    }
    g_game.processCyclopediaCharacterDefenceStats(s);
}

std::vector<TimedBonusEntry> readTimedBonuses(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<TimedBonusEntry> entries;
    // One entry is 2 + 1 + 1 + 4 = 8 bytes. The two single bytes in the middle are dropped but
    // still count.
    parse::reserveFor(entries, count, 8, msg);
    for (int i = 0; i < count; ++i) {
        TimedBonusEntry entry;
        entry.id = msg->getU16();
        msg->getU8();
        msg->getU8();
        entry.duration = msg->getU32();
        entries.push_back(entry);
    }
    return entries;
}

std::vector<AugmentEntry> readAugments(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<AugmentEntry> entries;
    // Also eight bytes, made up differently: a two-byte spell id, a type byte and a five-byte
    // double.
    parse::reserveFor(entries, count, 3 + DoubleBytes, msg);
    for (int i = 0; i < count; ++i) {
        AugmentEntry entry;
        entry.spellId = msg->getU16();
        entry.type = msg->getU8();
        entry.value = msg->getDouble();
        entries.push_back(entry);
    }
    return entries;
}

void readMiscStats(const InputMessagePtr& msg)
{
    CyclopediaCharacterMiscStats s;
    s.momentumTotal = msg->getDouble();
    s.momentumBase = msg->getDouble();
    s.momentumBonus = msg->getDouble();
    s.momentumWheel = msg->getDouble();
    // Dropped, but it must be consumed here, after the wheel value and before the dodge values
    // start.
    msg->getDouble();
    for (double* value : {&s.dodgeTotal, &s.dodgeBase, &s.dodgeBonus, &s.dodgeWheel, &s.damageReflectionTotal, &s.damageReflectionBase,
             &s.damageReflectionBonus})
        *value = msg->getDouble();
    s.haveBlesses = msg->getU8();
    s.totalBlesses = msg->getU8();
    // Two lists of one layout, followed by three of another, none of them labelled. Swapping two
    // calls of the same kind would still parse and only put the data under the wrong member.
    s.concoctions = readTimedBonuses(msg);
    s.activeFoods = readTimedBonuses(msg);
    s.weaponProficiencyAugments = readAugments(msg);
    s.wheelAugments = readAugments(msg);
    s.equippedAugments = readAugments(msg);
    g_game.processCyclopediaCharacterMiscStats(s);
}

} // namespace

// Reads the two-byte frame and picks the reader for the page. A reader must consume its page
// exactly, as nothing here skips leftover bytes or checks the length afterwards.
void ProtocolGame::parseCyclopediaCharacterInfo(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    // A refused page, and the pages this client does not show, end after
    // the frame; any further bytes are the next opcode's.
    if (msg->getU8() != 0)
        return;
    switch (type) {
        // This page is consumed field by field and raises no event; the outfit is parsed only to
        // move past its bytes.
        case 0:
            msg->getString();
            msg->getString();
            msg->getU16();
            getOutfit(msg, false);
            msg->getU8();
            if (has(Ksc::GameExtraCoinBalance))
                msg->getU8();
            msg->getString();
            break;
        case 1: readGeneralStats(msg); break;
        case 2: readCombatStats(msg); break;
        case 3: readRecentDeaths(msg); break;
        case 4: readRecentKills(msg); break;
        case 6: readItemSummary(msg); break;
        case 7: readAppearances(msg); break;
        case 8: readStoreSummary(msg); break;
        case 9: {
            // The item count belongs to this page's own header, so it is read here and passed to
            // the shared inspection reader, which continues from the byte after it.
            const uint8_t itemCount = msg->getU8();
            CharacterInspectionData data = readCharacterInspectionData(msg, itemCount, 0);
            // Set after the reader returns and before the event, so the receiver sees 3 for data
            // that came through this page.
            data.inspectionType = 3;
            g_game.processCyclopediaCharacterInspection(data);
            break;
        }
        case 10: readBadges(msg); break;
        case 11: skipTitles(msg); break;
        case 13: readOffenceStats(msg); break;
        case 14: readDefenceStats(msg); break;
        case 15: readMiscStats(msg); break;
        default: break;
    }
}
