// The creature encyclopedia, charms, boss list and slots, quest log, the
// player's goods, GM actions, modal dialogs and map marks.
#include <string>
#include <tuple>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/protocol/periphery_records.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/world/item.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"

using parse::has;
using parse::version;

namespace {

// Version 1410 rebuilt the charm page; older pages carry names and prices.
CharmData readCharm(const InputMessagePtr& msg)
{
    // Each later test of this flag has to match the layout chosen first: one field read for the
    // wrong version shifts all charms after it.
    const bool current = version() >= Ksc::Version1410;
    CharmData charm;
    charm.id = msg->getU8();
    if (current) {
        charm.tier = msg->getU8();
        charm.unlocked = msg->getU8() == 1;
    } else {
        charm.name = msg->getString();
        charm.description = msg->getString();
        // Read and dropped to reach the price behind it.
        msg->getU8();
        charm.unlockPrice = msg->getU16();
        charm.unlocked = msg->getU8() == 1;
        // Older pages send no tier, so it is derived: 1 for an unlocked charm, 0 for a locked one.
        charm.tier = charm.unlocked ? 1 : 0;
    }
    if (charm.unlocked) {
        // The order of the test matters: on a current page the left side is true and no byte is
        // read, so an unlocked charm counts as assigned and its race and cost follow at once. An
        // older page has a status byte first, and 0 ends the charm there.
        if (current || msg->getU8() != 0) {
            charm.asignedStatus = true;
            charm.raceId = msg->getU16();
            charm.removeRuneCost = msg->getU32();
        }
    } else if (!current) {
        // A locked charm on an older page still carries one byte here; a current page has none.
        msg->getU8();
    }
    return charm;
}

// A slot's boss follows only when the slot is open and holds one.
std::optional<BossUnlockedData> readBossSlot(const InputMessagePtr& msg, bool& unlocked, uint32_t& bossId)
{
    // The flag and the boss id are on the wire for a closed slot too, and the caller gets both
    // even when no data is returned. A closed or empty slot takes 1 + 4 = 5 bytes, a filled one 14
    // more, 19 in all.
    unlocked = msg->getU8() != 0;
    bossId = msg->getU32();
    if (!unlocked || bossId == 0)
        return std::nullopt;
    BossUnlockedData data;
    data.bossRace = msg->getU8();
    data.killCount = msg->getU32();
    data.lootBonus = msg->getU16();
    data.killBonus = msg->getU8();
    data.bossRaceRepeat = msg->getU8();
    data.removePrice = msg->getU32();
    data.inactive = msg->getU8();
    return data;
}

// The number of flag bytes of the GM-actions message before version 1200.
int gmActionCount(uint16_t clientVersion)
{
    // The tests run from the newest bound down: a version from 840 up to but not including 850
    // fails the first, passes the second and gets 23. In the other order 850 would get 23 as well.
    if (clientVersion >= Ksc::Version850)
        return 20;
    if (clientVersion >= Ksc::Version840)
        return 23;
    return 32;
}

} // namespace

void ProtocolGame::parseBestiaryRaces(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<BestiaryRaceData> races;
    // The 6 is the smallest size of one entry in bytes: 2 for the length of an empty name and 2
    // for each count. It has to follow the fields read below.
    parse::reserveFor(races, count, 6, msg);
    for (int i = 0; i < count; ++i) {
        BestiaryRaceData race;
        // The race number is not sent; it is the entry's position, so the first entry is race 0.
        // Dropping or reordering entries would renumber the races.
        race.race = static_cast<uint8_t>(i);
        race.bestClass = msg->getString();
        race.count = msg->getU16();
        race.unlockedCount = msg->getU16();
        races.push_back(std::move(race));
    }
    g_game.processParseBestiaryRaces(races);
}

void ProtocolGame::parseBestiaryOverview(const InputMessagePtr& msg)
{
    const bool animus = version() >= Ksc::Version1340;
    const std::string className = msg->getString();
    const uint16_t count = msg->getU16();
    std::vector<BestiaryOverviewMonster> monsters;
    // The smallest entry is an id and a level of 0, which makes 2 + 1 = 3 bytes.
    parse::reserveFor(monsters, count, 3, msg);
    for (int i = 0; i < count; ++i) {
        BestiaryOverviewMonster monster;
        monster.id = msg->getU16();
        monster.currentLevel = msg->getU8();
        // A monster at level 0 has no occurrence byte, but the bonus below is sent at any level.
        // From Version1340 an entry therefore takes 5 bytes at level 0 and 6 above it.
        if (monster.currentLevel != 0)
            monster.occurrence = msg->getU8();
        if (animus)
            monster.creatureAnimusMasteryBonus = msg->getU16();
        monsters.push_back(monster);
    }
    // Follows the whole list and exists from Version1340 on; older clients pass 0 to the game.
    const uint16_t value = animus ? msg->getU16() : 0;
    g_game.processParseBestiaryOverview(className, monsters, value);
}

// The message grows with the monster's level, and the blocks add up: level 2 brings the
// statistics, level 3 also the elements and the location, and level 4, before Version1410, a charm
// block. Fields of blocks that are not sent keep their defaults.
void ProtocolGame::parseUpdateBestiaryMonsterData(const InputMessagePtr& msg)
{
    BestiaryMonsterData data;
    data.id = msg->getU16();
    data.className = msg->getString();
    data.currentLevel = msg->getU8();
    if (version() >= Ksc::Version1340) {
        data.AnimusMasteryBonus = msg->getU16();
        data.AnimusMasteryPoints = msg->getU16();
    }
    data.killCounter = msg->getU32();
    data.thirdDifficulty = msg->getU16();
    data.secondUnlock = msg->getU16();
    data.lastProgressKillCount = msg->getU16();
    data.difficulty = msg->getU8();
    data.ocorrence = msg->getU8();

    const uint8_t lootCount = msg->getU8();
    parse::reserveFor(data.loot, lootCount, 4, msg);
    for (int i = 0; i < lootCount; ++i) {
        BestiaryLootItem loot;
        loot.itemId = msg->getU16();
        loot.diffculty = msg->getU8();
        loot.specialEvent = msg->getU8();
        // An id of 0 stands for loot without name and amount, and those two fields are then not
        // sent. The entry is still added, so the list keeps the length the server gave.
        if (loot.itemId != 0) {
            loot.name = msg->getString();
            loot.amount = msg->getU8();
        }
        data.loot.push_back(std::move(loot));
    }

    if (data.currentLevel >= 2) {
        data.charmValue = msg->getU16();
        data.attackMode = msg->getU8();
        // Dropped, but it has to be read: the health starts behind it.
        msg->getU8();
        data.maxHealth = msg->getU32();
        data.experience = msg->getU32();
        data.speed = msg->getU16();
        data.armor = msg->getU16();
        data.mitigation = msg->getDouble();
    }
    if (data.currentLevel >= 3) {
        const uint8_t elements = msg->getU8();
        for (int i = 0; i < elements; ++i) {
            const uint8_t element = msg->getU8();
            // Stored under the element number from the message, so a repeated element replaces the
            // earlier value.
            data.combat[element] = msg->getU16();
        }
        // The number just decides whether a location follows; one string is read for any value but
        // 0.
        if (msg->getU16() != 0)
            data.location = msg->getString();
    }
    // Nothing of this block is kept; it is read so that the next message starts at the right byte.
    // A nonzero first byte is followed by 1 + 4 bytes, a zero by 1, so the block takes 6 or 2
    // bytes.
    if (version() < Ksc::Version1410 && data.currentLevel >= 4) {
        if (msg->getU8() != 0) {
            msg->getU8();
            msg->getU32();
        } else {
            msg->getU8();
        }
    }
    g_game.processUpdateBestiaryMonsterData(data);
}

void ProtocolGame::parseUpdateBestiaryCharmsData(const InputMessagePtr& msg)
{
    const bool current = version() >= Ksc::Version1410;
    BestiaryCharmsData data;
    // The two layouts open with different values of different width, 8 or 4 bytes. The field that
    // belongs to the other layout keeps its default.
    if (current)
        data.resetAllCharmsCost = msg->getU64();
    else
        data.points = msg->getU32();

    const uint8_t charmCount = msg->getU8();
    // The smallest charm is a locked one on a current page: id, tier and flag, 3 bytes. Older
    // charms are longer.
    parse::reserveFor(data.charms, charmCount, 3, msg);
    for (int i = 0; i < charmCount; ++i)
        data.charms.push_back(readCharm(msg));

    // Both layouts have one byte here, but its value is kept for the current one alone.
    if (current)
        data.availableCharmSlots = msg->getU8();
    else
        msg->getU8();

    const uint16_t finished = msg->getU16();
    parse::reserveFor(data.finishedMonsters, finished, current ? 4 : 2, msg);
    // Current pages send 4 bytes per race id and the list holds 16 bits, so the value is narrowed
    // after the full 4 bytes have been read.
    for (int i = 0; i < finished; ++i)
        data.finishedMonsters.push_back(current ? static_cast<uint16_t>(msg->getU32()) : msg->getU16());
    g_game.processUpdateBestiaryCharmsData(data);
}

void ProtocolGame::parseSendBosstiary(const InputMessagePtr& msg)
{
    const bool tracker = version() >= Ksc::Version1320;
    const uint16_t count = msg->getU16();
    std::vector<BosstiaryData> bosses;
    // The smallest entry is 4 + 1 + 4 + 1 = 10 bytes, counting the dropped byte; the tracker flag
    // adds an eleventh.
    parse::reserveFor(bosses, count, 10, msg);
    for (int i = 0; i < count; ++i) {
        BosstiaryData boss;
        boss.raceId = msg->getU32();
        boss.category = msg->getU8();
        boss.kills = msg->getU32();
        msg->getU8();
        if (tracker)
            boss.isTrackerActived = msg->getU8();
        bosses.push_back(boss);
    }
    g_game.processBosstiaryInfo(bosses);
}

void ProtocolGame::parseBosstiarySlots(const InputMessagePtr& msg)
{
    BosstiarySlotsData data;
    data.playerPoints = msg->getU32();
    data.totalPointsNextBonus = msg->getU32();
    data.currentBonus = msg->getU16();
    data.nextBonus = msg->getU16();
    // The three calls read one after the other from the same message, so their order is the wire
    // order: slot one, slot two, today's boss. Each also fills the flag and the id passed to it.
    data.slotOneData = readBossSlot(msg, data.isSlotOneUnlocked, data.bossIdSlotOne);
    data.slotTwoData = readBossSlot(msg, data.isSlotTwoUnlocked, data.bossIdSlotTwo);
    data.todaySlotData = readBossSlot(msg, data.isTodaySlotUnlocked, data.boostedBossId);
    data.bossesUnlocked = msg->getU8() != 0;
    if (data.bossesUnlocked) {
        // The count and the list are sent just when the flag before them is set; otherwise the
        // message ends there.
        const uint16_t count = msg->getU16();
        parse::reserveFor(data.bossesUnlockedData, count, 5, msg);
        for (int i = 0; i < count; ++i) {
            BossSlotId boss;
            boss.bossId = msg->getU32();
            boss.bossRace = msg->getU8();
            data.bossesUnlockedData.push_back(boss);
        }
    }
    g_game.processBosstiarySlots(data);
}

void ProtocolGame::parseQuestLog(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<QuestLogEntry> quests;
    // An entry takes at least 5 bytes: the id, the length of an empty name and the completed flag.
    parse::reserveFor(quests, count, 5, msg);
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        std::string name = msg->getString();
        const bool completed = msg->getU8() != 0;
        quests.emplace_back(id, std::move(name), completed);
    }
    g_game.processQuestLog(quests);
}

void ProtocolGame::parseQuestLine(const InputMessagePtr& msg)
{
    const bool missionIds = version() >= Ksc::Version1200;
    const uint16_t questId = msg->getU16();
    const uint8_t count = msg->getU8();
    std::vector<QuestMission> missions;
    parse::reserveFor(missions, count, 4, msg);
    for (int i = 0; i < count; ++i) {
        // Before Version1200 missions carry no id and get 0. The id comes first on the wire but
        // last in the entry built below.
        const uint16_t missionId = missionIds ? msg->getU16() : 0;
        std::string name = msg->getString();
        std::string description = msg->getString();
        missions.emplace_back(std::move(name), std::move(description), missionId);
    }
    g_game.processQuestLine(questId, missions);
}

void ProtocolGame::parsePlayerGoods(const InputMessagePtr& msg)
{
    uint64_t money = 0;
    // The money has three sources: 8 bytes or 4 bytes from the message before Version1281, and the
    // local player's own balance from then on. Without a local player it stays 0.
    if (version() < Ksc::Version1281) {
        money = has(Ksc::GameDoublePlayerGoodsMoney) ? msg->getU64() : msg->getU32();
    } else if (const LocalPlayerPtr& player = g_game.getLocalPlayer()) {
        // Newer servers send the balances on their own.
        money = player->getTotalMoney();
    }
    // The count grew from one byte to two at Version1334, independently of the width of the
    // amounts, which a feature decides.
    const uint16_t count = version() >= Ksc::Version1334 ? msg->getU16() : msg->getU8();
    const bool wideCounts = has(Ksc::GameDoubleShopSellAmount);
    std::vector<PlayerGoodsEntry> goods;
    // Two bytes of item id plus an amount of two bytes or one.
    parse::reserveFor(goods, count, wideCounts ? 4 : 3, msg);
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint16_t amount = wideCounts ? msg->getU16() : msg->getU8();
        goods.emplace_back(Item::create(itemId), amount);
    }
    g_game.processPlayerGoods(money, goods);
}

void ProtocolGame::parseGMActions(const InputMessagePtr& msg)
{
    // Newer servers send a string under this opcode. It is read and dropped, and the game is not
    // told.
    if (version() >= Ksc::Version1200) {
        msg->getString();
        return;
    }
    // Sized before reading, since the message does not say how many flags it holds; the loop reads
    // exactly one byte for each element.
    std::vector<uint8_t> actions(gmActionCount(version()));
    for (uint8_t& action : actions)
        action = msg->getU8();
    g_game.processGMActions(actions);
}

void ProtocolGame::parseModalDialog(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string title = msg->getString();
    const std::string message = msg->getString();
    // Buttons and choices share one layout, a count and then text and id for each, so one reader
    // serves both.
    auto readChoices = [&msg] {
        const uint8_t count = msg->getU8();
        std::vector<DialogChoice> choices;
        parse::reserveFor(choices, count, 3, msg);
        for (int i = 0; i < count; ++i) {
            std::string text = msg->getString();
            const uint8_t choiceId = msg->getU8();
            // The text comes first on the wire while the entry takes the id first.
            choices.emplace_back(choiceId, std::move(text));
        }
        return choices;
    };
    // The buttons have to be read before the choices. Two separate statements fix that order,
    // which arguments of a single call would not.
    const std::vector<DialogChoice> buttons = readChoices();
    const std::vector<DialogChoice> choices = readChoices();
    uint8_t enterButton = 0;
    uint8_t escapeButton = 0;
    // The two bytes changed places at Version971. Both are plain button ids, so a mix-up would
    // raise no error but exchange what Enter and Escape do.
    if (version() < Ksc::Version971) {
        enterButton = msg->getU8();
        escapeButton = msg->getU8();
    } else {
        escapeButton = msg->getU8();
        enterButton = msg->getU8();
    }
    const bool priority = msg->getU8() != 0;
    g_game.processModalDialog(id, title, message, buttons, enterButton, escapeButton, choices, priority);
}

void ProtocolGame::parseAutomapFlag(const InputMessagePtr& msg)
{
    // Newer messages start with a subtype, and 0 is the one whose layout matches the fields below.
    // Any other is rejected before its bytes could be taken for a position.
    if (version() >= Ksc::Version1200) {
        const uint8_t subtype = msg->getU8();
        if (subtype != 0)
            throw stdext::exception("ProtocolGame::parseAutomapFlag: unhandled cyclopedia map data subtype {}", subtype);
    }
    const Position position = getPosition(msg);
    const uint8_t icon = msg->getU8();
    const std::string description = msg->getString();
    // The extra byte exists just with the feature, and the left test keeps it from being read
    // without it. A nonzero byte removes the mark; a zero, or no feature, adds it.
    if (has(Ksc::GameMinimapRemove) && msg->getU8() != 0)
        g_game.processRemoveAutomapFlag(position, icon, description);
    else
        g_game.processAddAutomapFlag(position, icon, description);
}
