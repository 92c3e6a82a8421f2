// The store's purchase status, coin balance, category tree, offer texts and
// errors; the store windows are Lua modules.
#include <string>
#include <utility>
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
using parse::version;

// Before 1291 the coin balance is part of this message and is passed on through the event that
// parseStoreGetCoin raises in later versions. It fires ahead of the purchase status, so scripts
// have the new balance when they handle the result.
void ProtocolGame::parseStoreGetPurchaseStatus(const InputMessagePtr& msg)
{
    msg->getU8();
    const std::string message = msg->getString();
    if (version() < Ksc::Version1291) {
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        g_lua.callGlobalField("g_game", "onParseStoreGetCoin", first, second);
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetPurchaseStatus", message);
}

void ProtocolGame::parseStoreGetCoin(const InputMessagePtr& msg)
{
    const uint8_t update = msg->getU8();
    // Before 1291 nothing after the first byte is read and no event is raised. From 1291 on a zero
    // byte ends the message early; otherwise 14 more bytes follow, or 18 with
    // GameExtraCoinBalance.
    if (version() < Ksc::Version1291 || update == 0)
        return;
    msg->getU8();
    msg->getU8();
    const uint32_t coins = msg->getU32();
    const uint32_t transferableCoins = msg->getU32();
    msg->getU32();
    if (has(Ksc::GameExtraCoinBalance))
        msg->getU32();
    g_lua.callGlobalField("g_game", "onParseStoreGetCoin", coins, transferableCoins);
}

void ProtocolGame::parseStoreGetCategories(const InputMessagePtr& msg)
{
    // Old versions put the balance block ahead of the categories. Its first byte may end it at
    // once; otherwise two 32-bit balances follow, nine bytes in all, and the category count starts
    // after them.
    if (version() < Ksc::Version1101)
        parseResourceBalanceUpdate(msg);

    const uint16_t count = msg->getU16();
    std::vector<StoreCategory> flat;
    // Five bytes are the least per category: two for each of the two names and one for the icon
    // count.
    parse::reserveFor(flat, count, 5, msg);
    for (int i = 0; i < count; ++i) {
        StoreCategory category;
        category.name = msg->getString();
        // Older versions send a second text after the name; it is read and dropped.
        if (version() < Ksc::Version1291)
            msg->getString();
        if (has(Ksc::GameIngameStoreHighlights))
            category.state = msg->getU8();
        const uint8_t icons = msg->getU8();
        parse::reserveFor(category.icons, icons, 2, msg);
        for (int j = 0; j < icons; ++j)
            category.icons.push_back(msg->getString());
        // Categories arrive as a flat list in which each names its parent by text, so the tree is
        // assembled after the last one has been read.
        category.parent = msg->getString();
        flat.push_back(std::move(category));
    }
    if (version() >= Ksc::Version1332) {
        msg->getU8();
        msg->getU8();
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetCategories", StoreCategoryTree::assemble(std::move(flat)));
}

void ProtocolGame::parseStoreOfferDescriptions(const InputMessagePtr& msg)
{
    const uint32_t offerId = msg->getU32();
    const std::string description = msg->getString();
    g_lua.callGlobalField("g_game", "onParseStoreOfferDescriptions", offerId, description);
}

// The wire has the type first, while the event passes the message first. Reading into locals keeps
// the two orders independent.
void ProtocolGame::parseStoreError(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    const std::string message = msg->getString();
    g_lua.callGlobalField("g_game", "onParseStoreError", message, type);
}
