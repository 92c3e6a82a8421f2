#pragma once

#include <memory>

class InputMessage;
class OutputMessage;

// Records the traffic of a game session. This is the least form the protocol
// needs; the recording work completes it in place.
class PacketRecorder
{
public:
    virtual ~PacketRecorder() = default;

    // Before framing.
    virtual void addOutputPacket(const std::shared_ptr<OutputMessage>& message);
    // After the framing checks.
    virtual void addInputPacket(const std::shared_ptr<InputMessage>& message);
};

using PacketRecorderPtr = std::shared_ptr<PacketRecorder>;
