// The outfit palette and the colour setters.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/world/outfit.h"

namespace {

// Checks the outfit palette and the colour setters against fixed values. Colours are compared as
// eight hex digits in the order red, green, blue, alpha, so a failed row prints a readable value.
// One test looks up palette indices directly; the other sets an outfit's parts, resets its clothes
// and reads back what was cleared and what was kept.
std::string hexBytes(const Color& c) { return fmt::format("{:02X}{:02X}{:02X}{:02X}", c.r(), c.g(), c.b(), c.a()); }

TEST(Outfit, PaletteColours)
{
    const struct
    {
        int index;
        const char* rgba;
    } rows[] = {
        {0, "FFFFFFFF"},   {19, "DADADAFF"}, {114, "242424FF"}, // the grey column: white, then darker per row
        {80, "A9FF00FF"},  {86, "00A9FFFF"}, // single precision: not AA
        {132, "7F0000FF"}, {1, "FFD4BFFF"},  {76, "6D6D6DFF"},  {77, "FF5500FF"}, {85, "00FFFFFF"},
        {133, "FFFFFFFF"}, {255, "FFFFFFFF"}, {-1, "FFFFFFFF"},
    };
    // Indices -1, 133 and 255 all give the white of index 0, so a look-up outside the palette
    // neither wraps nor fails.
    for (const auto& row : rows)
        EXPECT_EQ(hexBytes(Outfit::getColor(row.index)), row.rgba) << row.index;
}

TEST(Outfit, SettersKeepIndexAndColourTogether)
{
    Outfit outfit;
    EXPECT_EQ(outfit.getCategory(), ThingCategory::Invalid);
    EXPECT_EQ(outfit.getHeadColor(), Color::white) << "index 0 is white";
    outfit.setHead(80);
    outfit.setBody(19);
    outfit.setLegs(132);
    // The index is stored as given: 200 reads back as 200, not cut to the last palette entry.
    outfit.setFeet(200);
    EXPECT_EQ(hexBytes(outfit.getHeadColor()), "A9FF00FF");
    EXPECT_EQ(hexBytes(outfit.getBodyColor()), "DADADAFF");
    EXPECT_EQ(hexBytes(outfit.getLegsColor()), "7F0000FF");
    EXPECT_EQ(outfit.getFeet(), 200);

    outfit.setAddons(3);
    outfit.setMount(7);
    outfit.setWing(2);
    outfit.setShader("Glow");
    outfit.setId(128);
    // The values set above all differ from the ones expected after the reset, so a field that the
    // reset skipped would show.
    outfit.resetClothes();
    EXPECT_EQ(outfit.getHead(), 0);
    EXPECT_EQ(outfit.getHeadColor(), Color::white);
    EXPECT_EQ(outfit.getLegsColor(), Color::white);
    EXPECT_EQ(outfit.getMount(), 0);
    EXPECT_EQ(outfit.getWing(), 0);
    EXPECT_EQ(outfit.getShader(), "Outfit - Default");
    EXPECT_EQ(outfit.getAddons(), 3) << "addons stay";
    EXPECT_EQ(outfit.getId(), 128);
}

} // namespace
