// The DAT-to-JSON dump: its options and its document.
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "client/game/game.h"
#include "client/things/dat_dump.h"
#include "framework/lua/lua_interface.h"
#include "things_test_helpers.h"

using namespace datwriter;

namespace {

using Args = std::vector<std::string>;

// The text of what f throws, or "(nothing thrown)".
template<typename F>
std::string thrownText(F&& f)
{
    // Returning the text lets a test compare the exact message in one expectation. Only exceptions
    // derived from std::exception are caught; others pass through to the test framework.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Marks that f returned normally, so a missing throw shows up as a readable mismatch.
    return "(nothing thrown)";
}

TEST(DatDumpOptions, ParsedFromTheArguments)
{
    // Each row gives the arguments, the options expected and the arguments left over. Without a
    // dump option nothing is parsed and the list stays whole. The last row shows that the
    // directory uses the text as typed, while the number is read the stoi way: the leading blank
    // is skipped and reading stops at the "a", giving 1098.
    const struct
    {
        Args args;
        std::optional<DatDumpOptions> expected;
        Args left;
    } rows[] = {
        {{"zaret"}, std::nullopt, {"zaret"}},
        {{"zaret", "--user-dir=x"}, std::nullopt, {"zaret", "--user-dir=x"}},
        {{"zaret", "--dump-dat-to-json=1098"}, DatDumpOptions{"data/things/1098/Zaret.dat", "", 1098, false}, {"zaret"}},
        {{"zaret", "--dump-dat-to-json", "1098", "--dump-dat-compact"}, DatDumpOptions{"data/things/1098/Zaret.dat", "", 1098, true}, {"zaret"}},
        {{"zaret", "--dump-dat-to-json=860", "--dump-dat-output", "out.json"}, DatDumpOptions{"data/things/860/Zaret.dat", "out.json", 860, false}, {"zaret"}},
        {{"zaret", "--dump-dat-output=a.json", "--dump-dat-to-json=1100", "--dump-dat-compact"},
         DatDumpOptions{"data/things/1100/Zaret.dat", "a.json", 1100, true}, {"zaret"}},
        {{"zaret", "--dump-dat-to-json= 1098abc"}, DatDumpOptions{"data/things/ 1098abc/Zaret.dat", "", 1098, false}, {"zaret"}},
    };
    for (const auto& row : rows) {
        // Parsing removes the dump's arguments from the list it is given, so it works on a copy
        // and the row stays intact for the failure message.
        Args args = row.args;
        const std::optional<DatDumpOptions> options = parseDatDumpOptions(args);
        // Has to be an ASSERT: the checks below dereference the expected options whenever options
        // were parsed, which is valid only if both are present.
        ASSERT_EQ(options.has_value(), row.expected.has_value()) << row.args.back();
        if (options) {
            EXPECT_EQ(options->datPath, row.expected->datPath);
            EXPECT_EQ(options->outputPath, row.expected->outputPath);
            EXPECT_EQ(options->clientVersion, row.expected->clientVersion);
            EXPECT_EQ(options->compact, row.expected->compact);
        }
        EXPECT_EQ(args, row.left) << "the dump's arguments are taken out";
    }

    // A foreign argument such as --user-dir is an error only once a dump is asked for; alone it
    // passes in the rows above. The option with a stray "x" is still recognised and told that it
    // needs a value. "latest" has no digits and 99999999999 does not fit an int, so both end in
    // the exception stoi throws, passed on unchanged.
    const struct
    {
        Args args;
        const char* error;
    } errors[] = {
        {{"zaret", "--dump-dat-to-json"}, "--dump-dat-to-json requires an argument (e.g. --dump-dat-to-json=version)"},
        {{"zaret", "--dump-dat-to-jsonx"}, "--dump-dat-to-json requires an argument (e.g. --dump-dat-to-json=version)"},
        {{"zaret", "--dump-dat-to-json=1098", "--user-dir=x"}, "unknown datdump argument: --user-dir=x"},
        {{"zaret", "--dump-dat-to-json=1098", "--dump-dat-output"}, "unknown datdump argument: --dump-dat-output"},
        {{"zaret", "--dump-dat-to-json=latest"}, "stoi"},
        {{"zaret", "--dump-dat-to-json=99999999999"}, "stoi"},
    };
    for (const auto& row : errors) {
        Args args = row.args;
        EXPECT_EQ(thrownText([&] { (void)parseDatDumpOptions(args); }), row.error) << row.args.back();
    }
}

TEST(DatDumpOptions, CategoryNames)
{
    EXPECT_EQ(dumpCategoryName(ThingCategory::Item), "items");
    EXPECT_EQ(dumpCategoryName(ThingCategory::Creature), "creatures");
    EXPECT_EQ(dumpCategoryName(ThingCategory::Effect), "effects");
    EXPECT_EQ(dumpCategoryName(ThingCategory::Missile), "missiles");
    // A category outside the four yields a text rather than an exception, and that text is part of
    // the expected behaviour.
    EXPECT_EQ(dumpCategoryName(ThingCategory::Invalid), "unknown (fixme bug in the source code!)");
}

// The dump sets up the Lua state and the manager itself.
class DatDumpTest : public ThingsTest
{
protected:
    void SetUp() override
    {
        // The base fixture runs first, then the manager and Lua are shut down again. The dump thus
        // starts from nothing, and a later check that no Lua state exists proves that the dump
        // closed its own.
        ThingsTest::SetUp();
        g_things.terminate();
        g_lua.terminate();
    }

    // The data file of a version where the dump looks for it.
    void putVersion(uint16_t version, const DatFile& file) { put("data/things/" + std::to_string(version) + "/Zaret.dat", writeDat(file)); }
};

// The order matters, since the documents are compared as text: it must match the order in which
// the dump writes its flags. A key passed to flagsJson but absent here would be left out without
// notice.
constexpr const char* FlagKeys[] = {"floorChange", "ground", "groundBorder", "onTop", "onBottom", "fullGround", "notWalkable", "notPathable",
                                    "blockProjectile", "container", "stackable", "forceUse", "multiUse", "writable", "writableOnce",
                                    "chargeable", "fluidContainer", "splash", "hasElevation", "hasDisplacement", "hasLight", "notMoveable",
                                    "pickupable", "hangable", "hookSouth", "hookEast", "rotateable", "dontHide", "translucent",
                                    "lyingCorpse", "animateAlways", "ignoreLook", "cloth", "market", "usable", "wrapable", "unwrapable",
                                    "wearOut", "clockExpire", "expire", "expireStop", "podium", "topEffect", "defaultAction", "decoKit"};

std::string flagsJson(std::initializer_list<std::string_view> set)
{
    const std::set<std::string_view> on(set);
    std::string out = "\"flags\":{";
    // Walks the key table and not the given set, so the order in which a caller names the flags
    // has no effect. A flag that is not set is written as the text "none", not as false.
    for (const char* key : FlagKeys)
        out += std::string("\"") + key + "\":" + (on.contains(key) ? "true" : "\"none\"") + ",";
    // Turns the comma after the last key into the closing brace, which works because the key table
    // is not empty.
    out.back() = '}';
    return out;
}

// Three items and a creature of version 1098.
DatFile goldenFile()
{
    const Layout layout{1098, true, true, true};
    DatFile file;
    // In decimal this is 2 x 65536 + 1098 = 132170, the datSignature of the expected document. Its
    // low 16 bits, 0x044A, are the 1098 expected as contentRevision.
    file.signature = 0x0002044A;
    file.layout = layout;
    Record ground;
    // Expected back as ground speed 150 and as a light of intensity 3 and colour 215. The records
    // here and the text in goldenJson describe the same things, so a change to one needs the
    // matching change to the other.
    ground.attributes = {withU16(0, {150}), withU16(22, {3, 215})};
    Record pile;
    // The values return as displacement 8 by 4, elevation 16, minimap colour 12 and lens help 5.
    // The last two appear only as values and have no key among the flags. Attribute 17 follows 30,
    // so the reader may not count on rising numbers.
    pile.attributes = {flag(5), withU16(25, {8, 4}), withU16(26, {16}), withU16(29, {12}), withU16(30, {5}), flag(17)};
    Record stairs;
    stairs.attributes = {flag(254), flag(253)};
    // A two by two item with three phases. Groups with more than one phase carry an Animation in
    // this file, and the creature's single-phase group carries none.
    stairs.groups[0] = FrameGroup{0, 2, 2, 64, 1, 1, 1, 1, 3, Animation{}, {}};
    file.categories[0] = {ground, pile, stairs};
    Record creature;
    // Two groups with one and two phases. The document reports 2 animation phases for the
    // creature, not the 3 of both groups together.
    creature.groups = {FrameGroup{0, 1, 1, 32, 1, 1, 1, 1, 1, std::nullopt, {}}, FrameGroup{1, 1, 1, 32, 1, 1, 1, 1, 2, Animation{}, {}}};
    file.categories[1] = {creature};
    return file;
}

std::string goldenJson()
{
    // The part that the one-tile things share. The stairs are two by two and so spell out their
    // own size below.
    const std::string common = R"("name":"","size":{"width":1,"height":1,"layers":1},"patterns":{"x":1,"y":1,"z":1},)";
    // Items are numbered from 100 and creatures from 1. Creatures get a shorter record that ends
    // at the displacement, and categories without things are still written, as empty arrays.
    return std::string(R"({"datSignature":132170,"contentRevision":1098,"clientVersion":1098,"categories":{"items":[)") +
           R"({"id":100,"category":"items",)" + common +
           R"("animationPhases":1,"displacement":"none","groundSpeed":150,"elevation":"none","light":{"intensity":3,"color":215},)" +
           R"("minimapColor":"none","lensHelp":"none",)" + flagsJson({"ground", "hasLight"}) + "}," +
           R"({"id":101,"category":"items",)" + common +
           R"("animationPhases":1,"displacement":{"x":8,"y":4},"groundSpeed":"none","elevation":16,"light":"none",)" +
           R"("minimapColor":12,"lensHelp":5,)" + flagsJson({"stackable", "hasDisplacement", "hasElevation", "pickupable"}) + "}," +
           R"({"id":102,"category":"items","name":"","size":{"width":2,"height":2,"layers":1},"patterns":{"x":1,"y":1,"z":1},)" +
           R"("animationPhases":3,"displacement":"none","groundSpeed":"none","elevation":"none","light":"none",)" +
           R"("minimapColor":"none","lensHelp":"none",)" + flagsJson({"usable", "floorChange"}) + "}" +
           R"(],"creatures":[{"id":1,"category":"creatures",)" + common + R"("animationPhases":2,"displacement":"none"}],)" +
           R"("effects":[],"missiles":[]}})";
}

TEST_F(DatDumpTest, WritesTheOrderedDocument)
{
    putVersion(1098, goldenFile());
    // An empty output path sends the document to standard output, followed by one newline, so the
    // output must be captured.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(writeDatJson(DatDumpOptions{"data/things/1098/Zaret.dat", "", 1098, true}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), goldenJson() + "\n");
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Item).size(), 0u) << "the dump releases the thing types";
    EXPECT_FALSE(g_lua.hasState()) << "and closes its Lua state";

    // Indented into a file, the same document.
    const std::string output = path("dump.json");
    // The second dump runs after the first has released the types and closed Lua, so it also shows
    // that a dump can be repeated in one process.
    EXPECT_TRUE(writeDatJson(DatDumpOptions{"data/things/1098/Zaret.dat", output, 1098, false}));
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    const std::string indented = text.str();
    EXPECT_TRUE(indented.starts_with("{\n  \"datSignature\": 132170,\n  \"contentRevision\": 1098,\n")) << indented.substr(0, 80);
    std::string squeezed;
    bool inString = false;
    for (char c : indented) {
        // Drops blanks and line breaks outside strings, so only the indentation may differ from
        // the compact text. Flipping at each quote is enough because the document holds no escaped
        // quotes.
        if (c == '"')
            inString = !inString;
        if (inString || (c != ' ' && c != '\n'))
            squeezed += c;
    }
    EXPECT_EQ(squeezed, goldenJson());
}

TEST_F(DatDumpTest, VersionSwitchesFeaturesAndFailuresThrow)
{
    const struct
    {
        // The rows sit on both sides of each switch: idle animations are on at 1057 but off at
        // 1050, enhanced animations on at 1050 but off at 960, extended sprites on at 960 but off
        // at 959.
        uint16_t version;
        bool extended, enhanced, idle;
    } rows[] = {{1057, true, true, true}, {1050, true, true, false}, {960, true, false, false}, {959, false, false, false}};
    for (const auto& row : rows) {
        DatFile file;
        // The file is written in the layout its version calls for, so the dump can read it only
        // after setting the matching features.
        file.layout = Layout{row.version, row.extended, row.enhanced, row.idle};
        Record animated;
        animated.groups[0].phases = 2;
        // One sprite id for each of the two phases.
        animated.groups[0].sprites = {70000, 70001};
        file.categories[0] = {animated};
        file.categories[1] = {Record{}};
        putVersion(row.version, file);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(writeDatJson(DatDumpOptions{"data/things/" + std::to_string(row.version) + "/Zaret.dat", "", row.version, true}))
            << row.version;
        testing::internal::GetCapturedStdout();
        // The dump leaves the version and its features set in the global game state, which lets
        // them be checked here after it has finished.
        EXPECT_EQ(g_game.getClientVersion(), row.version);
        EXPECT_EQ(g_game.getFeature(Ksc::GameExtendedSprites), row.extended) << row.version;
        EXPECT_EQ(g_game.getFeature(Ksc::GameEnhancedAnimations), row.enhanced) << row.version;
        EXPECT_EQ(g_game.getFeature(Ksc::GameIdleAnimations), row.idle) << row.version;
    }
    // Version 0 leaves the game state alone.
    putVersion(0, DatFile{});
    testing::internal::CaptureStdout();
    EXPECT_TRUE(writeDatJson(DatDumpOptions{"data/things/0/Zaret.dat", "", 0, true}));
    // The document was asked for with version 0 but reports 959, the version set by the last row
    // of the loop above. Reordering those rows would change this number.
    EXPECT_NE(testing::internal::GetCapturedStdout().find(R"("clientVersion":959)"), std::string::npos);

    EXPECT_EQ(thrownText([] { (void)writeDatJson(DatDumpOptions{}); }),
              "--dump-dat-to-json requires a DAT file path (e.g. --dump-dat-to-json=data/Zaret.dat)");
    // Version 0 skips setting the client version, so the missing file is what fails here and not
    // the version.
    EXPECT_EQ(thrownText([] { (void)writeDatJson(DatDumpOptions{"data/things/1/Zaret.dat", "", 0, false}); }),
              "unable to load DAT file: data/things/1/Zaret.dat");
    EXPECT_FALSE(g_lua.hasState()) << "a failed dump cleans up too";
    // The data file of version 0 was written above and loads, so the failure can only come from
    // the output path, whose directory does not exist.
    EXPECT_EQ(thrownText([&] { (void)writeDatJson(DatDumpOptions{"data/things/0/Zaret.dat", path("no/such/dir/out.json"), 0, false}); }),
              "unable to open output file: " + path("no/such/dir/out.json"));
}

TEST_F(DatDumpTest, EditorStartUpStep)
{
    putVersion(1098, goldenFile());
    Args plain{"zaret", "--user-dir=x"};
    // No value means that no dump was requested and the start-up goes on. Otherwise the result is
    // an exit code: 0 for a written dump, 1 for a failed one.
    EXPECT_EQ(runDatDumpFromArguments(plain), std::nullopt);

    const std::string output = path("startup.json");
    Args dump{"zaret", "--dump-dat-to-json=1098", "--dump-dat-output=" + output, "--dump-dat-compact"};
    EXPECT_EQ(runDatDumpFromArguments(dump), 0);
    std::ifstream in(output);
    std::string line;
    // The compact document is a single line, so reading one line yields all of it without the
    // closing newline.
    std::getline(in, line);
    EXPECT_EQ(line, goldenJson());

    testing::internal::CaptureStderr();
    Args missing{"zaret", "--dump-dat-to-json=1099"};
    // Exceptions do not leave this step: the message goes to standard error behind a fixed prefix.
    // Version 1099 itself is accepted, so the complaint is about the absent file.
    EXPECT_EQ(runDatDumpFromArguments(missing), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DAT dump failed: unable to load DAT file: data/things/1099/Zaret.dat\n");

    // Versions the game state does not support are refused before the file
    // is read, whether the file is there or not.
    for (const int version : {100, 739}) {
        // A file is put in place so that the refusal cannot be blamed on a missing one; the
        // expected message names the version instead.
        putVersion(static_cast<uint16_t>(version), goldenFile());
        testing::internal::CaptureStderr();
        Args old{"zaret", "--dump-dat-to-json=" + std::to_string(version)};
        EXPECT_EQ(runDatDumpFromArguments(old), 1) << version;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "DAT dump failed: Client version " + std::to_string(version) + " not supported\n");
        EXPECT_FALSE(g_lua.hasState()) << "a refused dump cleans up too";
    }
}

} // namespace
