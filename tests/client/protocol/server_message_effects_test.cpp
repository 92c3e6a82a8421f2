// Message modes both ways, text messages with floating numbers, magic
// effects and missiles, including ids that are not valid.
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/map/map.h"
#include "client/world/animated_text.h"
#include "client/world/effect.h"
#include "client/world/missile.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/graphical_application.h"
#include "server_message_helpers.h"

namespace {

// A missile's delta is in pixels.
Point step(int dx, int dy)
{
    // Scales tile steps by the configured sprite size, so the expected deltas follow that setting:
    // with 32-pixel sprites step(2, -2) is (64, -64).
    const int size = g_gameConfig.getSpriteSize();
    return Point(dx * size, dy * size);
}

// Tests here start at version 1100 with feature 35 and switch version themselves where the wire
// layout differs. Effects and missiles are judged by what the map holds afterwards, text messages
// by the recorded events and the floating texts.
class EffectMessageTest : public ServerMessageTest
{
protected:
    void SetUp() override
    {
        ServerMessageTest::SetUp();
        useVersion(1100, {35});
    }
    static bool hasEffect(const Position& position, uint16_t id)
    {
        // A position without a tile gives false here, so a missing tile fails the expectation
        // instead of being dereferenced.
        const TilePtr& tile = g_map.getTile(position);
        return tile && tile->getEffect(id);
    }
};

TEST_F(EffectMessageTest, MessageModeBandsBothWays)
{
    struct Row
    {
        uint16_t version;
        int mode;
        int code; // -1: none
    };
    // Each row holds a version, a client mode and the wire code expected for it. The same mode
    // moves between bands: 42 is sent as 42 at 900, as 43 at 1040 and as 44 at 1055. Mode 41 has
    // no code at 1041, hence -1.
    const std::vector<Row> rows = {
        {0, 1, -1},   {740, 5, 4},    {740, 49, 8},   {740, 6, -1},  {839, 28, 21},  {840, 51, 5},   {840, 15, 14},
        {860, 49, 11},  {861, 10, 5},   {899, 46, 21},  {900, 42, 42}, {900, 43, -1},  {1035, 17, 17}, {1036, 10, 10},
        {1036, 11, 12}, {1040, 42, 43}, {1041, 9, 9},   {1041, 10, 11}, {1041, 37, 38}, {1041, 38, 49}, {1041, 39, 40},
        {1041, 40, 41}, {1041, 51, 10}, {1041, 41, -1}, {1055, 18, 19}, {1055, 19, 21}, {1055, 42, 44}, {1055, 50, 20},
        {1055, 51, 10}, {1055, 56, 52}, {1600, 52, 48}, {1600, 57, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.version << " mode " << row.mode);
        g_game.setOnline(false);
        g_game.setProtocolVersion(row.version);
        EXPECT_EQ(ProtocolGame::translateMessageModeToServer(static_cast<uint8_t>(row.mode)), row.code);
        // The way back starts from the code and must end at the same code, which would hold even
        // if two modes shared one. Rows with -1 are left out, because the cast to a byte would
        // turn it into 255.
        if (row.code >= 0) {
            EXPECT_EQ(ProtocolGame::translateMessageModeToServer(ProtocolGame::translateMessageModeFromServer(static_cast<uint8_t>(row.code))),
                row.code);
        }
    }
    g_game.setProtocolVersion(1055);
    // Code 21 is read with the band of 1055, where it is mode 19. By the rows above the same code
    // is sent for mode 28 at 839 and for mode 46 at 899.
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(21), 19);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(250), Ksc::MessageInvalid);
}

TEST_F(EffectMessageTest, TextMessagesAndTheirNumbers)
{
    useVersion(1340, {35});
    // Looks the code up when it is called, so after a later useVersion the same lambda gives the
    // code of the new version.
    const auto code = [](int mode) { return static_cast<uint8_t>(ProtocolGame::translateMessageModeToServer(static_cast<uint8_t>(mode))); };

    // Mode 22 carries two pairs of number and colour before its text. The first, 0 with colour 5,
    // leaves no floating text; the second, 150 with colour 180, becomes the single red one.
    ASSERT_TRUE(parsesExactly(Wire(180).u8(code(22)).pos(100, 100, 7).u32(0).u8(5).u32(150).u8(180).str("hit")));
    // poll runs what is waiting on g_textDispatcher, so the map's texts are examined after it.
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getText(), "150");
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getColor(), Color(255, 0, 0, 255));
    EXPECT_EQ(events(), std::vector<std::string>{"onTextMessage(22,hit)"});

    g_map.clean();
    ASSERT_TRUE(parsesExactly(Wire(180).u8(code(23)).pos(101, 100, 7).u32(0).u8(0).str("")));
    g_textDispatcher.poll();
    bool zero = false;
    for (const AnimatedTextPtr& text : g_map.getAnimatedTexts())
        zero = zero || (text->getText() == "0" && text->getColor() == Color::white);
    EXPECT_TRUE(zero) << "a zero is shown too, in white for colour 0";

    // Drops the events of the two messages above, because the list compared below must hold
    // exactly three.
    clearEvents();
    // 5'000'000'000 is above the 32-bit limit of 4,294,967,295, so it needs the eight-byte number
    // mode 27 has at 1340. After the switch to 1331 the same mode is sent with a four-byte number.
    EXPECT_TRUE(parsesExactly(Wire(180).u8(code(27)).pos(1, 1, 7).u64(5'000'000'000ull).u8(1).str("xp")));
    // The 9 is a two-byte field that must be consumed before the text; it does not reach the
    // event.
    EXPECT_TRUE(parsesExactly(Wire(180).u8(code(31)).u16(9).str("only the text")));
    EXPECT_TRUE(parsesExactly(Wire(180).u8(code(1)).str("plain")));
    EXPECT_EQ(events(), (std::vector<std::string>{"onTextMessage(27,xp)", "onTextMessage(31,only the text)", "onTextMessage(1,plain)"}));
    useVersion(1331, {35});
    EXPECT_TRUE(parsesExactly(Wire(180).u8(code(27)).pos(1, 1, 7).u32(5).u8(1).str("xp")));

    parse(Wire(180).u8(250).str("?"));
    EXPECT_NE(lastProblem().find("ProtocolGame::parseTextMessage: unknown message mode 250"), std::string::npos) << lastProblem();
}

TEST_F(EffectMessageTest, SingleEffectsOfOlderProtocols)
{
    const Position p(100, 100, 7);
    EXPECT_TRUE(parsesExactly(Wire(131).pos(100, 100, 7).u8(12)));
    EXPECT_TRUE(hasEffect(p, 12));
    // Id 0 is refused, yet its byte is consumed, so the message still parses to its end.
    EXPECT_TRUE(parsesExactly(Wire(131).pos(100, 100, 7).u8(0)));
    EXPECT_TRUE(logged("invalid effect id 0"));
    useVersion(750, {35});
    g_game.setOnline(false);
    // Raises the protocol version alone after useVersion(750). The id still shifts from 4 to 5, so
    // the shift cannot depend on the protocol version, which is now far above 751.
    g_game.setProtocolVersion(1202);
    EXPECT_TRUE(parsesExactly(Wire(131).pos(101, 100, 7).u8(4)));
    EXPECT_TRUE(hasEffect(Position(101, 100, 7), 5)) << "one is added below 751";
}

TEST_F(EffectMessageTest, EffectListsStayInStepOverBadIds)
{
    useVersion(1340, {35});
    const Position p(100, 100, 7);
    EXPECT_TRUE(parsesExactly(Wire(131).pos(100, 100, 7).u8(3).u8(12).u8(0)));
    EXPECT_TRUE(hasEffect(p, 12));

    // Entry type 4 is a missile: id 7, then a signed byte for each axis. 254 is therefore -2, and
    // the missile starts at the message's position.
    EXPECT_TRUE(parsesExactly(Wire(131).pos(100, 100, 7).u8(4).u8(7).u8(2).u8(254).u8(0)));
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 1u);
    const MissilePtr missile = g_map.getFloorMissiles(7)[0];
    EXPECT_EQ(missile->getId(), 7u);
    EXPECT_EQ(missile->getPosition(), p);
    EXPECT_EQ(missile->getDelta(), step(2, -2));

    // Dropped entries, a type without fields, and a reversed missile.
    EXPECT_TRUE(parsesExactly(Wire(131).pos(100, 100, 7).u8(1).u8(9).u8(6).u8(1).u16(2).u8(7).u8(1).u8(2).u16(3).u8(9).u8(5).u8(3).u8(1)
                                  .u8(1).u8(0)));
    ASSERT_EQ(g_map.getFloorMissiles(7).size(), 2u);
    // Type 5 flies against its offsets: id 3 with offsets 1 and 1 gives a delta of minus one tile
    // on both axes. It is found at index 1 because the earlier missile is still there.
    EXPECT_EQ(g_map.getFloorMissiles(7)[1]->getDelta(), step(-1, -1));

    // A bad effect id or missile id drops that object; the next entry is
    // still an entry, never an opcode.
    useVersion(1340, {35, 105, 132});
    // Ids take two bytes here and each object ends with one more byte. Effect 500 and missile 200
    // are refused after all their fields are read; otherwise the leftover bytes would be taken for
    // entry types and effect 20 would not be reached.
    EXPECT_TRUE(parsesExactly(Wire(131).pos(102, 100, 7).u8(3).u16(500).u8(0).u8(4).u16(200).u8(1).u8(1).u8(0).u8(3).u16(20).u8(2).u8(0)));
    EXPECT_TRUE(logged("invalid effect id 500"));
    EXPECT_TRUE(logged("invalid missile id 200"));
    const Position q(102, 100, 7);
    ASSERT_TRUE(hasEffect(q, 20));
    EXPECT_EQ(g_map.getTile(q)->getEffect(20)->getAlphaKind(), 2);

    // The single missile message.
    useVersion(1340, {35, 95, 77});
    EXPECT_TRUE(parsesExactly(Wire(133).pos(100, 100, 7).pos(103, 100, 7).u16(3)));
    EXPECT_EQ(g_map.getFloorMissiles(7).back()->getDelta(), step(3, 0));
    EXPECT_TRUE(parsesExactly(Wire(133).pos(100, 100, 7).pos(103, 100, 7).u16(300)));
    EXPECT_TRUE(logged("invalid missile id 300"));
}

TEST_F(EffectMessageTest, EffectsWithoutAnimatorsLeaveOnTimeAndOverflowIsRefused)
{
    // With enhanced animations (feature 59) an effect type's animator sets
    // its duration; the fixture's effect types have one phase and none.
    useVersion(1340, {35, 59});
    // Without the effect optimisation only an earlier effect of the same id
    // keeps a new one out.
    struct OptimisationOff
    {
        // Both settings are saved by the member initialisers, which run before the constructor
        // body switches them off.
        const bool optimized = g_app.isOptimized();
        const bool forced = g_app.isForcedEffectOptimization();
        OptimisationOff()
        {
            g_app.optimize(false);
            g_app.forceEffectOptimization(false);
        }
        // Puts the application-wide settings back for later tests, also when a failed ASSERT
        // leaves the test early.
        ~OptimisationOff()
        {
            g_app.optimize(optimized);
            g_app.forceEffectOptimization(forced);
        }
    } optimisationOff;
    // The explicit length is needed because the bytes contain zeros; without it the string would
    // end after the second byte.
    std::string message("\x83"                 // opcode 131: magic effects
                        "\x64\x00\x64\x00\x07", // position x 100, y 100, z 7
        6);
    for (int id = 1; id <= 100; ++id) {
        message += '\x03';                   // entry type 3: an effect
        message += static_cast<char>(id);    // effect id (u8 without feature 105)
    }
    message += '\x00';                       // entry type 0: end of the list
    ASSERT_TRUE(parsesExactly(Wire().bytes(message)));

    const Position p(100, 100, 7);
    ASSERT_TRUE(g_map.getTile(p));
    // Of the 100 ids the first 64 stay and 36 are dropped, while the message is still read to its
    // end entry.
    EXPECT_EQ(g_map.getTile(p)->getEffects().size(), Tile::MaxEffects) << "ids 1 to 64 shown, the rest refused";
    EXPECT_TRUE(hasEffect(p, 64));
    EXPECT_FALSE(hasEffect(p, 65));
    EXPECT_TRUE(logged("already shows 64 effects; effect 65 and further ones are dropped"));

    // One phase of the configured 75 ms, then they are gone.
    drainEvents();
    // Either outcome counts as gone: no tile at all, or a tile without effects.
    EXPECT_TRUE(g_map.getTile(p) == nullptr || g_map.getTile(p)->getEffects().empty());
}

} // namespace
