// Malformed server messages: every cut of a well-formed message fails with
// the reader's eof error before its handler runs, over-long counts fail
// without reserving for them, and random bodies never crash the loop.
#include <chrono>
#include <random>

#include "client/game/game.h"
#include "client/map/map.h"
#include "framework/core/logger.h"
#include "server_message_helpers.h"

namespace {

using namespace fixture;

// One well-formed message with the version and features that give it this layout. Three tests
// share the table: one parses it whole, one cuts it at each length, and one damages it under
// unrelated settings.
struct MessageFixture
{
    const char* name;
    uint16_t version;
    std::vector<int> features;
    Wire message;
    // The g_game event the message fires once complete; empty for none.
    const char* handlerEvent;
};

std::vector<MessageFixture> messageFixtures()
{
    // Where a message depends on features, its fields match exactly the ones listed: "open
    // channel" has its two name lists because of feature 11. Changing the features of a row means
    // changing its bytes too. Handler names are prefixes of the recorded events, which also
    // contain the arguments.
    return {
        {"inventory item", 1332, {104, 106, 86, 88, 87, 101, 117}, Wire(120).u8(3).u16(Bag).u8(11).u32(1).u32(2).u32(3).str("s").str("t"), ""},
        {"creature outfit", 1281, {42, 44, 12, 118}, Wire(142).u32(1).u16(5).repeat(1, 5).u16(3).repeat(1, 4).u16(1).u16(2).u16(3).str("s"), ""},
        {"outfit window", 1281, {42, 12, 49}, Wire(200).u16(5).repeat(0, 4).u16(0).repeat(0, 4).u16(0).u16(1).u16(5).str("C").u8(0).u8(1).u32(9).u16(0).repeat(0, 3), "onOpenOutfitWindow"},
        {"creature move", 1100, {}, Wire(109).u16(65535).u32(1).pos(100, 101, 7), ""},
        {"creature speed", 1100, {}, Wire(143).u32(1).u16(10).u16(20), ""},
        {"stats", 1281, {28, 6, 7, 78, 9, 43}, Wire(160).u32(1).u32(2).u32(3).u64(4).u16(5).u8(6).u32(7).u32(8).u16(9).u16(10).u16(11).u8(0).u32(1).u32(2), ""},
        {"skills", 1332, {29, 9, 53, 76, 109, 126}, [] {
             // Built by a lambda that is called on the spot, because the message repeats its
             // groups. The first four values form one group and the loop below adds seven more.
             Wire w = Wire(161).u16(1).u16(1).u16(0).u16(100);
             for (int i = 0; i < 7; ++i)
                 w.u16(1).u16(1).u16(0).u16(100);
             // Ten pairs, as both 7 and 16 are included. With the opcode, eight groups of 8 bytes,
             // ten pairs of 4 and the two closing u32 values the message is 113 bytes long.
             for (int i = 7; i <= 16; ++i)
                 w.u16(1).u16(1);
             return w.u32(1).u32(0);
         }(), ""},
        {"death", 1281, {70, 4}, Wire(40).u8(0).u8(20).u8(0), "onDeath"},
        {"talk", 1281, {45, 46}, Wire(170).u32(5).str("anna").u8(0).u16(8).u8(1).pos(1, 2, 7).str("hi"), "onTalk"},
        {"talk in a channel", 1100, {}, Wire(170).str("anna").u8(7).u16(5).str("hi"), "onTalk"},
        {"channel list", 1100, {}, Wire(171).u8(1).u16(1).str("Help"), "onChannelList"},
        {"open channel", 1100, {11}, Wire(172).u16(9).str("P").u16(1).str("a").u16(1).str("b"), "onOpenChannel"},
        {"vip groups", 1100, {96}, Wire(212).u8(1).u8(1).str("F").u8(1).u8(4), "onVipGroupChange"},
        {"login success", 1281, {36, 73}, Wire(23).u32(1).u16(50).dbl(1).dbl(2).dbl(3).u8(1).u8(0).u8(0).str("u").u16(2).u8(1), "onLogin"},
        {"npc chat window", 1100, {}, Wire(28).u8(0).u8(1).u32(7).u8(1).u8(2).str("yes"), "onNpcChatWindow"},
        {"edit text", 1281, {51}, Wire(150).u32(9).u16(Plain).u16(100).str("t").str("w").u8(0).str("d"), "onEditText"},
        {"features", 1100, {}, Wire(67).u16(2).u8(22).u8(1).u8(40).u8(1), ""},
        {"skipped 199", 1100, {}, Wire(199).u16(1).u32(0).u8(0).u8(3).str("").u32(0).u8(1).u8(0).u8(0).u32(0).str("").u8(0).u64(0).u8(0).u8(0), ""},
        {"open container", 1340, {40, 113}, Wire(110).u8(0).u16(Bag).str("b").u8(8).u8(0).u8(0).u8(1).u8(0).u16(1).u16(0).u8(1).u16(Plain).u8(0).u8(1).u8(3).str("f").u8(0).u8(0), ""},
        {"counter trade", 1100, {}, Wire(126).str("x").u8(1).u16(Stack).u8(2), "onCounterTrade"},
        {"character inspection", 1100, {118}, Wire(118).u8(1).u8(0).u32(7).u8(1).u8(1).str("h").u16(Plain).u8(1).u16(4).u8(1).str("k").str("v").str("K").u8(3).repeat(0, 4).u16(1).u16(2).u16(3).str("s").u8(0), "onParseCharacterInspection"},
        {"item detail", 1100, {}, Wire(118).u8(0).u8(4).u32(12).u8(0).str("s").u16(Plain).u8(1).u16(2).u8(1).str("k").str("v"), "onParseItemDetail"},
        {"one tile", 1100, {}, Wire(105).pos(100, 100, 7).u16(Plain).u16(Stack).u8(2).u16(0xFF00), ""},
        {"creature on a tile", 1281, {41, 128, 102, 103}, Wire(106).pos(100, 101, 7).u16(97).u32(0).u32(0x4000'0009).u8(1).str("r").u8(50).u8(2)
             .u8(1).repeat(0, 4).u8(0).u8(0).u16(100).u8(0).u8(0).u8(0).u8(1).u8(5).u8(0).u8(1).u8(1).u16(3).u8(255).repeat(0, 5).str("s")
             .str("").u8(1).u16(4), ""},
        {"text with numbers", 1100, {}, Wire(180).u8(24).pos(100, 100, 7).u32(1).u8(1).u32(2).u8(2).str("t"), "onTextMessage"},
        {"effect list", 1340, {105, 132}, Wire(131).pos(100, 100, 7).u8(3).u16(12).u8(0).u8(4).u16(3).u8(1).u8(1).u8(0).u8(6).u8(1).u16(1).u8(0), ""},
        {"npc trade", 1281, {5}, Wire(122).str("n").u16(1).str("x").u16(1).u16(Stack).u8(3).str("bread").u32(1).u32(2).u32(3), "onOpenNpcTrade"},
        {"item info", 1100, {104}, Wire(244).u8(1).u16(Stack).u16(3).str("d"), "onItemInfo"},
        {"inventory counts", 1500, {}, Wire(245).u16(2).u16(Plain).u8(0).u8(0x80).u8(1).u8(0).u8(0).u16(Stack).u8(0).u8(0x41).u8(3), "updateInventoryItems"},
        {"premium and spells", 1281, {57, 82, 91}, Wire(159).u8(1).u32(0).u8(2).u8(0).u16(1).u16(5).u8(0), ""},
        {"supply stash", 1409, {}, Wire(41).u16(1).u16(Plain).u32(5).u16(0), "onSupplyStashEnter"},
        {"reward history", 1100, {}, Wire(229).u8(1).u32(3).u8(7).str("box").u16(2), "onRewardHistory"},
        {"client event", 1521, {}, Wire(117).u8(9).u16(2).str("t").u8(3), "onClientEvent"},
        {"paperdoll detach", 1100, {}, Wire(61).u32(1).u8(1).u16(4), ""},
    };
}

class ServerMessageFuzz : public ServerMessageTest
{
protected:
    // Gives the newest log line of whatever level, or an empty text when nothing has been logged,
    // since back() on an empty history is undefined.
    std::string lastError() const
    {
        const auto history = g_logger.history();
        return history.empty() ? std::string() : history.back().message;
    }
};

TEST_F(ServerMessageFuzz, FixturesParseWhole)
{
    for (const MessageFixture& f : messageFixtures()) {
        SCOPED_TRACE(f.name);
        useVersion(f.version, f.features);
        // Several fixtures refer to creature 1 by its id, for example the move, speed, outfit and
        // paperdoll messages, so it has to exist before they are parsed whole.
        const CreaturePtr creature = addCreature(1, Position(100, 100, 7));
        EXPECT_TRUE(parsesExactly(f.message));
        // An empty name means that no event is expected. The outfit window is checked here for its
        // parsing alone; the test of cuts does look for its event.
        if (*f.handlerEvent != '\0' && std::string(f.handlerEvent) != "onOpenOutfitWindow") {
            ASSERT_FALSE(events().empty());
            // rfind with position 0 matches only at the start, so this is a prefix test: "onTalk"
            // fits an event text that goes on with its arguments.
            EXPECT_EQ(events().back().rfind(f.handlerEvent, 0), 0u) << events().back();
        }
        // Queued work runs while the creature still exists; after that it is removed both as a
        // thing on the map and by id, so the next fixture can add a creature with id 1 again.
        drainEvents();
        g_map.removeThing(creature);
        g_map.removeCreatureById(1);
    }
}

TEST_F(ServerMessageFuzz, EveryCutFailsBeforeTheHandler)
{
    for (const MessageFixture& f : messageFixtures()) {
        SCOPED_TRACE(f.name);
        const std::string& whole = f.message.data();
        for (size_t length = 1; length < whole.size(); ++length) {
            // Set again for each cut, not once per fixture. A message can change the state it is
            // parsed under, as the one with opcode 67 does with features, and events of the
            // previous cut must not be counted for this one.
            useVersion(f.version, f.features);
            parse(whole.substr(0, length));
            // Expects the eof error to be the newest log line. An ASSERT stops at the first cut
            // that ends differently, and the message names its length.
            ASSERT_NE(lastError().find("InputMessage eof reached"), std::string::npos) << "cut at " << length << ": " << lastError();
            if (*f.handlerEvent != '\0') {
                // Other events may occur during a cut message; none may begin with the name of its
                // handler.
                for (const std::string& event : events())
                    EXPECT_NE(event.rfind(f.handlerEvent, 0), 0u) << "cut at " << length;
            }
        }
    }
}

TEST_F(ServerMessageFuzz, OverLongCountsFailAtOnce)
{
    // One setting serves the whole list: 11 is the feature of the channel lists, 96 that of the
    // vip groups, and 42, 12 and 49 belong to the outfit window, as in the fixtures.
    useVersion(1281, {11, 96, 49, 12, 42});
    // Counts claim far more entries than there are bytes: 4'000'000'000 with one byte behind it,
    // or 65535 with a single started entry. Reading has to stop at the end of the data, not at the
    // count. The last message has no count and simply ends after its first field.
    const std::vector<Wire> messages = {
        Wire(99).u32(4'000'000'000u).u8(1),
        Wire(198).u32(0).repeat(0, 7).u32(0).u16(65535).u32(1),
        Wire(199).u16(65535).u32(0),
        Wire(205).u16(65535).u16(Plain).u64(0),
        Wire(172).u16(1).str("x").u16(65535).str("a"),
        Wire(200).u16(5).repeat(0, 4).u16(0).repeat(0, 4).u16(0).u16(65535).u16(5),
        Wire(161).u16(1),
    };
    for (const Wire& message : messages) {
        parse(message);
        EXPECT_NE(lastError().find("InputMessage eof reached"), std::string::npos) << lastError();
    }
}

TEST_F(ServerMessageFuzz, RandomBodiesNeverCrash)
{
    // The fixed seed repeats the same sequence on each run; the time limit decides at most how
    // much of it is used.
    std::mt19937 random(20261215);
    const std::vector<MessageFixture> known = messageFixtures();
    const uint16_t versions[] = {860, 1100, 1281, 1332, 1405};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int round = 0; round < 3000 && std::chrono::steady_clock::now() < deadline; ++round) {
        // The 5 is the number of versions listed above and must change with that list.
        useVersion(versions[random() % 5], {});
        for (int feature = 0; feature < Ksc::LastGameFeature; ++feature) {
            if (random() % 3 == 0)
                g_game.enableFeature(static_cast<Ksc::GameFeature>(feature));
        }
        std::string body;
        if (random() % 2 == 0) {
            // A known message, cut or with a byte changed.
            body = known[random() % known.size()].message.data();
            // A cut can leave anything from nothing to the whole message. Otherwise one byte at
            // any index is replaced, including the opcode, so a known body may also reach the
            // parser of another message.
            if (random() % 2 == 0)
                body.resize(random() % (body.size() + 1));
            else
                body[random() % body.size()] = static_cast<char>(random());
        } else {
            // From 0 to 47 bytes, so the empty message is covered too. Here the opcode is random
            // like the rest, which also tries numbers that no fixture uses.
            body.resize(random() % 48);
            for (char& c : body)
                c = static_cast<char>(random());
        }
        parse(body);
        // Work queued by this message runs before the next round changes version and features.
        drainEvents();
    }
    // Nothing is expected of a single message; the test passes when the loop ends without a crash.
    SUCCEED();
}

} // namespace
