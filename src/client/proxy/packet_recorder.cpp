/*
 * Turns game messages into text lines in one file that the constructor opens. Both add methods
 * pick a byte range of their message and pass it to writeLine, which stamps it with the time since
 * construction and encodes it through HexTable. A failed open or write leaves the stream in its
 * error state, and later lines are then dropped at the top of writeLine.
 */
#include "client/proxy/packet_recorder.h"

#include <array>
#include <filesystem>

#include "client/proxy/recording_path.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"
#include "framework/net/output_message.h"

namespace {

// Two lower-case digits per byte value.
constexpr std::array<char, 512> makeHexTable()
{
    constexpr char digits[] = "0123456789abcdef";
    std::array<char, 512> table{};
    for (int i = 0; i < 256; ++i) {
        // Byte 0x3a is 58, so entries 116 and 117 receive digits[3] and digits[10], the text "3a".
        table[2 * i] = digits[i >> 4];
        table[2 * i + 1] = digits[i & 15];
    }
    return table;
}

constexpr std::array<char, 512> HexTable = makeHexTable();

} // namespace

PacketRecorder::PacketRecorder(const std::string& name) : m_start(g_clock.millis())
{
    const auto path = recordingPath(name);
    if (!path) {
        g_logger.error("Invalid recording name '{}': it must name a file inside the records folder", name);
        return;
    }
    // An existing folder is no error, and one that could not be made shows up as a failed open
    // below.
    std::error_code ignored;
    std::filesystem::create_directory(recordingsFolder(), ignored);
    m_path = *path;
    m_stream.open(m_path, std::ios::out | std::ios::trunc);
    if (!m_stream)
        g_logger.warning("Unable to open recording file '{}'", path->string());
}

PacketRecorder::~PacketRecorder() = default;

void PacketRecorder::addOutputPacket(const std::shared_ptr<OutputMessage>& message)
{
    if (m_skipNextSent) {
        m_skipNextSent = false;
        return;
    }
    writeLine('>', message->getHeaderBuffer(), message->getMessageSize());
}

void PacketRecorder::addInputPacket(const std::shared_ptr<InputMessage>& message)
{
    // The body starts where the header room ends.
    const uint32_t headerBytes = message->getMaxHeaderSize() - message->getHeaderPos();
    // With a header room of 8 and a header position of 2, 6 bytes are skipped and a message of 20
    // leaves 14; a size of 6 or less leaves 0 instead of wrapping.
    const uint32_t size = message->getMessageSize() > headerBytes ? message->getMessageSize() - headerBytes : 0;
    writeLine('<', message->getHeaderBuffer() + headerBytes, size);
}

void PacketRecorder::writeLine(char direction, const uint8_t* bytes, size_t size)
{
    if (!m_stream)
        return;
    m_line.clear();
    m_line += direction;
    m_line += ' ';
    m_line += std::to_string(g_clock.millis() - m_start);
    m_line += ' ';
    const size_t digits = m_line.size();
    m_line.resize(digits + 2 * size + 1);
    // Taken after the resize, which may move the text.
    char* out = m_line.data() + digits;
    for (size_t i = 0; i < size; ++i) {
        const char* pair = &HexTable[2 * static_cast<size_t>(bytes[i])];
        out[2 * i] = pair[0];
        out[2 * i + 1] = pair[1];
    }
    out[2 * size] = '\n';
    // Each record reaches the file whole and at once, so a session that is
    // killed leaves every record before the kill for the player.
    m_stream.write(m_line.data(), static_cast<std::streamsize>(m_line.size()));
    m_stream.flush();
    if (!m_stream)
        g_logger.warning("Unable to write recording file '{}'; the rest of the session is not recorded", m_path.string());
}
