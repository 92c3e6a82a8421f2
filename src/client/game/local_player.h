#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/game/game_enums.h"
#include "client/world/player.h"

struct PathFindResult;

// The client's own character: the statistics the server reports, each
// setter storing a changed value and firing its Lua field with the new
// values and then the old ones; the steps walked ahead of the server. Logic
// thread only.
class LocalPlayer : public Player
{
public:
    struct SkillInfo
    {
        uint16_t level = 0;
        uint16_t baseLevel = 0;
        uint16_t levelPercent = 0;
    };

    bool isLocalPlayer() const override { return true; }

    void setExperience(uint64_t experience);
    void setLevel(uint16_t level, uint16_t levelPercent);
    void setHealth(uint32_t health, uint32_t maxHealth);
    void setMana(uint32_t mana, uint32_t maxMana);
    void setManaShield(uint32_t manaShield, uint32_t maxManaShield);
    void setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent);
    void setBaseMagicLevel(uint16_t baseMagicLevel);
    void setSkill(uint8_t skill, uint16_t level, uint16_t levelPercent);
    void setBaseSkill(uint8_t skill, uint16_t baseLevel);
    void setFreeCapacity(uint32_t freeCapacity);
    void setTotalCapacity(uint32_t totalCapacity);
    void setBaseCapacity(uint32_t baseCapacity);
    void setSoul(uint8_t soul);
    void setStamina(uint16_t stamina);
    void setRegenerationTime(uint16_t time);
    void setOfflineTrainingTime(uint16_t time);
    void setStoreExpBoostTime(uint16_t time) { m_storeExpBoostTime = time; }
    void setPremium(bool premium);
    // Fires "onVocationChange" (new, old) when the vocation changes.
    void setVocation(uint8_t vocation);
    void setStates(uint64_t states);
    void setBlessings(uint16_t blessings, uint8_t blessingStatus);
    void setSpells(const std::vector<uint16_t>& spells);
    void setSerene(bool serene);
    void setHarmony(uint8_t harmony);
    void setFlatDamageHealing(uint16_t value);
    void setAttackInfo(uint16_t attackValue, uint8_t attackElement);
    void setConvertedDamage(double damage, uint8_t element);
    void setImbuements(double lifeLeech, double manaLeech, double critChance, double critDamage, double onslaught);
    void setForgeBonuses(double momentum, double transcendence, double amplification);
    void setDefenseInfo(uint16_t defense, uint16_t armor, uint16_t mitigation, double dodge, double damageReflection, uint16_t combatTactics);
    void setCombatAbsorbValues(const std::map<uint8_t, double>& values);
    void setExperienceRate(uint8_t type, uint16_t rate);
    void setInventoryItem(uint8_t slot, const ItemPtr& item);
    void setInventoryCounts(std::map<std::pair<uint16_t, uint8_t>, uint32_t> counts) { m_itemCounts = std::move(counts); }
    void setResourceBalance(uint8_t type, uint64_t value);
    void takeScreenshot(uint8_t type);
    void processMultiOfflineTrainingDialog();
    void setKnown(bool known) { m_known = known; }
    void setPending(bool pending) { m_pending = pending; }
    void setSupplyStashAvailable(bool available) { m_supplyStashAvailable = available; }

    uint64_t getStates() const { return m_states; }
    // Out of range: 0.
    uint16_t getSkillLevel(uint8_t skill) const { return skill < Ksc::LastSkill ? m_skills[skill].level : 0; }
    uint16_t getSkillBaseLevel(uint8_t skill) const { return skill < Ksc::LastSkill ? m_skills[skill].baseLevel : 0; }
    uint16_t getSkillLevelPercent(uint8_t skill) const { return skill < Ksc::LastSkill ? m_skills[skill].levelPercent : 0; }
    uint32_t getHealth() const { return m_health; }
    uint32_t getMaxHealth() const { return m_maxHealth; }
    uint32_t getFreeCapacity() const { return m_freeCapacity; }
    uint32_t getTotalCapacity() const { return m_totalCapacity; }
    uint32_t getBaseCapacity() const { return m_baseCapacity; }
    uint64_t getExperience() const { return m_experience; }
    uint16_t getLevel() const { return m_level; }
    uint16_t getLevelPercent() const;
    uint32_t getMana() const { return m_mana; }
    uint32_t getMaxMana() const { return m_maxMana; }
    uint32_t getManaShield() const { return m_manaShield; }
    uint32_t getMaxManaShield() const { return m_maxManaShield; }
    uint16_t getMagicLevel() const { return m_magicLevel; }
    uint16_t getMagicLevelPercent() const { return m_magicLevelPercent; }
    uint16_t getBaseMagicLevel() const { return m_baseMagicLevel; }
    uint8_t getSoul() const { return m_soul; }
    uint16_t getStamina() const { return m_stamina; }
    uint16_t getOfflineTrainingTime() const { return m_offlineTrainingTime; }
    uint16_t getStoreExpBoostTime() const { return m_storeExpBoostTime; }
    uint16_t getRegenerationTime() const { return m_regenerationTime; }
    uint16_t getBlessings() const { return m_blessings; }
    uint8_t getBlessingStatus() const { return m_blessingStatus; }
    uint8_t getHarmony() const { return m_harmony; }
    const std::vector<uint16_t>& getSpells() const { return m_spells; }
    bool isPremium() const { return m_premium; }
    bool isKnown() const { return m_known; }
    bool isPending() const { return m_pending; }
    bool isSerene() const { return m_serene; }
    bool isSupplyStashAvailable() const { return m_supplyStashAvailable; }
    // Out of range or empty: null.
    ItemPtr getInventoryItem(uint8_t slot) const { return slot < Ksc::LastInventorySlot ? m_inventoryItems[slot] : nullptr; }
    uint64_t getResourceBalance(uint8_t type) const;
    uint64_t getTotalMoney() const { return getResourceBalance(Ksc::RESOURCE_BANK_BALANCE) + getResourceBalance(Ksc::RESOURCE_GOLD_EQUIPPED); }
    bool hasEquippedItemId(uint16_t itemId, uint8_t tier) const;
    uint32_t getInventoryCount(uint16_t itemId, uint8_t tier) const;

    // Walking ahead of the server: a step is predicted and shown at once;
    // the server's move confirms the oldest prediction or, when it differs,
    // throws them all away. Predictions the server never confirms are
    // dropped by the adjust timer.
    bool canWalk(bool ignoreLock = false);
    void preWalk(Ksc::Direction direction);
    const std::deque<Position>& getPreWalkPositions() const { return m_preWalks; }
    void addPreWalkPosition(const Position& position) { m_preWalks.push_back(position); }
    void clearPreWalkPositions() { m_preWalks.clear(); }
    size_t getPreWalkCount() const { return m_preWalks.size(); }
    bool isPreWalking() const { return !m_preWalks.empty(); }
    bool isServerWalking() const { return m_serverWalking; }
    // The last queued square, or the position when none is queued.
    Position getLastPrewalkingPosition() const { return getPosition(); }
    // The newest prediction, else the position the server confirmed.
    Position getPosition() const override { return m_preWalks.empty() ? m_position : m_preWalks.back(); }
    const Position& getServerPosition() const { return m_position; }
    bool hasSight(const Position& position) const;
    void registerAdjustInvalidPosEvent();
    int getAdjustInvalidPosRequests() const { return m_adjustInvalidPosRequests; }
    void cancelAdjustInvalidPosEvent();
    // A server walk-cancel (or a blocked predicted square): predictions go,
    // walking locks briefly and a running auto-walk retries.
    void cancelWalk(Ksc::Direction direction = Ksc::InvalidDirection);

    // Refuses walking until the time has passed; a lock never shortens.
    void lockWalk(uint16_t millis = 250);
    void unlockWalk() { m_walkLockExpiration = 0; }
    bool isWalkLocked() const;
    int64_t getWalkLockExpiration() const { return m_walkLockExpiration; }

    // Walking to a position: the path is searched off the logic thread and
    // sent when found; a few failures after server cancels are retried.
    bool autoWalk(const Position& destination, bool retry = false);
    void stopAutoWalk();
    bool isAutoWalking() const { return !m_autoWalkDestination.isUnset(); }
    const Position& getAutoWalkDestination() const { return m_autoWalkDestination; }
    uint8_t getAutoWalkRetries() const { return m_autoWalkRetries; }

    // The creature machinery's walking steps, as the local player sees them.
    void walk(const Position& oldPos, const Position& newPos) override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    void terminateWalk() override;
    void onWalkUpdate() override;

private:
    // Stores a state value and tells scripts (new, old), only when it changed.
    template<typename T>
    void changeAndNotify(T& field, T value, std::string_view event)
    {
        if (field == value)
            return;
        const T old = std::exchange(field, value);
        callLuaField(event, value, old);
    }

    // The same for a value and its companion (maximum or percent), told to
    // scripts as (new, new companion, old, old companion); true when changed.
    template<typename T, typename U>
    bool changePairAndNotify(T& field, U& companion, T value, U companionValue, std::string_view event)
    {
        if (field == value && companion == companionValue)
            return false;
        const T old = std::exchange(field, value);
        const U oldCompanion = std::exchange(companion, companionValue);
        callLuaField(event, value, companionValue, old, oldCompanion);
        return true;
    }

    void onAutoWalkPath(const std::shared_ptr<PathFindResult>& result);
    bool retryAutoWalk();

    Position m_autoWalkDestination;
    std::deque<Position> m_preWalks;
    std::shared_ptr<ScheduledEvent> m_adjustInvalidPosEvent;
    std::shared_ptr<ScheduledEvent> m_autoWalkRetryEvent;
    int64_t m_walkLockExpiration = 0;
    int m_adjustInvalidPosRequests = 0;
    // Only the newest search's answer counts.
    uint32_t m_autoWalkSearch = 0;
    uint8_t m_autoWalkRetries = 0;
    bool m_premium = false;
    bool m_known = false;
    bool m_pending = false;
    bool m_serverWalking = false;
    bool m_serene = false;
    bool m_supplyStashAvailable = false;
    std::array<ItemPtr, Ksc::LastInventorySlot> m_inventoryItems;
    std::array<SkillInfo, Ksc::LastSkill> m_skills;
    std::vector<uint16_t> m_spells;
    std::unordered_map<uint8_t, uint64_t> m_resourcesBalance;
    std::map<uint8_t, double> m_combatAbsorbValues;
    std::map<uint8_t, uint16_t> m_experienceRates;
    std::map<std::pair<uint16_t, uint8_t>, uint32_t> m_itemCounts;
    uint64_t m_states = 0;
    uint16_t m_blessings = 0;
    uint8_t m_blessingStatus = 0;
    uint32_t m_freeCapacity = 0;
    uint32_t m_totalCapacity = 0;
    uint32_t m_baseCapacity = 0;
    uint32_t m_health = 0;
    uint32_t m_maxHealth = 0;
    uint64_t m_experience = 0;
    uint16_t m_level = 0;
    uint16_t m_levelPercent = 0;
    uint32_t m_mana = 0;
    uint32_t m_maxMana = 0;
    uint32_t m_manaShield = 0;
    uint32_t m_maxManaShield = 0;
    uint16_t m_magicLevel = 0;
    uint16_t m_magicLevelPercent = 0;
    uint16_t m_baseMagicLevel = 0;
    uint8_t m_soul = 0;
    uint16_t m_stamina = 0;
    uint16_t m_regenerationTime = 0;
    uint16_t m_offlineTrainingTime = 0;
    uint16_t m_storeExpBoostTime = 0;
    uint8_t m_attackElement = 0;
    uint8_t m_convertedElement = 0;
    uint8_t m_harmony = 0;
    uint16_t m_flatDamageHealing = 0;
    uint16_t m_attackValue = 0;
    std::array<uint16_t, 4> m_defenseValues{};
    double m_convertedDamage = 0;
    std::array<double, 5> m_imbuements{};
    std::array<double, 2> m_defenseFractions{};
    std::array<double, 3> m_forgeBonuses{};
};
