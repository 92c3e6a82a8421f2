// Malformed store, market, imbuement, wheel and highscore messages: every
// cut of a well-formed one fails with the reader's eof error before its
// event fires, over-long counts fail without reserving for them, and random
// bodies never crash the loop.
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>

#include "client/game/game.h"
#include "framework/core/logger.h"
#include "commerce_message_helpers.h"

namespace {

using namespace fixture;

// One well-formed message, the client version and extra features it is parsed under, and the event
// that must fire once it was read whole. Message and version belong together: opcode 249, for one,
// is laid out differently at 1280 and at 1281.
struct Fixture
{
    const char* name;
    uint16_t version;
    std::vector<int> features;
    Wire message;
    const char* handlerEvent;
};

// Three tests share this list. The cut test relies on each message having no bytes to spare: a
// trailing byte the parser does not need would let a cut succeed.
std::vector<Fixture> fixtures()
{
    return {
        {"older store page", 1290, {74},
            Wire(252).str("Pack").u16(1).u32(7).str("n").str("d").u32(1).u8(2).u32(5).u32(6).u8(1).str("r").u8(1).str("i").u16(1).str("s").str("t")
                .u8(1).str("j").str("p"),
            "onParseStoreCreateProducts"},
        {"newer store page", 1311, {},
            Wire(252).str("Search").u32(1).u8(0).u8(1).str("f").u16(1).u8(0).u16(1).str("r").u16(1).str("o").u8(1).u32(1).u16(1).u32(2).u8(0)
                .u8(1).u8(1).u16(4).u8(2).u32(3).u32(4).u8(4).u8(1).u16(2).u16(3).repeat(1, 4).u8(0).u16(5).u16(6).u32(7).u8(1).u16(1).str("x")
                .u8(1).u16(1).u8(0),
            "onParseStoreCreateProducts"},
        {"home page", 1310, {},
            Wire(252).str("Home").u32(1).u8(0).u8(0).u16(0).u16(0).u16(1).str("h").u8(0).u32(1).u16(0).u32(1).u8(0).u8(1).u8(0).u16(2).u8(0)
                .u8(2).u16(1).repeat(1, 4).u8(0).u16(0).u16(0).u32(0).u8(0).u16(0).u8(1).str("b").u8(0).u32(1).u8(0).u8(0).u8(3),
            "onParseStoreCreateHome"},
        {"store history", 1291, {}, Wire(253).u32(1).u32(2).u8(1).u32(0).u32(1).u8(2).u32(3).u8(4).str("t").u8(0), "onParseStoreGetHistory"},
        {"market enter", 1281, {}, Wire(246).u8(1).u16(2).u16(Sword).u8(1).u16(2).u16(Plain).u16(3), "onMarketEnter"},
        {"older market enter", 1280, {}, Wire(246).u64(9).u8(1).u16(1).u16(Plain).u16(3), "onMarketEnter"},
        {"market browse", 1281, {},
            Wire(249).u8(1).u32(1).u32(1).u16(1).u16(Sword).u8(2).u16(3).u64(4).u8(0).u32(1).u32(1).u16(1).u16(Plain).u16(3).u64(4).u8(0),
            "onMarketBrowse"},
        {"older market browse", 1280, {}, Wire(249).u16(3000).u32(1).u32(1).u16(1).u16(2).u32(3).str("n").u32(0), "onMarketBrowse"},
        {"market detail", 1510, {110},
            [] {
                Wire w(248);
                w.u16(Sword).u8(1).str("a");
                for (int i = 2; i <= 26; ++i)
                    w.u16(0);
                return w.u8(1).u32(1).u64(2).u64(3).u64(4).u8(0);
            }(),
            "onMarketDetail"},
        {"imbuement tracker", 1300, {}, Wire(93).u8(1).u8(1).u16(Plain).u8(2).u8(1).str("n").u16(1).u32(2).u8(1).u8(0), "onUpdateImbuementTracker"},
        {"imbuement item window", 1300, {},
            Wire(235).u16(Plain).u8(1).u8(1).u32(1).str("n").str("d").str("g").u16(1).u32(2).u8(0).u8(1).u16(Stack).str("s").u16(2).u32(3).u8(4).u32(5)
                .u32(6).u32(7).u16(0).u32(1).u16(Plain).u16(1),
            "onImbuementItem"},
        {"imbuement scroll window", 1510, {}, Wire(235).u8(2).u8(0).u8(0).u8(0).u16(1).u32(1).str("n").str("d").u8(1).u16(1).u32(2).u8(0).u32(3).u32(0),
            "onImbuementScroll"},
        {"imbuement open notice", 1510, {}, Wire(235).u8(0).u8(0).u16(1).u32(2), "onOpenImbuementWindow"},
        {"destiny wheel", 1499, {},
            [] {
                Wire w(95);
                w.u32(1).u8(1).u8(0).u8(0).u16(0).u16(0).repeat(0, 72).u16(1).u16(5).u8(1).u16(2).u16(2).u16(3).u8(0).u8(0).u8(0).u8(0);
                return w.u16(4).u8(0).u8(0).u8(2).u8(1).u8(2).u8(3).u8(1).u8(1).u8(1).u8(1).u8(2).u8(2);
            }(),
            "onDestinyWheel"},
        {"highscores", 1310, {},
            Wire(177).u8(0).u8(0).str("w").str("c").u8(1).u8(2).u8(2).u32(1).str("a").u32(2).str("b").u32(0).u8(1).u8(1).str("v").u8(0).u16(1).u16(2)
                .u8(1).u32(1).str("n").str("t").u8(1).str("w").u16(2).u8(0).u64(3).u8(0).u8(0).u8(0).u32(4),
            "onProcessHighscores"},
    };
}

class ServerMessageFuzzCommerce : public CommerceMessageTest
{
protected:
    // The newest log message, or an empty text when the history is empty. The tests look at this
    // line alone, so the eof error has to be the last thing logged.
    std::string lastLine() const
    {
        const auto history = g_logger.history();
        return history.empty() ? std::string() : history.back().message;
    }
    // A recorded event starts with its name and an opening bracket. Comparing both at position 0
    // keeps a name from matching a longer one that begins alike.
    bool handlerFired(const char* handler) const
    {
        for (const std::string& event : events()) {
            if (event.rfind(std::string(handler) + "(", 0) == 0)
                return true;
        }
        return false;
    }
};

// Checks the fixtures themselves: were one malformed, the cut test could pass on it for the wrong
// reason.
TEST_F(ServerMessageFuzzCommerce, FixturesParseWhole)
{
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        useVersion(f.version, f.features);
        // The wheel drains what follows it, so it is checked by its silence.
        if (std::string(f.handlerEvent) == "onDestinyWheel") {
            parse(f.message);
            EXPECT_EQ(lastProblem(), "");
        } else {
            EXPECT_TRUE(parsesExactly(f.message));
        }
        EXPECT_TRUE(handlerFired(f.handlerEvent)) << (events().empty() ? "" : events().back());
    }
}

TEST_F(ServerMessageFuzzCommerce, EveryCutFailsBeforeTheHandler)
{
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const std::string& whole = f.message.data();
        // Lengths start at 1, so the opcode stays, and stop one short of the whole. The imbuement
        // open notice has 1 + 1 + 1 + 2 + 4 = 9 bytes and is tried at 1 to 8.
        for (size_t length = 1; length < whole.size(); ++length) {
            // Set again for each cut, so that each starts from the same version and features
            // whatever the failed parse before it did.
            useVersion(f.version, f.features);
            parse(whole.substr(0, length));
            ASSERT_NE(lastLine().find("InputMessage eof reached"), std::string::npos) << "cut at " << length << ": " << lastLine();
            EXPECT_FALSE(handlerFired(f.handlerEvent)) << "cut at " << length;
        }
    }
}

TEST_F(ServerMessageFuzzCommerce, OverLongCountsFailAtOnce)
{
    struct Case
    {
        uint16_t version;
        Wire message;
    };
    // Each message announces more entries than it holds. The first claims 0xFFFFFFFF = 4294967295
    // of them with four bytes behind the count; reserving for that number would ask for gigabytes
    // before the first read fails.
    const std::vector<Case> cases = {
        {1281, Wire(249).u8(1).u32(0xFFFFFFFFu).u32(1)},
        {1300, Wire(235).u16(Plain).u8(0).u16(0).u32(0xFFFFFFFFu).u16(Plain)},
        {1510, Wire(235).u8(2).u8(0).u8(0).u8(0).u16(65535).u32(1)},
        {1300, Wire(93).u8(255).u8(1)},
        {1311, Wire(252).str("x").u32(0).u8(0).u8(255).u16(0).u16(65535).u16(65535)},
        {1290, Wire(252).str("x").u16(65535).u32(1)},
        {1291, Wire(253).u32(0).u32(0).u8(255).u32(0)},
        {1281, Wire(246).u8(0).u16(65535).u16(Plain)},
        {1499, Wire(95).u32(1).u8(1).repeat(0, 78).u16(65535).u16(1)},
        {1310, Wire(177).u8(0).u8(0).str("").str("").u8(0).u8(0).u8(255).u32(0).str("")},
    };
    for (const Case& c : cases) {
        useVersion(c.version, {});
        parse(c.message);
        EXPECT_NE(lastLine().find("InputMessage eof reached"), std::string::npos) << lastLine();
        // Events that begin with onMarketReadOffer are let through; any other means that something
        // was raised from a message that failed.
        for (const std::string& event : events())
            EXPECT_EQ(event.rfind("onMarketReadOffer", 0), 0u) << event;
    }
}

TEST_F(ServerMessageFuzzCommerce, RandomBodiesNeverCrash)
{
    // A fixed seed gives the same messages in the same order on each run, so a crash can be
    // repeated; how far a run gets also depends on the deadline.
    std::mt19937 random(20261216);
    const std::vector<Fixture> known = fixtures();
    const uint8_t opcodes[] = {93, 95, 177, 235, 246, 248, 249, 252, 253};
    const uint16_t versions[] = {949, 1096, 1280, 1281, 1290, 1291, 1299, 1310, 1311, 1499, 1500, 1510};
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(20);
    int messages = 0;
    // Ends after 5000 messages or 20 seconds, whichever comes first. The clock is read between
    // messages, so it does not interrupt a parse under way.
    for (; messages < 5000 && std::chrono::steady_clock::now() < deadline; ++messages) {
        useVersion(versions[random() % std::size(versions)], {});
        // Each feature is switched on with a chance of one in three, so the parsers also meet
        // mixes that the fixtures do not have.
        for (int feature = 0; feature < Ksc::LastGameFeature; ++feature) {
            if (random() % 3 == 0)
                g_game.enableFeature(static_cast<Ksc::GameFeature>(feature));
        }
        std::string body;
        if (random() % 2 == 0) {
            // A known message, cut or with a byte changed.
            body = known[random() % known.size()].message.data();
            // A cut keeps between 1 byte and the full size, so a message can also come through
            // whole. A changed byte sits at index 1 or later, which spares the opcode; size - 1 is
            // the divisor, so a fixture needs at least two bytes.
            if (random() % 2 == 0)
                body.resize(1 + random() % body.size());
            else
                body[1 + random() % (body.size() - 1)] = static_cast<char>(random());
        } else {
            body.resize(1 + random() % 64);
            body[0] = static_cast<char>(opcodes[random() % std::size(opcodes)]);
            for (size_t i = 1; i < body.size(); ++i)
                body[i] = static_cast<char>(random());
        }
        // The result is not checked: a parse error is an acceptable outcome, and the test passes
        // by reaching its end.
        parse(body);
        // Drops the captured events at messages 0, 64, 128 and so on, so they do not pile up over
        // thousands of messages.
        if (messages % 64 == 0)
            clearCaptured();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("messagesPerSecond", static_cast<int>(messages / std::max(seconds, 1e-6)));
    std::printf("commerce fuzz: %d messages in %.2f s\n", messages, seconds);
}

} // namespace
