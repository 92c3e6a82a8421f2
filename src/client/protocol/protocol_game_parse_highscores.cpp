// A page of highscores.
#include <string>
#include <tuple>
#include <vector>

#include "client/game/game.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/net/input_message.h"

// Reads a whole page into locals and passes it to g_game.processHighscores in one call at the end,
// so a read that throws midway delivers nothing. Two selection lists come first, then the entries,
// with unused fields between them that still have to be consumed to stay aligned.
void ProtocolGame::parseHighscores(const InputMessagePtr& msg)
{
    // A nonzero first byte ends the message: nothing more is read and the game is not told.
    if (msg->getU8() != 0)
        return;
    msg->getU8();
    const std::string firstText = msg->getString();
    const std::string secondText = msg->getString();
    const uint8_t firstByte = msg->getU8();
    const uint8_t secondByte = msg->getU8();

    // The first pair of the first list is always on the wire and never shown.
    const uint8_t firstListCount = msg->getU8();
    msg->getU32();
    msg->getString();
    std::vector<std::tuple<uint32_t, std::string>> firstList;
    // Starts at 1 because the first pair is already consumed: a count of 3 leaves two pairs in the
    // list, and 0 or 1 leaves none.
    for (int i = 1; i < firstListCount; ++i) {
        // Read before the call, since the order of the two reads as arguments would be
        // unspecified.
        const uint32_t id = msg->getU32();
        firstList.emplace_back(id, msg->getString());
    }
    msg->getU32();

    const uint8_t secondListCount = msg->getU8();
    std::vector<std::tuple<uint8_t, std::string>> secondList;
    // A u8 id and an empty string's 2-byte length.
    parse::reserveFor(secondList, secondListCount, 3, msg);
    for (int i = 0; i < secondListCount; ++i) {
        const uint8_t id = msg->getU8();
        secondList.emplace_back(id, msg->getString());
    }
    msg->getU8();
    const uint16_t firstValue = msg->getU16();
    const uint16_t secondValue = msg->getU16();

    const uint8_t entryCount = msg->getU8();
    std::vector<Game::HighscoreEntry> entries;
    parse::reserveFor(entries, entryCount, 26, msg);
    for (int i = 0; i < entryCount; ++i) {
        const uint32_t rank = msg->getU32();
        std::string name = msg->getString();
        std::string title = msg->getString();
        const uint8_t vocation = msg->getU8();
        std::string world = msg->getString();
        const uint16_t level = msg->getU16();
        const uint8_t flag = msg->getU8();
        const uint64_t points = msg->getU64();
        entries.emplace_back(rank, std::move(name), std::move(title), vocation, std::move(world), level, flag, points);
    }
    msg->skipBytes(3);
    const uint32_t trailing = msg->getU32();
    g_game.processHighscores(firstText, secondText, firstByte, secondByte, firstList, secondList, firstValue, secondValue, entries, trailing);
}
