// Speech, channels, rule violations and the VIP list.
#include <string>
#include <tuple>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"

using parse::has;
using parse::version;

namespace {

// What follows the mode byte of a talk message.
enum class TalkTail : uint8_t
{
    // For a mode without a known layout. parseTalk answers it with an exception.
    Unknown,
    Position,
    Channel,
    Nothing,
    // Four bytes that are read and dropped before the text.
    SkippedU32,
};

// Takes the translated mode, not the byte the server sent, so the cases are the client's own mode
// numbers. Mode 7 gives Channel and mode 51 gives Position, while an unlisted one such as 15 gives
// Unknown.
TalkTail talkTailFor(int mode)
{
    switch (mode) {
        case 1:
        case 2:
        case 3:
        case 9:
        case 11:
        case 34:
        case 35:
        case 43:
        case 44:
        case 51:
        case 56: return TalkTail::Position;
        case 6:
        case 7:
        case 8:
        case 13: return TalkTail::Channel;
        case 4:
        case 5:
        case 10:
        case 12:
        case 14:
        case 48:
        case 49: return TalkTail::Nothing;
        case 47: return TalkTail::SkippedU32;
        default: return TalkTail::Unknown;
    }
}

// The joined and invited player lists of a channel; read and dropped.
void skipChannelPlayers(const InputMessagePtr& msg)
{
    // Both lists have the same form, a 16-bit count and then that many names. Two empty lists
    // still take four bytes.
    for (int list = 0; list < 2; ++list) {
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i)
            msg->getString();
    }
}

} // namespace

// Reads one spoken line. Which fields are present depends on features, the version, the statement
// id and the mode, and the text comes last, so each earlier decision must be right for the text to
// be found.
void ProtocolGame::parseTalk(const InputMessagePtr& msg)
{
    const uint32_t statementId = has(Ksc::GameMessageStatements) ? msg->getU32() : 0;
    const std::string name = g_game.capitalizeName(msg->getString());
    // This byte depends on the value just read as well as on the version. A statement id of 0,
    // which is also what a client without the feature uses, has no such byte after it.
    if (statementId != 0 && version() >= Ksc::Version1281)
        msg->getU8();
    const uint16_t level = has(Ksc::GameMessageLevel) ? msg->getU16() : 0;
    const uint8_t modeByte = msg->getU8();
    const Ksc::MessageMode mode = translateMessageModeFromServer(modeByte);

    // Channel id 0 and a default position are passed on unless the mode's tail fills one of them.
    uint16_t channelId = 0;
    Position position;
    switch (talkTailFor(mode)) {
        case TalkTail::Position: position = getPosition(msg); break;
        case TalkTail::Channel: channelId = msg->getU16(); break;
        case TalkTail::Nothing: break;
        case TalkTail::SkippedU32: msg->getU32(); break;
        // Without a known tail there is no telling where the text starts, so the message is given
        // up before processTalk. The error names the raw server byte, not the translated mode.
        case TalkTail::Unknown: throw stdext::exception("ProtocolGame::parseTalk: unknown message mode {}", modeByte);
    }
    const std::string text = msg->getString();
    g_game.processTalk(name, level, mode, text, channelId, position);
}

void ProtocolGame::parseChannelList(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint16_t, std::string>> channels;
    parse::reserveFor(channels, count, 4, msg);
    for (int i = 0; i < count; ++i) {
        // The id is read in its own statement because C++ leaves the evaluation order of call
        // arguments open. Reading both inside emplace_back could take the name first.
        const uint16_t id = msg->getU16();
        channels.emplace_back(id, msg->getString());
    }
    g_game.processChannelList(channels);
}

void ProtocolGame::parseOpenChannel(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    // The lists are not used, but reading them leaves the message at the byte after this channel's
    // data.
    if (has(Ksc::GameChannelPlayerList))
        skipChannelPlayers(msg);
    g_game.processOpenChannel(id, name);
}

// Same layout as parseOpenChannel, player lists included, so a change to the format has to be made
// in both. Only the call into the game differs.
void ProtocolGame::parseOpenOwnPrivateChannel(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    if (has(Ksc::GameChannelPlayerList))
        skipChannelPlayers(msg);
    g_game.processOpenOwnPrivateChannel(id, name);
}

void ProtocolGame::parseOpenPrivateChannel(const InputMessagePtr& msg)
{
    g_game.processOpenPrivateChannel(g_game.capitalizeName(msg->getString()));
}

void ProtocolGame::parseCloseChannel(const InputMessagePtr& msg) { g_game.processCloseChannel(msg->getU16()); }

void ProtocolGame::parseEditList(const InputMessagePtr& msg)
{
    // The door id comes first in the message, although processEditList takes it second.
    const uint8_t doorId = msg->getU8();
    const uint32_t id = msg->getU32();
    const std::string text = msg->getString();
    g_game.processEditList(id, doorId, text);
}

void ProtocolGame::parseRuleViolationChannel(const InputMessagePtr& msg) { g_game.processRuleViolationChannel(msg->getU16()); }
void ProtocolGame::parseRuleViolationRemove(const InputMessagePtr& msg) { g_game.processRuleViolationRemove(msg->getString()); }
void ProtocolGame::parseRuleViolationCancel(const InputMessagePtr& msg) { g_game.processRuleViolationCancel(msg->getString()); }
// Nothing is read here: the arrival of the message is all it says.
void ProtocolGame::parseRuleViolationLock(const InputMessagePtr&) { g_game.processRuleViolationLock(); }

void ProtocolGame::parseAddVip(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string name = g_game.capitalizeName(msg->getString());
    // These defaults are what the game gets when the additional VIP info feature is off.
    std::string description;
    uint32_t iconId = 0;
    bool notify = false;
    if (has(Ksc::GameAdditionalVipInfo)) {
        description = msg->getString();
        iconId = msg->getU32();
        notify = msg->getU8() != 0;
    }
    // The status comes after the optional block, so its place in the message shifts with the
    // feature.
    const uint32_t status = msg->getU8();
    // Stays empty both without the VIP groups feature and when the server sends a count of 0.
    std::vector<uint8_t> groups;
    if (has(Ksc::GameVipGroups)) {
        const uint8_t count = msg->getU8();
        parse::reserveFor(groups, count, 1, msg);
        for (int i = 0; i < count; ++i)
            groups.push_back(msg->getU8());
    }
    g_game.processVipAdd(id, name, status, description, iconId, notify, groups);
}

void ProtocolGame::parseVipStateChange(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Without the login pending feature the message ends after the id, and 1 is the state passed
    // on.
    const uint32_t state = has(Ksc::GameLoginPending) ? msg->getU8() : 1;
    g_game.processVipStateChange(id, state);
}

void ProtocolGame::parseVipGroupChange(const InputMessagePtr& msg)
{
    // Without VIP groups this message has another meaning: it carries just a player id, which is
    // passed on with state 0. With the feature it holds the list of groups and no player.
    if (!has(Ksc::GameVipGroups)) {
        const uint32_t id = msg->getU32();
        g_game.processVipStateChange(id, uint32_t{0});
        return;
    }
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint8_t, std::string, bool>> groups;
    // Four bytes is a group with an empty name: 1 + 2 + 1.
    parse::reserveFor(groups, count, 4, msg);
    for (int i = 0; i < count; ++i) {
        const uint8_t id = msg->getU8();
        std::string name = msg->getString();
        const bool editable = msg->getU8() != 0;
        groups.emplace_back(id, std::move(name), editable);
    }
    // Follows the list even when it is empty.
    const uint8_t slotsLeft = msg->getU8();
    g_game.processVipGroupChange(groups, slotsLeft);
}
