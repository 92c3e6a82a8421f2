// The world login message and the challenge that asks for it.
#include <charconv>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/client_message.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/things/thing_type_manager.h"
#include "framework/core/crypt.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"
#include "framework/net/output_message.h"
#include "framework/stdext/exception.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;
using parse::version;

uint32_t ProtocolGame::accountNumber(std::string_view accountName)
{
    // Only plain digits: no sign, no white space, nothing after them.
    if (accountName.empty() || accountName.size() > 10)
        return 0;
    for (const char c : accountName) {
        if (c < '0' || c > '9')
            return 0;
    }
    uint64_t value = 0;
    std::from_chars(accountName.data(), accountName.data() + accountName.size(), value);
    return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

void ProtocolGame::parseChallenge(const InputMessagePtr& msg)
{
    const uint32_t timestamp = msg->getU32();
    const uint8_t random = msg->getU8();
    if (version() >= Ksc::Version1405)
        msg->skipBytes(1);
    // A second login message would go out encrypted under the running key
    // and replace that key mid-session.
    if (m_loginSent) {
        g_logger.warning("ProtocolGame::parseChallenge: a challenge after the login message is ignored");
        return;
    }
    // A failed login ends the connection: nothing after it is read.
    if (!sendLoginPacketOrFail(timestamp, random))
        msg->skipBytes(static_cast<uint16_t>(msg->getUnreadSize()));
}

bool ProtocolGame::sendLoginPacketOrFail(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    try {
        sendLoginPacket(challengeTimestamp, challengeRandom);
        return true;
    } catch (const stdext::exception& e) {
        // The server would wait for the message until it drops the
        // connection: the login fails now instead.
        g_logger.error("ProtocolGame: unable to send the login message: {}", e.what());
        onError(Net::make_error_code(Net::FramingError::MalformedMessage));
        return false;
    }
}

void ProtocolGame::sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    auto msg = clientmessage::begin(Proto::ClientLogin);
    msg->addU16(static_cast<uint16_t>(g_game.getOs()));
    msg->addU16(g_game.getProtocolVersion());
    if (has(Ksc::GameClientVersion))
        msg->addU32(version());
    if (version() >= Ksc::Version1281)
        msg->addString(std::to_string(version()));
    if (version() >= Ksc::Version1334)
        msg->addString(g_things.getAppearancesHash());
    if (has(Ksc::GameContentRevision) && version() < Ksc::Version1334)
        msg->addU16(g_things.getContentRevision());
    if (has(Ksc::GamePreviewState))
        msg->addU8(0);

    const uint32_t blockStart = msg->getMessageSize();
    if (has(Ksc::GameLoginPacketEncryption)) {
        msg->addU8(0);
        generateXteaKey();
        for (const uint32_t word : getXteaKey())
            msg->addU32(word);
    }
    msg->addU8(0);

    if (has(Ksc::GameSessionKey)) {
        msg->addString(m_sessionKey);
        msg->addString(m_characterName);
    } else {
        if (has(Ksc::GameAccountNames))
            msg->addString(m_accountName);
        else
            msg->addU32(accountNumber(m_accountName));
        msg->addString(m_characterName);
        msg->addString(m_accountPassword);
        if (has(Ksc::GameAuthenticator))
            msg->addString(m_authenticatorToken);
    }
    if (has(Ksc::GameChallengeOnLogin)) {
        msg->addU32(challengeTimestamp);
        msg->addU8(challengeRandom);
    }

    std::string extended;
    {
        LuaCallFrame frame(*this, "getLoginExtendedData", 0);
        if (frame.ready() && frame.call(0) > 0)
            extended = g_lua.castValue<std::string>(-1);
    }
    if (!extended.empty())
        msg->addString(extended);

    const int32_t rsaSize = g_crypt.rsaGetSize();
    const int32_t blockSize = static_cast<int32_t>(msg->getMessageSize() - blockStart);
    if (has(Ksc::GameLoginPacketEncryption) && blockSize > rsaSize) {
        // Encrypting only the block's tail would send the key and the
        // credentials in front of it in clear.
        g_logger.error("ProtocolGame::sendLoginPacket: login block of {} bytes exceeds the RSA size {}; not sent", blockSize, rsaSize);
        throw stdext::exception("ProtocolGame::sendLoginPacket: login block too large");
    }
    msg->addPaddingBytes(rsaSize - blockSize, 0);
    if (has(Ksc::GameLoginPacketEncryption))
        msg->encryptRsa();
    if (has(Ksc::GameProtocolChecksum))
        enableChecksum();
    send(msg);
    m_loginSent = true;
    if (has(Ksc::GameLoginPacketEncryption))
        enableXteaEncryption();
    if (has(Ksc::GameSequencedPackets))
        enabledSequencedPackets();
}
