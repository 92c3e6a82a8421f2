// Whole creature descriptions (through a tile-add message), creature data,
// paperdolls and client events.
#include "client/game/game.h"
#include "client/map/map.h"
#include "client/world/attached_effect.h"
#include "client/world/attached_effect_manager.h"
#include "client/world/paperdoll.h"
#include "client/world/paperdoll_manager.h"
#include "server_message_helpers.h"

#include <utility>

namespace {

// Creatures are introduced, updated and replaced by bytes sent to the parser, then looked up in
// g_map and compared with what was sent. The layout depends on version and features, so a test
// that needs another setting than the fixture's calls useVersion before it parses. Effects and
// paperdolls must be registered in their global managers first, since a message names them by id
// alone.
constexpr uint32_t PlayerId = 0x1000'0005;
constexpr uint32_t Other = 0x4000'0100;

class CreatureDescriptionTest : public ServerMessageTest
{
protected:
    void SetUp() override
    {
        ServerMessageTest::SetUp();
        useVersion(1100, {35});
        // This name is what lets the first player description called Knight be taken for the local
        // player.
        m_player->setName("Knight");
    }
    void TearDown() override
    {
        // Both managers are global, so registrations left in them would still be there for the
        // next test.
        g_paperdolls.clear();
        g_attachedEffects.clear();
        ServerMessageTest::TearDown();
    }

    // The fields after the name at version 1100 without features.
    static Wire& commonFields(Wire& wire, uint8_t health = 70)
    {
        // 1 is the outfit type as a single byte and 220 the speed. The same object is returned so
        // that callers can append the rest; a description is not complete without the unpassable
        // byte.
        return wire.u8(health).u8(2).u8(1).repeat(0, 4).u8(0).u8(0).u16(220).u8(0).u8(0);
    }
    // Builds a tile-add whose marker 97 announces a full description. removeId names a creature
    // the client drops in exchange, with 0 sent where there is none, and the closing 1 makes the
    // creature unpassable.
    static Wire unknown(uint32_t removeId, uint32_t id, uint8_t kind, std::string_view name)
    {
        Wire wire = Wire(106).pos(100, 101, 7).u16(97).u32(removeId).u32(id).u8(kind).str(name);
        commonFields(wire).u8(1);
        return wire;
    }
};

TEST_F(CreatureDescriptionTest, NewKnownAndOwnCreatures)
{
    const CreaturePtr known = addCreature(Other, Position(100, 100, 7));
    ASSERT_TRUE(parsesExactly(unknown(Other, Other, 1, "rat")));
    EXPECT_EQ(g_map.getCreatureById(Other), known) << "equal ids keep the object";
    EXPECT_EQ(known->getName(), "rat");
    EXPECT_EQ(known->getHealthPercent(), 70);
    EXPECT_EQ(known->getSpeed(), 220);
    EXPECT_FALSE(known->isPassable());

    ASSERT_TRUE(parsesExactly(unknown(Other, Other + 1, 2, "trader")));
    EXPECT_FALSE(g_map.getCreatureById(Other));
    ASSERT_TRUE(g_map.getCreatureById(Other + 1));
    EXPECT_TRUE(g_map.getCreatureById(Other + 1)->isNpc());

    // Before the server told the id, a player of the player's name is the
    // local player; afterwards the id decides.
    ASSERT_TRUE(parsesExactly(unknown(0, PlayerId, 0, "Knight")));
    EXPECT_EQ(g_map.getCreatureById(PlayerId), m_player);
    EXPECT_TRUE(m_player->isKnown());
    ASSERT_TRUE(parsesExactly(unknown(0, PlayerId + 1, 0, "Knight")));
    EXPECT_NE(g_map.getCreatureById(PlayerId + 1), m_player);
    EXPECT_TRUE(g_map.getCreatureById(PlayerId + 1)->isPlayer());

    // An invalid kind makes nothing but reads on.
    EXPECT_TRUE(parsesExactly(unknown(0, 77, 6, "x")));
    EXPECT_FALSE(g_map.getCreatureById(77));
    EXPECT_TRUE(logged("ProtocolGame::getCreature: creature type is invalid"));
}

TEST_F(CreatureDescriptionTest, OldVersionsTakeTheKindFromTheId)
{
    useVersion(909, {35});
    const std::vector<std::pair<uint32_t, const char*>> rows = {{0x4000'0001, "monster"}, {0x8000'0000, "npc"}, {0x1000'0000, "player"}};
    for (const auto& [id, kind] : rows) {
        SCOPED_TRACE(kind);
        // unknown() does not fit here: it writes a kind byte before the name, which 909 does not
        // have, and the parser would take that byte as the start of the name.
        Wire wire = Wire(106).pos(100, 101, 7).u16(97).u32(0).u32(id).str("n");
        commonFields(wire).u8(1);
        ASSERT_TRUE(parsesExactly(wire));
        const CreaturePtr creature = g_map.getCreatureById(id);
        ASSERT_TRUE(creature);
        EXPECT_EQ(creature->isMonster(), std::string(kind) == "monster");
        EXPECT_EQ(creature->isNpc(), std::string(kind) == "npc");
        EXPECT_EQ(creature->isPlayer(), std::string(kind) == "player");
    }
}

TEST_F(CreatureDescriptionTest, SummonsMarksAndTheNewerFields)
{
    useVersion(1281, {35, 41});
    // The player's id has to be set first: a summon whose master it is keeps type 3, while one
    // with another master, 42 below, is turned into type 4.
    m_player->setId(PlayerId);
    const auto summon = [](uint32_t id, uint32_t master, uint8_t mark) {
        Wire wire = Wire(106).pos(100, 101, 7).u16(97).u32(0).u32(id).u8(3).u32(master).str("wolf");
        wire.u8(50).u8(2).u8(1).repeat(0, 4).u8(0).u8(0).u16(100);
        wire.u8(0);                    // no icons
        wire.u8(0).u8(0);              // skull, shield
        wire.u8(3).u32(master);        // creature type, master
        wire.u8(mark).u8(0).u8(1);     // mark, dropped byte, unpassable
        return wire;
    };
    ASSERT_TRUE(parsesExactly(summon(Other, PlayerId, 35)));
    CreaturePtr creature = g_map.getCreatureById(Other);
    ASSERT_TRUE(creature);
    EXPECT_EQ(creature->getType(), 3);
    EXPECT_EQ(creature->getMasterId(), PlayerId);
    EXPECT_TRUE(creature->isStaticSquareVisible());
    // Mark 35 is 0 * 36 + 5 * 6 + 5, so red is at level 0 while green and blue are at the top
    // level 5, which is 255.
    EXPECT_EQ(creature->getStaticSquareColor(), Color(0, 255, 255, 255));

    // Mark 255 shows no square, in contrast to 216 below, the first value past the 6 * 6 * 6
    // colours, which gives white.
    ASSERT_TRUE(parsesExactly(summon(Other + 1, 42, 255)));
    creature = g_map.getCreatureById(Other + 1);
    EXPECT_EQ(creature->getType(), 4);
    EXPECT_FALSE(creature->isStaticSquareVisible());
    ASSERT_TRUE(parsesExactly(summon(Other + 2, 42, 216)));
    EXPECT_EQ(g_map.getCreatureById(Other + 2)->getStaticSquareColor(), Color::white);

    // A creature the client does not know: logged, every field read,
    // including the icon record.
    Wire known = Wire(106).pos(100, 101, 7).u16(98).u32(999);
    // Marker 98 comes without kind and name. The icon list is a count of 1, then 1, 2 and a u16 3;
    // type 0 is followed by one more byte, 9, where type 3 has a u32 master.
    known.u8(50).u8(2).u8(1).repeat(0, 4).u8(0).u8(0).u16(100).u8(1).u8(1).u8(2).u16(3).u8(0).u8(0).u8(0).u8(9).u8(0).u8(0).u8(1);
    EXPECT_TRUE(parsesExactly(known));
    EXPECT_TRUE(logged("server said that a creature is known, but it's not"));

    parse(Wire(106).pos(100, 101, 7).u16(96));
    EXPECT_FALSE(logged("invalid creature opcode")) << "96 is an item id";
    // Creature data of kind 0 must hold a creature description, so 95 cannot pass for an item id
    // and is reported.
    parse(Wire(139).u32(Other).u8(0).u16(95));
    EXPECT_TRUE(logged("ProtocolGame::getCreature: invalid creature opcode"));
}

TEST_F(CreatureDescriptionTest, TemporaryEffectsPaperdollsAndShaders)
{
    useVersion(1100, {35, 103, 128, 102});
    g_attachedEffects.registerByThing(5, "five", 1, ThingCategory::Effect);
    g_attachedEffects.registerByThing(9, "nine", 1, ThingCategory::Effect);
    g_paperdolls.registerPaperdoll(3, 1);
    const CreaturePtr creature = addCreature(Other, Position(100, 100, 7));
    const AttachedEffectPtr permanent = g_attachedEffects.getById(5);
    permanent->setPermanent(true);
    creature->attachEffect(permanent);

    Wire wire = Wire(106).pos(100, 101, 7).u16(98).u32(Other);
    commonFields(wire).u8(1);
    // An unregistered paperdoll still has all its fields read; stopping at 4 would leave the
    // shader and the effects misaligned.
    wire.u8(2).u16(3).u8(7).u8(0).u8(0).u8(0).u8(0).u8(0).str("").u16(4).u8(255).repeat(0, 5).str(""); // paperdolls 3 and unknown 4
    wire.str("");                                                                                          // shader
    wire.u8(2).u16(5).u16(9);                                                                              // effects
    ASSERT_TRUE(parsesExactly(wire)) << lastProblem();
    // Effect 5 was there already and stays the one permanent object, not doubled by the list; 9 is
    // new and temporary, which makes two.
    ASSERT_EQ(creature->getAttachedEffects().size(), 2u);
    EXPECT_TRUE(creature->getAttachedEffectById(5)->isPermanent());
    EXPECT_FALSE(creature->getAttachedEffectById(9)->isPermanent());
    ASSERT_TRUE(creature->hasPaperdoll(3));
    EXPECT_EQ(creature->getPaperdollById(3)->getPriority(), 7);
    EXPECT_FALSE(creature->hasPaperdoll(4));

    // Detach by id, attach again, detach by priority.
    EXPECT_TRUE(parsesExactly(Wire(61).u32(Other).u8(0).u16(3)));
    EXPECT_FALSE(creature->hasPaperdoll(3));
    EXPECT_TRUE(parsesExactly(Wire(60).u32(Other).u16(3).u8(4).repeat(0, 5).str("")));
    EXPECT_TRUE(creature->hasPaperdoll(3));
    EXPECT_TRUE(parsesExactly(Wire(61).u32(Other).u8(1).u16(4)));
    EXPECT_FALSE(creature->hasPaperdoll(3));
    // A priority past 8 bits matches none: 256 is not 0, 510 not 254 (a
    // priority of 255 on the wire keeps the registered one).
    for (const auto& [priority, value] : {std::pair<uint8_t, uint16_t>{0, 256}, {254, 510}}) {
        // A round attaches the paperdoll, sends the value that must not match, then the true
        // priority, which removes it and leaves the creature bare for the next round.
        EXPECT_TRUE(parsesExactly(Wire(60).u32(Other).u16(3).u8(priority).repeat(0, 5).str("")));
        EXPECT_TRUE(parsesExactly(Wire(61).u32(Other).u8(1).u16(value)));
        EXPECT_TRUE(creature->hasPaperdoll(3)) << value;
        EXPECT_TRUE(parsesExactly(Wire(61).u32(Other).u8(1).u16(priority)));
        EXPECT_FALSE(creature->hasPaperdoll(3)) << int(priority);
    }
    EXPECT_TRUE(parsesExactly(Wire(60).u32(12345).u16(3).u8(4).repeat(0, 5).str("")));
    EXPECT_TRUE(logged("could not get creature with id 12345"));
}

// Detach by priority (opcode 61: u32 creature id, u8 flag 1, u16 value)
// takes the paperdolls whose 8-bit priority equals the whole value; a value
// past 8 bits equals none of them. The paperdolls come through opcode 60
// (u32 creature id, u16 paperdoll id, u8 priority, five colour bytes, an
// empty shader name); paperdoll 6 is registered at priority 255, which the
// wire's 255 keeps.
TEST_F(CreatureDescriptionTest, DetachByPriorityMatchesTheWholeValue)
{
    useVersion(1100, {35, 103, 128, 102});
    g_paperdolls.registerPaperdoll(3, 1);
    g_paperdolls.registerPaperdoll(6, 1)->setPriority(255);
    const CreaturePtr creature = addCreature(Other, Position(100, 100, 7));
    // In the rows that expect no detaching, the low byte of value equals the priority: 257 is 256
    // + 1, and 65535 ends in 255. A comparison cut to 8 bits would detach there.
    const struct
    {
        uint16_t paperdoll;
        uint8_t wirePriority;
        uint16_t value;
        bool detached;
    } rows[] = {
        {3, 0, 0, true},      {3, 0, 256, false},  {3, 1, 257, false},   {3, 254, 254, true},
        {3, 254, 510, false}, {6, 255, 255, true}, {6, 255, 511, false}, {6, 255, 65535, false},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(parsesExactly(Wire(60).u32(Other).u16(row.paperdoll).u8(row.wirePriority).repeat(0, 5).str(""))) << lastProblem();
        ASSERT_TRUE(creature->hasPaperdoll(row.paperdoll)) << row.value;
        // Without this check a row that expects no match could pass merely because the paperdoll
        // had some other priority.
        ASSERT_EQ(creature->getPaperdollById(row.paperdoll)->getPriority(), row.paperdoll == 6 ? 255 : row.wirePriority);
        EXPECT_TRUE(parsesExactly(Wire(61).u32(Other).u8(1).u16(row.value))) << lastProblem();
        EXPECT_EQ(creature->hasPaperdoll(row.paperdoll), !row.detached) << "value " << row.value;
        // Rows without a match leave the paperdoll attached, and it would carry over into the next
        // row.
        creature->clearPaperdolls();
    }
}

TEST_F(CreatureDescriptionTest, CreatureDataAndClientEvents)
{
    const CreaturePtr creature = addCreature(Other, Position(100, 100, 7));
    // Kind 7 ends right after its byte, kind 12 has one value byte, and kind 14 an icon list with
    // its count in front.
    EXPECT_TRUE(parsesExactly(Wire(139).u32(Other).u8(7)));
    EXPECT_TRUE(parsesExactly(Wire(139).u32(Other).u8(12).u8(4)));
    EXPECT_EQ(creature->getVocation(), 4);
    EXPECT_TRUE(parsesExactly(Wire(139).u32(Other).u8(14).u8(1).u8(1).u8(2).u16(3)));
    EXPECT_EQ(creature->getIcons().size(), 1u);

    useVersion(1521, {35});
    // The screenshot event is raised on the player object, so it has to be watched there; the
    // watch still holds after the useVersion further down.
    m_recorder->watchObject(m_player, {"onTakeScreenshot"});
    // At 1521 a type byte comes first. Type 1 with 8 becomes a screenshot event, yet with 9 it is
    // passed on as a client event.
    EXPECT_TRUE(parsesExactly(Wire(117).u8(1).u8(8)));
    EXPECT_TRUE(parsesExactly(Wire(117).u8(1).u8(9)));
    EXPECT_TRUE(parsesExactly(Wire(117).u8(9).u16(2).str("t").u8(3)));
    // An unknown type is logged and raises no event, so the list below has three entries for four
    // messages.
    EXPECT_TRUE(parsesExactly(Wire(117).u8(14)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onTakeScreenshot(8)", "onClientEvent(1,9)", "onClientEvent(9,2,t,3)"}));
    EXPECT_EQ(lastProblem(), "[ProtocolGame::parseClientEvent] Unknown event type 14");

    useVersion(1520, {35});
    // 1520 has no type byte: the single byte is the screenshot number itself.
    EXPECT_TRUE(parsesExactly(Wire(117).u8(3)));
    EXPECT_EQ(events(), std::vector<std::string>{"onTakeScreenshot(3)"});
}

} // namespace
