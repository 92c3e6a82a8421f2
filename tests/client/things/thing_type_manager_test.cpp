// The thing types' side of the application's texture housekeeping.
#include <gtest/gtest.h>

#include "client/things/thing_type_manager.h"

namespace {

ThingTypePtr typeUsed(int32_t msAgo, bool withTexture = true)
{
    auto type = std::make_shared<ThingType>();
    type->getTextureData().push_back({withTexture ? std::make_shared<Texture>(Size(32, 32)) : nullptr});
    type->getTextureData().push_back({std::make_shared<Texture>(Size(32, 32))});
    type->getTextureTimer().restart(msAgo);
    return type;
}

bool holdsTextures(const ThingTypePtr& type) { return type->getTextureData()[1].source != nullptr; }

TEST(ThingTypeManager, ReleasesOnlyStaleBuiltTexturesInTheRange)
{
    ThingTypeManager manager;
    ThingTypeList& items = manager.getThingTypes(ThingCategory::Item);
    items = {typeUsed(61'000), typeUsed(0), typeUsed(61'000, false), nullptr, typeUsed(61'000), typeUsed(61'000)};
    manager.getThingTypes(ThingCategory::Creature).push_back(typeUsed(61'000));

    manager.releaseUnusedTextures(ThingCategory::Item, 0, 5, 60'000);
    EXPECT_FALSE(holdsTextures(items[0])) << "stale: dropped";
    EXPECT_EQ(items[0]->getTextureData().size(), 2u) << "the entries stay";
    EXPECT_TRUE(holdsTextures(items[1])) << "just used";
    EXPECT_TRUE(holdsTextures(items[2])) << "its first entry holds nothing";
    EXPECT_FALSE(holdsTextures(items[4]));
    EXPECT_TRUE(holdsTextures(items[5])) << "past the range";
    EXPECT_TRUE(holdsTextures(manager.getThingTypes(ThingCategory::Creature)[0])) << "another category";

    // A range past the list's end stops at the end.
    manager.releaseUnusedTextures(ThingCategory::Item, 5, 500, 60'000);
    EXPECT_FALSE(holdsTextures(items[5]));
    manager.releaseUnusedTextures(ThingCategory::Item, 700, 900, 60'000);
}

} // namespace
