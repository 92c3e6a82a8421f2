/*
 * Forward-declares the network classes with their shared-pointer names, so that headers can
 * mention them without full definitions, and sets the common buffer capacity.
 */
#pragma once

#include <cstdint>
#include <memory>

class InputMessage;
class OutputMessage;
class Connection;
class Protocol;
class Server;

using InputMessagePtr = std::shared_ptr<InputMessage>;
using OutputMessagePtr = std::shared_ptr<OutputMessage>;
using ConnectionPtr = std::shared_ptr<Connection>;
using ProtocolPtr = std::shared_ptr<Protocol>;
using ServerPtr = std::shared_ptr<Server>;

namespace Net {
// Capacity of every message buffer.
constexpr uint32_t BufferMaxSize = 65536;
}
