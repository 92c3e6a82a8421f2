#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/lua/lua_object.h"

class OutputMessage;
class ScheduledEvent;

// Replays a packet recording into a protocol in place of a server: the
// received messages go to the protocol at the times they were recorded,
// what the client sends is swallowed, and the replay ends like a closed
// connection when the recording is used up or the client logs out. Runs on
// the logic thread, on g_dispatcher's scheduled events. Start and onSend are
// virtual so that tests can stand in for a recording.
class PacketPlayer : public LuaObject
{
public:
    using PacketCallback = std::function<void(const std::shared_ptr<std::vector<uint8_t>>&)>;
    using ErrorCallback = std::function<void(const std::error_code&)>;
    // The received messages of a recording: recorded time and bytes.
    using Entries = std::deque<std::pair<int64_t, std::shared_ptr<std::vector<uint8_t>>>>;

    static constexpr int32_t FirstStepDelay = 50;

    // Reads the whole recording "records/<name>".
    explicit PacketPlayer(const std::string& name);
    ~PacketPlayer() override;

    virtual void start(PacketCallback packetCallback, ErrorCallback errorCallback);
    virtual void onSend(const std::shared_ptr<OutputMessage>& message);
    // One replay step: delivers what is due and schedules the next.
    void process();

    // The "<" entries of a recording's text, in file order. A last record
    // cut short (no line end) is left out and logged with the name.
    static Entries readRecording(std::istream& text, std::string_view name = {});

protected:
    // A player without a recording.
    PacketPlayer() = default;

    PacketCallback m_packetCallback;
    ErrorCallback m_errorCallback;

private:
    void read(const std::string& name);
    void finish();
    void schedule(int64_t delay);

    int64_t m_start = 0;
    std::shared_ptr<ScheduledEvent> m_event;
    Entries m_received;
    bool m_processing = false;
    bool m_finished = false;
};

using PacketPlayerPtr = std::shared_ptr<PacketPlayer>;
