// The messages that carry the local player's own state, its small notices,
// and the login phase's and the game end's messages.
#include <algorithm>
#include <map>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"

using parse::has;
using parse::version;

namespace {

// The width follows one feature flag, so every health, mana and mana shield value in a message has
// to go through here: a pair takes eight bytes with GameDoubleHealth and four without it.
uint32_t readHealthOrMana(const InputMessagePtr& msg) { return has(Ksc::GameDoubleHealth) ? msg->getU32() : msg->getU16(); }

// Three layouts share this reader. Below 1097 a single double is read; from 1097 up to 1281 five
// 16-bit rates arrive, for types 0 to 4; from 1281 on type 1 is missing and four remain. The
// caller checks GameExperienceBonus first, because without it none of these bytes are in the
// message.
void readExperienceRates(const InputMessagePtr& msg, LocalPlayer* player)
{
    // The rate is an argument, so its bytes are read before the lambda tests the player. Without a
    // player the value is dropped but the read position still moves on.
    auto set = [player](uint8_t type, uint16_t rate) {
        if (player)
            player->setExperienceRate(type, rate);
    };
    if (version() < Ksc::Version1097) {
        // The decimal may be negative or far too large for a rate.
        set(0, static_cast<uint16_t>(std::clamp(msg->getDouble() * 100, 0.0, 65535.0)));
        // The old format ends with its one double. Running on would take the following mana bytes
        // for rates.
        return;
    }
    set(0, msg->getU16());
    if (version() < Ksc::Version1281)
        set(1, msg->getU16());
    for (uint8_t type = 2; type <= 4; ++type)
        set(type, msg->getU16());
}

// A skill of the newer groups: level and base, no percent.
void readPlainSkill(const InputMessagePtr& msg, LocalPlayer* player, uint8_t skill)
{
    const uint16_t level = msg->getU16();
    const uint16_t base = msg->getU16();
    if (player) {
        player->setSkill(skill, level, 0);
        player->setBaseSkill(skill, base);
    }
}

} // namespace

// Reads the whole body before the final null check, since field widths and presence depend on
// version and features and one skipped read would shift all later fields. Optional fields that the
// message lacks are handed to the setters as zero. Experience rates, magic level and boost time
// are applied on the way, each behind its own player test.
void ProtocolGame::parsePlayerStats(const InputMessagePtr& msg)
{
    LocalPlayer* player = g_game.getLocalPlayer().get();

    const uint32_t health = readHealthOrMana(msg);
    const uint32_t maxHealth = readHealthOrMana(msg);
    uint32_t freeCapacity = has(Ksc::GameDoubleFreeCapacity) ? msg->getU32() : msg->getU16();
    // From 773 on the value counts hundredths, and integer division drops the rest: 42050 becomes
    // 420.
    if (version() >= Ksc::Version773)
        freeCapacity /= 100;
    uint32_t totalCapacity = 0;
    if (version() < Ksc::Version1281 && has(Ksc::GameTotalCapacity))
        totalCapacity = static_cast<uint32_t>(msg->getU32() / 100.0);
    const uint64_t experience = has(Ksc::GameDoubleExperience) ? msg->getU64() : msg->getU32();
    const uint16_t level = has(Ksc::GameLevelU16) ? msg->getU16() : msg->getU8();
    const uint16_t levelPercent = has(Ksc::GameLevelU16Percent) ? msg->getU16() : msg->getU8();
    if (has(Ksc::GameExperienceBonus))
        readExperienceRates(msg, player);
    const uint32_t mana = readHealthOrMana(msg);
    const uint32_t maxMana = readHealthOrMana(msg);
    // From 1281 on magic level is no longer in this message; parseSkillChange reads it there
    // instead. The two version tests have to stay complementary.
    if (version() < Ksc::Version1281) {
        const uint8_t magicLevel = msg->getU8();
        // Without GameSkillsBase there is no base byte, so the base is taken as equal to the
        // current level.
        const uint8_t baseMagicLevel = has(Ksc::GameSkillsBase) ? msg->getU8() : magicLevel;
        const uint8_t magicLevelPercent = msg->getU8();
        if (player) {
            player->setMagicLevel(magicLevel, magicLevelPercent);
            player->setBaseMagicLevel(baseMagicLevel);
        }
    }
    const uint8_t soul = has(Ksc::GamePlayerSoul) ? msg->getU8() : 0;
    const uint16_t stamina = has(Ksc::GamePlayerStamina) ? msg->getU16() : 0;
    const uint16_t baseSpeed = has(Ksc::GameSkillsBase) ? msg->getU16() : 0;
    const uint16_t regeneration = has(Ksc::GamePlayerRegenerationTime) ? msg->getU16() : 0;
    const uint16_t training = has(Ksc::GameOfflineTrainingTime) ? msg->getU16() : 0;
    if (version() >= Ksc::Version1097) {
        const uint16_t boostTime = msg->getU16();
        // Read only to step over the byte, so that the fields after it stay aligned.
        msg->getU8();
        if (player)
            player->setStoreExpBoostTime(boostTime);
    }
    uint32_t manaShield = 0;
    uint32_t maxManaShield = 0;
    if (version() >= Ksc::Version1281) {
        manaShield = readHealthOrMana(msg);
        maxManaShield = readHealthOrMana(msg);
    }

    // Nothing is left to read at this point, so leaving without a player loses the values but not
    // the position in the message.
    if (!player)
        return;
    player->setHealth(health, maxHealth);
    player->setFreeCapacity(freeCapacity);
    player->setTotalCapacity(totalCapacity);
    player->setExperience(experience);
    player->setLevel(level, levelPercent);
    player->setMana(mana, maxMana);
    player->setManaShield(manaShield, maxManaShield);
    player->setStamina(stamina);
    player->setSoul(soul);
    player->setBaseSpeed(baseSpeed);
    player->setRegenerationTime(regeneration);
    player->setOfflineTrainingTime(training);
}

// The body is a chain of optional blocks in fixed order: magic level, skills 0 to 6, additional
// skills, an extra byte, modern skills and combat stats. No block carries a marker of its own, so
// version and feature flags alone tell which ones are present. Values are read first and applied
// afterwards if there is a player.
void ProtocolGame::parseSkillChange(const InputMessagePtr& msg)
{
    LocalPlayer* player = g_game.getLocalPlayer().get();

    if (version() >= Ksc::Version1281) {
        const uint16_t magicLevel = msg->getU16();
        const uint16_t baseMagicLevel = msg->getU16();
        msg->getU16();
        const uint16_t hundredths = msg->getU16();
        if (player) {
            // The percentage arrives in hundredths and is cut to whole percent: 4275 gives 42.
            player->setMagicLevel(magicLevel, hundredths / 100);
            player->setBaseMagicLevel(baseMagicLevel);
        }
    }

    // For each skill the order is level, optional base, then percent. Level and base have separate
    // width flags, so a 16-bit level may be followed by an 8-bit base. From 1281 on another 16-bit
    // value sits before the percent and is skipped.
    for (uint8_t skill = 0; skill <= 6; ++skill) {
        const uint16_t level = has(Ksc::GameSkillsU16) ? msg->getU16() : msg->getU8();
        // Stays equal to the level when the message carries no base value.
        uint16_t base = level;
        if (has(Ksc::GameSkillsBase))
            base = has(Ksc::GameBaseSkillU16) ? msg->getU16() : msg->getU8();
        uint16_t percent = 0;
        if (version() >= Ksc::Version1281) {
            msg->getU16();
            percent = msg->getU16() / 100;
        } else {
            percent = msg->getU8();
        }
        if (player) {
            player->setSkill(skill, level, percent);
            player->setBaseSkill(skill, base);
        }
    }

    if (has(Ksc::GameAdditionalSkills)) {
        for (uint8_t skill = 7; skill <= 12; ++skill) {
            // The skip happens before any read, because skills 10 and 12 have no bytes in the
            // message without GameAllSpecialSkills. With the flag six skills of four bytes are
            // read, 24 in all; without it four skills, 16 bytes.
            if ((skill == 10 || skill == 12) && !has(Ksc::GameAllSpecialSkills))
                continue;
            readPlainSkill(msg, player, skill);
        }
    }

    if (has(Ksc::GameSkillsExtraByte))
        msg->getU8();

    if (has(Ksc::GameModernSkills)) {
        // Skill 16 exists on the wire from 1332 on. Reading it for an older version would swallow
        // the four bytes of the total capacity that follows.
        const uint8_t last = version() >= Ksc::Version1332 ? 16 : 15;
        for (uint8_t skill = 13; skill <= last; ++skill)
            readPlainSkill(msg, player, skill);
        const uint32_t totalCapacity = msg->getU32();
        msg->getU32();
        if (player)
            player->setTotalCapacity(totalCapacity);
    }

    // The remaining fields belong to one block that is either wholly present or absent; inside it
    // only mitigation depends on a further feature.
    if (!has(Ksc::GameCombatStats))
        return;
    const uint32_t totalCapacity = msg->getU32();
    const uint32_t baseCapacity = msg->getU32();
    if (player) {
        // Both capacities are sent in hundredths, total before base, and are cut to whole units.
        player->setBaseCapacity(baseCapacity / 100);
        player->setTotalCapacity(totalCapacity / 100);
    }
    const uint16_t flatDamageHealing = msg->getU16();
    if (player)
        player->setFlatDamageHealing(flatDamageHealing);
    const uint16_t attackValue = msg->getU16();
    const uint8_t attackElement = msg->getU8();
    if (player)
        player->setAttackInfo(attackValue, attackElement);
    const double convertedDamage = msg->getDouble();
    const uint8_t convertedElement = msg->getU8();
    if (player)
        player->setConvertedDamage(convertedDamage, convertedElement);
    const double lifeLeech = msg->getDouble();
    const double manaLeech = msg->getDouble();
    const double critChance = msg->getDouble();
    const double critDamage = msg->getDouble();
    const double onslaught = msg->getDouble();
    if (player)
        player->setImbuements(lifeLeech, manaLeech, critChance, critDamage, onslaught);
    const uint16_t defense = msg->getU16();
    const uint16_t armor = msg->getU16();
    // Without GameHarmony there are no mitigation bytes between armor and dodge, and zero is
    // passed on.
    const uint16_t mitigation = has(Ksc::GameHarmony) ? msg->getU16() : 0;
    const double dodge = msg->getDouble();
    const double reflection = msg->getDouble();
    const uint16_t tactics = msg->getU16();
    if (player)
        player->setDefenseInfo(defense, armor, mitigation, dodge, reflection, tactics);
    const uint8_t absorbCount = msg->getU8();
    std::map<uint8_t, double> absorbs;
    for (int i = 0; i < absorbCount; ++i) {
        // The element needs its own statement. In an assignment the right side is evaluated first
        // since C++17, so reading it inside the brackets would take the double before the element.
        // If an element is sent twice, the later value stays.
        const uint8_t element = msg->getU8();
        absorbs[element] = msg->getDouble();
    }
    if (player)
        player->setCombatAbsorbValues(absorbs);
    const double momentum = msg->getDouble();
    const double transcendence = msg->getDouble();
    const double amplification = msg->getDouble();
    if (player)
        player->setForgeBonuses(momentum, transcendence, amplification);
}

// The mask grows with the version: 8 or 16 bits below 1281, 32 bits up to 1405 and 64 bits from
// there. Narrower masks are zero-extended into the 64-bit variable, so setStates is called the
// same way for all of them.
void ProtocolGame::parseStatesChange(const InputMessagePtr& msg)
{
    uint64_t states = 0;
    if (version() < Ksc::Version1281)
        states = has(Ksc::GamePlayerStateU16) ? msg->getU16() : msg->getU8();
    else if (version() < Ksc::Version1405)
        states = msg->getU32();
    else
        states = msg->getU64();
    if (version() >= Ksc::Version1281 && has(Ksc::GameStatesExtraByte))
        msg->getU8();
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->setStates(states);
}

void ProtocolGame::parseBlessingsChange(const InputMessagePtr& msg)
{
    const uint16_t blessings = msg->getU16();
    // Before 1200 there is no status byte, and the player gets status zero.
    const uint8_t status = version() >= Ksc::Version1200 ? msg->getU8() : 0;
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->setBlessings(blessings, status);
}

void ProtocolGame::parseResourceBalance(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    // The type decides the width of the value. Types 30 to 33, 86 and 87 carry four bytes and all
    // others eight, so type 31 makes a body of five bytes and type 90 one of nine. A type put on
    // the wrong side leaves the reader four bytes off.
    const bool narrow = (type >= 30 && type <= 33) || type == 86 || type == 87;
    const uint64_t value = narrow ? msg->getU32() : msg->getU64();
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->setResourceBalance(type, value);
}

// A leading zero byte means that no balances follow. Otherwise two, three or four 32-bit values
// come in the order of the types 90 to 93, stored through the same setter as in
// parseResourceBalance. parseStoreGetCategories also calls this for a block embedded in its own
// message, so it must consume exactly that block.
void ProtocolGame::parseResourceBalanceUpdate(const InputMessagePtr& msg)
{
    if (msg->getU8() == 0)
        return;
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    auto set = [&player, &msg](uint8_t type) {
        // Read ahead of the player test, so each call consumes its four bytes with or without a
        // player.
        const uint32_t value = msg->getU32();
        if (player)
            player->setResourceBalance(type, value);
    };
    set(90);
    set(91);
    if (version() >= Ksc::Version1281) {
        set(92);
        if (has(Ksc::GameExtraCoinBalance))
            set(93);
    }
}

void ProtocolGame::parseUnjustifiedPointsChange(const InputMessagePtr& msg)
{
    UnjustifiedPoints points;
    points.killsDay = msg->getU8();
    points.killsDayRemaining = msg->getU8();
    points.killsWeek = msg->getU8();
    points.killsWeekRemaining = msg->getU8();
    points.killsMonth = msg->getU8();
    points.killsMonthRemaining = msg->getU8();
    points.skullTime = msg->getU8();
    g_game.setUnjustifiedPoints(points);
}

void ProtocolGame::parseFightModeChange(const InputMessagePtr& msg)
{
    // The tournament layout has no fight mode byte, so the current mode is fetched first and
    // handed back unchanged. In the other layout the byte read below replaces it.
    Ksc::FightModes fightMode = g_game.getFightMode();
    uint8_t chaseMode = 0;
    uint8_t safeFight = 0;
    uint8_t pvpMode = 0;
    if (has(Ksc::GameTournamentFightModes)) {
        chaseMode = msg->getU8();
        safeFight = msg->getU8();
        pvpMode = msg->getU8();
    } else {
        fightMode = static_cast<Ksc::FightModes>(msg->getU8());
        chaseMode = msg->getU8();
        safeFight = msg->getU8();
        // Without GamePVPMode the byte is absent and mode 0 is passed on.
        if (has(Ksc::GamePVPMode))
            pvpMode = msg->getU8();
    }
    g_game.processPlayerModes(fightMode, static_cast<Ksc::ChaseModes>(chaseMode), safeFight != 0, static_cast<Ksc::PVPModes>(pvpMode));
}

// The first byte selects the body: kind 0 carries a number, kind 1 a flag and kind 2 a counted
// list of 16-bit values. For other kinds nothing more is read.
void ProtocolGame::parseSereneChange(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    switch (kind) {
        case 0: {
            const uint8_t harmony = msg->getU8();
            if (player)
                player->setHarmony(harmony);
            break;
        }
        case 1: {
            const bool serene = msg->getU8() != 0;
            if (player)
                player->setSerene(serene);
            break;
        }
        case 2: {
            const uint8_t count = msg->getU8();
            for (int i = 0; i < count; ++i)
                g_logger.debug("Unused virtue {} TO-DO L4381", msg->getU16());
            break;
        }
        default: break;
    }
}

void ProtocolGame::parseSupplyStashAvailable(const InputMessagePtr& msg)
{
    const bool available = msg->getU8() != 0;
    if (g_game.getProtocolVersion() >= Ksc::Version1220)
        msg->getU8();
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->setSupplyStashAvailable(available);
}

// The message holds just the slot; the null item tells processInventoryChange that the slot is now
// empty.
void ProtocolGame::parseRemoveInventoryItem(const InputMessagePtr& msg) { g_game.processInventoryChange(msg->getU8(), nullptr); }

void ProtocolGame::parseOpenPvpSituations(const InputMessagePtr& msg) { g_game.setOpenPvpSituations(msg->getU8()); }

void ProtocolGame::parseAttackCancel(const InputMessagePtr& msg)
{
    // Without GameAttackSeq the message has no body, and sequence 0 is reported.
    const uint32_t seq = has(Ksc::GameAttackSeq) ? msg->getU32() : 0;
    g_game.processAttackCancel(seq);
}

void ProtocolGame::parseWalkCancel(const InputMessagePtr& msg)
{
    const auto direction = static_cast<Ksc::Direction>(msg->getU8());
    g_game.processWalkCancel(direction);
}

void ProtocolGame::parseWalkLock(const InputMessagePtr& msg)
{
    const uint16_t millis = msg->getU16();
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->lockWalk(millis);
}

// The penalty stays at 100 unless the message carries one. With both features on, the penalty byte
// is there only for death type 0: the bytes 0, 60 give type 0 and penalty 60, while type 1 has no
// penalty byte and reports 100.
void ProtocolGame::parseDeath(const InputMessagePtr& msg)
{
    uint8_t deathType = 0;
    uint8_t penalty = 100;
    if (has(Ksc::GameDeathType)) {
        deathType = msg->getU8();
        if (has(Ksc::GameDeathPenalty) && deathType == 0)
            penalty = msg->getU8();
    } else if (has(Ksc::GameDeathPenalty)) {
        penalty = msg->getU8();
    }
    if (version() >= Ksc::Version1281)
        msg->getU8();
    g_game.processDeath(deathType, penalty);
}

void ProtocolGame::parseUpdateNeeded(const InputMessagePtr& msg) { g_game.processUpdateNeeded(msg->getString()); }

void ProtocolGame::parseLoginError(const InputMessagePtr& msg)
{
    const std::string error = msg->getString();
    // The trailing byte is optional even from 1523 on, so the unread size is checked before
    // reading it.
    if (version() >= Ksc::Version1523 && msg->getUnreadSize() > 0)
        msg->getU8();
    g_game.processLoginError(error);
}

void ProtocolGame::parseLoginAdvice(const InputMessagePtr& msg) { g_game.processLoginAdvice(msg->getString()); }

void ProtocolGame::parseLoginWait(const InputMessagePtr& msg)
{
    // Text and time go into locals because C++ leaves the evaluation order of function arguments
    // open; two reads inside the call could swap them.
    const std::string message = msg->getString();
    const uint8_t time = msg->getU8();
    g_game.processLoginWait(message, time);
}

void ProtocolGame::parseSessionEnd(const InputMessagePtr& msg) { g_game.processSessionEnd(msg->getU8()); }

void ProtocolGame::parsePing(const InputMessagePtr&) { g_game.processPing(); }

void ProtocolGame::parsePingBack(const InputMessagePtr&) { g_game.processPingBack(); }

void ProtocolGame::parsePendingGame(const InputMessagePtr&) { g_game.processPendingGame(); }

// The server may send this more than once in a session. processEnterGame runs each time, while
// processGameStart runs only when m_gameStarted is still false. The flag is set before that call,
// so a nested arrival would not start the game twice.
void ProtocolGame::parseEnterGame(const InputMessagePtr&)
{
    g_game.processEnterGame();
    if (!m_gameStarted) {
        m_gameStarted = true;
        g_game.processGameStart();
    }
}

void ProtocolGame::parseBugReportPermission(const InputMessagePtr& msg) { g_game.setCanReportBugs(msg->getU8() != 0); }

void ProtocolGame::parseMultiOfflineTrainingDialog(const InputMessagePtr&)
{
    // The message has no body to read, so without a player it is simply dropped.
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->processMultiOfflineTrainingDialog();
}
