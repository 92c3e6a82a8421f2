// The client messages: one sender per message, each building one fresh
// message and sending it framed.
#include <algorithm>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/client_message.h"
#include "client/protocol/game_opcodes.h"
#include "client/protocol/protocol_game.h"
#include "client/world/outfit.h"
#include "framework/core/logger.h"
#include "framework/net/output_message.h"

namespace {

using enum Proto::ClientOpcode;

// Auto-walk step codes by direction: east is 1 and the codes run
// counter-clockwise.
constexpr uint8_t AutoWalkStepCodes[8] = {3, 1, 7, 5, 2, 8, 6, 4};

using clientmessage::addPosition;
using clientmessage::begin;

// A count the game widens with a feature.
void addCount(OutputMessage& message, uint16_t count, Ksc::GameFeature wide)
{
    // Without the feature only the low byte goes out, so a count of 300 is sent as 44. The server
    // has to agree on the feature, or it reads the following fields one byte off.
    if (g_game.getFeature(wide))
        message.addU16(count);
    else
        message.addU8(static_cast<uint8_t>(count));
}

} // namespace

// For messages that are complete with their opcode. Senders with a payload call begin themselves,
// append their fields and pass the message to send.
void ProtocolGame::sendOpcode(Proto::ClientOpcode opcode) { send(begin(opcode)); }

void ProtocolGame::sendEnterGame() { sendOpcode(ClientEnterGame); }
void ProtocolGame::sendLogout() { sendOpcode(ClientLeaveGame); }

void ProtocolGame::sendPing()
{
    // With this feature the ping travels inside an extended opcode and so depends on
    // m_extendedOpcodesEnabled as well: while that is false, sendExtendedOpcode logs an error and
    // the plain ping is not sent in its place.
    if (g_game.getFeature(Ksc::GameExtendedClientPing)) {
        sendExtendedOpcode(Proto::ExtendedPing, "");
        return;
    }
    sendOpcode(ClientPing);
}

void ProtocolGame::sendPingBack() { sendOpcode(ClientPingBack); }

void ProtocolGame::sendExtendedOpcode(uint8_t opcode, std::string_view buffer)
{
    // Checked before a message is begun, so a refused call leaves only the log entry. The caller
    // gets no result to test.
    if (!m_extendedOpcodesEnabled) {
        g_logger.error("Unable to send extended opcode {}, extended opcodes are not enabled", opcode);
        return;
    }
    auto message = begin(ClientExtendedOpcode);
    message->addU8(opcode);
    message->addString(buffer);
    send(message);
}

void ProtocolGame::sendAutoWalk(const std::vector<Ksc::Direction>& path)
{
    auto message = begin(ClientAutoWalk);
    message->addU8(static_cast<uint8_t>(path.size()));
    // The direction is used as an index into AutoWalkStepCodes, so the table has to follow the
    // order of the enum: value 0 gives code 3, value 1 gives code 1, value 7 gives code 4. A value
    // of 8 or more is written as 0, which keeps the lookup inside the table and the number of
    // steps unchanged.
    for (const Ksc::Direction direction : path)
        message->addU8(direction < 8 ? AutoWalkStepCodes[direction] : 0);
    send(message);
}

void ProtocolGame::sendWalkNorth() { sendOpcode(ClientWalkNorth); }
void ProtocolGame::sendWalkEast() { sendOpcode(ClientWalkEast); }
void ProtocolGame::sendWalkSouth() { sendOpcode(ClientWalkSouth); }
void ProtocolGame::sendWalkWest() { sendOpcode(ClientWalkWest); }
void ProtocolGame::sendWalkNorthEast() { sendOpcode(ClientWalkNorthEast); }
void ProtocolGame::sendWalkSouthEast() { sendOpcode(ClientWalkSouthEast); }
void ProtocolGame::sendWalkSouthWest() { sendOpcode(ClientWalkSouthWest); }
void ProtocolGame::sendWalkNorthWest() { sendOpcode(ClientWalkNorthWest); }
void ProtocolGame::sendStop() { sendOpcode(ClientStop); }
void ProtocolGame::sendTurnNorth() { sendOpcode(ClientTurnNorth); }
void ProtocolGame::sendTurnEast() { sendOpcode(ClientTurnEast); }
void ProtocolGame::sendTurnSouth() { sendOpcode(ClientTurnSouth); }
void ProtocolGame::sendTurnWest() { sendOpcode(ClientTurnWest); }

void ProtocolGame::sendTutorialChangeVocation(uint8_t vocation)
{
    auto message = begin(ClientTutorialChangeVocation);
    message->addU8(vocation);
    send(message);
}

void ProtocolGame::sendGmTeleport(const Position& position)
{
    auto message = begin(ClientGmTeleport);
    addPosition(*message, position);
    send(message);
}

void ProtocolGame::sendStartOfflineTraining(uint8_t skill)
{
    // Skills 0 to 6 go out. A higher one is dropped here without a message or a log entry.
    if (skill > 6)
        return;
    auto message = begin(ClientStartOfflineTraining);
    message->addU8(skill);
    send(message);
}

// The second value is a count or a subtype as the caller sees fit; both take the same place in the
// message, one byte wide or two with GameCountU16.
void ProtocolGame::sendEquipItem(uint16_t itemId, uint16_t countOrSubType)
{
    auto message = begin(ClientEquipItem);
    message->addU16(itemId);
    addCount(*message, countOrSubType, Ksc::GameCountU16);
    send(message);
}

// Shares its opcode with sendEquipItem, and no byte in the message tells the two forms apart.
// Without GameCountU16 both have a body of three bytes, an id and one more value, so the caller
// must choose the form the server expects for this opcode.
void ProtocolGame::sendEquipItemWithTier(uint16_t itemId, uint8_t tier)
{
    auto message = begin(ClientEquipItem);
    message->addU16(itemId);
    message->addU8(tier);
    send(message);
}

// The thing is described in full at its source, by position, id and stack position, before the
// target position follows. The count comes last and takes one byte or, with GameCountU16, two.
void ProtocolGame::sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackpos, const Position& toPos, uint16_t count)
{
    auto message = begin(ClientMove);
    addPosition(*message, fromPos);
    message->addU16(thingId);
    message->addU8(stackpos);
    addPosition(*message, toPos);
    addCount(*message, count, Ksc::GameCountU16);
    send(message);
}

void ProtocolGame::sendUseItem(const Position& position, uint16_t itemId, uint8_t stackpos, uint8_t index)
{
    auto message = begin(ClientUseItem);
    addPosition(*message, position);
    message->addU16(itemId);
    message->addU8(stackpos);
    message->addU8(index);
    send(message);
}

// The used item comes first and its target second, each as position, id and stack position. Both
// groups have the same shape, so swapping them would still give a well-formed message, but one
// that uses the target on the item.
void ProtocolGame::sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos, const Position& toPos, uint16_t toThingId,
    uint8_t toStackPos)
{
    auto message = begin(ClientUseItemWith);
    addPosition(*message, fromPos);
    message->addU16(itemId);
    message->addU8(fromStackPos);
    addPosition(*message, toPos);
    message->addU16(toThingId);
    message->addU8(toStackPos);
    send(message);
}

// The target is given by creature id instead of by position, id and stack position as in
// sendUseItemWith, so it does not depend on the tile the creature stands on.
void ProtocolGame::sendUseOnCreature(const Position& pos, uint16_t thingId, uint8_t stackpos, uint32_t creatureId)
{
    auto message = begin(ClientUseOnCreature);
    addPosition(*message, pos);
    message->addU16(thingId);
    message->addU8(stackpos);
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendRotate(const Position& pos, uint16_t thingId, uint8_t stackpos)
{
    auto message = begin(ClientRotateItem);
    addPosition(*message, pos);
    message->addU16(thingId);
    message->addU8(stackpos);
    send(message);
}

void ProtocolGame::sendClose(uint8_t containerId)
{
    auto message = begin(ClientCloseContainer);
    message->addU8(containerId);
    send(message);
}

void ProtocolGame::sendOpenParent(uint8_t containerId)
{
    auto message = begin(ClientUpContainer);
    message->addU8(containerId);
    send(message);
}

void ProtocolGame::sendEditText(uint32_t id, std::string_view text)
{
    auto message = begin(ClientEditText);
    message->addU32(id);
    message->addString(text);
    send(message);
}

// The door id is written before the list id, the reverse of the argument order.
void ProtocolGame::sendEditList(uint32_t id, uint8_t doorId, std::string_view text)
{
    auto message = begin(ClientEditList);
    message->addU8(doorId);
    message->addU32(id);
    message->addString(text);
    send(message);
}

void ProtocolGame::sendWrap(const Position& pos, uint16_t thingId, uint8_t stackpos)
{
    auto message = begin(ClientWrapState);
    addPosition(*message, pos);
    message->addU16(thingId);
    message->addU8(stackpos);
    send(message);
}

void ProtocolGame::sendLook(const Position& position, uint16_t thingId, uint8_t stackpos)
{
    auto message = begin(ClientLook);
    addPosition(*message, position);
    message->addU16(thingId);
    message->addU8(stackpos);
    send(message);
}

void ProtocolGame::sendLookCreature(uint32_t creatureId)
{
    auto message = begin(ClientLookCreature);
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendRefreshContainer(uint8_t containerId)
{
    auto message = begin(ClientRefreshContainer);
    message->addU8(containerId);
    send(message);
}

void ProtocolGame::sendBrowseField(const Position& position)
{
    // Without the feature the request is dropped silently, so a caller that waits for an answer
    // has to check the feature itself.
    if (!g_game.getFeature(Ksc::GameBrowseField))
        return;
    auto message = begin(ClientBrowseField);
    addPosition(*message, position);
    send(message);
}

void ProtocolGame::sendSeekInContainer(uint8_t containerId, uint16_t index)
{
    if (!g_game.getFeature(Ksc::GameContainerPagination))
        return;
    auto message = begin(ClientSeekInContainer);
    message->addU8(containerId);
    message->addU16(index);
    // This feature makes the message one byte longer. The sender takes no filter argument, so the
    // byte is 0 whatever the caller wants to see.
    if (g_game.getFeature(Ksc::GameContainerFilter))
        message->addU8(0);
    send(message);
}

// The subtype goes out ahead of the item id, although the arguments come the other way round.
void ProtocolGame::sendRequestItemInfo(uint16_t itemId, uint8_t subType, uint8_t index)
{
    auto message = begin(ClientRequestItemInfo);
    message->addU8(subType);
    message->addU16(itemId);
    message->addU8(index);
    send(message);
}

void ProtocolGame::sendInspectNpcTrade(uint16_t itemId, uint16_t count)
{
    auto message = begin(ClientInspectNpcTrade);
    message->addU16(itemId);
    addCount(*message, count, Ksc::GameCountU16);
    send(message);
}

void ProtocolGame::sendBuyItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack)
{
    auto message = begin(ClientBuyItem);
    message->addU16(itemId);
    message->addU8(subType);
    // The width of shop amounts follows GameDoubleShopSellAmount, here and in sendSellItem alike.
    // The count in sendInspectNpcTrade follows GameCountU16 instead, so the two can differ on one
    // server.
    addCount(*message, amount, Ksc::GameDoubleShopSellAmount);
    message->addU8(ignoreCapacity ? 1 : 0);
    message->addU8(buyWithBackpack ? 1 : 0);
    send(message);
}

void ProtocolGame::sendSellItem(uint16_t itemId, uint8_t subType, uint16_t amount, bool ignoreEquipped)
{
    auto message = begin(ClientSellItem);
    message->addU16(itemId);
    message->addU8(subType);
    addCount(*message, amount, Ksc::GameDoubleShopSellAmount);
    message->addU8(ignoreEquipped ? 1 : 0);
    send(message);
}

void ProtocolGame::sendCloseNpcTrade() { sendOpcode(ClientCloseNpcTrade); }

void ProtocolGame::sendRequestTrade(const Position& pos, uint16_t thingId, uint8_t stackpos, uint32_t creatureId)
{
    auto message = begin(ClientRequestTrade);
    addPosition(*message, pos);
    message->addU16(thingId);
    message->addU8(stackpos);
    message->addU32(creatureId);
    send(message);
}

void ProtocolGame::sendInspectTrade(bool counterOffer, uint8_t index)
{
    auto message = begin(ClientInspectTrade);
    message->addU8(counterOffer ? 1 : 0);
    message->addU8(index);
    send(message);
}

void ProtocolGame::sendAcceptTrade() { sendOpcode(ClientAcceptTrade); }
void ProtocolGame::sendRejectTrade() { sendOpcode(ClientRejectTrade); }

void ProtocolGame::sendTyping(bool typing)
{
    auto message = begin(ClientTyping);
    message->addU8(typing ? 1 : 0);
    send(message);
}

// The body is the mode, then a channel id, a receiver or nothing, then the text. The mode alone
// decides which, and an argument it has no place for is ignored: a receiver passed with
// MessageChannel is not sent.
void ProtocolGame::sendTalk(Ksc::MessageMode mode, uint16_t channelId, std::string_view receiver, std::string_view text)
{
    if (text.empty())
        return;
    // The size counts bytes, not characters, so 255 bytes is the longest text that goes out.
    // Longer text is refused whole instead of being cut, while empty text is dropped above without
    // a log entry.
    if (text.size() >= 256) {
        g_logger.traceError("message too large");
        return;
    }
    auto message = begin(ClientTalk);
    // The server has its own numbering of modes, so only the written byte is translated. The
    // switch below works on the client's value, which its case labels are made of; switching on
    // the translated one would pick the wrong layout.
    message->addU8(static_cast<uint8_t>(translateMessageModeToServer(mode)));
    switch (mode) {
        case Ksc::MessageChannelManagement:
        case Ksc::MessageChannel:
        case Ksc::MessageChannelHighlight:
        case Ksc::MessageGamemasterChannel:
            message->addU16(channelId);
            break;
        case Ksc::MessagePrivateTo:
        case Ksc::MessageGamemasterPrivateTo:
        case Ksc::MessageNpcFromStartBlock:
            message->addString(receiver);
            break;
        // The remaining modes carry neither channel nor receiver: the text follows the mode
        // directly.
        default:
            break;
    }
    message->addString(text);
    send(message);
}

void ProtocolGame::sendRequestChannels() { sendOpcode(ClientRequestChannels); }

void ProtocolGame::sendJoinChannel(uint16_t channelId)
{
    auto message = begin(ClientJoinChannel);
    message->addU16(channelId);
    send(message);
}

void ProtocolGame::sendLeaveChannel(uint16_t channelId)
{
    auto message = begin(ClientLeaveChannel);
    message->addU16(channelId);
    send(message);
}

namespace {

// Builds the messages whose whole body is one string. It is a free function, so it takes the
// protocol as an argument and hands the finished message to its send.
void sendWithString(ProtocolGame& protocol, Proto::ClientOpcode opcode, std::string_view text)
{
    auto message = begin(opcode);
    message->addString(text);
    protocol.send(message);
}

} // namespace

void ProtocolGame::sendOpenPrivateChannel(std::string_view receiver) { sendWithString(*this, ClientOpenPrivateChannel, receiver); }
void ProtocolGame::sendOpenRuleViolation(std::string_view reporter) { sendWithString(*this, ClientOpenRuleViolation, reporter); }
void ProtocolGame::sendCloseRuleViolation(std::string_view reporter) { sendWithString(*this, ClientCloseRuleViolation, reporter); }
void ProtocolGame::sendCancelRuleViolation() { sendOpcode(ClientCancelRuleViolation); }
void ProtocolGame::sendCloseNpcChannel() { sendOpcode(ClientCloseNpcChannel); }
void ProtocolGame::sendOpenOwnChannel() { sendOpcode(ClientOpenOwnChannel); }
void ProtocolGame::sendInviteToOwnChannel(std::string_view name) { sendWithString(*this, ClientInviteToOwnChannel, name); }
void ProtocolGame::sendExcludeFromOwnChannel(std::string_view name) { sendWithString(*this, ClientExcludeFromOwnChannel, name); }

void ProtocolGame::sendChangeFightModes(Ksc::FightModes fightMode, Ksc::ChaseModes chaseMode, bool safeFight, Ksc::PVPModes pvpMode)
{
    auto message = begin(ClientChangeFightModes);
    // The tournament layout has no place for the fight mode and sends the PvP mode without asking
    // for GamePVPMode. Its body of chase, safe and PvP is three bytes long, as is the other one of
    // fight, chase and safe when GamePVPMode is off, so the length does not show which layout was
    // used.
    if (g_game.getFeature(Ksc::GameTournamentFightModes)) {
        message->addU8(chaseMode);
        message->addU8(safeFight ? 1 : 0);
        message->addU8(pvpMode);
    } else {
        message->addU8(fightMode);
        message->addU8(chaseMode);
        message->addU8(safeFight ? 1 : 0);
        if (g_game.getFeature(Ksc::GamePVPMode))
            message->addU8(pvpMode);
    }
    send(message);
}

void ProtocolGame::sendAttack(uint32_t creatureId, uint32_t seq)
{
    auto message = begin(ClientAttack);
    message->addU32(creatureId);
    // The body is 8 bytes with GameAttackSeq and 4 without, where seq is ignored. sendFollow
    // follows the same rule, so a change to one layout belongs in the other too.
    if (g_game.getFeature(Ksc::GameAttackSeq))
        message->addU32(seq);
    send(message);
}

void ProtocolGame::sendFollow(uint32_t creatureId, uint32_t seq)
{
    auto message = begin(ClientFollow);
    message->addU32(creatureId);
    if (g_game.getFeature(Ksc::GameAttackSeq))
        message->addU32(seq);
    send(message);
}

void ProtocolGame::sendCancelAttackAndFollow() { sendOpcode(ClientCancelAttackAndFollow); }

namespace {

// The counterpart of sendWithString for messages whose whole body is one u32, be it a creature id
// for the party messages or a player id for sendRemoveVip.
void sendWithId(ProtocolGame& protocol, Proto::ClientOpcode opcode, uint32_t id)
{
    auto message = begin(opcode);
    message->addU32(id);
    protocol.send(message);
}

} // namespace

void ProtocolGame::sendPartyInvite(uint32_t creatureId) { sendWithId(*this, ClientInviteToParty, creatureId); }
void ProtocolGame::sendPartyJoin(uint32_t creatureId) { sendWithId(*this, ClientJoinParty, creatureId); }
void ProtocolGame::sendPartyRevokeInvitation(uint32_t creatureId) { sendWithId(*this, ClientRevokeInvitation, creatureId); }
void ProtocolGame::sendPartyPassLeadership(uint32_t creatureId) { sendWithId(*this, ClientPassLeadership, creatureId); }
void ProtocolGame::sendPartyLeave() { sendOpcode(ClientLeaveParty); }

void ProtocolGame::sendPartyShareExperience(bool active)
{
    auto message = begin(ClientShareExperience);
    message->addU8(active ? 1 : 0);
    // Clients before Version910 send a second byte after the flag, fixed at 0.
    if (g_game.getClientVersion() < Ksc::Version910)
        message->addU8(0);
    send(message);
}

void ProtocolGame::sendPartyAnalyzerAction(uint8_t action, const std::vector<std::tuple<uint16_t, uint64_t>>& items)
{
    auto message = begin(ClientPartyAnalyzerAction);
    message->addU8(action);
    // Only action 3 carries the item list; for other actions the body is the action byte and items
    // is ignored. An empty list still writes its count of 0, and each entry adds 10 bytes, a u16
    // and a u64.
    if (action == 3) {
        // The count and the entries written must agree.
        const size_t count = std::min<size_t>(items.size(), 0xFFFF);
        message->addU16(static_cast<uint16_t>(count));
        for (size_t i = 0; i < count; ++i) {
            message->addU16(std::get<0>(items[i]));
            message->addU64(std::get<1>(items[i]));
        }
    }
    send(message);
}

void ProtocolGame::sendRequestOutfit() { sendOpcode(ClientRequestOutfit); }

// The layout grows with the client version and, independently, with the features, and none of the
// optional fields is marked in the message. Their order and conditions must therefore match the
// server's exactly. A client at Version1281 with only GameLooktypeU16 of these features sends 8
// bytes: a leading 0, two for the look id, four for head, body, legs and feet, and a closing 0.
void ProtocolGame::sendChangeOutfit(const Outfit& outfit)
{
    const uint16_t version = g_game.getClientVersion();
    auto message = begin(ClientChangeOutfit);
    if (version >= Ksc::Version1281)
        message->addU8(0);
    addCount(*message, outfit.getId(), Ksc::GameLooktypeU16);
    message->addU8(outfit.getHead());
    message->addU8(outfit.getBody());
    message->addU8(outfit.getLegs());
    message->addU8(outfit.getFeet());
    if (g_game.getFeature(Ksc::GamePlayerAddons))
        message->addU8(outfit.getAddons());
    if (g_game.getFeature(Ksc::GamePlayerMounts)) {
        message->addU16(outfit.getMount());
        // These four bytes belong to the mount block: a client of this version without
        // GamePlayerMounts sends neither the mount id nor the zeros.
        if (version >= Ksc::Version1281) {
            for (int i = 0; i < 4; ++i)
                message->addU8(0);
        }
    }
    // Stands outside the mount block, so from Version1334 this flag goes out even when
    // GamePlayerMounts is off and the mount id itself was left out.
    if (version >= Ksc::Version1334)
        message->addU8(outfit.getMount() != 0 ? 1 : 0);
    if (g_game.getFeature(Ksc::GamePlayerFamiliars))
        message->addU16(outfit.getFamiliar());
    // A second fixed 0, separate from the one at the start. It has to stay behind the familiar and
    // ahead of the wing, aura, effect and shader fields.
    if (version >= Ksc::Version1281)
        message->addU8(0);
    if (g_game.getFeature(Ksc::GameWingsAurasEffectsShader)) {
        message->addU16(outfit.getWing());
        message->addU16(outfit.getAura());
        message->addU16(outfit.getEffect());
        message->addString(outfit.getShader());
    }
    send(message);
}

void ProtocolGame::sendMountStatus(bool mounted)
{
    // Mounting is refused with a log entry when the server has no mounts, unlike sendBrowseField,
    // which returns silently in the same situation.
    if (!g_game.getFeature(Ksc::GamePlayerMounts)) {
        g_logger.error("ProtocolGame::sendMountStatus does not support the current protocol.");
        return;
    }
    auto message = begin(ClientMount);
    message->addU8(mounted ? 1 : 0);
    send(message);
}

void ProtocolGame::sendAddVip(std::string_view name) { sendWithString(*this, ClientAddVip, name); }
void ProtocolGame::sendRemoveVip(uint32_t playerId) { sendWithId(*this, ClientRemoveVip, playerId); }

void ProtocolGame::sendEditVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin, const std::vector<uint8_t>& groupIds)
{
    auto message = begin(ClientEditVip);
    message->addU32(playerId);
    message->addString(description);
    message->addU32(iconId);
    message->addU8(notifyLogin ? 1 : 0);
    // Without the feature groupIds is ignored and the message ends after the login flag. With it,
    // an empty list still writes a count of 0, and of 300 groups the first 255 are sent.
    if (g_game.getFeature(Ksc::GameVipGroups)) {
        // A count the server reads the groups by: never more groups than it says.
        const size_t count = std::min<size_t>(groupIds.size(), 255);
        message->addU8(static_cast<uint8_t>(count));
        for (size_t i = 0; i < count; ++i)
            message->addU8(groupIds[i]);
    }
    send(message);
}

void ProtocolGame::sendEditVipGroups(Ksc::GroupsEditInfoType_t action, uint8_t groupId, std::string_view groupName)
{
    auto message = begin(ClientEditVipGroups);
    message->addU8(action);
    // A new group is sent with only its name, an edited one with id and name, a removed one with
    // only its id. The argument an action does not use is ignored.
    switch (action) {
        case Ksc::VIP_GROUP_ADD:
            message->addString(groupName);
            break;
        case Ksc::VIP_GROUP_EDIT:
            message->addU8(groupId);
            message->addString(groupName);
            break;
        case Ksc::VIP_GROUP_REMOVE:
            message->addU8(groupId);
            break;
        default:
            // Leaves before send, so the message begun above is discarded and an unknown action
            // reaches nobody.
            return;
    }
    send(message);
}

void ProtocolGame::sendReportBug(std::string_view comment)
{
    auto message = begin(ClientBugReport);
    // This depends on the protocol version, where sendChangeOutfit and sendPartyShareExperience
    // ask for the client version. The byte written is the same for every report and comes before
    // the comment.
    if (g_game.getProtocolVersion() >= Ksc::Version1001)
        message->addU8(3);
    message->addString(comment);
    send(message);
}

void ProtocolGame::sendReportRuleViolation(std::string_view target, uint8_t reason, uint8_t action, std::string_view comment,
    std::string_view statement, uint16_t statementId, bool ipBanishment)
{
    auto message = begin(ClientRuleViolation);
    message->addString(target);
    message->addU8(reason);
    message->addU8(action);
    message->addString(comment);
    message->addString(statement);
    message->addU16(statementId);
    message->addU8(ipBanishment ? 1 : 0);
    send(message);
}

void ProtocolGame::sendDebugReport(std::string_view a, std::string_view b, std::string_view c, std::string_view d)
{
    auto message = begin(ClientDebugReport);
    message->addString(a);
    message->addString(b);
    message->addString(c);
    message->addString(d);
    send(message);
}

void ProtocolGame::sendRequestBless() { sendOpcode(ClientRequestBless); }

void ProtocolGame::sendAnswerModalDialog(uint32_t dialog, uint8_t button, uint8_t choice)
{
    auto message = begin(ClientAnswerModalDialog);
    message->addU32(dialog);
    message->addU8(button);
    message->addU8(choice);
    send(message);
}

void ProtocolGame::sendRequestQuestLog() { sendOpcode(ClientRequestQuestLog); }

void ProtocolGame::sendRequestQuestLine(uint16_t questId)
{
    auto message = begin(ClientRequestQuestLine);
    message->addU16(questId);
    send(message);
}

void ProtocolGame::sendRequestTrackerQuestLog(const std::vector<uint16_t>& missionIds, bool first, bool second, uint8_t third)
{
    auto message = begin(ClientRequestTrackerQuestLog);
    // The limit is applied before the cast. With 300 ids the count is 255 and 255 ids follow; a
    // cast alone would announce 44 and leave the server to read the remaining ids as other fields.
    const size_t count = std::min<size_t>(missionIds.size(), 255);
    message->addU8(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i)
        message->addU16(missionIds[i]);
    // Older clients end the message after the ids, and the last three arguments have no effect
    // there.
    if (g_game.getClientVersion() >= Ksc::Version1410) {
        message->addU8(first ? 1 : 0);
        message->addU8(second ? 1 : 0);
        message->addU8(third);
    }
    send(message);
}
