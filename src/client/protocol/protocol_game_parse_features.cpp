// The server's feature switches, one-field notices, and the messages the
// client reads only to skip them.
#include <stdexcept>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/world/item.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;
using parse::version;

// Turns short server messages into calls on g_game or Lua callbacks, and moves the read position
// past payloads the client has no use for. A handler has to take exactly the bytes its message
// holds, because what follows in the same InputMessage is read as the next opcode. Layouts that
// vary are followed by a lead byte, by version() or by an item's type. parseFeatures stores
// switches in g_game, so its place in the stream matters to parsers that test features afterwards.
// parseMarketStatistics differs from the rest: it returns rows to its caller.
void ProtocolGame::parseFeatures(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        const uint8_t feature = msg->getU8();
        const bool enabled = msg->getU8() != 0;
        try {
            // The byte is cast unchecked, so a number the feature table does not hold surfaces
            // here as std::out_of_range.
            g_game.setFeature(static_cast<Ksc::GameFeature>(feature), enabled);
        } catch (const std::out_of_range& e) {
            // A parse failure like any other: the pairs before it stay.
            throw stdext::exception(e.what());
        }
    }
}

void ProtocolGame::parseCloseContainer(const InputMessagePtr& msg) { g_game.processCloseContainer(msg->getU8()); }

void ProtocolGame::parseInspectionState(const InputMessagePtr& msg)
{
    // Both fields go into locals first: C++ does not fix the order in which call arguments are
    // evaluated, so reads inside the call could swap.
    const uint32_t value = msg->getU32();
    const uint8_t state = msg->getU8();
    g_game.processInspectionState(value, state);
}

void ProtocolGame::parseCloseNpcTrade(const InputMessagePtr&) { g_game.processCloseNpcTrade(); }
void ProtocolGame::parseCloseTrade(const InputMessagePtr&) { g_game.processCloseTrade(); }
void ProtocolGame::parseTutorialHint(const InputMessagePtr& msg) { g_game.processTutorialHint(msg->getU8()); }
void ProtocolGame::parseCloseForgeWindows(const InputMessagePtr&) { g_lua.callGlobalField("g_game", "onCloseForgeCloseWindows"); }
void ProtocolGame::parseCloseImbuementWindow(const InputMessagePtr&) { g_lua.callGlobalField("g_game", "onCloseImbuementWindow"); }

void ProtocolGame::skipNothing(const InputMessagePtr&) {}
void ProtocolGame::skipU8(const InputMessagePtr& msg) { msg->skipBytes(1); }
void ProtocolGame::skipU16(const InputMessagePtr& msg) { msg->skipBytes(2); }
void ProtocolGame::skipU32(const InputMessagePtr& msg) { msg->skipBytes(4); }
void ProtocolGame::skipU8U8(const InputMessagePtr& msg) { msg->skipBytes(2); }
void ProtocolGame::skipU32U8(const InputMessagePtr& msg) { msg->skipBytes(5); }
void ProtocolGame::skipTwoS64(const InputMessagePtr& msg) { msg->skipBytes(16); }
void ProtocolGame::skipMessage97(const InputMessagePtr& msg) { msg->skipBytes(18 * 2); }

// The count is the peer's: the skip is one bounds-checked advance.
void ProtocolGame::skipMessage99(const InputMessagePtr& msg) { msg->skipBytes(msg->getU32()); }

// A lead byte of 0, 1 or 2 is followed by a u16; from 3 up the message ends there.
void ProtocolGame::skipMessage133(const InputMessagePtr& msg)
{
    if (msg->getU8() <= 2)
        msg->getU16();
}

void ProtocolGame::skipMessage158(const InputMessagePtr& msg)
{
    // The byte is the length of the block after it: a 5 here consumes 6 bytes in all, or 7 before
    // Version1097.
    msg->skipBytes(msg->getU8());
    if (version() < Ksc::Version1097)
        msg->getU8();
}

void ProtocolGame::skipMessage187(const InputMessagePtr& msg)
{
    msg->getU8();
    const uint8_t kind = msg->getU8();
    // The kind fixes the body size. Kind 1 and kinds above 5 have no body, yet the u32 after the
    // switch is still taken.
    switch (kind) {
        case 0: msg->getU8(); break;
        case 2:
        case 3: {
            // Three bytes per element, so a count of 3 takes 2 + 9 = 11 bytes.
            const uint16_t count = msg->getU16();
            for (int i = 0; i < count; ++i)
                msg->skipBytes(3);
            break;
        }
        case 4: msg->skipBytes(8); break;
        case 5: msg->skipBytes(version() >= Ksc::Version1285 ? 8 : 7); break;
        default: break;
    }
    msg->getU32();
}

void ProtocolGame::skipMessage195(const InputMessagePtr& msg)
{
    msg->getU32();
    // The flag is read before the skip: 1 means two more bytes, another value one.
    msg->skipBytes(msg->getU8() == 1 ? 2 : 1);
}

void ProtocolGame::skipMessage198(const InputMessagePtr& msg)
{
    msg->skipBytes(4 + 7 + 4);
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i)
        msg->getU32();
}

// Strings and flags inside the entries make their length variable, so they are walked field by
// field instead of skipped in one step.
void ProtocolGame::skipMessage199(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        msg->skipBytes(5);
        const uint8_t kind = msg->getU8();
        switch (kind) {
            case 0: {
                const std::string s = msg->getString();
                const uint8_t a = msg->getU8();
                msg->getU8();
                // An empty string ends the entry after the two bytes. Otherwise 12 bytes follow,
                // and 8 more if a is set, 20 together.
                if (!s.empty()) {
                    msg->skipBytes(4 + 8);
                    if (a != 0)
                        msg->getU64();
                }
                break;
            }
            case 2:
                msg->getString();
                msg->getU32();
                if (msg->getU8() != 0)
                    msg->skipBytes(2);
                break;
            case 3: {
                msg->getString();
                msg->getU32();
                // Kept in a local because it governs two places: two bytes right here and one more
                // byte at the very end of the entry.
                const uint8_t f1 = msg->getU8();
                if (f1 != 0)
                    msg->skipBytes(2);
                msg->getU32();
                msg->getString();
                msg->getU8();
                msg->getU64();
                if (msg->getU8() != 0)
                    msg->skipBytes(2);
                if (f1 != 0)
                    msg->getU8();
                break;
            }
            case 4:
                msg->getString();
                msg->getU32();
                // Set, the flag is followed by 7 bytes; clear, by 4.
                if (msg->getU8() != 0)
                    msg->skipBytes(1 + 1 + 4 + 1);
                else
                    msg->getU32();
                break;
            default: break;
        }
    }
}

// Nothing is kept, but from Version1281 the entry size depends on the client's own item types, so
// an Item is built just to learn whether a byte follows.
void ProtocolGame::skipMessage205(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        if (version() >= Ksc::Version1281) {
            const ItemPtr item = Item::create(itemId);
            // An item without a valid id has no classification to ask for and is taken to carry no
            // extra byte.
            if (item->getId() != 0 && item->getClassification() != 0)
                msg->getU8();
            msg->getU64();
        } else {
            msg->getU32();
        }
    }
}

// Rows have six values: the day-shifted time, the kind, a u32 from the wire and three more
// numbers. The first two are the same in all rows.
std::vector<std::vector<uint64_t>> ProtocolGame::parseMarketStatistics(const InputMessagePtr& msg, uint8_t kind, uint32_t time, bool prices64)
{
    const uint8_t count = msg->getU8();
    std::vector<std::vector<uint64_t>> entries;
    // Wire size of an entry: 4 + 3 * 8 = 28 with 64-bit prices, 4 + 3 * 4 = 16 without.
    parse::reserveFor(entries, count, prices64 ? 28 : 16, msg);
    for (int i = 0; i < count; ++i) {
        // 86400 seconds are one day: a time of 200000 is stored as 113600.
        std::vector<uint64_t> entry{uint32_t(time - 86400u), kind, msg->getU32()};
        for (int price = 0; price < 3; ++price)
            entry.push_back(prices64 ? msg->getU64() : msg->getU32());
        entries.push_back(std::move(entry));
    }
    return entries;
}
