#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

class OutputMessage;

// Plays a recorded session back into a protocol. This is the least form the
// protocol needs; the recording work completes it in place. Start and onSend
// are virtual so that tests can stand in for a recording.
class PacketPlayer
{
public:
    using PacketCallback = std::function<void(const std::shared_ptr<std::vector<uint8_t>>&)>;
    using ErrorCallback = std::function<void(const std::error_code&)>;

    virtual ~PacketPlayer() = default;

    // Each packet is one message body; callbacks may come from any thread.
    virtual void start(PacketCallback packetCallback, ErrorCallback errorCallback);
    virtual void onSend(const std::shared_ptr<OutputMessage>& message);

protected:
    PacketCallback m_packetCallback;
    ErrorCallback m_errorCallback;
};

using PacketPlayerPtr = std::shared_ptr<PacketPlayer>;
