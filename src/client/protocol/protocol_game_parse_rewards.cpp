// The daily-reward wall, the blessings dialog and the small prey messages.
#include <string>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/periphery_records.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/net/input_message.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;

namespace {

// Modes and bundle types this client does not know carry no further bytes.
DailyRewardDay readRewardDay(const InputMessagePtr& msg)
{
    DailyRewardDay day;
    // The mode decides which list is filled. Mode 1 brings a number to select and a list of items
    // to choose from, mode 2 a list of bundles; the list not used stays empty.
    day.redeemMode = msg->getU8();
    if (day.redeemMode == 1) {
        day.itemsToSelect = msg->getU8();
        const uint8_t count = msg->getU8();
        // An item has six fixed bytes, two of id and four of weight, which leaves two for its
        // name.
        parse::reserveFor(day.selectableItems, count, 8, msg);
        for (int i = 0; i < count; ++i) {
            DailyRewardItem item;
            item.itemId = msg->getU16();
            item.name = msg->getString();
            item.weight = msg->getU32();
            day.selectableItems.push_back(std::move(item));
        }
    } else if (day.redeemMode == 2) {
        const uint8_t count = msg->getU8();
        // One byte is the least a bundle can take, since an unknown type consists of its type byte
        // alone.
        parse::reserveFor(day.bundleItems, count, 1, msg);
        for (int i = 0; i < count; ++i) {
            DailyRewardBundle bundle;
            bundle.bundleType = msg->getU8();
            // The type fixes the fields that follow. Type 1 sends id, name and count; type 2 only
            // a count; type 3 only an id. Types 2 and 3 have no name on the wire, so a fixed text
            // is filled in, and fields not sent keep the defaults of the record.
            switch (bundle.bundleType) {
                case 1:
                    bundle.itemId = msg->getU16();
                    bundle.name = msg->getString();
                    bundle.count = msg->getU8();
                    break;
                case 2:
                    bundle.count = msg->getU8();
                    bundle.name = "Prey Wildcards";
                    break;
                case 3:
                    bundle.itemId = msg->getU16();
                    bundle.name = "XP Boost";
                    break;
                default: break;
            }
            day.bundleItems.push_back(std::move(bundle));
        }
    }
    return day;
}

} // namespace

// The message holds the reward days, then the bonuses and one closing byte, all gathered in one
// record for a single Lua event. Both reward lists end up with data.days elements, so the same
// index means the same day in each.
void ProtocolGame::parseDailyReward(const InputMessagePtr& msg)
{
    DailyRewardData data;
    data.days = msg->getU8();
    // A day takes at least two bytes, one mode byte for each track.
    parse::reserveFor(data.freeRewards, data.days, 2, msg);
    parse::reserveFor(data.premiumRewards, data.days, 2, msg);
    // The wire alternates the two tracks day by day.
    for (int i = 0; i < data.days; ++i) {
        data.freeRewards.push_back(readRewardDay(msg));
        data.premiumRewards.push_back(readRewardDay(msg));
    }
    const uint8_t bonuses = msg->getU8();
    // The id is one byte, which leaves two for the name.
    parse::reserveFor(data.bonuses, bonuses, 3, msg);
    for (int i = 0; i < bonuses; ++i) {
        DailyRewardBonus bonus;
        bonus.name = msg->getString();
        bonus.id = msg->getU8();
        data.bonuses.push_back(std::move(bonus));
    }
    data.maxUnlockableDragons = msg->getU8();
    g_lua.callGlobalField("g_game", "onDailyReward", data);
}

// The layout byte chooses between two middle parts, yet the event always receives the same eight
// arguments. Those that the layout does not send stay empty or zero.
void ProtocolGame::parseOpenRewardWall(const InputMessagePtr& msg)
{
    const uint8_t first = msg->getU8();
    const uint32_t second = msg->getU32();
    const uint8_t third = msg->getU8();
    const uint8_t layout = msg->getU8();
    std::string text;
    uint16_t sixth = 0;
    uint32_t seventh = 0;
    if (layout != 0) {
        text = msg->getString();
        // A flag byte tells whether the 16-bit value follows. With flag 0 there are no bytes for
        // it, and sixth stays 0.
        if (msg->getU8() != 0)
            sixth = msg->getU16();
    } else {
        // Layout 0 has a fixed size: seven bytes up to the layout byte, seven here and two at the
        // end, 16 in all. The first byte here is skipped.
        msg->getU8();
        seventh = msg->getU32();
        sixth = msg->getU16();
    }
    const uint16_t eighth = msg->getU16();
    g_lua.callGlobalField("g_game", "onOpenRewardWall", first, second, third, layout, text, sixth, seventh, eighth);
}

void ProtocolGame::parseDailyRewardCollectionState(const InputMessagePtr& msg)
{
    g_lua.callGlobalField("g_game", "onDailyRewardCollectionState", msg->getU8());
}

// Two counted lists enclose nine single bytes. The order of the statements is the wire order, so a
// new field has to be placed where the server sends it, not where the record declares it.
void ProtocolGame::parseUpdateBlessDialog(const InputMessagePtr& msg)
{
    BlessDialogData data;
    data.totalBless = msg->getU8();
    // Each entry has a fixed size of four bytes: a 16-bit mask and two single bytes.
    parse::reserveFor(data.blesses, data.totalBless, 4, msg);
    for (int i = 0; i < data.totalBless; ++i) {
        BlessData bless;
        bless.blessBitwise = msg->getU16();
        bless.playerBlessCount = msg->getU8();
        bless.store = msg->getU8();
        data.blesses.push_back(bless);
    }
    data.premium = msg->getU8();
    data.promotion = msg->getU8();
    data.pvpMinXpLoss = msg->getU8();
    data.pvpMaxXpLoss = msg->getU8();
    data.pveExpLoss = msg->getU8();
    data.equipPvpLoss = msg->getU8();
    data.equipPveLoss = msg->getU8();
    data.skull = msg->getU8();
    data.aol = msg->getU8();
    const uint8_t logs = msg->getU8();
    // The fixed part of a log entry is five bytes, four of time and one of colour, with two more
    // counted for the text.
    parse::reserveFor(data.logs, logs, 7, msg);
    for (int i = 0; i < logs; ++i) {
        BlessLogEntry entry;
        entry.timestamp = msg->getU32();
        entry.colorMessage = msg->getU8();
        entry.historyMessage = msg->getString();
        data.logs.push_back(std::move(entry));
    }
    g_lua.callGlobalField("g_game", "onUpdateBlessDialog", data);
}

// The length depends on version and feature: four bytes before 1230, then six with GameSoulseals
// and 16 without. The ten extra bytes of the last case are skipped. Before 1230 the event gets
// zero for the two single values.
void ProtocolGame::parsePreyRerollPrice(const InputMessagePtr& msg)
{
    const uint32_t price = msg->getU32();
    uint8_t first = 0;
    uint8_t second = 0;
    if (g_game.getProtocolVersion() >= Ksc::Version1230) {
        first = msg->getU8();
        second = msg->getU8();
        if (!has(Ksc::GameSoulseals)) {
            msg->getU32();
            msg->getU32();
            msg->getU8();
            msg->getU8();
        }
    }
    g_lua.callGlobalField("g_game", "onPreyRerollPrice", price, first, second);
}

void ProtocolGame::parsePreyFreeRerolls(const InputMessagePtr& msg)
{
    // Slot and value are read in separate statements, because the order of two reads among the
    // call's arguments would be unspecified. parsePreyTimeLeft does the same.
    const uint8_t slot = msg->getU8();
    const uint16_t value = msg->getU16();
    g_lua.callGlobalField("g_game", "onPreyFreeRerolls", slot, value);
}

void ProtocolGame::parsePreyTimeLeft(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const uint16_t timeLeft = msg->getU16();
    g_lua.callGlobalField("g_game", "onPreyTimeLeft", slot, timeLeft);
}
