// The store's purchase status, coin balance, category tree, offer texts and
// errors; the store windows are Lua modules.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/game/game.h"
#include "client/protocol/periphery_records.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;
using parse::version;

namespace {

// Every top-level category collects all categories naming it as parent, so
// a peer could make the tree grow with the square of the list (a top level
// with an empty name collects every top level). Honest stores have a few
// dozen nodes; a tree beyond this is refused before anything is copied.
constexpr size_t MaxStoreTreeNodes = 65536;

// Top-level categories in wire order, each carrying its children and
// followed by copies of them; only one level is resolved.
std::vector<StoreCategory> assembleStoreTree(const std::vector<StoreCategory>& flat)
{
    // Children by the parent they name, in wire order.
    std::unordered_map<std::string_view, std::vector<size_t>> childrenOf;
    for (size_t i = 0; i < flat.size(); ++i)
        childrenOf[flat[i].parent].push_back(i);
    const std::vector<size_t> none;
    auto children = [&](const StoreCategory& top) -> const std::vector<size_t>& {
        const auto it = childrenOf.find(top.name);
        return it == childrenOf.end() ? none : it->second;
    };

    size_t nodes = 0;
    for (const StoreCategory& top : flat) {
        if (!top.parent.empty())
            continue;
        nodes += 1 + 2 * children(top).size();
        if (nodes > MaxStoreTreeNodes)
            throw stdext::exception("ProtocolGame::parseStoreGetCategories: category tree of more than {} entries", MaxStoreTreeNodes);
    }

    std::vector<StoreCategory> tree;
    tree.reserve(nodes);
    for (const StoreCategory& top : flat) {
        if (!top.parent.empty())
            continue;
        StoreCategory node = top;
        for (const size_t child : children(top))
            node.subCategories.push_back(flat[child]);
        tree.push_back(std::move(node));
        for (const size_t child : children(top))
            tree.push_back(flat[child]);
    }
    return tree;
}

} // namespace

void ProtocolGame::parseStoreGetPurchaseStatus(const InputMessagePtr& msg)
{
    msg->getU8();
    const std::string message = msg->getString();
    if (version() <= 1290) {
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        g_lua.callGlobalField("g_game", "onParseStoreGetCoin", first, second);
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetPurchaseStatus", message);
}

void ProtocolGame::parseStoreGetCoin(const InputMessagePtr& msg)
{
    const uint8_t update = msg->getU8();
    if (version() <= 1290 || update == 0)
        return;
    msg->getU8();
    msg->getU8();
    const uint32_t coins = msg->getU32();
    const uint32_t transferableCoins = msg->getU32();
    msg->getU32();
    if (has(92))
        msg->getU32();
    g_lua.callGlobalField("g_game", "onParseStoreGetCoin", coins, transferableCoins);
}

void ProtocolGame::parseStoreGetCategories(const InputMessagePtr& msg)
{
    if (version() <= 1100)
        parseResourceBalanceUpdate(msg);

    const uint16_t count = msg->getU16();
    std::vector<StoreCategory> flat;
    parse::reserveFor(flat, count, 5, msg);
    for (int i = 0; i < count; ++i) {
        StoreCategory category;
        category.name = msg->getString();
        if (version() <= 1290)
            msg->getString();
        if (has(74))
            category.state = msg->getU8();
        const uint8_t icons = msg->getU8();
        parse::reserveFor(category.icons, icons, 2, msg);
        for (int j = 0; j < icons; ++j)
            category.icons.push_back(msg->getString());
        category.parent = msg->getString();
        flat.push_back(std::move(category));
    }
    if (version() > 1331) {
        msg->getU8();
        msg->getU8();
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetCategories", assembleStoreTree(flat));
}

void ProtocolGame::parseStoreOfferDescriptions(const InputMessagePtr& msg)
{
    const uint32_t offerId = msg->getU32();
    const std::string description = msg->getString();
    g_lua.callGlobalField("g_game", "onParseStoreOfferDescriptions", offerId, description);
}

void ProtocolGame::parseStoreError(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    const std::string message = msg->getString();
    g_lua.callGlobalField("g_game", "onParseStoreError", message, type);
}
