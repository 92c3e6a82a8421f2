// The market window's messages: entering it, browse answers and an item's
// details with its trade statistics.
#include <map>
#include <tuple>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/protocol/commerce_parse_support.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/protocol/protocol_records.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/net/input_message.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::version;

namespace {

// Turns the market messages into tuples, lists and maps and hands them to Lua callbacks on g_game.
// Entering has two layouts that end in the same callback, with -1 where the newer one has no
// amount or vocation. Browsing reads both sides into one list through readMarketOffer; details
// combine slot texts with two statistics blocks dated from the start of the current day.
constexpr int64_t SecondsPerDay = 86400;

// The start of the current day: the statistics rows count back from it.
int64_t statisticsBaseTime()
{
    const int64_t now = ProtocolGame::wallClockNow();
    int64_t days = now / SecondsPerDay;
    // Division rounds towards zero, so a time before the epoch needs one day less: -1 gives day 0,
    // then -1, and a result of -86400. A time of 90000 gives day 1 and 86400.
    if (now % SecondsPerDay < 0)
        --days;
    return days * SecondsPerDay;
}

// Checks run from the newest version down and the first match wins, so a version from Version1282
// to just below Version1500 gets 23. parseMarketDetail numbers its slots from 1 to this count.
int detailSlotCount()
{
    const uint16_t v = version();
    if (v >= Ksc::Version1510)
        return 26;
    if (v >= Ksc::Version1500)
        return 25;
    if (v >= Ksc::Version1282)
        return 23;
    if (v >= Ksc::Version1270)
        return 22;
    if (v >= Ksc::Version1100)
        return 17;
    return 15;
}

// side, amount, counter, item id, price, state, timestamp, browse id, tier
using OfferValues = std::tuple<uint8_t, uint16_t, uint16_t, uint16_t, uint64_t, uint8_t, uint32_t, uint16_t, uint8_t>;

} // namespace


void ProtocolGame::parseMarketEnterOld(const InputMessagePtr& msg)
{
    const uint64_t amount = version() >= Ksc::Version981 ? msg->getU64() : msg->getU32();
    // Before Version950 the message carries the vocation; later it comes from the local player,
    // and stays 0 if there is none.
    uint8_t vocation = 0;
    if (version() < Ksc::Version950)
        vocation = msg->getU8();
    else if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        vocation = player->getVocation();
    const uint8_t value = msg->getU8();
    const uint16_t count = msg->getU16();
    std::vector<std::tuple<uint16_t, uint16_t>> items;
    parse::reserveFor(items, count, 4, msg);
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint16_t itemCount = msg->getU16();
        items.emplace_back(itemId, itemCount);
    }
    g_lua.callGlobalField("g_game", "onMarketEnter", items, value, amount, vocation);
}

void ProtocolGame::parseMarketEnter(const InputMessagePtr& msg)
{
    const uint8_t value = msg->getU8();
    const uint16_t count = msg->getU16();
    std::vector<std::tuple<uint16_t, uint8_t, uint16_t>> items;
    parse::reserveFor(items, count, 4, msg);
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        const uint8_t tier = parse::isClassified(itemId) ? msg->getU8() : 0;
        const uint16_t itemCount = msg->getU16();
        items.emplace_back(itemId, tier, itemCount);
    }
    g_lua.callGlobalField("g_game", "onMarketEnter", items, value, -1, -1);
}

void ProtocolGame::parseMarketBrowse(const InputMessagePtr& msg)
{
    uint16_t browseId = 0;
    if (version() < Ksc::Version1281) {
        browseId = msg->getU16();
    } else {
        browseId = msg->getU8();
        // Only 3 is followed by an item id, which then replaces it; a classified item's extra byte
        // is consumed and dropped. Any other value is kept as the browse id itself.
        if (browseId == 3) {
            browseId = msg->getU16();
            if (parse::isClassified(browseId))
                msg->getU8();
        }
    }

    std::vector<MarketOffer> offers;
    for (uint8_t side = 0; side < 2; ++side) {
        const uint32_t count = msg->getU32();
        // An offer takes at least its timestamp, counter, amount and price.
        parse::reserveFor(offers, offers.size() + count, 12, msg);
        for (uint32_t i = 0; i < count; ++i)
            offers.push_back(readMarketOffer(msg, side, browseId));
    }

    std::vector<OfferValues> values;
    std::vector<std::string> names;
    values.reserve(offers.size());
    names.reserve(offers.size());
    for (const MarketOffer& offer : offers) {
        // The order must match OfferValues: amount, counter and item id share a type, so a swap
        // would compile unnoticed. The holder goes to names at the same index.
        values.emplace_back(offer.action, offer.amount, offer.counter, offer.itemId, offer.price, offer.state, offer.timestamp, offer.requestKind,
            offer.tier);
        names.push_back(offer.holder);
    }
    g_lua.callGlobalField("g_game", "onMarketBrowse", values, names);
}

void ProtocolGame::parseMarketDetail(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    uint8_t tier = 0;
    if (version() >= Ksc::Version1281 && parse::isClassified(itemId))
        tier = msg->getU8();

    std::map<int, std::string> descriptions;
    const int slots = detailSlotCount();
    const bool slot16 = parse::has(Ksc::GameMarketDetailSlot16);
    for (int i = 1; i <= slots; ++i) {
        // Without the feature slot 16 takes no bytes, so nothing is read and later texts keep
        // their numbers: 15 is followed by 17.
        if (i == 16 && !slot16)
            continue;
        // A zero length is consumed without an entry, so scripts get only the slots that have
        // text.
        if (msg->peekU16() != 0)
            descriptions[i] = msg->getString();
        else
            msg->getU16();
    }

    // Every day since the epoch starts below 2^32 seconds until 2106.
    const auto baseTime = static_cast<uint32_t>(statisticsBaseTime());
    const bool wide = version() >= Ksc::Version1281;
    // Purchases come first on the wire; both calls read from the same message, so they can't be
    // swapped.
    const auto purchases = parseMarketStatistics(msg, 0, baseTime, wide);
    const auto sales = parseMarketStatistics(msg, 1, baseTime, wide);
    g_lua.callGlobalField("g_game", "onMarketDetail", itemId, descriptions, purchases, sales, tier);
}
