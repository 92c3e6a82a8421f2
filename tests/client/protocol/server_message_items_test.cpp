// Items and outfits embedded in server messages, read for each version and
// feature that changes their layout.
#include <algorithm>
#include <functional>

#include "client/game/game.h"
#include "client/map/map.h"
#include "client/world/item.h"
#include "log_since.h"
#include "server_message_helpers.h"

namespace {

using namespace fixture;

// An inventory-item message (opcode 120, slot 3) around the item's bytes.
Wire inventoryItem(const Wire& item) { return Wire(120).u8(3).bytes(item.data()); }

// One row of the table below. The version and features pick the layout, and item holds the wire
// bytes, starting with the u16 item id. A row with a byte too many or too few fails even when it
// has no check.
struct ItemCase
{
    const char* name;
    uint16_t version;
    std::vector<int> features;
    Wire item;
    // Empty when the byte count alone is under test. The loop looks before it calls, because
    // calling an empty std::function throws.
    std::function<void(const ItemPtr&)> check;
};

class ItemReaderTest : public ServerMessageTest
{};

// Many rows come in pairs that differ in one condition, such as version 1280 against 1281 or
// feature 104 on against off, so a failure points at that condition. A new field in the item
// layout needs a row on both sides of its condition.
TEST_F(ItemReaderTest, EachConditionReadsExactlyItsFields)
{
    const std::vector<ItemCase> cases = {
        {"u16 count with 104", 1100, {104}, Wire().u16(Stack).u16(300), [](const ItemPtr& i) { EXPECT_EQ(i->getCount(), 300); }},
        {"u8 count without 104", 1100, {}, Wire().u16(Stack).u8(7), [](const ItemPtr& i) { EXPECT_EQ(i->getCount(), 7); }},
        {"fluid sub type", 1100, {}, Wire().u16(Vial).u8(2), [](const ItemPtr& i) { EXPECT_EQ(i->getCountOrSubType(), 2); }},
        {"splash sub type", 1100, {104}, Wire().u16(Puddle).u16(5), [](const ItemPtr& i) { EXPECT_EQ(i->getCountOrSubType(), 5); }},
        {"no count for a plain item", 1100, {104}, Wire().u16(Plain), nullptr},
        {"byte of 41 up to 1280", 1280, {41}, Wire().u16(Plain).u8(9), nullptr},
        {"no byte of 41 above 1280", 1281, {41}, Wire().u16(Plain), nullptr},
        {"phase byte of 15", 1100, {15}, Wire().u16(Torch).u8(1), nullptr},
        {"no phase byte for one phase", 1100, {15}, Wire().u16(Plain), nullptr},
        {"quick loot kind 11 at 1331", 1331, {106}, Wire().u16(Bag).u8(11).u32(1).u32(2), nullptr},
        {"quick loot kind 11 at 1332", 1332, {106}, Wire().u16(Bag).u8(11).u32(1).u32(2).u32(3), nullptr},
        {"quick loot kind 9 at 1331", 1331, {106}, Wire().u16(Bag).u8(9).u32(1), nullptr},
        {"quick loot kind 9 at 1332", 1332, {106}, Wire().u16(Bag).u8(9).u32(1).u32(2), nullptr},
        {"quick loot kind 3", 1332, {106}, Wire().u16(Bag).u8(3).u32(1).u32(2), nullptr},
        {"quick loot kind 7", 1332, {106}, Wire().u16(Bag).u8(7), nullptr},
        {"quick loot kind 4 marks the item", 1332, {106}, Wire().u16(Bag).u8(4),
            [](const ItemPtr& i) {
                // An ASSERT inside a lambda returns from the lambda alone, so the loop still goes
                // on to the later rows.
                ASSERT_EQ(i->getAttachedEffects().size(), 1u);
            }},
        {"container flags of 83 and 84", 1100, {83, 84}, Wire().u16(Bag).u8(1).u32(5).u8(0), nullptr},
        {"podium look type 0 with 89", 1300, {85, 89}, Wire().u16(Podium).u16(0).u16(Plain).u16(0).u8(1).u8(1), nullptr},
        {"podium look type 0 without 89", 1300, {85}, Wire().u16(Podium).u16(0).u16(0).u8(1).u8(1), nullptr},
        {"podium with look type and mount", 1300, {85}, Wire().u16(Podium).u16(5).repeat(1, 5).u16(3).repeat(2, 4).u8(1).u8(1), nullptr},
        {"tier of 86", 1300, {86}, Wire().u16(Sword).u8(3), [](const ItemPtr& i) { EXPECT_EQ(i->getTier(), 3); }},
        {"no tier without a classification", 1300, {86}, Wire().u16(Plain), nullptr},
        {"duration of 88", 1300, {88}, Wire().u16(fixture::Clock).u32(60).u8(0), [](const ItemPtr& i) { EXPECT_EQ(i->getDurationTime(), 60u); }},
        {"charges of 87", 1300, {87}, Wire().u16(Ring).u32(9).u8(0), [](const ItemPtr& i) { EXPECT_EQ(i->getCharges(), 9u); }},
        {"decoration kit of 112", 1300, {112}, Wire().u16(Kit).u16(77), nullptr},
        {"shader and tooltip", 1300, {101, 117}, Wire().u16(Plain).str("").str("a tooltip"),
            [](const ItemPtr& i) { EXPECT_EQ(i->getTooltip(), "a tooltip"); }},
    };
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The features have to replace those of the previous row: the first row switches 104 on,
        // and the second relies on it being off again.
        useVersion(c.version, c.features);
        // Slot 3 is the one inventoryItem writes. Emptying it first keeps the previous row's item
        // from passing the null test below.
        m_player->setInventoryItem(3, nullptr);
        EXPECT_TRUE(parsesExactly(inventoryItem(c.item)));
        const ItemPtr item = m_player->getInventoryItem(3);
        // The checks dereference the item, so a null one has to end the test here.
        ASSERT_NE(item, nullptr);
        if (c.check)
            c.check(item);
    }
}

// Which fields follow an id depends on the item's type. Without a type the length of the item is
// unknown, so nothing behind it can be read either.
TEST_F(ItemReaderTest, AnItemWithoutTypeEndsTheMessage)
{
    useVersion(1100);
    // The braces make the compiler reject LastItem + 1 should it ever outgrow 16 bits; a cast
    // would wrap it round to another id without a word.
    for (const uint16_t id : {uint16_t{0}, uint16_t{LastItem + 1}}) {
        EXPECT_FALSE(parsesExactly(inventoryItem(Wire().u16(id))));
        EXPECT_NE(lastProblem().find(fmt::format("ProtocolGame::getItem: unable to create item with invalid id {}", id)), std::string::npos);
        EXPECT_EQ(m_player->getInventoryItem(3), nullptr);
    }
}

// The read helper calls getOutfit directly, without a message around it, so a test can set the
// mount switch itself. The helper checks the length, its callers check the fields.
class OutfitReaderTest : public ServerMessageTest
{
protected:
    // Reads one outfit; the byte behind it must be the next unread one.
    Outfit read(const Wire& outfit, bool mount = true)
    {
        const InputMessagePtr message = messageOf(Wire().bytes(outfit.data()).u8(0xEE));
        Outfit result = m_protocol->getOutfit(message, mount);
        // A miscount shows here: 2 unread bytes mean a byte was left out, 0 that one too many was
        // taken. ASSERT needs a void function, hence EXPECT in one that returns the outfit.
        EXPECT_EQ(message->getUnreadSize(), 1u);
        EXPECT_EQ(message->getU8(), 0xEE);
        return result;
    }
};

TEST_F(OutfitReaderTest, LooksAndTheirExtras)
{
    // Feature 42 makes the look type a u16, and 44 adds an addons byte behind the four colours.
    // The colours run from head to feet, so feet is 4 and the last byte, 3, is the addons.
    useVersion(1100, {42, 44});
    Outfit outfit = read(Wire().u16(5).u8(1).u8(2).u8(3).u8(4).u8(3));
    EXPECT_EQ(outfit.getCategory(), ThingCategory::Creature);
    EXPECT_EQ(outfit.getId(), 5);
    EXPECT_EQ(outfit.getFeet(), 4);
    EXPECT_EQ(outfit.getAddons(), 3);

    useVersion(1100, {});
    // Look type 0 has no colours; a u16 item id stands in their place. Item id 0 in turn gives
    // effect 13.
    outfit = read(Wire().u8(0).u16(0));
    EXPECT_EQ(outfit.getCategory(), ThingCategory::Effect);
    EXPECT_EQ(outfit.getAuxId(), 13);

    outfit = read(Wire().u8(0).u16(Plain));
    EXPECT_EQ(outfit.getCategory(), ThingCategory::Item);
    EXPECT_EQ(outfit.getAuxId(), Plain);

    // Unknown looks are logged and replaced; the colours still count.
    outfit = read(Wire().u8(50).u8(1).u8(2).u8(3).u8(4));
    // The fallback to look type 0 must not change what is read. Were the reader to branch on the
    // replaced value, it would take two bytes of item id instead of the four colours.
    EXPECT_TRUE(logged("invalid outfit looktype 50"));
    EXPECT_EQ(outfit.getId(), 0);
    EXPECT_EQ(outfit.getLegs(), 3);
    outfit = read(Wire().u8(0).u16(LastItem + 1));
    // An unknown item id ends up as 0, unlike an id of 0 on the wire, which gives 13.
    EXPECT_TRUE(logged(fmt::format("invalid outfit looktypeex {}", LastItem + 1)));
    EXPECT_EQ(outfit.getAuxId(), 0);
}

TEST_F(OutfitReaderTest, MountColoursAboveVersion1280AndAppearances)
{
    useVersion(1281, {42, 12});
    // Mount 0 has no colours behind it, while mount 7 on the next line brings four more bytes.
    EXPECT_EQ(read(Wire().u16(5).repeat(0, 4).u16(0)).getMount(), 0);
    EXPECT_EQ(read(Wire().u16(5).repeat(0, 4).u16(7).repeat(1, 4)).getMount(), 7);
    // Without the mount switch neither the mount nor the appearances are read.
    useVersion(1281, {42, 12, 118});
    // The result is dropped because the length check inside read is the whole test.
    read(Wire().u16(5).repeat(0, 4), false);

    // Feature 118 puts three u16 values and the shader name behind the mount. The second value is
    // the aura, and the third is the effect, as the 1100 case below shows.
    const Outfit outfit = read(Wire().u16(5).repeat(0, 4).u16(0).u16(1).u16(2).u16(3).str("glow"));
    EXPECT_EQ(outfit.getAura(), 2);
    EXPECT_EQ(outfit.getShader(), "glow");

    useVersion(1100, {42, 118});
    // With 12 off there is no mount field, so the 1 right behind the colours already belongs to
    // feature 118.
    EXPECT_EQ(read(Wire().u16(5).repeat(0, 4).u16(1).u16(2).u16(3).str("")).getEffect(), 3);
    read(Wire().u16(5).repeat(0, 4), false);
}

TEST_F(OutfitReaderTest, CreatureOutfitMessage)
{
    useVersion(1100, {42});
    const CreaturePtr creature = addCreature(0x10000001, Position(100, 100, 7));
    ASSERT_TRUE(parsesExactly(Wire(142).u32(creature->getId()).u16(3).u8(7).repeat(0, 3)));
    EXPECT_EQ(creature->getOutfit().getId(), 3);
    EXPECT_EQ(creature->getOutfit().getHead(), 7);
    // An unknown creature: the outfit is still consumed and dropped.
    EXPECT_TRUE(parsesExactly(Wire(142).u32(99).u16(5).repeat(0, 4)));
    EXPECT_EQ(creature->getOutfit().getId(), 3);
}

TEST_F(OutfitReaderTest, PreyMonstersReadNoMount)
{
    // With 12 and 118 on, a reader that forgot to switch the mount off would take the bytes of
    // "Bear" for Wolf's mount and appearances.
    useVersion(1281, {42, 12, 118});
    const InputMessagePtr message = messageOf(Wire().u8(2).str("Wolf").u16(5).repeat(0, 4).str("Bear").u16(0).u16(0).u8(0xEE));
    const std::vector<PreyMonster> monsters = m_protocol->getPreyMonsters(message);
    ASSERT_EQ(monsters.size(), 2u);
    EXPECT_EQ(monsters[1].name, "Bear");
    EXPECT_EQ(monsters[1].outfit.getAuxId(), 13);
    EXPECT_EQ(message->getU8(), 0xEE);
}

TEST_F(ServerMessageTest, OutfitWindowLists)
{
    // Without 49 the outfits are a range of look types.
    useVersion(1100, {});
    EXPECT_TRUE(parsesExactly(Wire(200).u8(0).u16(0).u8(128).u8(130)));
    // A first look type above the last is an empty range, not an error.
    EXPECT_TRUE(parsesExactly(Wire(200).u8(0).u16(0).u8(5).u8(4)));

    // Above 1280 the window reads the mount colours that the outfit skips.
    useVersion(1281, {42, 12, 49});
    const Wire outfit = Wire().u16(5).repeat(0, 4).u16(0);
    // The worn mount is 0, so the outfit ends with it and the next four zeros are the mount
    // colours read by the window itself. If the window skipped them, they would be taken for the
    // fields that follow.
    EXPECT_TRUE(parsesExactly(Wire(200).bytes(outfit.data()).repeat(0, 4).u16(0).u16(1).u16(5).str("Citizen").u8(0).u8(1).u32(9).u16(1).u16(3).str("Horse").u8(0).repeat(0, 3)));

    useVersion(1100, {49, 12, 123, 118});
    // Without 42 the worn look type is one byte, yet the look types in the lists stay u16. The
    // fields of 118 belong to the worn outfit and therefore come before the lists.
    EXPECT_TRUE(parsesExactly(Wire(200)
                                  .u8(5).repeat(0, 4).u16(0).u16(1).u16(2).u16(3).str("")
                                  .u8(1).u16(5).str("Citizen").u8(0)
                                  .u8(1).u16(7).str("Horse")
                                  .u16(1).u16(9).str("Cat").u8(1).u32(3)
                                  .u8(1).u16(1).str("w").u8(0).u8(0).u8(0)));
}

// Without feature 49 the window names its outfits by a first and a last
// look type; a look type at or above the creature type count cannot be
// drawn, so the list ends below it (the fixture has look types 0 to 10).
TEST_F(ServerMessageTest, OutfitRangesEndAtTheLastCreatureType)
{
    // The handler joins the first entry of each outfit, its look type, into one string. The
    // variable is global so that later chunks can reset and read it.
    m_recorder->run("g_game.onOpenOutfitWindow = function(creature, outfits)"
                    " local types = {} for i, o in ipairs(outfits) do types[i] = o[1] end listed = table.concat(types, ' ') end");
    const struct
    {
        bool u16; // feature 42: look types as u16
        // Sent as single bytes when u16 is false, so those rows must stay within 255.
        uint16_t first, last;
        const char* listed;
        // Whether the log has to report a shortened list. The reversed range 5 to 4 is empty
        // without being cut.
        bool cut;
    } cases[] = {
        {false, 3, 5, "3 4 5", false},
        {false, 5, 4, "", false},
        {false, 8, 130, "8 9 10", true},
        {false, 10, 10, "10", false},
        {false, 11, 255, "", true},
        {true, 0, 65535, "0 1 2 3 4 5 6 7 8 9 10", true},
        {true, 65535, 65535, "", true},
    };
    // Look types end at 10, so 8 to 130 becomes "8 9 10" and is logged, while 10 to 10 just fits.
    // The rows that end at 65535 guard the loop's end: a 16-bit counter stepping past that value
    // would wrap to 0 and run on.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " to " << c.last);
        // Both arms name the type because a bare braced list cannot be an operand of the
        // conditional operator.
        useVersion(1100, c.u16 ? std::initializer_list<int>{42} : std::initializer_list<int>{});
        // Without the reset, a handler that was not called would leave the previous row's list to
        // be compared.
        m_recorder->run("listed = nil");
        // Taken just before the parse, so a cut logged for an earlier row is not counted for this
        // one.
        const uint64_t before = logMark();
        Wire window(200);
        if (c.u16)
            window.u16(0).u16(0).u16(c.first).u16(c.last); // look type 0, look-type item 0, first, last
        else
            window.u8(0).u16(0).u8(static_cast<uint8_t>(c.first)).u8(static_cast<uint8_t>(c.last));
        EXPECT_TRUE(parsesExactly(window)) << lastProblem();
        EXPECT_EQ(m_recorder->eval("listed"), c.listed);
        const std::vector<std::string> lines = logSince(before);
        const bool cut = std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.find("ProtocolGame::parseOpenOutfitWindow: look types") != std::string::npos; });
        EXPECT_EQ(cut, c.cut);
    }
}

TEST_F(ServerMessageTest, ContainerRemoveItemLayouts)
{
    useVersion(1100, {});
    EXPECT_TRUE(parsesExactly(Wire(114).u8(1).u8(4)));
    useVersion(1100, {40});
    // With feature 40 the slot grows to u16 and an item follows. Id 0 means no item here, although
    // the item reader fails on it, so the message has to test the id before it reads an item.
    EXPECT_TRUE(parsesExactly(Wire(114).u8(1).u16(4).u16(0)));
    EXPECT_TRUE(parsesExactly(Wire(114).u8(1).u16(4).u16(Stack).u8(3)));
}

} // namespace
