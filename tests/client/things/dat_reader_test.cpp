// DAT files written by the generator, read by the thing-type manager.
#include <functional>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "framework/lua/lua_interface.h"
#include "things_test_helpers.h"

using namespace datwriter;

namespace {

class DatReaderTest : public ThingsTest
{};

// Item 100 holds the attribute under test, then a container flag; item
// 101 follows, so a payload read short or long shows in both.
DatFile attributeFile(uint16_t version, Attribute attr)
{
    Layout layout{version};
    Record record;
    // Codes differ between versions, so the container flag is translated with codeFor. It must
    // come second: if the reader takes too few payload bytes, the leftovers are read as attribute
    // codes, and if it takes too many, the flag itself is swallowed.
    record.attributes = {std::move(attr), flag(codeFor(version, static_cast<uint8_t>(ThingAttr::Container)))};
    DatFile file = oneItem(layout, record);
    Record next;
    // 4321 is a marker: it comes out right only when the reader enters item 101 at the correct
    // byte.
    next.groups[0].sprites = {4321};
    file.categories[0].push_back(next);
    return file;
}

// Each row writes one attribute under one version, loads the file and compares the resulting flags
// and values. Rows sit on both sides of changes in the numbering: code 8 is Writable with a length
// at 860 but Chargeable without a payload at 859, where Writable sits at 9.
TEST_F(DatReaderTest, AttributeCodesFollowTheVersionBand)
{
    using Check = std::function<void(const ThingType&)>;
    const Check none = [](const ThingType&) {};
    const struct
    {
        uint16_t version;
        // Decides how the same displacement bytes are read: 0xFFFF becomes 65535 when false and -1
        // when true.
        bool signedDisplacement;
        // Several payloads are wider than a byte and show that only the low eight bits are kept:
        // light 0x107 gives 7, minimap colour 0x1FF gives 255, market category 0x103 gives 3, and
        // lens help 1102 gives 1102 - 1024 = 78.
        Attribute attr;
        uint64_t flags; // besides the container flag
        // Values an attribute takes when the file carries none are checked here too: displacement
        // has no payload in the 700 and 750 rows and comes out as (8, 8), while the 760 rows send
        // both coordinates.
        Check check;
    } rows[] = {
        {1000, false, flag(16), 0, none},
        {1000, false, flag(254), thingAttrMask(ThingAttr::Usable), none},
        {1000, false, withU16(35, {2}), thingAttrMask(ThingAttr::DefaultAction),
         [](const ThingType& t) { EXPECT_EQ(t.getDefaultAction(), PLAYER_ACTION_USE); }},
        {1000, false, flag(17), thingAttrMask(ThingAttr::Pickupable), none},
        {1000, false, market(34, 0x103, 3031, 3035, "gold", 5, 80), thingAttrMask(ThingAttr::Market),
         [](const ThingType& t) { EXPECT_EQ(t.getMarketData(), (MarketData{"gold", 3, 80, 5, 3035, 3031})); }},
        {1000, false, withU16(0, {150}), thingAttrMask(ThingAttr::Ground), [](const ThingType& t) { EXPECT_EQ(t.getGroundSpeed(), 150); }},
        {1000, false, withU16(22, {0x107, 0x2D7}), thingAttrMask(ThingAttr::Light),
         [](const ThingType& t) { EXPECT_EQ(t.getLight(), (Light{7, 0xD7})); }},
        {1000, false, withU16(26, {12}), thingAttrMask(ThingAttr::Elevation), [](const ThingType& t) { EXPECT_EQ(t.getElevation(), 12); }},
        {1000, false, withU16(29, {0x1FF}), thingAttrMask(ThingAttr::MinimapColor),
         [](const ThingType& t) { EXPECT_EQ(t.getMinimapColor(), 255); }},
        {1000, false, withU16(30, {1102}), thingAttrMask(ThingAttr::LensHelp), [](const ThingType& t) { EXPECT_EQ(t.getLensHelp(), 78); }},
        {1000, false, withU16(33, {3}), thingAttrMask(ThingAttr::Cloth), [](const ThingType& t) { EXPECT_EQ(t.getClothSlot(), 3); }},
        {1000, false, withU16(9, {500}), thingAttrMask(ThingAttr::WritableOnce),
         [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 500); }},
        {860, false, withU16(8, {40}), thingAttrMask(ThingAttr::Writable), [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 40); }},
        {860, false, flag(34), thingAttrMask(ThingAttr::Usable), none},
        {859, false, flag(8), thingAttrMask(ThingAttr::Chargeable), none},
        {859, false, withU16(9, {60}), thingAttrMask(ThingAttr::Writable), [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 60); }},
        {780, false, withU16(25, {5, 6}), thingAttrMask(ThingAttr::Displacement),
         [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(5, 6)); }},
        {760, false, flag(23), thingAttrMask(ThingAttr::FloorChange), none},
        {760, false, withU16(24, {0xFFFF, 3}), thingAttrMask(ThingAttr::Displacement),
         [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(65535, 3)); }},
        {760, true, withU16(24, {0xFFFF, 3}), thingAttrMask(ThingAttr::Displacement),
         [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(-1, 3)); }},
        {750, false, withU16(16, {9, 100}), thingAttrMask(ThingAttr::Light), [](const ThingType& t) { EXPECT_EQ(t.getLight(), (Light{9, 100})); }},
        {750, false, flag(20), thingAttrMask(ThingAttr::Displacement), [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(8, 8)); }},
        {750, false, flag(17), thingAttrMask(ThingAttr::FloorChange), none},
        {750, false, flag(18), thingAttrMask(ThingAttr::FullGround), none},
        {750, false, withU16(22, {4}), thingAttrMask(ThingAttr::MinimapColor), [](const ThingType& t) { EXPECT_EQ(t.getMinimapColor(), 4); }},
        {750, false, flag(28), thingAttrMask(ThingAttr::AnimateAlways), none},
        {740, false, flag(5), thingAttrMask(ThingAttr::MultiUse), none},
        {700, false, withU16(21, {1, 2}), thingAttrMask(ThingAttr::Light), [](const ThingType& t) { EXPECT_EQ(t.getLight(), (Light{1, 2})); }},
        {700, false, flag(24), thingAttrMask(ThingAttr::Displacement), [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(8, 8)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "version " << row.version << " code " << int(row.attr.code));
        // The reader must be set to the version the file is written for before loading, since the
        // same code means different attributes: 17 is Pickupable at 1000 and FloorChange at 750.
        useLayout(Layout{row.version}, row.signedDisplacement);
        ASSERT_TRUE(load(attributeFile(row.version, row.attr))) << (logLines().empty() ? "" : logLines().back());
        const ThingType& type = *item(100);
        // Compared for equality, not tested bit by bit, so an extra flag fails as well. Code 16 at
        // 1000 has mask 0: it must be consumed and leave only the container flag.
        EXPECT_EQ(type.getFlags(), row.flags | thingAttrMask(ThingAttr::Container));
        row.check(type);
        EXPECT_EQ(item(101)->getSprites(), std::vector<uint32_t>{4321}) << "the next record starts where this one ends";
        EXPECT_EQ(type.getNumPatternZ(), 1);
    }
}

// Runs one file with items, creatures, effects and missiles through seven versions. What the file
// contains and what is expected both depend on the version, so a change to one half needs a
// matching change in the other.
TEST_F(DatReaderTest, EveryBandLoadsEveryCategory)
{
    for (const uint16_t version : {700, 745, 770, 800, 900, 1000, 1100}) {
        SCOPED_TRACE(version);
        const bool modern = version >= 1000;
        const Layout layout{version, modern, modern, modern};
        useLayout(layout);
        DatFile file;
        // The content revision is the low 16 bits of the signature, so adding the version there
        // lets it be checked below: 0xA1B20000 + 1000 is 0xA1B203E8, and 0x3E8 is 1000.
        file.signature = 0xA1B20000u + version;
        file.layout = layout;
        Record ground;
        ground.attributes = {withU16(codeFor(version, 0), {140}), flag(codeFor(version, static_cast<uint8_t>(ThingAttr::NotWalkable)))};
        // 70000 does not fit in 16 bits, so it shows that wide sprite ids are read whole; older
        // layouts get an id that fits.
        ground.groups[0].sprites = {modern ? 70000u : 7u};
        Record animated;
        animated.groups[0].phases = 3;
        // Sprites multiply with z patterns: 3 phases times 2 make the 6 expected from 755 on, 3
        // times 1 the 3 expected before.
        animated.groups[0].patternZ = version >= 755 ? 2 : 1;
        animated.groups[0].animation = Animation{0, 0, 1, {{10, 10}, {20, 30}, {40, 40}}};
        file.categories[0] = {ground, animated};
        Record creature;
        creature.groups[0].width = 2;
        creature.groups[0].height = 2;
        creature.groups[0].exactSize = 64;
        creature.groups[0].patternX = 4;
        if (modern) {
            creature.groups[0].type = 0;
            FrameGroup moving = creature.groups[0];
            moving.type = 1;
            moving.phases = 2;
            creature.groups.push_back(moving);
        }
        file.categories[1] = {creature};
        file.categories[2] = {Record{}, Record{}};
        file.categories[3] = {Record{}};

        std::string name = "band";
        put(name + ".dat", writeDat(file));
        ASSERT_TRUE(g_things.loadDat(name)) << (logLines().empty() ? "" : logLines().back());
        EXPECT_TRUE(g_things.isDatLoaded());
        EXPECT_EQ(g_things.getDatSignature(), file.signature);
        EXPECT_EQ(g_things.getContentRevision(), version);
        // Lists are indexed by id. Items start at 100, so two records reach id 101 and the size is
        // 102; effects start at 1, so two records give 3.
        EXPECT_EQ(g_things.getThingTypes(ThingCategory::Item).size(), 102u);
        EXPECT_EQ(g_things.getThingTypes(ThingCategory::Effect).size(), 3u);

        const ThingTypePtr& first = g_things.getThingType(100, ThingCategory::Item);
        EXPECT_FALSE(first->isNull());
        EXPECT_EQ(first->getId(), 100);
        EXPECT_EQ(first->getCategory(), ThingCategory::Item);
        EXPECT_TRUE(first->isGround() && first->isNotWalkable());
        EXPECT_EQ(first->getGroundSpeed(), 140);
        EXPECT_EQ(first->getSprites(), std::vector<uint32_t>{modern ? 70000u : 7u});

        const ThingTypePtr& second = g_things.getThingType(101, ThingCategory::Item);
        EXPECT_EQ(second->getAnimationPhases(), 3);
        EXPECT_EQ(second->getSprites().size(), version >= 755 ? 6u : 3u);
        EXPECT_EQ(second->getIdleAnimator() != nullptr, modern) << "animated with enhanced animations only";
        EXPECT_EQ(second->getIdleAnimationPhases(), modern ? 3 : 0);
        EXPECT_EQ(second->getTextureSlotCount(), 3);

        const ThingTypePtr& outfit = g_things.getThingType(1, ThingCategory::Creature);
        EXPECT_EQ(outfit->getSize(), Size(2, 2));
        EXPECT_EQ(outfit->getRealSize(), 64);
        EXPECT_EQ(outfit->getNumPatternX(), 4);
        // With two groups there are 1 + 2 = 3 phases in all. The moving animator covers 2 of them
        // and the remaining 1 counts as idle.
        EXPECT_EQ(outfit->getAnimationPhases(), modern ? 2 : 1) << "the moving group's animator when there is one";
        EXPECT_EQ(outfit->getIdleAnimationPhases(), modern ? 1 : 0) << "the phases beside the moving animator's";
        EXPECT_EQ(g_things.getThingType(2, ThingCategory::Effect)->getCategory(), ThingCategory::Effect);
        EXPECT_EQ(g_things.getThingType(1, ThingCategory::Missile)->getId(), 1);
        EXPECT_TRUE(g_things.getThingType(99, ThingCategory::Item)->isNull()) << "items start at 100";
        EXPECT_EQ(g_things.getThingType(0, ThingCategory::Creature), g_things.getNullThingType());
    }
}

// Limits are tried at the last accepted and the first rejected value. The full log line is
// compared, so its wording and trailing quote are part of what is fixed here.
TEST_F(DatReaderTest, RecordLimits)
{
    const Layout layout{1000};
    useLayout(layout);
    Record record;
    record.attributes.assign(254, flag(4));
    ASSERT_TRUE(load(oneItem(layout, record))) << "254 attributes";
    record.attributes.assign(255, flag(4));
    EXPECT_FALSE(load(oneItem(layout, record)));
    EXPECT_EQ(logLines().back(), "Failed to read dat 'things.dat': corrupt data (id: 100, category: 0, count: 255, lastAttr: 4)'");
    EXPECT_FALSE(g_things.isDatLoaded());
    // Nothing here sets a signature, so 0x12345678 is the one DatFile starts with. A failure
    // inside a record clears the loaded state but keeps what the header gave.
    EXPECT_EQ(g_things.getDatSignature(), 0x12345678u) << "the header was read";

    Record sprites;
    sprites.groups[0].patternX = 64;
    sprites.groups[0].patternY = 64;
    ASSERT_TRUE(load(oneItem(layout, sprites))) << "4096 sprites";
    EXPECT_EQ(item(100)->getSprites().size(), 4096u);
    // 17 x 241 = 4097, one sprite over the limit, with both factors still small enough for a byte.
    sprites.groups[0].patternX = 17;
    sprites.groups[0].patternY = 241;
    EXPECT_FALSE(load(oneItem(layout, sprites)));
    EXPECT_EQ(logLines().back(), "Failed to read dat 'things.dat': a thing type has more than 4096 sprites'");

    // Phases past 255 in all would wrap the phase count.
    const Layout idle{1000, false, false, true};
    useLayout(idle);
    DatFile file;
    file.layout = idle;
    Record creature;
    creature.groups.resize(2);
    // The phases of both groups are summed: 200 + 56 = 256 is refused, while 200 + 55 = 255 is the
    // largest total accepted and gives 255 texture slots.
    creature.groups[0].phases = 200;
    creature.groups[1].phases = 56;
    creature.groups[1].type = 1;
    file.categories[1] = {creature};
    EXPECT_FALSE(load(file));
    EXPECT_EQ(logLines().back(), "Failed to read dat 'things.dat': corrupt data (id: 1, category: 1, phases: 256, lastAttr: 0)'");
    file.categories[1][0].groups[1].phases = 55;
    ASSERT_TRUE(load(file));
    EXPECT_EQ(g_things.getThingType(1, ThingCategory::Creature)->getTextureSlotCount(), 255);
}

// Creature records with no group, or with two that differ in size, phases or layers, must merge
// into one thing type with a single sprite list. Creature ids start at 1 in the order of the list,
// so the four records are ids 1 to 4.
TEST_F(DatReaderTest, CreatureFrameGroups)
{
    const Layout layout{1100, false, true, true};
    useLayout(layout);
    DatFile file;
    file.layout = layout;
    Record empty;
    empty.groupCount = 0;
    empty.groups.clear();
    Record mixed;
    mixed.groups.resize(2);
    // The values are positional: group type, width, height and exact size come first, and the
    // ninth number is the phase count.
    mixed.groups[0] = FrameGroup{0, 1, 1, 32, 1, 1, 1, 1, 1, std::nullopt, {7}};
    mixed.groups[1] = FrameGroup{1, 2, 2, 64, 1, 1, 1, 1, 1, std::nullopt, {1, 2, 3, 4}};
    Record walking;
    walking.groups.resize(2);
    walking.groups[0] = FrameGroup{0, 1, 1, 32, 1, 1, 1, 1, 2, Animation{1, 0, 0, {{300, 300}, {300, 300}}}, {}};
    // Sprites are left out here, and the generator numbers them from 1 within each group: two for
    // the idle group and three for the moving one, hence 1, 2, 1, 2, 3 below.
    walking.groups[1] = FrameGroup{1, 1, 1, 32, 1, 1, 1, 1, 3, Animation{1, 0, 0, {}}, {}};
    // The groups differ in layers and patterns, not in size.
    Record layered;
    layered.groups.resize(2);
    layered.groups[0] = FrameGroup{0, 1, 1, 32, 1, 1, 1, 1, 1, std::nullopt, {9}};
    layered.groups[1] = FrameGroup{1, 1, 1, 32, 2, 2, 1, 1, 1, std::nullopt, {1, 2, 3, 4}};
    file.categories[1] = {empty, mixed, walking, layered};
    ASSERT_TRUE(load(file)) << logLines().back();

    const ThingTypePtr& none = g_things.getThingType(1, ThingCategory::Creature);
    EXPECT_FALSE(none->isNull());
    EXPECT_EQ(none->getSize(), Size(-1, -1));
    EXPECT_EQ(none->getAnimationPhases(), 0);
    EXPECT_TRUE(none->getSprites().empty());
    EXPECT_EQ(none->getTextureSlotCount(), 0);
    EXPECT_EQ(none->getSpriteIndex(0, 0, 0, 0, 0, 0, 0), -1) << "no phase to take the modulo of";

    const ThingTypePtr& padded = g_things.getThingType(2, ThingCategory::Creature);
    EXPECT_EQ(padded->getSize(), Size(2, 2));
    EXPECT_EQ(padded->getRealSize(), 64);
    EXPECT_EQ(padded->getSprites(), (std::vector<uint32_t>{7, 0, 0, 0, 1, 2, 3, 4})) << "the idle frame in the corner of a 2x2 one";
    EXPECT_EQ(padded->getAnimationPhases(), 2);
    EXPECT_EQ(padded->getAnimator(), nullptr) << "single phases never animate";

    const ThingTypePtr& walker = g_things.getThingType(3, ThingCategory::Creature);
    ASSERT_NE(walker->getAnimator(), nullptr);
    ASSERT_NE(walker->getIdleAnimator(), nullptr);
    EXPECT_EQ(walker->getAnimationPhases(), 3);
    EXPECT_EQ(walker->getIdleAnimationPhases(), 2);
    EXPECT_EQ(walker->getSprites(), (std::vector<uint32_t>{1, 2, 1, 2, 3}));

    // Each group keeps its own sprites in the widest layout of the two.
    const ThingTypePtr& dressed = g_things.getThingType(4, ThingCategory::Creature);
    EXPECT_EQ(dressed->getLayers(), 2);
    EXPECT_EQ(dressed->getNumPatternX(), 2);
    EXPECT_EQ(dressed->getSprites(), (std::vector<uint32_t>{9, 0, 0, 0, 1, 2, 3, 4}));
    // The moving phase starts at index 4, after the idle phase's 2 layers x 2 patterns. Layer 1
    // and x pattern 1 add 3, so the index is 7, which holds sprite 4. The cast is needed because
    // the index is signed and can be -1.
    EXPECT_EQ(dressed->getSprites()[static_cast<size_t>(dressed->getSpriteIndex(-1, -1, 1, 1, 0, 0, 1))], 4u);
}

TEST_F(DatReaderTest, CountsAndListLengths)
{
    const Layout layout{1000};
    useLayout(layout);
    DatFile file;
    file.layout = layout;
    // Overrides the count otherwise taken from the records. It is the last id, not a number of
    // records: 50 gives slots 0 to 50, hence 51.
    file.counts[0] = 50;
    EXPECT_TRUE(load(file));
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Item).size(), 51u);
    for (const ThingTypePtr& type : g_things.getThingTypes(ThingCategory::Item))
        EXPECT_EQ(type, g_things.getNullThingType()) << "an item count below 100 loads no items";

    // A full list: all 65,535 records are read, and the next category's
    // records are read as that category's.
    file.counts[0] = std::nullopt;
    Record effect;
    effect.groups[0].sprites = {1};
    // 65535 is the highest 16-bit id, so a 16-bit loop counter that runs past it would wrap to 0.
    // The last effect and the missile carry sprites of their own, 2 and 3, to show where reading
    // ended up.
    file.categories[2].assign(65535, effect);
    file.categories[2].back().groups[0].sprites = {2};
    Record missile;
    missile.groups[0].sprites = {3};
    file.categories[3] = {missile};
    ASSERT_TRUE(load(file)) << logLines().back();
    const ThingTypeList& effects = g_things.getThingTypes(ThingCategory::Effect);
    ASSERT_EQ(effects.size(), 65536u);
    EXPECT_EQ(effects[65535]->getId(), 65535);
    EXPECT_EQ(effects[65535]->getSprites(), std::vector<uint32_t>{2});
    EXPECT_EQ(g_things.getThingType(1, ThingCategory::Missile)->getSprites(), std::vector<uint32_t>{3});
}

TEST_F(DatReaderTest, FileNamesEventsAndFailures)
{
    const Layout layout{1000};
    useLayout(layout);
    // A Lua table named g_things receives the load event; it notes the last file name and counts
    // calls, so later checks can tell a missed event from a repeated one.
    g_lua.runBuffer("g_things = { onLoadDat = function(name) loaded = name; calls = (calls or 0) + 1 end }", "=test");
    const auto global = [](const char* name) {
        g_lua.evaluateExpression(std::string("tostring(") + name + ")");
        return g_lua.popString();
    };

    put("things.dat", writeDat(oneItem(layout, Record{})));
    // Not const, because loadDat takes the string by reference and writes the completed name back:
    // "things" becomes "things.dat".
    std::string name = "things";
    ASSERT_TRUE(g_things.loadDat(name));
    EXPECT_EQ(name, "things.dat");
    EXPECT_EQ(global("loaded"), "things.dat");
    name = "/things.dat";
    ASSERT_TRUE(g_things.loadDat(name));
    EXPECT_EQ(global("loaded"), "/things.dat");
    EXPECT_EQ(global("calls"), "2");

    name = "missing";
    EXPECT_FALSE(g_things.loadDat(name));
    ASSERT_FALSE(logLines().empty());
    const std::string line = logLines().back();
    EXPECT_TRUE(line.starts_with("Failed to read dat 'missing.dat': unable to open file '/missing.dat'")) << line;
    EXPECT_EQ(line.back(), '\'');
    EXPECT_FALSE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getDatSignature(), 0u);

    std::string full = writeDat(oneItem(layout, Record{}));
    // One missing byte cuts into the only record, after a complete header, so the load fails late:
    // revision 0x5678 is the low half of signature 0x12345678, yet item 100 stays null.
    put("short.dat", full.substr(0, full.size() - 1));
    name = "short";
    EXPECT_FALSE(g_things.loadDat(name));
    EXPECT_TRUE(logLines().back().starts_with("Failed to read dat 'short.dat': ")) << logLines().back();
    EXPECT_EQ(g_things.getContentRevision(), 0x5678) << "the header as read";
    EXPECT_EQ(global("calls"), "2") << "no event for a failed load";
    EXPECT_TRUE(g_things.getThingType(100, ThingCategory::Item)->isNull()) << "the record never finished";
}

} // namespace
