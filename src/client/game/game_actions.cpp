// The player actions that send one message as they are: each applies the
// can-act rule first and otherwise does nothing.
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"

// Passes a player's request on to the protocol object as one message. Each method asks canAct()
// first, and a false answer drops the request with no return value, log line or callback, so the
// caller cannot tell that nothing was sent. That test also has to come before m_protocolGame is
// dereferenced, since no method here tests the pointer itself. Arguments go on unchanged and
// unchecked, and no Game field is written here. turn() alone picks its message by value, one for
// each of four directions.
void Game::acceptTrade()
{
    if (canAct())
        m_protocolGame->sendAcceptTrade();
}

void Game::rejectTrade()
{
    if (canAct())
        m_protocolGame->sendRejectTrade();
}

void Game::inspectTrade(bool counterOffer, uint8_t index)
{
    if (canAct())
        m_protocolGame->sendInspectTrade(counterOffer, index);
}

void Game::closeNpcTrade()
{
    if (canAct())
        m_protocolGame->sendCloseNpcTrade();
}

void Game::closeNpcChannel()
{
    if (canAct())
        m_protocolGame->sendCloseNpcChannel();
}

void Game::requestChannels()
{
    if (canAct())
        m_protocolGame->sendRequestChannels();
}

// The id is not tested, so 0 or a channel already joined is sent like any other.
void Game::joinChannel(uint16_t channelId)
{
    if (canAct())
        m_protocolGame->sendJoinChannel(channelId);
}

void Game::leaveChannel(uint16_t channelId)
{
    if (canAct())
        m_protocolGame->sendLeaveChannel(channelId);
}

void Game::openOwnChannel()
{
    if (canAct())
        m_protocolGame->sendOpenOwnChannel();
}

void Game::partyInvite(uint32_t creatureId)
{
    if (canAct())
        m_protocolGame->sendPartyInvite(creatureId);
}

void Game::partyJoin(uint32_t creatureId)
{
    if (canAct())
        m_protocolGame->sendPartyJoin(creatureId);
}

void Game::partyRevokeInvitation(uint32_t creatureId)
{
    if (canAct())
        m_protocolGame->sendPartyRevokeInvitation(creatureId);
}

void Game::partyPassLeadership(uint32_t creatureId)
{
    if (canAct())
        m_protocolGame->sendPartyPassLeadership(creatureId);
}

void Game::partyLeave()
{
    if (canAct())
        m_protocolGame->sendPartyLeave();
}

// One message serves both cases: the flag goes along, so switching sharing off is a send as well
// and not a silent return.
void Game::partyShareExperience(bool active)
{
    if (canAct())
        m_protocolGame->sendPartyShareExperience(active);
}

void Game::requestOutfit()
{
    if (canAct())
        m_protocolGame->sendRequestOutfit();
}

// The wanted state is sent as given. It is not compared with a current one, so asking twice for
// the same state sends two messages.
void Game::mount(bool mounted)
{
    if (canAct())
        m_protocolGame->sendMountStatus(mounted);
}

// The name is passed on whatever the action is, so the caller has to supply an argument even for
// an action that has no use for it.
void Game::editVipGroups(Ksc::GroupsEditInfoType_t action, uint8_t groupId, std::string_view name)
{
    if (canAct())
        m_protocolGame->sendEditVipGroups(action, groupId, name);
}

void Game::openRuleViolation(std::string_view reporter)
{
    if (canAct())
        m_protocolGame->sendOpenRuleViolation(reporter);
}

void Game::closeRuleViolation(std::string_view reporter)
{
    if (canAct())
        m_protocolGame->sendCloseRuleViolation(reporter);
}

void Game::cancelRuleViolation()
{
    if (canAct())
        m_protocolGame->sendCancelRuleViolation();
}

void Game::reportBug(std::string_view comment)
{
    if (canAct())
        m_protocolGame->sendReportBug(comment);
}

void Game::reportRuleViolation(std::string_view target, uint8_t reason, uint8_t action, std::string_view comment, std::string_view statement,
    uint16_t statementId, bool ipBanishment)
{
    if (canAct())
        m_protocolGame->sendReportRuleViolation(target, reason, action, comment, statement, statementId, ipBanishment);
}

// An empty text is sent too, unlike an empty message in talk(), which is dropped.
void Game::editText(uint32_t id, std::string_view text)
{
    if (canAct())
        m_protocolGame->sendEditText(id, text);
}

void Game::editList(uint32_t id, uint8_t doorId, std::string_view text)
{
    if (canAct())
        m_protocolGame->sendEditList(id, doorId, text);
}

void Game::requestQuestLog()
{
    if (canAct())
        m_protocolGame->sendRequestQuestLog();
}

void Game::requestQuestLine(uint16_t questId)
{
    if (canAct())
        m_protocolGame->sendRequestQuestLine(questId);
}

// The list is handed over by reference and may be empty; no message is held back for want of ids.
void Game::sendRequestTrackerQuestLog(const std::vector<uint16_t>& missionIds, bool first, bool second, uint8_t third)
{
    if (canAct())
        m_protocolGame->sendRequestTrackerQuestLog(missionIds, first, second, third);
}

void Game::answerModalDialog(uint32_t dialog, uint8_t button, uint8_t choice)
{
    if (canAct())
        m_protocolGame->sendAnswerModalDialog(dialog, button, choice);
}

void Game::browseField(const Position& position)
{
    if (canAct())
        m_protocolGame->sendBrowseField(position);
}

void Game::seekInContainer(uint8_t containerId, uint16_t index)
{
    if (canAct())
        m_protocolGame->sendSeekInContainer(containerId, index);
}

void Game::sendGmTeleport(const Position& position)
{
    if (canAct())
        m_protocolGame->sendGmTeleport(position);
}

void Game::requestBless()
{
    if (canAct())
        m_protocolGame->sendRequestBless();
}

void Game::sendTutorialChangeVocation(uint8_t vocation)
{
    if (canAct())
        m_protocolGame->sendTutorialChangeVocation(vocation);
}

void Game::sendStartOfflineTraining(uint8_t skill)
{
    if (canAct())
        m_protocolGame->sendStartOfflineTraining(skill);
}

// Each direction has its own message without arguments, so the direction is expressed by the
// choice of call. Nothing is stored and no Lua callback follows, in contrast to forceWalk().
void Game::turn(Ksc::Direction direction)
{
    if (!canAct())
        return;
    switch (direction) {
        case Ksc::North: m_protocolGame->sendTurnNorth(); break;
        case Ksc::East: m_protocolGame->sendTurnEast(); break;
        case Ksc::South: m_protocolGame->sendTurnSouth(); break;
        case Ksc::West: m_protocolGame->sendTurnWest(); break;
        // Diagonals and the invalid direction end here and send nothing, since only the four
        // straight directions have a turn message.
        default: break;
    }
}
