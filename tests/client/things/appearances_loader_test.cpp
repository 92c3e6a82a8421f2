/*
 * Builds small asset directories from generated protobuf messages and a JSON catalogue, loads them
 * through the global thing manager and checks the resulting lists, hash, sprite sheets, races and
 * log lines. A test first writes the data files, then the catalogue that names them, and only then
 * loads. The manager, the sprite sheets and the game features are globals shared by the tests, so
 * what one test leaves behind has to be reset. The catalogue of a path is remembered after its
 * first reading, so a test that rewrites it must terminate and init the manager before the new one
 * counts.
 */
#include <filesystem>

#include <nlohmann/json.hpp>

#include "client/game/game.h"
#include "client/things/appearances.pb.h"
#include "client/things/sprite_appearances.h"
#include "client/things/staticdata.pb.h"
#include "address_space_cap.h"
#include "things_test_helpers.h"

namespace pb = koravel::protobuf::appearances;
namespace sd = koravel::protobuf::staticdata;

namespace {

// While this feature is off, getProficienciesFile answers an empty path and
// resolveProficienciesFile fails, as the proficiency test checks.
constexpr auto FeatureWeaponProficiency = static_cast<Ksc::GameFeature>(135);

// An asset directory "/assets/" below the mounted root: a catalogue, a hash
// and the files its entries name, written with the generated classes.
class AppearancesLoaderTest : public ThingsTest
{
protected:
    void TearDown() override
    {
        // The sheets live in a global that outlasts the fixture. Left in place they would spoil
        // the exact sheet counts of the next test, such as the single sheet expected under the
        // sprite file feature.
        g_spriteAppearances.unload();
        g_spriteAppearances.setPath({});
        ThingsTest::TearDown();
    }

    // A list, so that one entry stays an array of one.
    void writeCatalogue(const std::vector<nlohmann::json>& entries) const
    {
        // An empty vector is written as [], a well-formed catalogue without entries, which the
        // first failing row below depends on.
        put("assets/catalog-content.json", nlohmann::json(entries).dump());
    }
    void writeMessage(const std::string& name, const google::protobuf::Message& message) const
    {
        // A message with no field set serializes to zero bytes, so old.dat and good.dat become
        // empty files that still parse.
        put("assets/" + name, message.SerializeAsString());
    }
    // Gives the type one frame group whose single sprite id equals its own id. The list keeps
    // ownership; the returned pointer is for setting further flags on the entry.
    static pb::Appearance* add(google::protobuf::RepeatedPtrField<pb::Appearance>* list, uint32_t id, const std::string& name = {})
    {
        pb::Appearance* appearance = list->Add();
        appearance->set_id(id);
        appearance->set_name(name);
        pb::SpriteInfo* info = appearance->add_frame_group()->mutable_sprite_info();
        info->add_sprite_id(id);
        return appearance;
    }
    // The JSON library turns a braced list of pairs whose first halves are strings into an object,
    // so this is one object with two keys and not nested arrays.
    static nlohmann::json entry(const std::string& type, const std::string& file) { return {{"type", type}, {"file", file}}; }
    static nlohmann::json sheet(const std::string& file, int layout, int first, int last)
    {
        return {{"type", "sprite"}, {"file", file}, {"spritetype", layout}, {"firstspriteid", first}, {"lastspriteid", last}};
    }
    // The size after a load is the highest id plus one, because slot 0 exists even when a category
    // has no types. Ids 100 and 101 give 102, and an empty category gives 1.
    static size_t count(ThingCategory category) { return g_things.getThingTypes(category).size(); }

    // Returns the result instead of asserting it, since several tests expect the load to fail.
    bool loadAssets() { return g_things.loadAppearances("/assets/"); }
};

} // namespace

TEST_F(AppearancesLoaderTest, LoadsADirectoryIntoTheFourLists)
{
    pb::Appearances appearances;
    add(appearances.mutable_object(), 100, "sword")->mutable_flags()->set_take(true);
    add(appearances.mutable_object(), 101);
    // Lies past 65535, the highest id the last test loads. It must be logged and dropped without
    // failing the load or growing the list.
    add(appearances.mutable_object(), 70000);
    add(appearances.mutable_outfit(), 2000);
    // Repeats an id on purpose: the later entry replaces the earlier one, so type 2000 ends up
    // with the name "later".
    add(appearances.mutable_outfit(), 2000, "later");
    add(appearances.mutable_effect(), 3);
    writeMessage("old.dat", pb::Appearances());
    writeMessage("appearances.dat", appearances);
    put("assets/assets.json.sha256", "c0ffee");
    // The empty old.dat comes first, so a loader that stopped at the first appearances entry would
    // leave the lists empty. The entry without a type and the one whose type is a number are
    // passed over, not treated as errors.
    writeCatalogue({entry("appearances", "old.dat"), sheet("a.lzma", 3, 100, 200), sheet("b.lzma", 99, 1000, 2000), {{"note", 1}},
                    {{"type", 5}}, entry("appearances", "appearances.dat"), sheet("c.lzma", 0, 5, 6)});

    ASSERT_TRUE(loadAssets());
    EXPECT_TRUE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getAppearancesHash(), "c0ffee");
    EXPECT_EQ(count(ThingCategory::Item), 102u);
    EXPECT_EQ(count(ThingCategory::Creature), 2001u);
    EXPECT_EQ(count(ThingCategory::Effect), 4u);
    EXPECT_EQ(count(ThingCategory::Missile), 1u);
    EXPECT_EQ(item(100)->getName(), "sword");
    EXPECT_TRUE(item(100)->isPickupable());
    // Gaps between the ids hold the shared null type, not a null pointer, so an unused id inside
    // the list can still be looked up.
    EXPECT_EQ(item(99), g_things.getNullThingType());
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Creature)[2000]->getName(), "later");
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Creature)[1999], g_things.getNullThingType());
    EXPECT_TRUE(logged("Invalid thing type client id 70000 in category 0"));

    const auto& sheets = g_spriteAppearances.getSheets();
    ASSERT_EQ(sheets.size(), 3u);
    // The last id is cut to what the sheet's layout can hold. Layout 3 holds 36 sprites, so 100 to
    // 200 ends at 100 + 36 - 1 = 135. The unknown layout 99 is cut at 144, giving 1000 + 144 - 1 =
    // 1143, while 5 to 6 fits and stays as stated.
    EXPECT_EQ(sheets[0]->lastId, 135);
    EXPECT_EQ(sheets[1]->lastId, 1143);
    EXPECT_EQ(sheets[2]->lastId, 6);
    EXPECT_EQ(g_spriteAppearances.getPath(), "/assets/");

    // The catalogue of the same path is read once.
    put("assets/catalog-content.json", "not json");
    // The hash, unlike the catalogue, is read again on each load: the second load succeeds despite
    // the broken catalogue, yet reports the emptied hash.
    put("assets/assets.json.sha256", "");
    EXPECT_TRUE(loadAssets());
    EXPECT_EQ(g_spriteAppearances.getSheets().size(), 3u);
    EXPECT_EQ(g_things.getAppearancesHash(), "");
}

TEST_F(AppearancesLoaderTest, AMissingHashOrAnEmptyFileStillLoads)
{
    put("assets/empty.dat", "");
    writeCatalogue({entry("appearances", "empty.dat")});
    ASSERT_TRUE(loadAssets());
    // Without a hash file the load goes on and the hash is this fixed text. That differs from an
    // existing but empty hash file, which gives an empty hash in the test above.
    EXPECT_EQ(g_things.getAppearancesHash(), "appearancesHash");
    EXPECT_TRUE(logged("Cannot load asset hash identifier from assets.json.sha256: "));
    for (const ThingCategory category : {ThingCategory::Item, ThingCategory::Creature, ThingCategory::Effect, ThingCategory::Missile})
        EXPECT_EQ(count(category), 1u);
}

TEST_F(AppearancesLoaderTest, BadCataloguesAndFilesFailWithTheirLine)
{
    pb::Appearances tooMany;
    pb::SpriteInfo* info = tooMany.add_object()->add_frame_group()->mutable_sprite_info();
    // 64 x 65 is 4160 cells, just over the limit of 4096. No sprite id is listed, so the refusal
    // has to come from the stated grid and not from the length of the id list.
    info->set_pattern_width(64);
    info->set_pattern_height(65);
    writeMessage("huge.dat", tooMany);
    put("assets/bad.dat", std::string("\x0a\x09\x08", 3));
    // This file loads without trouble, so in a row that names it beside a second entry the failure
    // must come from that second entry.
    writeMessage("good.dat", pb::Appearances());
    struct Row
    {
        const char* name;
        std::vector<nlohmann::json> catalogue;
        const char* error;
    };
    // An entry that is no object fails the load, while an object without a type is merely skipped
    // in the first test. Of the names, "x/../../good.dat" goes down one level and up two, so it
    // ends above the directory; the absolute name is refused even though it spells a place inside
    // it. The shift by 40 needs the LL, as it would overflow an int.
    const Row rows[] = {
        {"no appearances entry", {}, "Failed to load '/assets/' (Appearances): "},
        {"an entry that is no object", {entry("appearances", "good.dat"), 7}, "a catalogue entry is not an object"},
        {"a sprite without its first id", {entry("appearances", "good.dat"), {{"type", "sprite"}, {"file", "a"}, {"spritetype", 0}, {"lastspriteid", 9}}},
         "lacks the number \"firstspriteid\""},
        {"a sprite id that is a text", {entry("appearances", "good.dat"), {{"type", "sprite"}, {"file", "a"}, {"spritetype", 0}, {"firstspriteid", "1"}, {"lastspriteid", 9}}},
         "lacks the number \"firstspriteid\""},
        {"a sprite id past 32 bits", {entry("appearances", "good.dat"), {{"type", "sprite"}, {"file", "a"}, {"spritetype", 0}, {"firstspriteid", 1}, {"lastspriteid", 1LL << 40}}},
         "out of range"},
        {"a file without a name", {{{"type", "appearances"}}}, "lacks the text \"file\""},
        {"a name out of the directory", {entry("appearances", "../good.dat")}, "leaves the asset directory"},
        {"a deeper climb", {entry("appearances", "x/../../good.dat")}, "leaves the asset directory"},
        {"an absolute name", {entry("appearances", "/assets/good.dat")}, "leaves the asset directory"},
        {"bytes that are no message", {entry("appearances", "bad.dat")}, "Couldn't parse appearances lib."},
        {"a type past the sprite limit", {entry("appearances", "huge.dat")}, "a thing type has more than 4096 sprites"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Makes the manager forget the catalogue it has read for this path. Without the restart
        // each row would be judged by the catalogue of the row before.
        g_things.terminate();
        g_things.init();
        writeCatalogue(row.catalogue);
        EXPECT_FALSE(loadAssets());
        EXPECT_TRUE(logged("Failed to load '/assets/' (Appearances): "));
        EXPECT_TRUE(logged(row.error));
        EXPECT_FALSE(g_things.isDatLoaded());
    }
    g_things.terminate();
    g_things.init();
    // Here the good appearances entry comes first and the sprite entry has nothing but its type,
    // so a usable data file does not rescue the load.
    writeCatalogue({entry("appearances", "good.dat"), {{"type", "sprite"}}});
    EXPECT_FALSE(loadAssets()) << "a sprite entry without its keys";
    EXPECT_FALSE(g_things.loadAppearances("/nowhere/"));
}

TEST_F(AppearancesLoaderTest, UnderTheSpriteFileFeatureFlagsReachOnlyDatItems)
{
    const datwriter::Layout layout;
    useLayout(layout);
    // The DAT has to be loaded before the flags, because they are applied only to items it already
    // holds. With the second record added below, those are ids 100 and 101.
    datwriter::DatFile dat = oneItem(layout, {});
    dat.categories[0].push_back({});
    ASSERT_TRUE(load(dat));
    // Put in by hand to show that a load under this feature leaves the existing sheets alone; the
    // count is still one afterwards.
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 10, 0, "kept"));

    g_game.enableFeature(Ksc::GameLoadSprInsteadProtobuf);
    pb::Appearances flags;
    // Id 50 falls in the gap below the first item and 5000 lies past the end of the list. Both are
    // logged and neither creates a type, so the list keeps its 102 slots.
    flags.add_object()->set_id(50);
    flags.add_object()->set_id(5000);
    pb::Appearance* sword = flags.add_object();
    sword->set_id(101);
    sword->mutable_flags()->set_take(true);
    sword->mutable_flags()->mutable_market()->set_name("Sword");
    flags.add_object()->set_id(100);
    // Under this feature the flags come from the file named ".dat" in the directory. No catalogue
    // is written in this test, and the load succeeds without one.
    put("assets/.dat", flags.SerializeAsString());
    put("assets/assets.json.sha256", "abc");

    ASSERT_TRUE(loadAssets());
    EXPECT_EQ(g_things.getAppearancesHash(), "abc");
    EXPECT_TRUE(logged("Invalid thing type client id 50 in category 0"));
    EXPECT_TRUE(logged("Invalid thing type client id 5000 in category 0"));
    // The null type is shared by the unused ids, so a flag written to it would show up on all of
    // them.
    EXPECT_FALSE(g_things.getNullThingType()->isPickupable());
    EXPECT_TRUE(item(101)->isPickupable());
    EXPECT_EQ(item(101)->getMarketData().name, "Sword");
    EXPECT_EQ(count(ThingCategory::Item), 102u);
    EXPECT_EQ(g_spriteAppearances.getSheets().size(), 1u);
    EXPECT_TRUE(g_things.isDatLoaded());

    put("assets/.dat", "\xff");
    EXPECT_FALSE(loadAssets());
    EXPECT_TRUE(logged("Couldn't parse appearances.dat."));
}

TEST_F(AppearancesLoaderTest, ProficiencyThingsAndItemNames)
{
    g_game.enableFeature(FeatureWeaponProficiency);
    pb::Appearances appearances;
    add(appearances.mutable_object(), 100, "club")->mutable_flags()->mutable_proficiency()->set_proficiency_id(3);
    // Has a market block without a name and no proficiency. It must stay out of the proficiency
    // list, and its item name must come from the appearance itself.
    add(appearances.mutable_object(), 101, "axe")->mutable_flags()->mutable_market();
    add(appearances.mutable_object(), 102, "bow")->mutable_flags()->mutable_proficiency()->set_proficiency_id(9);
    add(appearances.mutable_object(), 103, "");
    writeMessage("a.dat", appearances);
    put("assets/prof.json", "{}");
    // The first proficiencies entry names a file that does not exist. This fails neither the load
    // nor the later resolve, which settles on prof.json.
    writeCatalogue({entry("appearances", "a.dat"), entry("proficiencies", "missing.json"), entry("proficiencies", "prof.json")});

    EXPECT_TRUE(g_things.getProficiencyThings().empty());
    ASSERT_TRUE(loadAssets());
    const ThingTypeList& things = g_things.getProficiencyThings();
    ASSERT_EQ(things.size(), 2u);
    EXPECT_EQ(things[0]->getId(), 100);
    EXPECT_EQ(things[1]->getId(), 102);

    EXPECT_EQ(g_things.getCyclopediaItemName(100), "club");
    EXPECT_EQ(g_things.getCyclopediaItemName(101), "axe");
    EXPECT_EQ(g_things.getCyclopediaItemName(99), "");
    // The list holds ids 0 to 103, so 104 is the first id past its end. It gives an empty name and
    // a log line, where the gap at 99 gives the null type's empty name.
    EXPECT_EQ(g_things.getCyclopediaItemName(104), "");
    EXPECT_TRUE(logged("Invalid thing type client id 104 in category 0"));

    EXPECT_TRUE(g_things.resolveProficienciesFile("/assets/"));
    EXPECT_EQ(g_things.getProficienciesFile(), "/assets/prof.json");
    g_game.disableFeature(FeatureWeaponProficiency);
    // The path was resolved just before and no other resolve has run since, so the empty answer
    // shows that the getter itself asks for the feature.
    EXPECT_EQ(g_things.getProficienciesFile(), "");
    EXPECT_FALSE(g_things.resolveProficienciesFile("/assets/"));
    g_game.enableFeature(FeatureWeaponProficiency);
    EXPECT_EQ(g_things.getProficienciesFile(), "") << "the failed resolve cleared the path";
    ASSERT_TRUE(g_things.resolveProficienciesFile("/assets/"));
    // Removing the file after a successful resolve shows that the getter also looks whether the
    // file still exists, and does not simply return the stored path.
    std::filesystem::remove(path("assets/prof.json"));
    EXPECT_EQ(g_things.getProficienciesFile(), "");
    EXPECT_FALSE(g_things.resolveProficienciesFile("/assets/"));
    EXPECT_FALSE(g_things.resolveProficienciesFile("/nowhere/"));
}

TEST_F(AppearancesLoaderTest, StaticDataGivesTheRaceList)
{
    sd::Staticdata data;
    const auto creature = [](google::protobuf::RepeatedPtrField<sd::Creature>* list, uint32_t raceId, const std::string& name) {
        sd::Creature* c = list->Add();
        c->set_raceid(raceId);
        c->set_name(name);
        return c;
    };
    sd::Creature* dragon = creature(data.mutable_monsters(), 34, "Dragon");
    // Zero is set explicitly, so the category counts as present. The coin creature never sets one
    // and must report hasCategory as false.
    dragon->set_category(0);
    // Kept in 16 bits: 65537 - 65536 = 1. The feet colour below is kept in 8 bits, so 300 - 256 =
    // 44.
    dragon->mutable_outfit()->set_looktype(65537);
    dragon->mutable_outfit()->set_lookaddons(3);
    auto* colors = dragon->mutable_outfit()->mutable_colors();
    colors->set_head(10);
    colors->set_body(20);
    colors->set_legs(30);
    colors->set_feet(300);
    sd::Creature* coin = creature(data.mutable_monsters(), 35, "Coin Beast");
    // An outfit that shows an item drops the rest: the look type 12 and head colour 5 set below
    // both come out as 0.
    coin->mutable_outfit()->set_lookitem(3031);
    coin->mutable_outfit()->set_looktype(12);
    coin->mutable_outfit()->mutable_colors()->set_head(5);
    // Shares race id 34 with a monster. Looking up 34 gives the monster, but the boss remains in
    // the list and is found by name.
    creature(data.mutable_bosses(), 34, "Dragon Lord")->set_category(2);
    creature(data.mutable_bosses(), 99, "");
    writeMessage("old.dat", sd::Staticdata());
    writeMessage("static.dat", data);
    // The type is matched with its case, so the "StaticData" entry and its missing file are
    // ignored. Of the two real entries the later supplies the races, as old.dat is empty.
    writeCatalogue({entry("staticdata", "old.dat"), {{"type", "StaticData"}, {"file", "x"}}, entry("staticdata", "static.dat")});

    ASSERT_TRUE(g_things.loadStaticData("/assets/"));
    const RaceType& first = g_things.getRaceData(34);
    EXPECT_EQ(first.name, "Dragon");
    EXPECT_FALSE(first.boss);
    EXPECT_TRUE(first.hasCategory);
    EXPECT_EQ(first.outfit, (RaceOutfit{1, 0, 3, 10, 20, 30, 44}));
    const RaceType& beast = g_things.getRaceData(35);
    EXPECT_FALSE(beast.hasCategory);
    EXPECT_EQ(beast.outfit, (RaceOutfit{0, 3031, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(g_things.getRaceData(99).boss);
    // An unknown race id gives an entry with zero id, empty name and cleared flags, so callers
    // receive a usable reference.
    const RaceType& missing = g_things.getRaceData(12345);
    EXPECT_EQ(missing.raceId, 0u);
    EXPECT_TRUE(missing.name.empty());
    EXPECT_FALSE(missing.hasCategory || missing.boss);

    const auto names = [](const std::vector<RaceType>& races) {
        std::vector<std::string> out;
        for (const RaceType& race : races)
            out.push_back(race.name);
        return out;
    };
    // The search accepts names longer than the text and respects case. An empty text matches all
    // four races, even the one without a name.
    EXPECT_EQ(names(g_things.getRacesByName("Dragon")), (std::vector<std::string>{"Dragon", "Dragon Lord"}));
    EXPECT_TRUE(g_things.getRacesByName("dragon").empty());
    EXPECT_EQ(g_things.getRacesByName("").size(), 4u);

    // A failed load keeps the list; an empty file empties it.
    put("assets/static.dat", "\x0a\x7f");
    // The catalogue is remembered, but the data file it names is read again, so the damaged bytes
    // are noticed without a restart.
    EXPECT_FALSE(g_things.loadStaticData("/assets/"));
    EXPECT_TRUE(logged("Failed to load '/assets/' (StaticData): Couldn't parse staticdata lib."));
    EXPECT_EQ(g_things.getRacesByName("").size(), 4u);
    g_things.terminate();
    g_things.init();
    EXPECT_EQ(g_things.getRacesByName("").size(), 4u) << "terminate keeps the races";
    writeCatalogue({{{"type", "staticdata"}, {"file", 12}}});
    EXPECT_FALSE(g_things.loadStaticData("/assets/"));
    EXPECT_TRUE(logged("lacks the text \"file\""));
    put("assets/static.dat", "");
    writeCatalogue({entry("staticdata", "static.dat")});
    // The catalogue on disk is good by now, but the bad one is still remembered for this path;
    // only the terminate and init below let the new one in.
    EXPECT_FALSE(g_things.loadStaticData("/assets/")) << "the catalogue of a path is read once";
    g_things.terminate();
    g_things.init();
    EXPECT_TRUE(g_things.loadStaticData("/assets/"));
    EXPECT_TRUE(g_things.getRacesByName("").empty());
}

TEST_F(AppearancesLoaderTest, StatedGridsWithoutTheirIdsCostNothing)
{
    // 65,534 objects stating a 16x16x16 grid each and listing no sprite id:
    // a zero-filled grid each would take a gigabyte.
    pb::Appearances appearances;
    // Each grid has 16 x 16 x 16 = 4096 cells, 16 KiB at four bytes a cell, which over 65,534
    // objects comes to about 1 GiB.
    for (uint32_t id = 1; id < 65535; ++id) {
        pb::Appearance* object = appearances.add_object();
        object->set_id(id);
        pb::SpriteInfo* info = object->add_frame_group()->mutable_sprite_info();
        info->set_pattern_width(16);
        info->set_pattern_height(16);
        info->set_pattern_depth(16);
    }
    // One more lists a few ids of its grid.
    pb::Appearance* listing = appearances.add_object();
    listing->set_id(65535);
    pb::SpriteInfo* info = listing->add_frame_group()->mutable_sprite_info();
    info->set_pattern_width(16);
    info->set_pattern_height(16);
    info->set_pattern_depth(16);
    for (uint32_t sprite : {7u, 8u, 9u})
        info->add_sprite_id(sprite);
    writeMessage("appearances.dat", appearances);
    writeCatalogue({entry("appearances", "appearances.dat")});

    bool loaded = false;
    {
        // Allows 256 MiB, a quarter of what filled grids would need. The block ends the cap's
        // lifetime before the checks below allocate vectors of their own.
        const AddressSpaceCap cap(256u << 20);
        loaded = loadAssets();
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(count(ThingCategory::Item), 65536u);
    const ThingTypePtr bare = item(5000);
    EXPECT_EQ(bare->getNumPatternZ(), 16);
    // The full grid of zeros is still what a caller gets, though loading could not have stored one
    // for each type under the cap.
    EXPECT_EQ(bare->getSprites(), std::vector<uint32_t>(4096, 0u));
    EXPECT_EQ(bare->getSpriteId(-1, -1, 0, 15, 15, 15, 0), 0u);
    const ThingTypePtr listed = item(65535);
    // The listed ids fill the grid from its start along the first pattern axis: position 0 gives 7
    // and position 2 gives 9. Position 3 is inside the grid but past the list, so it reads as 0.
    EXPECT_EQ(listed->getSpriteId(-1, -1, 0, 0, 0, 0, 0), 7u);
    EXPECT_EQ(listed->getSpriteId(-1, -1, 0, 2, 0, 0, 0), 9u);
    EXPECT_EQ(listed->getSpriteId(-1, -1, 0, 3, 0, 0, 0), 0u);
    std::vector<uint32_t> expected(4096, 0u);
    expected[0] = 7, expected[1] = 8, expected[2] = 9;
    EXPECT_EQ(listed->getSprites(), expected);
}
