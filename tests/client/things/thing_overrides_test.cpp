// KSML overrides applied to loaded thing types.
#include <algorithm>

#include <gtest/gtest.h>

#include "things_test_helpers.h"

using namespace datwriter;

namespace {

// Provides two items and one creature in the layout of version 1000. Item 100 is plain and item
// 101 is full ground, so an override can be seen both setting and clearing the flag.
class ThingOverridesTest : public ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        const Layout layout{1000};
        useLayout(layout);
        Record fullGround;
        // Attribute codes depend on the version, so the code is looked up for the layout in use.
        fullGround.attributes = {flag(codeFor(1000, static_cast<uint8_t>(ThingAttr::FullGround)))};
        DatFile file = oneItem(layout, Record{});
        // Item ids start at 100, so the record from oneItem is 100 and this one is 101. The single
        // creature record below gets id 1.
        file.categories[0].push_back(fullGround);
        file.categories[1].resize(1);
        ASSERT_TRUE(load(file));
    }

    bool loadOverrides(const std::string& name, const std::string& text)
    {
        put(name + ".ksml", text);
        // loadKsml takes its argument by reference and appends the extension to it, so it gets a
        // copy.
        std::string file = name;
        return g_things.loadKsml(file);
    }

    // Returns a reference into the type list, good only until the types are loaded again or
    // terminated.
    static const ThingType& creature(uint16_t id) { return *g_things.getThingTypes(ThingCategory::Creature)[id]; }
};

// A file nests category, id and property. The doubled backslashes in these C++ strings put a
// single one in the file, so the quoted image holds \n as two characters.
TEST_F(ThingOverridesTest, OverridesApplyAndInvalidIdsAreSkipped)
{
    ASSERT_TRUE(loadOverrides("overrides", "items\n"
                                           "  100\n"
                                           "    opacity: 0.5\n"
                                           "    image: \"/images/a\\nb\"\n"
                                           "    full-ground: false\n"
                                           "    size: 3\n"
                                           "  101\n"
                                           "    full-ground: true\n"
                                           "  50\n"
                                           "    full-ground: false\n"
                                           "  5000\n"
                                           "    opacity: 0.1\n"
                                           "creatures\n"
                                           "  1\n"
                                           "    image: /images/c\\nd\n")) << logLines().back();
    EXPECT_FLOAT_EQ(item(100)->getOpacity(), 0.5f);
    EXPECT_EQ(item(100)->getCustomImage(), "/images/a\nb");
    EXPECT_TRUE(item(100)->isFullGround()) << "false sets the flag";
    EXPECT_FALSE(item(101)->isFullGround()) << "true clears it";
    EXPECT_EQ(creature(1).getCustomImage(), "/images/c\\nd") << "no quotes: kept as written";

    // Ids without a type of their own never reach the shared null type.
    const ThingTypePtr& null = g_things.getNullThingType();
    EXPECT_FALSE(null->isFullGround());
    EXPECT_FLOAT_EQ(null->getOpacity(), 1.0f);
    const std::vector<std::string> lines = logLines();
    // Exactly one line for each bad id, and the load as a whole still succeeds.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Invalid thing type client id 50 in category 0"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Invalid thing type client id 5000 in category 0"), 1);
}

TEST_F(ThingOverridesTest, ImageEscapes)
{
    // Raw strings show the text just as the file has it. In the first row \\n becomes \n when the
    // doubled backslash is reduced, and the next step turns that into a newline. Values without
    // both quotes keep their characters.
    const struct
    {
        const char* written;
        const char* stored;
    } rows[] = {
        {R"("a\\nb")", "a\nb"}, // the doubled backslash goes first, and then makes a newline
        {R"("tab\there")", "tab\there"},
        {R"("say \"hi\" it\'s")", "say \"hi\" it's"},
        {R"(")", ""},
        {R"("")", ""},
        {R"("open)", "\"open"},
        {R"(plain\t)", "plain\\t"},
    };
    for (const auto& row : rows) {
        // Each row overwrites the image of the same item, so no reset is needed in between.
        ASSERT_TRUE(loadOverrides("image", std::string("items\n  100\n    image: ") + row.written + "\n")) << row.written;
        EXPECT_EQ(item(100)->getCustomImage(), row.stored) << row.written;
    }
}

// Entries are applied in file order and nothing is rolled back, so a failure keeps what came
// before it.
TEST_F(ThingOverridesTest, FailuresStopTheLoadAndKeepWhatWasApplied)
{
    EXPECT_FALSE(loadOverrides("widgets", "widgets\n  100\n    opacity: 0.5\n"));
    EXPECT_TRUE(logLines().back().starts_with("Failed to read dat ksml 'widgets.ksml': ")) << logLines().back();
    EXPECT_NE(logLines().back().find("not a valid thing category"), std::string::npos) << logLines().back();
    EXPECT_EQ(logLines().back().back(), '\'');
    EXPECT_FLOAT_EQ(item(100)->getOpacity(), 1.0f);

    // The id 100 entry is complete before 12a fails to parse as a number, which is why its opacity
    // is already 0.25.
    EXPECT_FALSE(loadOverrides("badid", "items\n  100\n    opacity: 0.25\n  12a\n    opacity: 0.5\n"));
    EXPECT_EQ(logLines().back(), "Failed to read dat ksml 'badid.ksml': failed to cast value'");
    EXPECT_FLOAT_EQ(item(100)->getOpacity(), 0.25f) << "earlier entries stay applied";

    EXPECT_FALSE(loadOverrides("badvalue", "items\n  101\n    opacity: half\n"));
    EXPECT_NE(logLines().back().find("failed to cast node value 'half'"), std::string::npos) << logLines().back();

    std::string missing = "missing";
    EXPECT_FALSE(g_things.loadKsml(missing));
    // The extension is added even when the file cannot be read.
    EXPECT_EQ(missing, "missing.ksml");
    EXPECT_TRUE(logLines().back().starts_with("Failed to read dat ksml 'missing.ksml': ")) << logLines().back();

    // Must come last, since item 100 no longer exists afterwards. Without any types the same entry
    // stops the load, where a bad id among loaded types is merely skipped.
    g_things.terminate();
    EXPECT_FALSE(loadOverrides("after", "items\n  100\n    opacity: 0.5\n"));
    EXPECT_NE(logLines().back().find("thing not found"), std::string::npos) << logLines().back();
}

} // namespace
