// The task board: bounty tasks, weekly tasks and the task hunting shop. The
// client keeps none of it; each message becomes tables for the scripts,
// with the few values the server leaves to the client derived here.
#include <algorithm>
#include <string>
#include <vector>

#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/protocol/character_records.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/things/thing_type_manager.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

namespace {

// 0 -> 1, 1 -> 2, 2 -> 3, 3..254 -> 4, 255 -> 1.
uint32_t steppedDifficulty(uint8_t value)
{
    // The cast makes 255 + 1 wrap to 0, which the next line turns into 1. Without it the sum would
    // be 256 and end up capped at 4.
    const uint32_t step = static_cast<uint8_t>(value + 1);
    return step == 0 ? 1 : std::min<uint32_t>(step, 4);
}

// A total of 0 is never complete, whatever the current count. 5 of 5 gives 1, 4 of 5 gives 0.
uint32_t progressState(uint32_t total, uint32_t current) { return total != 0 && current >= total ? 1 : 0; }

// The scale of the first three bounty upgrades.
uint32_t bountyScale(uint32_t level)
{
    // Needed because the next formula would give 200 for level 0.
    if (level == 0)
        return 0;
    if (level <= 26)
        return 50 * level + 200;
    // The pieces join without a jump: level 26 gives 1500 and level 27 gives 1525, so only the
    // step drops from 50 to 25. Level 165 gives 4975, one step below the cap.
    if (level <= 165)
        return 25 * level + 850;
    return 5000;
}

// The scale of the fourth bounty upgrade.
uint32_t bountyFourthScale(uint32_t level)
{
    if (level == 0)
        return 0;
    if (level <= 20)
        return 100 * level;
    // Level 20 gives 2000 and level 21 gives 2050. Level 179 gives 9950, one step below the cap of
    // 10000.
    if (level <= 179)
        return 50 * level + 1000;
    return 10000;
}

// Started days until the end time, at most 255.
uint32_t remainingDays(uint32_t endTime, int64_t now)
{
    // Both times are in seconds. An end time of 0, or one already reached, leaves no days.
    if (endTime == 0 || endTime <= now)
        return 0;
    // Adding 86399 before dividing rounds up: 1 second left gives 1 day, 86400 seconds give 1 and
    // 86401 give 2. The end time is widened first so that the arithmetic is done in 64 bits.
    const int64_t days = (static_cast<int64_t>(endTime) - now + 86399) / 86400;
    return static_cast<uint32_t>(std::min<int64_t>(days, 255));
}

// Every monster race a preferred slot may name: no bosses, ids of 1 to
// 65535, ascending and once each.
std::vector<uint16_t> bountyRaces()
{
    std::vector<uint16_t> ids;
    // Every name holds the empty text: the whole table, in table order.
    for (const RaceType& race : g_things.getRacesByName({})) {
        // The range test comes before the cast, so no id is cut down to a different 16-bit number.
        if (!race.boss && race.raceId >= 1 && race.raceId <= 65535)
            ids.push_back(static_cast<uint16_t>(race.raceId));
    }
    // The sort must come first, because std::unique removes only equal neighbours.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

template<typename... T>
void fireTaskBoardEvent(std::string_view field, const T&... args)
{
    g_lua.callGlobalField("g_game", field, args...);
}

} // namespace


// Reads only the subtype byte. The chosen parser goes on from the byte after it, and an unknown
// subtype throws.
void ProtocolGame::parseTaskBoardData(const InputMessagePtr& msg)
{
    const uint8_t subtype = msg->getU8();
    switch (subtype) {
        case 0: parseBountyTaskData(msg); break;
        case 1: parseWeeklyTaskData(msg); break;
        case 2: parseTaskHuntingShopData(msg); break;
        default: throw stdext::exception(fmt::format("[ProtocolGame::parseTaskBoardData] Unknown subtype {}", subtype));
    }
}

// Turns the tasks, the four upgrades and the preferred slots into two script events. Both fire at
// the end, so a read that throws part way leaves scripts with neither.
void ProtocolGame::parseBountyTaskData(const InputMessagePtr& msg)
{
    const uint8_t taskCount = msg->getU8();
    std::vector<TaskBoardRecord> tasks;
    parse::reserveFor(tasks, taskCount, 15, msg);
    for (int i = 0; i < taskCount; ++i) {
        TaskBoardRecord task;
        task["taskIndex"] = msg->getU8();
        task["raceId"] = msg->getU16();
        task["totalKills"] = msg->getU16();
        task["rewardXp"] = msg->getU32();
        task["rewardPoints"] = msg->getU8();
        task["currentKills"] = msg->getU16();
        const uint8_t state = msg->getU8();
        // One state byte becomes two flags: 1 and 2 mean active, 3 means completed, and any other
        // value sets neither.
        task["isActive"] = state == 1 || state == 2 ? 1 : 0;
        task["isCompleted"] = state == 3 ? 1 : 0;
        // Values above 2 are reported as 2.
        task["rarity"] = std::min<uint32_t>(msg->getU8(), 2);
        // A constant that does not come from the message.
        task["rewardReroll"] = 1;
        tasks.push_back(std::move(task));
    }

    TaskBoardRecord summary;
    summary["rerollPoints"] = msg->getU8();
    // The sense is reversed: a 0 byte gives 1, and any other byte gives 0.
    summary["claimDaily"] = msg->getU8() == 0 ? 1 : 0;
    summary["difficulty"] = steppedDifficulty(msg->getU8());

    std::vector<TaskBoardRecord> upgrades;
    // There are always four upgrades and no count in front of them. The position picks the scale:
    // the first three use bountyScale, the last bountyFourthScale.
    for (int i = 0; i < 4; ++i) {
        const uint32_t level = msg->getU8();
        msg->getU8();
        const uint8_t active = msg->getU8();
        const uint16_t cost = msg->getU16();
        const bool fourth = i == 3;
        const uint32_t current = fourth ? bountyFourthScale(level) : bountyScale(level);
        // Past these levels the scale is at its cap, so there is no next value to show. At 165
        // there still is one, 5000.
        const bool atTop = fourth ? level > 179 : level > 165;
        // A cost of 0 also means no next value. For the first upgrade at level 26 with a cost,
        // current is 1500 and next is 1525.
        const uint32_t next = cost == 0 || atTop ? 0 : (fourth ? bountyFourthScale(level + 1) : bountyScale(level + 1));
        upgrades.push_back({{"currentValue", current}, {"nextValue", next}, {"upgradeCost", cost}, {"isActiveUpgrade", active}});
    }

    const uint8_t preferredCount = msg->getU8();
    std::vector<TaskBoardRecord> preferred;
    parse::reserveFor(preferred, preferredCount, 5, msg);
    // Slots are numbered from 1 in message order. The counter is wider than the 8-bit count, so
    // the loop also ends for a count of 255, where an 8-bit counter would wrap to 0.
    for (uint32_t slot = 1; slot <= preferredCount; ++slot) {
        TaskBoardRecord entry;
        entry["slot"] = slot;
        // Reversed as well: a 0 byte means locked.
        entry["locked"] = msg->getU8() == 0 ? 1 : 0;
        entry["preferred"] = msg->getU16();
        entry["unwanted"] = msg->getU16();
        entry["price"] = 0;
        preferred.push_back(std::move(entry));
    }

    fireTaskBoardEvent("onBountyTaskData", summary, tasks, upgrades);
    // The race list is built anew from the race table for each message.
    fireTaskBoardEvent("onBountyPreferredData", preferred, 0, bountyRaces());
}

void ProtocolGame::parseWeeklyTaskData(const InputMessagePtr& msg)
{
    const uint16_t overallTotal = msg->getU16();
    const uint16_t overallCurrent = msg->getU16();

    const uint8_t killCount = msg->getU8();
    std::vector<TaskBoardRecord> kills;
    parse::reserveFor(kills, killCount, 6, msg);
    // The overall progress becomes the first row, marked by race id 0, so the list can be one
    // longer than the announced count. It is left out when both numbers are 0.
    if (overallTotal != 0 || overallCurrent != 0)
        kills.push_back({{"raceId", 0}, {"total", overallTotal}, {"current", overallCurrent}, {"state", progressState(overallTotal, overallCurrent)}});
    for (int i = 0; i < killCount; ++i) {
        const uint16_t raceId = msg->getU16();
        const uint16_t total = msg->getU16();
        const uint16_t current = msg->getU16();
        kills.push_back({{"raceId", raceId}, {"total", total}, {"current", current}, {"state", progressState(total, current)}});
    }

    const uint8_t deliveryCount = msg->getU8();
    std::vector<TaskBoardRecord> deliveries;
    parse::reserveFor(deliveries, deliveryCount, 14, msg);
    for (int i = 0; i < deliveryCount; ++i) {
        TaskBoardRecord entry;
        entry["slotIndex"] = msg->getU8();
        entry["itemId"] = msg->getU16();
        msg->getU8();
        msg->getU8();
        const uint32_t total = msg->getU32();
        const uint32_t current = msg->getU32();
        const uint8_t claimed = msg->getU8();
        entry["total"] = total;
        entry["current"] = current;
        entry["claimed"] = claimed;
        // A claimed delivery counts as done whatever its numbers say: claimed with 3 of 10 still
        // gives state 1.
        entry["state"] = claimed != 0 ? 1 : progressState(total, current);
        deliveries.push_back(std::move(entry));
    }

    // Kept aside because the value to report also depends on the finished byte, which comes later
    // in the message.
    const uint8_t difficulty = msg->getU8();
    TaskBoardRecord summary;
    summary["maxExperience"] = msg->getU32();
    summary["maxDeliveryExperience"] = msg->getU32();
    summary["completedKillTasks"] = msg->getU8();
    summary["completedDeliveryTasks"] = msg->getU8();
    const uint8_t finished = msg->getU8();
    summary["weeklyProgressFinished"] = finished;
    summary["unlockedDifficulty"] = steppedDifficulty(msg->getU8());
    const uint32_t endTime = msg->getU32();
    const bool extraSlot = msg->getU8() != 0;
    summary["extraSlot"] = extraSlot ? 1 : 0;
    summary["totalTaskSlots"] = extraSlot ? 9 : 6;
    summary["pointsEarned"] = msg->getU32();
    summary["soulsealsEarned"] = msg->getU32();

    const bool nothingYet = overallTotal == 0 && overallCurrent == 0 && killCount == 0 && deliveryCount == 0 && finished == 0;
    // With no progress, no tasks and nothing finished the difficulty is 0. steppedDifficulty only
    // returns 1 to 4, so scripts can tell this case apart.
    summary["difficulty"] = nothingYet ? 0 : steppedDifficulty(difficulty);
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    // Without a local player the level is reported as 0.
    summary["currentPlayerLevel"] = player ? player->getLevel() : 0;
    summary["remainingDays"] = remainingDays(endTime, ProtocolGame::wallClockNow());

    fireTaskBoardEvent("onWeeklyTaskData", summary, kills, deliveries);
}

void ProtocolGame::parseTaskHuntingShopData(const InputMessagePtr& msg)
{
    const uint8_t offerCount = msg->getU8();
    std::vector<TaskShopOffer> offers;
    // Eight bytes is the shortest offer, one of type 4: 1 + 2 + 4 + 1.
    parse::reserveFor(offers, offerCount, 8, msg);
    const auto text = [](uint32_t value) { return std::to_string(value); };
    for (uint32_t index = 0; index < offerCount; ++index) {
        // Each value is a text, and all twelve keys are set beforehand, so scripts find the same
        // keys whatever the offer type fills in. The id is the position in the message, counted
        // from 0.
        TaskShopOffer offer{{"id", text(index)}, {"offerType", "0"}, {"title", ""}, {"description", ""}, {"price", "0"}, {"bought", "0"},
            {"lookType", "0"}, {"lookAddons", "0"}, {"itemId", "0"}, {"maxPurchases", "0"}, {"currentPurchases", "0"}, {"nextCost", "0"}};
        const uint8_t type = msg->getU8();
        offer["offerType"] = text(type);
        // Type 4 has no title or description and uses its own layout, so it is finished here and
        // skips the common reads below.
        if (type == 4) {
            const uint16_t count = msg->getU16();
            const uint32_t cost = msg->getU32();
            const uint8_t status = msg->getU8();
            // The count is sent one higher than what is shown: 5 gives "4". The test for 0 keeps
            // the unsigned subtraction from wrapping to 4294967295.
            offer["currentPurchases"] = text(count == 0 ? 0 : count - 1u);
            offer["price"] = text(cost);
            offer["nextCost"] = text(cost);
            // For this type a cost of 0 also counts as bought. The other types look only at status
            // 4.
            offer["bought"] = status == 4 || cost == 0 ? "1" : "0";
            offers.push_back(std::move(offer));
            continue;
        }
        offer["title"] = msg->getString();
        offer["description"] = msg->getString();
        // The types differ in length: type 2 has one more byte for the addons and type 3 a second
        // number that is dropped. Unlisted types are read as a single item id.
        switch (type) {
            case 1: offer["lookType"] = text(msg->getU32()); break;
            case 2:
                offer["lookType"] = text(msg->getU32());
                offer["lookAddons"] = text(msg->getU8());
                break;
            case 3:
                offer["itemId"] = text(msg->getU32());
                msg->getU32();
                break;
            default: offer["itemId"] = text(msg->getU32()); break;
        }
        offer["price"] = text(msg->getU32());
        offer["bought"] = msg->getU8() == 4 ? "1" : "0";
        offers.push_back(std::move(offer));
    }
    fireTaskBoardEvent("onTaskHuntingShopData", offers);
}
