// The flag-bit table and the index rules of thing types.
#include <gtest/gtest.h>

#include "client/game/game.h"
#include "things_test_helpers.h"

using namespace datwriter;

namespace {

// Walks all 256 values an attribute byte can take and compares each mask with the table.
// Collecting the masks in seen also proves that no two values share a bit.
TEST(ThingAttrMask, EveryValueHasItsOneBitOrNone)
{
    // (attribute, bit) as the flag set has always numbered them.
    const std::pair<int, int> bits[] = {
        {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},   {8, 8},   {9, 10},  {10, 11}, {11, 12},
        {12, 13}, {13, 14}, {14, 15}, {15, 16}, {16, 17}, {17, 18}, {18, 19}, {19, 20}, {20, 21}, {21, 22}, {22, 23}, {23, 24},
        {24, 25}, {25, 26}, {26, 27}, {27, 28}, {28, 29}, {29, 30}, {30, 31}, {31, 32}, {32, 33}, {33, 34}, {34, 35}, {35, 36},
        {36, 37}, {37, 43}, {39, 38}, {40, 39}, {41, 40}, {42, 41}, {43, 42}, {44, 45}, {251, 44}, {252, 48}, {254, 9}};
    uint64_t seen = 0;
    for (int value = 0; value < 256; ++value) {
        const uint64_t mask = thingAttrMask(static_cast<ThingAttr>(value));
        // A value that the table does not list keeps 0 and so must have no bit: 37 expects bit 43,
        // 38 expects none, 39 expects bit 38.
        uint64_t expected = 0;
        for (const auto& [attr, bit] : bits) {
            if (attr == value)
                expected = uint64_t{1} << bit;
        }
        EXPECT_EQ(mask, expected) << value;
        // Has to come before the mask is added to seen, or every value with a bit would clash with
        // itself.
        EXPECT_EQ(seen & mask, 0u) << "bit shared by " << value;
        seen |= mask;
    }
    // These flags have no attribute value behind them, so they must stay clear of the bits the
    // table hands out, which are 0 to 45 and 48.
    for (const uint64_t appearanceOnly : {ThingFlag::NpcSaleData, ThingFlag::Ammo, ThingFlag::DualWield, ThingFlag::SkillWheelGem,
                                          ThingFlag::Proficiency, ThingFlag::Imbuable})
        EXPECT_EQ(seen & appearanceOnly, 0u);
}

TEST(ThingType, NullStateAndSetters)
{
    ThingType type;
    EXPECT_TRUE(type.isNull());
    EXPECT_EQ(type.getCategory(), ThingCategory::Invalid);
    EXPECT_EQ(type.getWidth(), -1);
    EXPECT_EQ(type.getHeight(), -1);
    EXPECT_EQ(type.getFlags(), 0u);
    EXPECT_EQ(type.getLight(), (Light{0, 215}));
    EXPECT_EQ(type.getOpacity(), 1.0f);
    EXPECT_EQ(type.getAnimationPhases(), 0);
    EXPECT_EQ(type.getIdleAnimationPhases(), 0);
    EXPECT_EQ(type.getMeanPrice(), 0);
    // None of these values has a bit in the mask table, so asking for them must give false and not
    // hit some other attribute's bit.
    for (int value : {38, 45, 100, 250, 253, 255})
        EXPECT_FALSE(type.hasAttribute(static_cast<ThingAttr>(value))) << value;

    // The flag stores the negative: setting pathable to false raises bit 16, the bit of attribute
    // 15, and setting it to true clears it again.
    type.setPathable(false);
    EXPECT_TRUE(type.isNotPathable());
    EXPECT_EQ(type.getFlags(), uint64_t{1} << 16);
    type.setPathable(true);
    EXPECT_EQ(type.getFlags(), 0u);
}

TEST(ThingType, BestTextureDimension)
{
    // Each row asks for room for count blocks of w by h cells. The expected grid has power-of-two
    // sides, the smallest sufficient area and, among equal areas, the smallest sum of sides. For
    // 33 single cells an area of 32 is too small; at 64, 8 + 8 = 16 beats 4 + 16 = 20.
    const struct
    {
        int w, h, count;
        Size best;
    } rows[] = {
        {1, 1, 5, {2, 4}},   // (1, 8) first, then (2, 4): same area, smaller sum; (4, 2) ties and loses
        {1, 1, 1, {1, 1}},   {0, 0, 1, {1, 1}},   {2, 2, 1, {2, 2}},  {3, 1, 1, {4, 1}}, {2, 1, 3, {2, 4}},
        {1, 1, 1025, {32, 32}}, // nothing fits: the largest grid
        {64, 1, 1, {32, 32}},   // wider than the largest side
        {1, 1, 33, {8, 8}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ThingType::getBestTextureDimension(row.w, row.h, row.count), row.best) << row.w << "x" << row.h << " x" << row.count;
}

class ThingTypeRulesTest : public ThingsTest
{};

TEST_F(ThingTypeRulesTest, SpriteAndTextureIndices)
{
    const Layout layout{1000};
    useLayout(layout);
    Record record;
    // Width 2, height 3, 96 pixels, 2 layers, patterns 3, 2 and 2, and 2 phases. That makes 2 * 3
    // * 2 * 3 * 2 * 2 * 2 = 288 sprites.
    record.groups[0] = FrameGroup{0, 2, 3, 96, 2, 3, 2, 2, 2, std::nullopt, {}};
    ASSERT_TRUE(load(oneItem(layout, record)));
    const ThingType& type = *item(100);
    ASSERT_EQ(type.getSprites().size(), 2u * 3 * 2 * 3 * 2 * 2 * 2);

    // With both cell coordinates at -1 the result is the bare frame number, without the factor for
    // the cells of a frame.
    EXPECT_EQ(type.getSpriteIndex(-1, -1, 0, 0, 0, 0, 0), 0);
    // frame = layer + 2 (x + 3 (y + 2 (z + 2 phase))); cell = w + 2 (h + 3 frame)
    EXPECT_EQ(type.getSpriteIndex(-1, -1, 1, 2, 1, 1, 1), 1 + 2 * (2 + 3 * (1 + 2 * (1 + 2 * 1))));
    // There are two phases, so phase 3 is taken as 3 % 2 = 1.
    EXPECT_EQ(type.getSpriteIndex(-1, -1, 0, 0, 0, 0, 3), type.getSpriteIndex(-1, -1, 0, 0, 0, 0, 1)) << "the phase wraps";
    // Pattern x 1 with 2 layers is frame 2, and the formula then gives -1 + 2 * (0 + 3 * 2) = 11.
    EXPECT_EQ(type.getSpriteIndex(-1, 0, 0, 1, 0, 0, 0), -1 + 2 * (0 + 3 * 2)) << "one -1 takes the full formula";
    EXPECT_EQ(type.getSpriteIndex(1, 2, 1, 0, 0, 0, 0), 1 + 2 * (2 + 3 * 1));
    // The highest value of every coordinate is frame 47, and 1 + 2 * (2 + 3 * 47) = 287 is the
    // last of the 288 sprites.
    const int last = type.getSpriteIndex(1, 2, 1, 2, 1, 1, 1);
    EXPECT_EQ(last, static_cast<int>(type.getSprites().size()) - 1);
    EXPECT_EQ(type.getSprites()[last], static_cast<uint32_t>(last + 1)) << "ids are stored in sprite-index order";

    EXPECT_EQ(type.getTextureIndex(0, 0, 0, 0), 0);
    // The second argument runs fastest here, unlike in the sprite index, where the layer does. The
    // result is 23, the last of 3 * 2 * 2 * 2 = 24 places.
    EXPECT_EQ(type.getTextureIndex(1, 2, 1, 1), 2 + 3 * (1 + 2 * (1 + 2 * 1)));
    EXPECT_TRUE(type.isTall(false));
    EXPECT_TRUE(type.isTall(true)) << "96 pixels against sprites of 32";
    EXPECT_EQ(type.getDisplacement(), Point(0, 0));
}

TEST_F(ThingTypeRulesTest, MeanPriceOfTheCoins)
{
    const Layout layout{1000};
    useLayout(layout);
    DatFile file = oneItem(layout, Record{});
    // Item ids start at 100, so 3043 - 99 = 2944 records make 3043 the last valid id.
    file.categories[0].resize(3043 - 99);
    ASSERT_TRUE(load(file));
    EXPECT_EQ(item(3043)->getMeanPrice(), 10000);
    EXPECT_EQ(item(3031)->getMeanPrice(), 1);
    EXPECT_EQ(item(3035)->getMeanPrice(), 100);
    EXPECT_EQ(item(3036)->getMeanPrice(), 0) << "no NPC trades it";
}

} // namespace
