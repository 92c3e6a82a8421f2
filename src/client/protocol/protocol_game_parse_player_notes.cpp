// The supply stash, loot statistics, reward history, premium and spells,
// and the extended opcodes.
#include <tuple>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/protocol/game_opcodes.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/world/item.h"
#include "framework/net/input_message.h"
// After the conversions it instantiates.
#include "client/world/world_lua_values.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_value_containers.h"

using parse::has;
using parse::version;

namespace {

// Forwards to the named function field of the Lua global g_game. The arguments' C++ types choose
// the Lua conversions, which is why the conversion headers come before the callouts header.
template<typename... T>
void fireNotesEvent(std::string_view field, const T&... args)
{
    g_lua.callGlobalField("g_game", field, args...);
}

} // namespace

void ProtocolGame::parseSupplyStashEnter(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<std::tuple<uint16_t, uint32_t>> entries;
    // Six is the wire size of one entry, two bytes of id and four of amount.
    parse::reserveFor(entries, count, 6, msg);
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        // The id is read in the statement before, so only one read is left inside the call and
        // argument order cannot mix up the fields.
        entries.emplace_back(id, msg->getU32());
    }
    // Before 1410 a 16-bit value closes the message; it is read and not passed on.
    if (g_game.getProtocolVersion() < Ksc::Version1410)
        msg->getU16();
    fireNotesEvent("onSupplyStashEnter", entries);
}

void ProtocolGame::parseLootStats(const InputMessagePtr& msg)
{
    // The item comes first and has no fixed length here, so getItem must consume it completely
    // before the text can be found.
    const ItemPtr item = getItem(msg);
    const std::string text = msg->getString();
    fireNotesEvent("onLootStats", item, text);
}

void ProtocolGame::parseRewardHistory(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint32_t, bool, std::string, uint16_t>> entries;
    // Four bytes of value, one of flag and two of the closing number make seven, which leaves two
    // for the text.
    parse::reserveFor(entries, count, 9, msg);
    for (int i = 0; i < count; ++i) {
        const uint32_t value = msg->getU32();
        const bool flag = msg->getU8() != 0;
        std::string text = msg->getString();
        entries.emplace_back(value, flag, std::move(text), msg->getU16());
    }
    fireNotesEvent("onRewardHistory", entries);
}

// Consumes the whole message before looking for the player. The expiry time and the two extra
// bytes are read for alignment only.
void ProtocolGame::parsePremiumChange(const InputMessagePtr& msg)
{
    const bool premium = msg->getU8() != 0;
    if (has(Ksc::GamePremiumExpiration))
        msg->getU32();
    const uint8_t vocation = msg->getU8();
    if (has(Ksc::GamePremiumExtraByte))
        msg->getU8();
    const uint16_t count = msg->getU16();
    std::vector<uint16_t> spells;
    // One byte is the smaller of the two spell id widths; with GameSpellIdU16 each id takes two.
    parse::reserveFor(spells, count, 1, msg);
    for (int i = 0; i < count; ++i)
        spells.push_back(has(Ksc::GameSpellIdU16) ? msg->getU16() : msg->getU8());
    if (version() >= Ksc::Version1281)
        msg->getU8();

    const LocalPlayerPtr player = localPlayer();
    if (!player)
        return;
    player->setPremium(premium);
    player->setVocation(vocation);
    player->setSpells(spells);
}

void ProtocolGame::parseExtendedOpcode(const InputMessagePtr& msg)
{
    const uint8_t opcode = msg->getU8();
    // The payload is read for every opcode, although the enable and ping cases do not use it.
    // Those two are handled here, and all other opcodes go on to Lua with their payload.
    const std::string payload = msg->getString();
    switch (opcode) {
        case Proto::ExtendedOpcodesEnable: m_extendedOpcodesEnabled = true; break;
        case Proto::ExtendedPing: g_game.processPingBack(); break;
        default: callLuaField("onExtendedOpcode", static_cast<int>(opcode), payload); break;
    }
}
