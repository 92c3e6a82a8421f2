// Cooldown bars, the supply, impact and boss trackers, the party hunt
// analyzer, the resting area, passive data and weapon proficiency.
#include <string>
#include <vector>

#include "client/game/game.h"
#include "client/protocol/periphery_records.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/net/input_message.h"
#include "framework/stdext/time.h"
#include "framework/lua/lua_value_containers.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;

namespace {

// The analyzer's event fires at most once in this many milliseconds.
constexpr int64_t PartyAnalyzerInterval = 1000;

} // namespace

void ProtocolGame::parseSpellCooldown(const InputMessagePtr& msg)
{
    // The feature changes how many bytes the id takes, so a wrong choice would also garble the
    // time after it. Scripts get a 16-bit id either way.
    const uint16_t spellId = has(Ksc::GameSpellIdU16) ? msg->getU16() : msg->getU8();
    const uint32_t time = msg->getU32();
    g_lua.callGlobalField("g_game", "onSpellCooldown", spellId, time);
}

void ProtocolGame::parseSpellGroupCooldown(const InputMessagePtr& msg)
{
    const uint8_t groupId = msg->getU8();
    const uint32_t time = msg->getU32();
    g_lua.callGlobalField("g_game", "onSpellGroupCooldown", groupId, time);
}

void ProtocolGame::parseMultiUseCooldown(const InputMessagePtr& msg) { g_lua.callGlobalField("g_game", "onMultiUseCooldown", msg->getU32()); }

void ProtocolGame::parseBossCooldown(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<BossCooldownEntry> entries;
    // Each entry has a fixed size of 12 bytes, 4 for the race and 8 for the time.
    parse::reserveFor(entries, count, 12, msg);
    for (int i = 0; i < count; ++i) {
        BossCooldownEntry entry;
        entry.bossRaceId = msg->getU32();
        entry.cooldownTime = msg->getU64();
        entries.push_back(entry);
    }
    g_lua.callGlobalField("g_game", "onBossCooldown", entries);
}

void ProtocolGame::parseSupplyTracker(const InputMessagePtr& msg) { g_lua.callGlobalField("g_game", "onSupplyTracker", msg->getU16()); }

// Kind 1 adds an element byte and kind 2 an element byte and a name. For other kinds scripts still
// get both arguments, as 0 and an empty text.
void ProtocolGame::parseImpactTracker(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    const uint32_t amount = msg->getU32();
    uint8_t element = 0;
    std::string name;
    if (kind == 1 || kind == 2)
        element = msg->getU8();
    if (kind == 2)
        name = msg->getString();
    g_lua.callGlobalField("g_game", "onImpactTracker", kind, amount, element, name);
}

// Reads the party's totals, members and optional names, and passes them on at most once per
// interval. The time of the last event is kept in m_partyAnalyzerTime between messages.
void ProtocolGame::parsePartyAnalyzer(const InputMessagePtr& msg)
{
    const int64_t now = stdext::millis();
    // A throttled message is still read whole, but nothing of it is kept.
    const bool fires = now - m_partyAnalyzerTime >= PartyAnalyzerInterval;

    const uint32_t first = msg->getU32();
    const uint32_t second = msg->getU32();
    const uint8_t third = msg->getU8();
    const uint8_t memberCount = msg->getU8();
    std::vector<PartyMemberAnalyzerData> members;
    // A member always takes 37 bytes: 4 + 1 and four 8-byte numbers. A throttled message makes no
    // room, as nothing will be stored.
    if (fires)
        parse::reserveFor(members, memberCount, 37, msg);
    for (int i = 0; i < memberCount; ++i) {
        PartyMemberAnalyzerData member;
        member.memberID = msg->getU32();
        member.highlight = msg->getU8();
        member.loot = msg->getU64();
        member.supply = msg->getU64();
        member.damage = msg->getU64();
        member.healing = msg->getU64();
        if (fires)
            members.push_back(member);
    }
    std::vector<PartyMemberName> names;
    // The names come only when this byte is not 0. Otherwise the event gets an empty list, so
    // scripts cannot count on a name for each member.
    if (msg->getU8() != 0) {
        const uint8_t nameCount = msg->getU8();
        if (fires)
            parse::reserveFor(names, nameCount, 6, msg);
        for (int i = 0; i < nameCount; ++i) {
            PartyMemberName name;
            name.memberID = msg->getU32();
            name.memberName = msg->getString();
            if (fires)
                names.push_back(std::move(name));
        }
    }
    if (!fires)
        return;
    // Moved on only when the event fires, so throttled messages do not extend the wait. After an
    // event at 0 ms, a message at 600 ms is dropped and one at 1000 ms fires.
    m_partyAnalyzerTime = now;
    g_lua.callGlobalField("g_game", "onPartyAnalyzer", first, second, third, members, names);
}

void ProtocolGame::parseRestingAreaState(const InputMessagePtr& msg)
{
    const uint8_t first = msg->getU8();
    const uint8_t second = msg->getU8();
    const std::string text = msg->getString();
    g_lua.callGlobalField("g_game", "onRestingAreaState", first, second, text);
}

// Only kind 0 reaches the scripts. Kind 1 has two bytes that are read and dropped, and for any
// other kind nothing more is read.
void ProtocolGame::parsePassiveData(const InputMessagePtr& msg)
{
    msg->getU8();
    const uint8_t kind = msg->getU8();
    if (kind == 0) {
        const uint32_t first = msg->getU32();
        const uint32_t second = msg->getU32();
        const bool flag = msg->getU8() != 0;
        g_lua.callGlobalField("g_game", "onPassiveData", first, second, flag);
    } else if (kind == 1) {
        msg->getU8();
        msg->getU8();
    }
}

void ProtocolGame::parseWeaponProficiencyExperience(const InputMessagePtr& msg)
{
    // The fields are read into locals one by one, since reading them inside the call would leave
    // their order open.
    const uint16_t id = msg->getU16();
    const uint32_t experience = msg->getU32();
    const bool flag = msg->getU8() != 0;
    g_lua.callGlobalField("g_game", "onWeaponProficiencyExperience", id, experience, flag);
}
