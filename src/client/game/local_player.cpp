/*
 * Stores the character's reported state and tells scripts about it. Most setters compare first,
 * store next and call the Lua field last, so a handler that reads the player back already sees the
 * new value. Plain values go through changeAndNotify or changePairAndNotify; the rest are written
 * out because their events take other arguments or the change has side effects. The lookups at the
 * end read the same stored state, and getInventoryCount also searches the containers held by
 * g_game.
 */
#include "client/game/local_player.h"

#include "client/game/game.h"
#include "client/things/thing_type.h"
#include "client/things/thing_type_manager.h"
#include "client/world/container.h"
#include "client/world/item.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_value_containers.h"

void LocalPlayer::setExperience(uint64_t experience)
{
    changeAndNotify(m_experience, experience, "onExperienceChange");
}

void LocalPlayer::setLevel(uint16_t level, uint16_t levelPercent)
{
    // The percent is stored and reported to scripts as received; only getLevelPercent scales it.
    changePairAndNotify(m_level, m_levelPercent, level, levelPercent, "onLevelChange");
}

void LocalPlayer::setHealth(uint32_t health, uint32_t maxHealth)
{
    // An unchanged pair ends here, so repeating the same health neither fires the event nor renews
    // the walk lock below.
    if (!changePairAndNotify(m_health, m_maxHealth, health, maxHealth, "onHealthChange"))
        return;
    // Scripts have already had onHealthChange by now. The walk is stopped only if predicted steps
    // are queued, but the lock is set either way, for its default 250 milliseconds.
    if (getHealthPercent() == 0) {
        if (!m_preWalks.empty())
            stopWalk();
        lockWalk();
    }
}

void LocalPlayer::setMana(uint32_t mana, uint32_t maxMana)
{
    changePairAndNotify(m_mana, m_maxMana, mana, maxMana, "onManaChange");
}

void LocalPlayer::setManaShield(uint32_t manaShield, uint32_t maxManaShield)
{
    changePairAndNotify(m_manaShield, m_maxManaShield, manaShield, maxManaShield, "onManaShieldChange");
}

void LocalPlayer::setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent)
{
    changePairAndNotify(m_magicLevel, m_magicLevelPercent, magicLevel, magicLevelPercent, "onMagicLevelChange");
}

void LocalPlayer::setBaseMagicLevel(uint16_t baseMagicLevel)
{
    changeAndNotify(m_baseMagicLevel, baseMagicLevel, "onBaseMagicLevelChange");
}

void LocalPlayer::setSkill(uint8_t skill, uint16_t level, uint16_t levelPercent)
{
    // LastSkill is the size of m_skills, so this check keeps the index inside the array.
    if (skill >= Ksc::LastSkill) {
        g_logger.traceError("invalid skill");
        return;
    }
    // The base level shares this record but has its own setter and event, so it is neither
    // compared nor changed here.
    SkillInfo& info = m_skills[skill];
    if (info.level == level && info.levelPercent == levelPercent)
        return;
    const uint16_t oldLevel = info.level;
    const uint16_t oldPercent = info.levelPercent;
    info.level = level;
    info.levelPercent = levelPercent;
    callLuaField("onSkillChange", skill, level, levelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setBaseSkill(uint8_t skill, uint16_t baseLevel)
{
    if (skill >= Ksc::LastSkill) {
        g_logger.traceError("invalid skill");
        return;
    }
    SkillInfo& info = m_skills[skill];
    if (info.baseLevel == baseLevel)
        return;
    const uint16_t old = info.baseLevel;
    info.baseLevel = baseLevel;
    callLuaField("onBaseSkillChange", skill, baseLevel, old);
}

void LocalPlayer::setFreeCapacity(uint32_t freeCapacity)
{
    changeAndNotify(m_freeCapacity, freeCapacity, "onFreeCapacityChange");
}

void LocalPlayer::setTotalCapacity(uint32_t totalCapacity)
{
    changeAndNotify(m_totalCapacity, totalCapacity, "onTotalCapacityChange");
}

// Unlike the other two capacities, this event carries the new value only, with no old one.
void LocalPlayer::setBaseCapacity(uint32_t baseCapacity)
{
    if (m_baseCapacity == baseCapacity)
        return;
    m_baseCapacity = baseCapacity;
    callLuaField("onBaseCapacityChange", baseCapacity);
}

void LocalPlayer::setSoul(uint8_t soul)
{
    changeAndNotify(m_soul, soul, "onSoulChange");
}

void LocalPlayer::setStamina(uint16_t stamina)
{
    changeAndNotify(m_stamina, stamina, "onStaminaChange");
}

void LocalPlayer::setRegenerationTime(uint16_t time)
{
    changeAndNotify(m_regenerationTime, time, "onRegenerationChange");
}

void LocalPlayer::setOfflineTrainingTime(uint16_t time)
{
    changeAndNotify(m_offlineTrainingTime, time, "onOfflineTrainingChange");
}

void LocalPlayer::setPremium(bool premium)
{
    if (m_premium == premium)
        return;
    m_premium = premium;
    callLuaField("onPremiumChange", premium);
}

void LocalPlayer::setStates(uint64_t states)
{
    if (m_states == states)
        return;
    const uint64_t old = m_states;
    // Stored before updateWalk, so that getStates() already gives the new mask if the walk code or
    // a handler asks for it.
    m_states = states;
    // A paralysis takes effect on the step already under way.
    if ((states & 32) != 0 && isWalking() && m_serverWalking)
        updateWalk();
    callLuaField("onStatesChange", states, old);
}

void LocalPlayer::setBlessings(uint16_t blessings, uint8_t blessingStatus)
{
    // A change of status alone also fires the event, and the new and old blessings are then equal.
    // The old status is not reported.
    if (m_blessings == blessings && m_blessingStatus == blessingStatus)
        return;
    const uint16_t old = m_blessings;
    m_blessings = blessings;
    m_blessingStatus = blessingStatus;
    callLuaField("onBlessingsChange", blessings, old, blessingStatus);
}

void LocalPlayer::setSpells(const std::vector<uint16_t>& spells)
{
    if (m_spells == spells)
        return;
    // Moving the old list out avoids a copy. It is sound even if the caller passes the reference
    // from getSpells(), because the comparison above has then already returned.
    const std::vector<uint16_t> old = std::move(m_spells);
    m_spells = spells;
    callLuaField("onSpellsChange", spells, old);
}

// Fires on every call, even when the value stays the same, as setHarmony does too. Handlers must
// not take the event as proof of a change.
void LocalPlayer::setSerene(bool serene)
{
    const bool old = m_serene;
    m_serene = serene;
    callLuaField("onSereneChange", serene, old);
}

void LocalPlayer::setHarmony(uint8_t harmony)
{
    const uint8_t old = m_harmony;
    m_harmony = harmony;
    callLuaField("onHarmonyChange", harmony, old);
}

void LocalPlayer::setFlatDamageHealing(uint16_t value)
{
    if (m_flatDamageHealing == value)
        return;
    m_flatDamageHealing = value;
    callLuaField("onFlatDamageHealingChange", value);
}

void LocalPlayer::setAttackInfo(uint16_t attackValue, uint8_t attackElement)
{
    if (m_attackValue == attackValue && m_attackElement == attackElement)
        return;
    m_attackValue = attackValue;
    m_attackElement = attackElement;
    callLuaField("onAttackInfoChange", attackValue, attackElement);
}

// Doubles compare exactly: a NaN never equals anything, so it always counts
// as a change.
void LocalPlayer::setConvertedDamage(double damage, uint8_t element)
{
    if (m_convertedDamage == damage && m_convertedElement == element)
        return;
    m_convertedDamage = damage;
    m_convertedElement = element;
    callLuaField("onConvertedDamageChange", damage, element);
}

void LocalPlayer::setImbuements(double lifeLeech, double manaLeech, double critChance, double critDamage, double onslaught)
{
    // Gathered in an array so that one comparison covers all five: a change in one of them reports
    // the full set.
    const std::array<double, 5> values{lifeLeech, manaLeech, critChance, critDamage, onslaught};
    if (m_imbuements == values)
        return;
    m_imbuements = values;
    callLuaField("onImbuementsChange", lifeLeech, manaLeech, critChance, critDamage, onslaught);
}

void LocalPlayer::setForgeBonuses(double momentum, double transcendence, double amplification)
{
    const std::array<double, 3> values{momentum, transcendence, amplification};
    if (m_forgeBonuses == values)
        return;
    m_forgeBonuses = values;
    callLuaField("onForgeBonusesChange", momentum, transcendence, amplification);
}

void LocalPlayer::setDefenseInfo(uint16_t defense, uint16_t armor, uint16_t mitigation, double dodge, double damageReflection, uint16_t combatTactics)
{
    // Split by type, with combatTactics stored fourth among the integers although the event passes
    // it last. The order here matters only to the comparison.
    const std::array<uint16_t, 4> values{defense, armor, mitigation, combatTactics};
    const std::array<double, 2> fractions{dodge, damageReflection};
    if (m_defenseValues == values && m_defenseFractions == fractions)
        return;
    m_defenseValues = values;
    m_defenseFractions = fractions;
    callLuaField("onDefenseInfoChange", defense, armor, mitigation, dodge, damageReflection, combatTactics);
}

void LocalPlayer::setCombatAbsorbValues(const std::map<uint8_t, double>& values)
{
    // The map is compared and replaced as a whole, so an element missing from the new values
    // disappears.
    if (m_combatAbsorbValues == values)
        return;
    m_combatAbsorbValues = values;
    callLuaField("onCombatAbsorbValuesChange", values);
}

void LocalPlayer::setExperienceRate(uint8_t type, uint16_t rate)
{
    // Indexing creates a missing type with rate 0. A first rate of 0 therefore counts as unchanged
    // and fires nothing.
    uint16_t& stored = m_experienceRates[type];
    if (stored == rate)
        return;
    stored = rate;
    callLuaField("onExperienceRateChange", type, rate);
}

void LocalPlayer::setInventoryItem(uint8_t slot, const ItemPtr& item)
{
    if (slot >= Ksc::LastInventorySlot) {
        g_logger.traceError("invalid slot");
        return;
    }
    // Compares the pointers, not the contents: the same item object set again is ignored, while a
    // different object with equal contents counts as a change.
    if (m_inventoryItems[slot] == item)
        return;
    // Copied before the slot is overwritten, because the event hands the previous item to scripts.
    const ItemPtr previous = m_inventoryItems[slot];
    m_inventoryItems[slot] = item;

    // An item's clock runs only while it is worn in its own slot.
    if (item && g_game.getFeature(Ksc::GameThingClock) && item->getDurationTime() > 0) {
        const ThingTypePtr& type = g_things.getThingType(static_cast<uint16_t>(item->getId()), ThingCategory::Item);
        const int clothSlot = type ? type->getClothSlot() : 0;
        if (clothSlot == slot)
            item->setDurationRunning(type && (type->hasExpire() || type->hasClockExpire()));
    }

    callLuaField("onInventoryChange", slot, item, previous);
}

void LocalPlayer::setResourceBalance(uint8_t type, uint64_t value)
{
    // A type not yet stored reads as 0, so a first balance of 0 is neither stored nor reported.
    const uint64_t old = getResourceBalance(type);
    if (old == value)
        return;
    m_resourcesBalance[type] = value;
    // Reported on g_game rather than on the player, and the type comes last, after the new and old
    // values.
    g_lua.callGlobalField("g_game", "onResourcesBalanceChange", value, old, type);
}

void LocalPlayer::setVocation(uint8_t vocation)
{
    // Read before the base class stores the new value, since the event needs both.
    const uint8_t old = getVocation();
    if (vocation == old)
        return;
    Creature::setVocation(vocation);
    callLuaField("onVocationChange", vocation, old);
}

void LocalPlayer::takeScreenshot(uint8_t type) { callLuaField("onTakeScreenshot", type); }

void LocalPlayer::processMultiOfflineTrainingDialog() { callLuaField("onMultiOfflineTrainingDialog"); }

uint16_t LocalPlayer::getLevelPercent() const
{
    // With this feature the stored figure is in hundredths of a percent: 4567 gives 45, the
    // fraction being dropped. Without it the figure is already a whole percent.
    if (g_game.getFeature(Ksc::GameLevelU16Percent))
        return m_levelPercent / 100;
    return m_levelPercent;
}

uint64_t LocalPlayer::getResourceBalance(uint8_t type) const
{
    const auto it = m_resourcesBalance.find(type);
    return it != m_resourcesBalance.end() ? it->second : 0;
}

bool LocalPlayer::hasEquippedItemId(uint16_t itemId, uint8_t tier) const
{
    // Id 0 stands for no item and never matches. The tier must match exactly, so a higher tier of
    // the same item does not count.
    if (itemId == 0)
        return false;
    for (const ItemPtr& item : m_inventoryItems) {
        if (item && item->getId() == itemId && item->getTier() == tier)
            return true;
    }
    return false;
}

uint32_t LocalPlayer::getInventoryCount(uint16_t itemId, uint8_t tier) const
{
    if (itemId == 0)
        return 0;
    // A count given through setInventoryCounts wins, even if it is 0. Only an id and tier pair
    // missing from that map is counted by hand.
    if (const auto it = m_itemCounts.find({itemId, tier}); it != m_itemCounts.end())
        return it->second;

    // Adds up the worn items and those directly in the game's containers: a worn stack of 40 and a
    // stack of 25 in a container give 65. An item that does not stack counts as 1, whatever its
    // getCount() says.
    uint32_t count = 0;
    const auto add = [&](const ItemPtr& item) {
        if (item && item->getId() == itemId && item->getTier() == tier)
            count += item->isStackable() ? item->getCount() : 1;
    };
    for (const ItemPtr& item : m_inventoryItems)
        add(item);
    for (const auto& [id, container] : g_game.getContainers()) {
        if (!container)
            continue;
        for (const ItemPtr& item : container->getItems())
            add(item);
    }
    return count;
}
