#pragma once

#include <cstdint>
#include <memory>

#include "client/protocol/game_opcodes.h"
#include "client/world/position.h"
#include "framework/net/output_message.h"

// The pieces every client message is built from: a fresh message that
// starts with its opcode, and a position as the server reads it.
namespace clientmessage {

inline OutputMessagePtr begin(Proto::ClientOpcode opcode)
{
    auto message = std::make_shared<OutputMessage>();
    message->addU8(opcode);
    return message;
}

inline void addPosition(OutputMessage& message, const Position& position)
{
    message.addU16(static_cast<uint16_t>(position.x));
    message.addU16(static_cast<uint16_t>(position.y));
    message.addU8(position.z);
}

} // namespace clientmessage
