// The side panels' small messages: quest, cyclopedia and kill trackers,
// quick-loot containers, exiva options and a weapon's proficiency.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/things/thing_type_manager.h"
#include "client/world/item.h"
#include "client/world/outfit.h"
#include "client/world/world_lua_values.h"
#include "framework/net/input_message.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::version;

namespace {

// The arguments reach the Lua handler in the order they are given here, so reordering them at a
// call below changes what the script receives.
template<typename... T>
void fire(std::string_view field, const T&... args)
{
    g_lua.callGlobalField("g_game", field, args...);
}

// Reads a 16-bit count and then that many strings. A count of 0 gives an empty vector and takes
// just the two count bytes.
std::vector<std::string> readNames(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<std::string> names;
    parse::reserveFor(names, count, 2, msg);
    for (int i = 0; i < count; ++i)
        names.push_back(msg->getString());
    return names;
}

// A weapon's market category, or 32 for an item without market data.
uint8_t proficiencyCategory(uint16_t itemId)
{
    constexpr uint8_t NoCategory = 32;
    // The id is checked against the table size before the lookup, so 0 and ids past the end of the
    // item table get NoCategory without touching the table.
    if (itemId == 0 || itemId >= g_things.getThingTypes(ThingCategory::Item).size())
        return NoCategory;
    const ThingTypePtr& type = g_things.getThingType(itemId, ThingCategory::Item);
    // An empty market name is the sign that the item has no market data. Its category field is not
    // used then.
    if (!type || type->getMarketData().name.empty())
        return NoCategory;
    return type->getMarketData().category;
}

} // namespace

void ProtocolGame::parseQuestTracker(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    // One version test covers both message forms below. Older servers send no second id, and 0
    // stands in for it, so the handlers get the same number of arguments in each version.
    const bool withSecondId = version() >= Ksc::Version1410;
    if (kind == 1) {
        const uint8_t value = msg->getU8();
        const uint8_t count = msg->getU8();
        // {id B, id A, text 1, text 2, text 3}
        std::vector<std::tuple<uint16_t, uint16_t, std::string, std::string, std::string>> entries;
        // The 8 is the smallest entry: one 2-byte id and three strings at 2 bytes each when empty.
        parse::reserveFor(entries, count, 8, msg);
        for (int i = 0; i < count; ++i) {
            // In the list, id A comes before id B on the wire. Each field is read in its own
            // statement because C++ does not fix the order in which function arguments are
            // evaluated.
            const uint16_t idA = msg->getU16();
            const uint16_t idB = withSecondId ? msg->getU16() : 0;
            std::string first = msg->getString();
            std::string second = msg->getString();
            std::string third = msg->getString();
            // The tuple puts B first, the reverse of the order read, which matches the argument
            // order of onUpdateQuestTracker.
            entries.emplace_back(idB, idA, std::move(first), std::move(second), std::move(third));
        }
        fire("onQuestTracker", value, entries);
    } else if (kind == 0) {
        // A single update has B before A on the wire, the opposite of the list entries above, so
        // the two branches cannot share one reader.
        const uint16_t idB = withSecondId ? msg->getU16() : 0;
        const uint16_t idA = msg->getU16();
        // Before 1410 this string is not read and an empty one is passed on, which keeps the
        // handler's argument list the same.
        const std::string first = withSecondId ? msg->getString() : std::string();
        const std::string second = msg->getString();
        const std::string third = msg->getString();
        fire("onUpdateQuestTracker", idB, idA, first, second, third);
    }
    // Other kinds carry nothing more this client reads.
}

void ProtocolGame::parseCyclopediaTracker(const InputMessagePtr& msg)
{
    // Before 1320 the message has no type byte, and the handler is given type 0.
    const uint8_t trackerType = version() >= Ksc::Version1320 ? msg->getU8() : 0;
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint16_t, uint32_t, uint16_t, uint16_t, uint16_t, uint8_t>> entries;
    // An entry has a fixed size of 2 + 4 + 2 + 2 + 2 + 1 = 13 bytes.
    parse::reserveFor(entries, count, 13, msg);
    for (int i = 0; i < count; ++i) {
        const uint16_t first = msg->getU16();
        const uint32_t second = msg->getU32();
        const uint16_t third = msg->getU16();
        const uint16_t fourth = msg->getU16();
        const uint16_t fifth = msg->getU16();
        // The last byte can be read inside the call because it is the only read there; the other
        // five fields are already in variables.
        entries.emplace_back(first, second, third, fourth, fifth, msg->getU8());
    }
    fire("onParseCyclopediaTracker", trackerType, entries);
}

void ProtocolGame::parseQuickLootContainers(const InputMessagePtr& msg)
{
    const bool flag = msg->getU8() != 0;
    const uint8_t count = msg->getU8();
    const bool withSecondId = version() >= Ksc::Version1332;
    std::vector<std::tuple<uint8_t, uint16_t, uint16_t>> containers;
    // The 3 counts the category byte and one 16-bit id, the smaller of the two forms. From 1332 an
    // entry takes 5 bytes.
    parse::reserveFor(containers, count, 3, msg);
    for (int i = 0; i < count; ++i) {
        const uint8_t category = msg->getU8();
        const uint16_t first = msg->getU16();
        const uint16_t second = withSecondId ? msg->getU16() : 0;
        containers.emplace_back(category, first, second);
    }
    fire("onQuickLootContainers", flag, containers);
}

void ProtocolGame::parseReceiveExivaOptions(const InputMessagePtr& msg)
{
    bool flags[6];
    for (bool& flag : flags)
        flag = msg->getU8() != 0;
    // Four lists follow one another, each with its own count. An empty list still has to be read,
    // or the next one would start at the wrong byte.
    const std::vector<std::string> first = readNames(msg);
    const std::vector<std::string> second = readNames(msg);
    const std::vector<std::string> third = readNames(msg);
    const std::vector<std::string> fourth = readNames(msg);
    fire("onReceiveExivaOptions", flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], first, second, third, fourth);
}

void ProtocolGame::parseKillTracker(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    const Outfit outfit = getOutfit(msg, false);
    const uint8_t count = msg->getU8();
    std::vector<ItemPtr> items;
    parse::reserveFor(items, count, 2, msg);
    for (int i = 0; i < count; ++i)
        items.push_back(getItem(msg));
    fire("onKillTracker", name, outfit, items);
}

void ProtocolGame::parseWeaponProficiency(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    const uint32_t value = msg->getU32();
    const uint8_t count = msg->getU8();
    std::vector<std::pair<uint8_t, uint8_t>> pairs;
    parse::reserveFor(pairs, count, 2, msg);
    for (int i = 0; i < count; ++i) {
        // The first byte gets its own variable: two reads in one argument list could run in either
        // order and swap the pair.
        const uint8_t first = msg->getU8();
        pairs.emplace_back(first, msg->getU8());
    }
    // The category is not in the message. It is looked up in the client's own item data, so an id
    // unknown there is reported with 32.
    fire("onWeaponProficiency", itemId, value, pairs, proficiencyCategory(itemId));
}
