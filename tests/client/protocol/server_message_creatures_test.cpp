// Creature, square and map-view updates.
#include "client/map/map.h"
#include "client/world/animated_text.h"
#include "client/world/item.h"
#include "client/world/tile.h"
#include "framework/core/event_dispatcher.h"
#include "server_message_helpers.h"

namespace {

// Feeds creature, square, effect and text messages to the protocol parser and checks the creature
// or map state that results. The fixture puts one known creature on the map, and messages that act
// on it begin with its id, while this other id is never added and stands for a creature the client
// has not met. A version switch has to come before the message it governs, because the same opcode
// can change its layout or meaning between versions.
constexpr uint32_t Unknown = 0x7000'0001;

class CreatureMessageTest : public ServerMessageTest
{
protected:
    void SetUp() override
    {
        ServerMessageTest::SetUp();
        useVersion(1100, {});
        m_creature = addCreature(0x1000'0001, Position(100, 100, 7));
    }
    // Starts a message with the opcode and the fixture creature's id; the caller appends the
    // remaining fields. It reads the creature, so it works only after SetUp.
    Wire to(uint8_t opcode) const { return Wire(opcode).u32(m_creature->getId()); }
    CreaturePtr m_creature;
};

TEST_F(CreatureMessageTest, UnknownCreaturesConsumeTheWholeMessage)
{
    struct Row
    {
        const char* text;
        Wire message;
    };
    // Each message still carries its fields after the unknown id. A parser that returned as soon
    // as the lookup failed would leave them behind, and they would be taken for the next opcode.
    const std::vector<Row> rows = {
        {"parseCreatureHealth", Wire(140).u32(Unknown).u8(50)},
        {"parseCreatureLight", Wire(141).u32(Unknown).u8(1).u8(2)},
        {"parseCreatureSpeed", Wire(143).u32(Unknown).u16(10).u16(20)},
        {"parseCreatureSkulls", Wire(144).u32(Unknown).u8(1)},
        {"parseCreatureShields", Wire(145).u32(Unknown).u8(1)},
        {"parseCreatureUnpass", Wire(146).u32(Unknown).u8(1)},
        {"parseCreaturesMark", Wire(147).u32(Unknown).u8(2).u8(5)},
        {"parsePlayerHelpers", Wire(148).u32(Unknown).u16(3)},
        {"parseCreatureType", Wire(149).u32(Unknown).u8(1)},
        {"parseAttachedEffect", Wire(52).u32(Unknown).u16(1)},
        {"parseDetachEffect", Wire(53).u32(Unknown).u16(1)},
        {"parseCreatureShader", Wire(54).u32(Unknown).str("x")},
        {"parseCreatureTyping", Wire(56).u32(Unknown).u8(1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_TRUE(parsesExactly(row.message));
    }
    EXPECT_EQ(events(), std::vector<std::string>{});
}

TEST_F(CreatureMessageTest, HealthSpeedAndPassability)
{
    ASSERT_TRUE(parsesExactly(to(140).u8(40)));
    EXPECT_EQ(m_creature->getHealthPercent(), 40);

    // A base of 77 is set first so that a zero base in the message can be told from a stored one.
    // At 1059 the message holds two words, base then current speed: 0 and 300 change the speed and
    // keep 77, while 120 and 310 replace both.
    m_creature->setBaseSpeed(77);
    useVersion(1059, {});
    ASSERT_TRUE(parsesExactly(to(143).u16(0).u16(300)));
    EXPECT_EQ(m_creature->getSpeed(), 300);
    EXPECT_EQ(m_creature->getBaseSpeed(), 77);
    ASSERT_TRUE(parsesExactly(to(143).u16(120).u16(310)));
    EXPECT_EQ(m_creature->getBaseSpeed(), 120);
    // Below 1059 there is a single word, the current speed, so the base stays at the 120 stored
    // before.
    useVersion(1058, {});
    ASSERT_TRUE(parsesExactly(to(143).u16(320)));
    EXPECT_EQ(m_creature->getSpeed(), 320);
    EXPECT_EQ(m_creature->getBaseSpeed(), 120);

    ASSERT_TRUE(parsesExactly(to(146).u8(1)));
    EXPECT_FALSE(m_creature->isPassable());
    ASSERT_TRUE(parsesExactly(to(146).u8(0)));
    EXPECT_TRUE(m_creature->isPassable());

    ASSERT_TRUE(parsesExactly(to(141).u8(6).u8(215)));
    EXPECT_EQ(m_creature->getLight().intensity, 6);
}

TEST_F(CreatureMessageTest, MarksByType)
{
    // From 1076 a type byte precedes the colour: 2 sets the static square, 1 starts the timed one,
    // and 0 removes both whatever its colour byte says. Colour 0 is still a visible dark blue,
    // while 216 gives a fully zero colour.
    useVersion(1076, {});
    ASSERT_TRUE(parsesExactly(to(147).u8(2).u8(0)));
    EXPECT_TRUE(m_creature->isStaticSquareVisible());
    EXPECT_EQ(m_creature->getStaticSquareColor(), Color(0, 0, 51, 255));
    ASSERT_TRUE(parsesExactly(to(147).u8(2).u8(216)));
    EXPECT_EQ(m_creature->getStaticSquareColor().rgba(), 0u);
    ASSERT_TRUE(parsesExactly(to(147).u8(1).u8(30)));
    EXPECT_TRUE(m_creature->isTimedSquareVisible());
    ASSERT_TRUE(parsesExactly(to(147).u8(0).u8(30)));
    EXPECT_FALSE(m_creature->isTimedSquareVisible());
    EXPECT_FALSE(m_creature->isStaticSquareVisible());

    // At 1075 there is no type byte; the only byte is the colour, and it drives the timed square.
    useVersion(1075, {});
    ASSERT_TRUE(parsesExactly(to(147).u8(30)));
    EXPECT_TRUE(m_creature->isTimedSquareVisible());
}

TEST_F(CreatureMessageTest, MovesAndRemovals)
{
    const TilePtr& start = g_map.getOrCreateTile(Position(100, 100, 7));
    start->addThing(Item::create(fixture::Plain));
    g_map.getOrCreateTile(Position(101, 100, 7));

    // A reference to an item is no creature; the new position is still read.
    const int itemStack = g_map.getTile(Position(100, 100, 7))->getThings().front()->isItem() ? 0 : 1;
    EXPECT_TRUE(parsesExactly(Wire(109).pos(100, 100, 7).u8(static_cast<uint8_t>(itemStack)).pos(101, 100, 7)));
    EXPECT_TRUE(logged("ProtocolGame::parseCreatureMove: no creature found to move"));

    // 65535 in place of the x coordinate means that a creature id follows instead of a position
    // and stack index.
    ASSERT_TRUE(parsesExactly(Wire(109).u16(65535).u32(m_creature->getId()).pos(101, 100, 7)));
    EXPECT_EQ(m_creature->getPosition(), Position(101, 100, 7));

    // The same id form with an unknown id logs twice, once from the lookup and once from the
    // removal that got nothing back, and the message is still read to its end.
    EXPECT_TRUE(parsesExactly(Wire(108).u16(65535).u32(Unknown)));
    EXPECT_TRUE(logged(fmt::format("ProtocolGame::getMappedThing: no creature with id {}", Unknown)));
    EXPECT_TRUE(logged("ProtocolGame::parseTileRemoveThing: no thing"));

    EXPECT_TRUE(parsesExactly(Wire(108).pos(200, 200, 7).u8(0)));
    EXPECT_TRUE(logged("no thing at pos:200,200,7, stackpos:0"));

    ASSERT_TRUE(parsesExactly(Wire(108).u16(65535).u32(m_creature->getId())));
    EXPECT_TRUE(g_map.getTile(Position(101, 100, 7))->getCreatures().empty());
}

TEST_F(CreatureMessageTest, EffectsTextsTrappersAndShaders)
{
    useVersion(1320, {105});
    EXPECT_TRUE(parsesExactly(Wire(132).pos(100, 100, 7).u16(0)));
    EXPECT_TRUE(logged("[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type 0"));
    EXPECT_TRUE(parsesExactly(Wire(132).pos(100, 100, 7).u16(3)));

    useVersion(1319, {});
    // Below 1320 opcode 132 is an animated text, with a colour byte and a string after the
    // position. The text reaches the map only once the text dispatcher has been polled.
    ASSERT_TRUE(parsesExactly(Wire(132).pos(100, 100, 7).u8(0).str("12")));
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
    EXPECT_EQ(g_map.getAnimatedTexts()[0]->getColor().rgba(), 0u);

    useVersion(1280, {});
    // Nine trappers are over the limit, but their 36 bytes, nine ids of four bytes, must still be
    // consumed.
    EXPECT_TRUE(parsesExactly(Wire(135).u8(9).repeat(0, 36)));
    EXPECT_TRUE(logged("ProtocolGame::parseTrappers: too many trappers"));
    EXPECT_TRUE(parsesExactly(to(134).u8(5)));
    EXPECT_TRUE(parsesExactly(Wire(55).str("sepia")));
    EXPECT_TRUE(parsesExactly(to(54).str("")));
    EXPECT_TRUE(parsesExactly(to(56).u8(1)));
    EXPECT_TRUE(m_creature->getTyping());
}

} // namespace
