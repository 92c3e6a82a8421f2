// The opcode loop of received server messages.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/game_opcodes.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

namespace {

// A misbehaving server must not fill the disk with failure records.
constexpr uintmax_t PacketLogLimit = 4u * 1024 * 1024;
constexpr size_t PeekedBytes = 32;

// One statistics row per opcode, found once per thread: the loop times
// every opcode, so a name lookup per opcode would cost more than most
// parsers.
class OpcodeTiming
{
public:
    explicit OpcodeTiming(uint8_t opcode) : m_row(rowFor(opcode)), m_start(StatsClock::now()) {}
    ~OpcodeTiming() { g_stats.add(m_row, StatsClock::microsBetween(m_start, StatsClock::now())); }

    OpcodeTiming(const OpcodeTiming&) = delete;
    OpcodeTiming& operator=(const OpcodeTiming&) = delete;

private:
    static Stats::LocalRow* rowFor(uint8_t opcode)
    {
        constexpr int32_t PacketsType = 6;
        thread_local std::array<Stats::LocalRow*, 256> rows{};
        Stats::LocalRow*& row = rows[opcode];
        if (!row)
            row = g_stats.localRow(PacketsType, fmt::format("{} (0x{:02X})", opcode, opcode));
        return row;
    }

    Stats::LocalRow* m_row;
    int64_t m_start;
};

// The unread bytes of the body, as far as the read position lies in it: the
// position may have been moved anywhere.
std::pair<const uint8_t*, size_t> unreadBody(InputMessage& msg)
{
    const uint64_t end = static_cast<uint64_t>(msg.getHeaderPos()) + msg.getMessageSize();
    const uint64_t available = msg.getReadPos() >= msg.getHeaderPos() && msg.getReadPos() < end ? end - msg.getReadPos() : 0;
    return {msg.getReadBuffer(), static_cast<size_t>(available)};
}

// Up to `limit` unread bytes as "XX " each, without consuming them; with
// `countRest`, the bytes beyond are counted after them.
std::string hexBytes(InputMessage& msg, size_t limit, bool countRest)
{
    const auto [bytes, size] = unreadBody(msg);
    return stdext::hexDump(bytes, countRest ? size : std::min(size, limit), limit, true);
}

// `warned` is the connection's: each connection says once that the file is
// full.
void appendPacketLog(const std::string& record, bool& warned)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size("packet.log", error);
    if (!error && size + record.size() > PacketLogLimit) {
        if (!warned) {
            warned = true;
            g_logger.warning("packet.log has reached {} bytes; further parse failures are not recorded there", PacketLogLimit);
        }
        return;
    }
    std::ofstream file("packet.log", std::ios::app);
    if (file)
        file << record;
}

} // namespace

bool ProtocolGame::offerToScript(uint8_t opcode, const InputMessagePtr& msg)
{
    static constexpr std::string_view Field = "onOpcode";
    const uint32_t fieldId = LuaCallFrame::beginCachedCall(*this, Field);
    if (fieldId == LuaCallFrame::SkipCall)
        return false;
    const uint32_t position = msg->getReadPos();
    bool consumed = false;
    {
        LuaCallFrame frame(*this, Field, 2);
        if (frame.ready() && frame.call(LuaCallFrame::pushArguments(static_cast<int>(opcode), msg)) > 0)
            consumed = g_lua.castValue<bool>(-1);
        LuaCallFrame::endCachedCall(*this, fieldId, frame);
    }
    if (!consumed)
        msg->setReadPos(position);
    return consumed;
}

void ProtocolGame::parseMessage(const InputMessagePtr& msg)
{
    int opcode = -1;
    int prevOpcode = -1;
    try {
        while (msg->getUnreadSize() > 0) {
            opcode = msg->getU8();
            const OpcodeTiming timing(static_cast<uint8_t>(opcode));

            // Without the pending-game step the first map-level opcode
            // starts the game.
            if (!parse::has(Ksc::GameLoginPending) && !m_gameStarted && opcode > Proto::ServerExtendedOpcode) {
                m_gameStarted = true;
                g_game.processGameStart();
            }

            if (offerToScript(static_cast<uint8_t>(opcode), msg))
                continue;

            const Parser parser = parserFor(static_cast<uint8_t>(opcode));
            if (!parser) {
                g_logger.warning("[{}] Unhandled opcode 0x{:02X} ({}) with {} unread bytes; previous opcode: 0x{:02X} ({}); next bytes: {}",
                    parse::version(), opcode, opcode, msg->getUnreadSize(), prevOpcode, prevOpcode, hexBytes(*msg, PeekedBytes, false));
                msg->skipBytes(msg->getUnreadSize());
                prevOpcode = opcode;
                // What was dropped may hold the rest of the login.
                if (isLoginPending())
                    failLogin(fmt::format("unhandled opcode 0x{:02X}", opcode));
                break;
            }
            (this->*parser)(msg);
            prevOpcode = opcode;
        }
    } catch (const stdext::exception& e) {
        // The whole rest goes to "packet.log", which has a limit of its own.
        const std::string logged = hexBytes(*msg, parse::LoggedBytes, true);
        const std::string bytes = hexBytes(*msg, msg->getUnreadSize(), false);
        const uint16_t protocol = g_game.getProtocolVersion();
        g_logger.error("ProtocolGame parse message exception ({} bytes, {} unread at pos {}, last opcode: 0x{:02X} ({:d}), prev opcode: "
                       "0x{:02X} ({:d}), protocol: {}): {}\nNext unread bytes: {}\n",
            msg->getMessageSize(), msg->getUnreadSize(), msg->getReadPos(), opcode, opcode, prevOpcode, prevOpcode, protocol, e.what(), logged);
        appendPacketLog(fmt::format("[EXCEPTION] {} unread bytes at pos: {}, protocol: {}, current: 0x{:02X} ({:d}), prev: 0x{:02X} ({:d}), "
                                    "error: {}\nBytes: {}\n",
            msg->getUnreadSize(), msg->getReadPos(), protocol, opcode, opcode, prevOpcode, prevOpcode, e.what(), bytes),
            m_packetLogFullTold);
        // Before the game starts the dropped rest may hold the login itself:
        // the login would wait for ever. A running game reads on.
        if (isLoginPending())
            failLogin(e.what());
    }
}
