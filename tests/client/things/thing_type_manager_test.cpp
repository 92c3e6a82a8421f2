// The thing types' side of the application's texture housekeeping.
#include <gtest/gtest.h>

#include "client/things/thing_type_manager.h"
#include "framework/stdext/exception.h"
#include "things_test_helpers.h"

namespace {

// The release test decides on phase 0 and looks for the result in phase 1. Phase 1 therefore gets
// a texture and one frame whatever the arguments, while withTexture false leaves phase 0 with an
// entry whose texture is null.
ThingTypePtr typeUsed(int32_t msAgo, bool withTexture = true)
{
    auto type = std::make_shared<ThingType>();
    // Phase 1 first: the first call sizes the slots.
    type->setPhaseTexture(1, std::make_shared<PhaseTexture>(PhaseTexture{std::make_shared<Texture>(Size(32, 32)), {TextureFrame{}}}));
    type->setPhaseTexture(0, std::make_shared<PhaseTexture>(PhaseTexture{withTexture ? std::make_shared<Texture>(Size(32, 32)) : nullptr, {}}));
    type->markTextureUsed(msAgo);
    return type;
}

// Reads phase 1 because phase 0 may have been built without a texture. The entry itself must
// exist, as it is dereferenced unchecked; a release empties its texture but leaves the entry in
// place.
bool holdsTextures(const ThingTypePtr& type) { return type->peekTexture(1)->texture != nullptr; }

TEST(ThingTypeManager, ReleasesOnlyStaleBuiltTexturesInTheRange)
{
    ThingTypeManager manager;
    ThingTypeList& items = manager.getThingTypes(ThingCategory::Item);
    // Against the limit of 60'000 ms, an age of 61'000 is stale and 0 is not. The null pointer in
    // slot 3 stands before a stale type, so the sweep has to step over an empty slot to reach slot
    // 4.
    items = {typeUsed(61'000), typeUsed(0), typeUsed(61'000, false), nullptr, typeUsed(61'000), typeUsed(61'000)};
    manager.getThingTypes(ThingCategory::Creature).push_back(typeUsed(61'000));

    // The end index is exclusive: 0 to 5 covers slots 0 to 4, and the equally stale slot 5 keeps
    // its texture.
    manager.releaseUnusedTextures(ThingCategory::Item, 0, 5, 60'000);
    EXPECT_FALSE(holdsTextures(items[0])) << "stale: dropped";
    EXPECT_EQ(items[0]->peekTexture(1)->frames.size(), 1u) << "the frames stay";
    EXPECT_TRUE(holdsTextures(items[1])) << "just used";
    EXPECT_TRUE(holdsTextures(items[2])) << "its first entry holds nothing";
    EXPECT_FALSE(holdsTextures(items[4]));
    EXPECT_TRUE(holdsTextures(items[5])) << "past the range";
    EXPECT_TRUE(holdsTextures(manager.getThingTypes(ThingCategory::Creature)[0])) << "another category";

    // A range past the list's end stops at the end.
    manager.releaseUnusedTextures(ThingCategory::Item, 5, 500, 60'000);
    // Slot 5 came through the first call untouched, so only the second call can have emptied it.
    EXPECT_FALSE(holdsTextures(items[5]));
    // Here even the start lies behind the six entries; the call only has to return without
    // touching the list.
    manager.releaseUnusedTextures(ThingCategory::Item, 700, 900, 60'000);
}

} // namespace

namespace {

class ThingTypeLookupTest : public ThingsTest
{};

TEST_F(ThingTypeLookupTest, LookupsLogAndGiveTheNullType)
{
    const datwriter::Layout layout{1000};
    useLayout(layout);
    datwriter::Record container;
    container.attributes = {datwriter::flag(4)};
    // The plain record becomes item 100 and the two containers 101 and 102, which makes 103 the
    // first id past the end.
    datwriter::DatFile file = oneItem(layout, datwriter::Record{});
    file.categories[0].push_back(container);
    file.categories[0].push_back(container);
    file.categories[1].resize(2);
    ASSERT_TRUE(load(file));

    EXPECT_EQ(g_things.getThingType(0, ThingCategory::Item), g_things.getNullThingType());
    EXPECT_TRUE(logLines().empty()) << "slot 0 holds the null type: no error";
    EXPECT_EQ(g_things.getThingType(103, ThingCategory::Item), g_things.getNullThingType());
    EXPECT_EQ(logLines().back(), "Invalid thing type client id 103 in category 0");
    // The same bad id gives nullptr here, where getThingType falls back to the null type. Both log
    // the error, hence two lines by now.
    EXPECT_EQ(g_things.getThingTypeRecord(103, ThingCategory::Item), nullptr);
    EXPECT_EQ(logLines().size(), 2u) << "one line per call";
    EXPECT_EQ(g_things.getThingTypeRecord(102, ThingCategory::Item), item(102).get());
    // A category out of range is logged and answered with the null type, whereas getThingTypes
    // below throws for one.
    EXPECT_EQ(g_things.getThingType(1, static_cast<ThingCategory>(5)), g_things.getNullThingType());
    EXPECT_EQ(logLines().back(), "Invalid thing type client id 1 in category 5");

    // Caught by hand so that the message can be compared too; ADD_FAILURE covers the case where
    // nothing is thrown.
    try {
        g_things.getThingTypes(ThingCategory::Invalid);
        ADD_FAILURE() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "invalid thing type category 4");
    }

    const ThingTypeList containers = g_things.findThingTypeByAttr(ThingAttr::Container, ThingCategory::Item);
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(containers[0]->getId(), 101);
    EXPECT_EQ(containers[1]->getId(), 102);
    // Ground is a real attribute that none of the records carries, and 38 is a value without a
    // flag bit. Neither may match anything in the four categories.
    for (const auto attr : {ThingAttr::Last, static_cast<ThingAttr>(38), ThingAttr::Ground}) {
        for (const auto category : {ThingCategory::Item, ThingCategory::Creature, ThingCategory::Effect, ThingCategory::Missile})
            EXPECT_TRUE(g_things.findThingTypeByAttr(attr, category).empty());
    }
    // The search answers a category out of range with an empty list and does not throw.
    EXPECT_TRUE(g_things.findThingTypeByAttr(ThingAttr::Container, static_cast<ThingCategory>(9)).empty());
}

TEST_F(ThingTypeLookupTest, InitAndTerminate)
{
    ThingTypeManager fresh;
    fresh.init();
    // After init each list holds exactly one entry, the shared null type, so id 0 can be looked up
    // before any data is loaded.
    for (size_t category = 0; category < ThingTypeManager::CategoryCount; ++category) {
        ASSERT_EQ(fresh.getThingTypes(static_cast<ThingCategory>(category)).size(), 1u);
        EXPECT_EQ(fresh.getThingTypes(static_cast<ThingCategory>(category))[0], fresh.getNullThingType());
    }
    // Holding this pointer keeps the first null type alive, so the second one cannot be given the
    // same address and the comparison below means something.
    const ThingTypePtr firstNull = fresh.getNullThingType();
    fresh.init();
    EXPECT_NE(fresh.getNullThingType(), firstNull) << "a fresh null type";
    EXPECT_EQ(fresh.getThingTypes(ThingCategory::Item)[0], firstNull) << "slot 0 keeps what it held";

    useLayout(datwriter::Layout{1000});
    ASSERT_TRUE(load(oneItem(datwriter::Layout{1000}, datwriter::Record{})));
    // Terminated after a successful load, to tell what is cleared (the lists and the null type)
    // from what stays (the loaded state and the signature). TearDown terminates the manager once
    // more, so it must also cope with lists already emptied.
    g_things.terminate();
    for (size_t category = 0; category < ThingTypeManager::CategoryCount; ++category)
        EXPECT_TRUE(g_things.getThingTypes(static_cast<ThingCategory>(category)).empty());
    EXPECT_TRUE(g_things.isDatLoaded()) << "the last load's result stays";
    EXPECT_EQ(g_things.getDatSignature(), 0x12345678u);
    // The null type is gone as well, so the fallback itself is nullptr. With the list empty, id 0
    // now counts as invalid and is logged, unlike after init.
    EXPECT_EQ(g_things.getThingType(0, ThingCategory::Item), nullptr);
    EXPECT_EQ(logLines().back(), "Invalid thing type client id 0 in category 0");
}

} // namespace
