#include "client/proxy/packet_player.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string_view>

#include <asio/error.hpp>

#include "client/protocol/game_opcodes.h"
#include "client/proxy/recording_path.h"
#include "framework/core/clock.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/net/output_message.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Up to three fields of one line, split at white space.
size_t splitFields(std::string_view line, std::string_view (&fields)[3])
{
    size_t count = 0;
    size_t i = 0;
    while (count < 3) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i == line.size())
            break;
        const size_t begin = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        fields[count++] = line.substr(begin, i - begin);
    }
    return count;
}

bool parseTime(std::string_view text, int64_t& time)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), time);
    return error == std::errc() && end == text.data() + text.size();
}

// Two digits at a time, a last single one alone, each piece read as strtol
// reads it: up to its first non-digit, and 0 without a leading digit.
std::shared_ptr<std::vector<uint8_t>> decodeHex(std::string_view text)
{
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    bytes->reserve((text.size() + 1) / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        char piece[3] = {text[i], i + 1 < text.size() ? text[i + 1] : '\0', '\0'};
        bytes->push_back(static_cast<uint8_t>(std::strtol(piece, nullptr, 16)));
    }
    return bytes;
}

} // namespace

PacketPlayer::PacketPlayer(const std::string& name) { read(name); }

PacketPlayer::~PacketPlayer()
{
    if (m_event)
        m_event->cancel();
}

void PacketPlayer::read(const std::string& name)
{
    const auto path = recordingPath(name);
    if (!path) {
        g_logger.error("Invalid recording name '{}': it must name a file inside the records folder", name);
        return;
    }
    std::ifstream file(*path);
    m_received = readRecording(file, name);
}

PacketPlayer::Entries PacketPlayer::readRecording(std::istream& text, std::string_view name)
{
    Entries received;
    // One record per line: a message without bytes leaves its third field
    // empty, and must not take the next line's direction as its data.
    std::string line;
    while (std::getline(text, line)) {
        std::string_view fields[3];
        const size_t count = splitFields(line, fields);
        if (count == 0)
            continue;
        // Every record ends with its line end: a last one without it was
        // cut off when its session ended, and its bytes are not whole.
        if (text.eof()) {
            g_logger.warning("The last record of the packet recording '{}' was cut short; it is left out", name);
            break;
        }
        int64_t time = 0;
        if (count < 2 || !parseTime(fields[1], time))
            break;
        if (fields[0] != "<")
            continue;
        received.emplace_back(time, decodeHex(count == 3 ? fields[2] : std::string_view()));
    }
    return received;
}

void PacketPlayer::start(PacketCallback packetCallback, ErrorCallback errorCallback)
{
    m_start = g_clock.millis();
    m_packetCallback = std::move(packetCallback);
    m_errorCallback = std::move(errorCallback);
    schedule(FirstStepDelay);
}

void PacketPlayer::schedule(int64_t delay)
{
    // The dispatcher takes 32-bit delays; a later entry is only ever
    // further away.
    const auto clamped = static_cast<int32_t>(std::min<int64_t>(delay, std::numeric_limits<int32_t>::max()));
    m_event = g_dispatcher.scheduleEvent([this] { process(); }, clamped);
}

void PacketPlayer::process()
{
    m_processing = true;
    while (!m_received.empty()) {
        // Measured from the start, so that no recorded time, however far
        // out, overflows the sum.
        const int64_t time = m_received.front().first;
        const int64_t elapsed = g_clock.millis() - m_start;
        if (time > elapsed && time - elapsed > 1) {
            schedule(time - elapsed);
            m_processing = false;
            return;
        }
        const auto bytes = std::move(m_received.front().second);
        m_received.pop_front();
        if (m_packetCallback)
            m_packetCallback(bytes);
    }
    finish();
    m_processing = false;
}

void PacketPlayer::onSend(const std::shared_ptr<OutputMessage>& message)
{
    if (message->getMessageSize() > 0 && message->getHeaderBuffer()[0] == Proto::ClientLeaveGame)
        finish();
}

void PacketPlayer::finish()
{
    if (m_event) {
        // The step that is running now is left alone: only a pending one is
        // cancelled.
        if (!m_processing)
            m_event->cancel();
        m_event = nullptr;
    }
    if (m_finished)
        return;
    m_finished = true;
    if (m_errorCallback)
        m_errorCallback(asio::error::eof);
}
