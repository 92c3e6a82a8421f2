// Prey slots by state and version, and the soulseal list joined with the
// race table.
#include "character_pages_helpers.h"
#include "client/game/game.h"

namespace {

using namespace fixture;

// A prey monster: name and a creature look of features {42}.
Wire preyMonster(const std::string& name, uint16_t look) { return Wire().str(name).u16(look).u8(1).u8(2).u8(3).u8(4); }

// From 1150 on, a slot message ends in a u32 time and an option byte, five bytes in all; before
// that, in a lone u16 time. The values differ (3600 and 5 against 600), so a reader that picks the
// wrong form cannot pass by chance.
Wire trailer(uint16_t version)
{
    return version >= 1150 ? Wire().u32(3600).u8(5) : Wire().u16(600);
}

// One row of the state table. The body holds only the bytes between the state byte and the
// trailer, because the slot and the trailer are added when the message is built.
struct StateCase
{
    uint8_t state;
    Wire body;
    const char* event;
    // Counts the slot, the time and the option as well as the state's own values. State 1 has an
    // empty body and still gives 3. Since Lua indexes from 1, this number is also the index of the
    // option.
    int arguments;
};

class PreyTest : public CharacterPagesTest
{};

TEST_F(PreyTest, EveryStateAtBothTrailerForms)
{
    for (const uint16_t version : {uint16_t{1149}, uint16_t{1150}}) {
        const std::vector<StateCase> cases = {
            {0, Wire().u8(9), "onPreyLocked", 4},
            {1, Wire(), "onPreyInactive", 3},
            {2, Wire().bytes(preyMonster("Wolf", 5).data()).u8(1).u16(2).u8(3).u16(4), "onPreyActive", 10},
            {3, Wire().u8(2).bytes(preyMonster("Wolf", 5).data()).bytes(preyMonster("Bear", 6).data()), "onPreySelection", 5},
            {4, Wire().u8(1).u16(2).u8(3).u8(1).bytes(preyMonster("Rat", 7).data()), "onPreySelectionChangeMonster", 8},
            {5, Wire().u16(3).u16(10).u16(11).u16(12), "onPreyListSelection", 4},
            {6, Wire().u8(1).u16(2).u8(3).u16(1).u16(20), "onPreyWildcardSelection", 4},
        };
        for (const StateCase& c : cases) {
            SCOPED_TRACE(fmt::format("state {} at {}", c.state, version));
            useVersion(version, {42});
            // parsesWhole has to hold before the arguments are looked at: a body read one byte
            // short would shift the trailer and spoil the time and the option.
            ASSERT_TRUE(parsesWhole(Wire(232).u8(2).u8(c.state).bytes(c.body.data()).bytes(trailer(version).data())));
            ASSERT_TRUE(fired(c.event));
            EXPECT_EQ(argumentCount(c.event), c.arguments);
            const std::string args = "captured." + std::string(c.event);
            EXPECT_EQ(eval(args + "[1]"), "2");
            // Below 1150 no option byte is sent, yet the argument is still passed, as 0, so the
            // argument count is the same for both versions.
            EXPECT_EQ(eval(args + "[" + std::to_string(c.arguments) + "]"), version >= 1150 ? "5" : "0") << "the option comes last";
            // The time stands just before the option, except in state 2, where a constant sits
            // between them: with 10 arguments the time is at 10 - 2 = 8. State 0 has 4 arguments
            // and its time at 4 - 1 = 3.
            EXPECT_EQ(eval(args + "[" + std::to_string(c.arguments - (c.state == 2 ? 2 : 1)) + "]"), version >= 1150 ? "3600" : "600");
        }
    }
}

TEST_F(PreyTest, StateArguments)
{
    useVersion(1150, {42});
    ASSERT_TRUE(parsesWhole(Wire(232).u8(1).u8(2).bytes(preyMonster("Wolf", 5).data()).u8(1).u16(2).u8(3).u16(4).u32(60).u8(7)));
    EXPECT_EQ(eval("captured.onPreyActive[2]"), "Wolf");
    EXPECT_EQ(eval("captured.onPreyActive[3].type"), "5");
    // The four numbers behind the creature look arrive as u8, u16, u8, u16 and are passed on in
    // wire order.
    EXPECT_EQ(eval("table.concat({captured.onPreyActive[4], captured.onPreyActive[5], captured.onPreyActive[6], captured.onPreyActive[7]}, ',')"),
        "1,2,3,4");
    EXPECT_EQ(eval("captured.onPreyActive[9]"), "0") << "the ninth argument is always 0";
    EXPECT_EQ(eval("captured.onPreyActive[10]"), "7");

    // The wire interleaves name and look for each monster, while the event splits them into two
    // parallel tables: index 2 of the names is Bear, and index 2 of the looks is Bear's type 6.
    ASSERT_TRUE(parsesWhole(Wire(232).u8(1).u8(3).u8(2).bytes(preyMonster("Wolf", 5).data()).bytes(preyMonster("Bear", 6).data()).u32(60).u8(0)));
    EXPECT_EQ(eval("table.concat(captured.onPreySelection[2], ',')"), "Wolf,Bear");
    EXPECT_EQ(eval("captured.onPreySelection[3][2].type"), "6");

    // Here the three numbers precede the monster list on the wire but follow the names and looks
    // in the event, so 8 lands at argument 4 and 10 at argument 6.
    ASSERT_TRUE(parsesWhole(Wire(232).u8(1).u8(4).u8(8).u16(9).u8(10).u8(1).bytes(preyMonster("Rat", 7).data()).u32(60).u8(0)));
    EXPECT_EQ(eval("captured.onPreySelectionChangeMonster[2][1]"), "Rat");
    EXPECT_EQ(eval("captured.onPreySelectionChangeMonster[4] .. ',' .. captured.onPreySelectionChangeMonster[6]"), "8,10");

    ASSERT_TRUE(parsesWhole(Wire(232).u8(1).u8(5).u16(2).u16(10).u16(11).u32(60).u8(0)));
    EXPECT_EQ(eval("table.concat(captured.onPreyListSelection[2], ',')"), "10,11");
    ASSERT_TRUE(parsesWhole(Wire(232).u8(1).u8(0).u8(4).u32(60).u8(0)));
    EXPECT_EQ(eval("captured.onPreyLocked[2]"), "4");
}

TEST_F(PreyTest, UnknownStatesEndAfterTwoBytes)
{
    useVersion(1150, {42});
    for (const uint8_t state : {uint8_t{7}, uint8_t{200}}) {
        // States 0 to 6 are known, so 7 is the first one beyond them. Such a message holds just
        // slot and state: the trailer is not read even at 1150, and no event is raised.
        EXPECT_TRUE(parsesWhole(Wire(232).u8(1).u8(state)));
        EXPECT_TRUE(events().empty());
    }
    // State 1 has no body, so the time is read in full and the reader runs out exactly at the
    // option byte.
    parse(Wire(232).u8(1).u8(1).u32(60));
    EXPECT_TRUE(logged("InputMessage eof reached"));
    EXPECT_TRUE(events().empty()) << "a missing option byte raises nothing";
}

TEST_F(PreyTest, SoulsealsJoinTheRaceTable)
{
    // Only Wolf and the unnamed race 3 are offered, in table order and not by id. Race 9 is left
    // out, 70000 does not fit a 16-bit id, and race 8 gets in only because the message lists it as
    // done.
    setRaces({race(5, "Wolf", true, 2), race(3, "", true, 0), race(9, "Uncategorised", false), race(70000, "Too big", true, 1),
        race(8, "Boss", true, 1, true, 4)});
    useVersion(1340, {134});
    // Five ids follow the count: 0 is dropped and the repeated 5 counts once, leaving 5, 8 and
    // 900. Two offered races plus the done ids 8 and 900 make the four entries.
    ASSERT_TRUE(parsesWhole(Wire(186).u16(5).u16(0).u16(5).u16(5).u16(900).u16(8)));
    const std::string list = "captured.onSoulsealsData[1]";
    ASSERT_EQ(eval("#" + list), "4");
    EXPECT_EQ(keysOf(list + "[1]"), "category,done,name,outfit,raceId,soulsealPoints");
    EXPECT_EQ(eval(list + "[1].name"), "Wolf");
    // Points are ten times the category plus one: category 2 gives 30, and category 0 gives 10 for
    // the unnamed race below.
    EXPECT_EQ(eval(list + "[1].soulsealPoints"), "30");
    EXPECT_EQ(eval(list + "[1].category"), "2");
    EXPECT_EQ(eval(list + "[1].done"), "true");
    EXPECT_EQ(eval(list + "[1].outfit.type"), "1");
    EXPECT_EQ(eval(list + "[2].name"), "3") << "an unnamed race shows its id";
    EXPECT_EQ(eval(list + "[2].soulsealPoints"), "10");
    EXPECT_EQ(eval(list + "[2].done"), "false");
    // Done ids the table does not offer follow, ascending.
    EXPECT_EQ(eval(list + "[3].raceId"), "8");
    EXPECT_EQ(eval(list + "[3].done"), "true");
    // Race 900 is missing from the table, so its id serves as its name, and its points are 0
    // instead of the 10 that a listed race of category 0 gets.
    EXPECT_EQ(eval(list + "[4].name"), "900");
    EXPECT_EQ(eval(list + "[4].category"), "0");
    EXPECT_EQ(eval(list + "[4].soulsealPoints"), "0");
    EXPECT_EQ(eval(list + "[4].done"), "true");


    // Points past 16 bits are held at 65535, also where ten times the
    // category leaves 32 bits (858993459 would wrap to 8).
    setRaces({race(11, "Huge", true, 429496729), race(12, "Huger", true, 858993459)});
    ASSERT_TRUE(parsesWhole(Wire(186).u16(0)));
    EXPECT_EQ(eval(list + "[1].soulsealPoints"), "65535");
    EXPECT_EQ(eval(list + "[2].soulsealPoints"), "65535");
    // The category itself is held at 255, separately from the points.
    EXPECT_EQ(eval(list + "[2].category"), "255");

    // Without the feature the older form is read and dropped.
    useVersion(1340);
    EXPECT_TRUE(parsesWhole(Wire(186).u16(0).u8(0)));
    EXPECT_TRUE(parsesWhole(Wire(186).u16(1).u16(7).u8(1).u8(1).u8(1).u8(2).u16(3).u16(4).u16(5).u16(6)));
    EXPECT_FALSE(fired("onSoulsealsData"));
}

TEST_F(PreyTest, OverLongCountsEndInTheReadersError)
{
    useVersion(1150, {42, 134});
    // Each message announces far more entries than it carries. The entry that was read must not
    // leak out in a partial event.
    for (const Wire& message : {Wire(232).u8(1).u8(5).u16(65535).u16(1), Wire(232).u8(1).u8(3).u8(255), Wire(186).u16(65535).u16(1)}) {
        EXPECT_FALSE(parsesWhole(message));
        EXPECT_TRUE(logged("InputMessage eof reached"));
        EXPECT_TRUE(events().empty());
    }
}

} // namespace
