// The store's records as scripts see them, on both sides of the client
// version that switches the offer layout and of the page names that select
// the home and search forms.
#include "client/protocol/commerce_records.h"
#include "client/protocol/periphery_records.h"
#include "record_form_helpers.h"

namespace {

// Every field is filled whatever the arguments are. A key missing from the dump was therefore left
// out by the conversion because of the version, the disabled flag or the state, and not because
// the record had nothing to show.
StoreSubOffer makeSubOffer(bool disabled, uint8_t state)
{
    StoreSubOffer sub;
    sub.id = 3000000000u;
    sub.count = 5;
    sub.price = 2147483648u;
    sub.coinType = 1;
    sub.disabled = disabled;
    // The two reasons differ, 4 and 7, so a conversion that takes one for the other is noticed.
    sub.disabledReason = 4;
    sub.reasonIdDisable = 7;
    sub.state = state;
    sub.validUntil = 4294967295u;
    sub.basePrice = 300;
    sub.name = "Small potion";
    sub.description = "heals";
    sub.icons = {"potion.png"};
    sub.parent = "Potions";
    return sub;
}

// Mount, item and outfit values are all filled at once, whatever the type. The dumps then show
// which of them the conversion picks for each type.
StoreOffer makeOffer(uint8_t type, bool disabled = false)
{
    StoreOffer offer;
    offer.name = "Offer";
    offer.id = 2147483649u;
    offer.description = "an offer";
    offer.price = 250;
    offer.state = 1;
    offer.basePrice = 300;
    offer.disabled = disabled;
    // Text here, while the sub-offer's field of the same name is a number; the test of disabled
    // offers checks both types.
    offer.reasonIdDisable = "not for you";
    offer.type = type;
    offer.icon = "offer.png";
    offer.mountId = 368;
    offer.itemId = 3031;
    offer.outfitId = 128;
    offer.outfitHead = 78;
    offer.outfitBody = 69;
    offer.outfitLegs = 58;
    offer.outfitFeet = 76;
    offer.sex = 1;
    offer.maleOutfitId = 130;
    offer.femaleOutfitId = 138;
    offer.tryOnType = 2;
    offer.collection = 9;
    offer.popularityScore = 40;
    offer.stateNewUntil = 3000000000u;
    offer.configurable = true;
    offer.productsCapacity = 3;
    // The sub-offer is disabled as well, since otherwise its own reason would not appear.
    if (disabled)
        offer.subOffers = {makeSubOffer(true, 0)};
    return offer;
}

// As with the ordinary offer, all values are filled for every type, so the golden file shows what
// the type selects.
StoreHomeOffer makeHomeOffer(uint8_t type)
{
    StoreHomeOffer offer;
    offer.name = "Featured";
    offer.unknownByte = 1;
    offer.id = 2147483648u;
    offer.unknownU16 = 2;
    offer.price = 750;
    offer.coinType = 1;
    offer.disabledReasonIndex = 3;
    offer.unknownByte2 = 4;
    offer.type = type;
    offer.icon = "featured.png";
    offer.mountClientId = 368;
    offer.itemType = 3031;
    offer.sexId = 1;
    offer.lookHead = 78;
    offer.lookBody = 69;
    offer.lookLegs = 58;
    offer.lookFeet = 76;
    offer.tryOnType = 1;
    offer.collection = 5;
    offer.popularityScore = 6;
    // Past the signed 32-bit range, like the ids: a signed conversion would turn it negative.
    offer.stateNewUntil = 4000000000u;
    offer.userConfiguration = 7;
    offer.productsCapacity = 8;
    return offer;
}

StoreBanner makeBanner()
{
    StoreBanner banner;
    banner.image = "banner.png";
    banner.bannerType = 2;
    banner.offerId = 3000000000u;
    banner.unknownByte1 = 1;
    banner.unknownByte2 = 9;
    return banner;
}

// Nothing ties a child to the category that holds it, so callers must pass the same name as the
// child's parent. The children are taken by value and moved in, which lets a test write them as a
// nested list.
StoreCategory makeCategory(const std::string& name, const std::string& parent, std::vector<StoreCategory> children = {})
{
    StoreCategory category;
    category.name = name;
    category.subCategories = std::move(children);
    category.state = 2;
    category.icons = {name + ".png"};
    category.parent = parent;
    return category;
}

// Home offers, ordinary offers, banners and the search flag are all filled for every name, so
// whatever is missing in scripts was left out because of the name or the layout.
StoreProductsData makePage(const std::string& name)
{
    StoreProductsData page;
    page.categoryName = name;
    page.redirectId = 3000000000u;
    page.menuFilter = {"all"};
    page.disableReasons = {"too poor"};
    page.homeOffers = {makeHomeOffer(3)};
    page.offers = {makeOffer(3)};
    page.banners = {makeBanner()};
    page.bannerDelay = 12;
    // An explicit false, so that a search page shows "false" where the other pages show "nil".
    page.tooManyResults = false;
    return page;
}

using RecordFormStore = RecordFormTest;

TEST_F(RecordFormStore, SubOffersByVersionDisabledAndState)
{
    // The two versions on either side of the switch. The version has to be set before a row is
    // pushed, because the conversion picks the layout at that moment. Both passes share one golden
    // file, hence the version in each row name.
    for (const uint16_t version : {1309, 1310}) {
        useVersion(version);
        const std::string suffix = " under " + std::to_string(version);
        row("plain" + suffix, makeSubOffer(false, 0),
            {{"type(record.disabled)", "boolean"}, {"record.disabledReason", "nil"}, {"record.validUntil", "nil"},
                {"record.name ~= nil", version < 1310 ? "true" : "false"}, {"record.id", "3000000000"}, {"record.price", "2147483648"}});
        row("disabled" + suffix, makeSubOffer(true, 0), {{"type(record.reasonIdDisable)", "number"}, {"record.disabledReason", "4"}});
        // Only state 2 shows validUntil and basePrice. The next row has the same values in the
        // record under state 1 and must show neither.
        row("state 2" + suffix, makeSubOffer(false, 2), {{"record.validUntil", "4294967295"}, {"record.basePrice", "300"}});
        row("state 1" + suffix, makeSubOffer(false, 1), {{"record.validUntil", "nil"}, {"record.basePrice", "nil"}});
    }
    expectGolden("store_sub_offers.txt");
}

TEST_F(RecordFormStore, OffersByTypeAndVersion)
{
    for (const uint16_t version : {1309, 1310}) {
        useVersion(version);
        const bool older = version < 1310;
        const std::string suffix = " under " + std::to_string(version);
        // From the same record the layouts show different keys: `id` only below 1310 and
        // `configurable` only from 1310 on, while `type` and `stateNewUntil` are there in both.
        for (const uint8_t type : {0, 1, 2, 3, 4, 7})
            row("type " + std::to_string(type) + suffix, makeOffer(type),
                {{"record.type", std::to_string(type)}, {"record.id ~= nil", older ? "true" : "false"},
                    {"tostring(record.configurable)", older ? "nil" : "true"}, {"record.stateNewUntil", "3000000000"}});
        // The offer's own reason is shown only by the older layout, as text; the sub-offer's
        // numeric reason is shown by both.
        row("disabled" + suffix, makeOffer(3, true),
            {{"type(record.reasonIdDisable)", older ? "string" : "nil"}, {"type(record.subOffers[1].reasonIdDisable)", "number"}});
    }
    expectGolden("store_offers.txt");
}

TEST_F(RecordFormStore, HomeOffersBannersAndCategories)
{
    for (const uint8_t type : {0, 1, 2, 3, 4})
        row("home offer type " + std::to_string(type), makeHomeOffer(type), {{"record.id", "2147483648"}});
    row("banner", makeBanner(), {{"record.offerId", "3000000000"}});

    // A child that itself holds a category shows it only when it is top level.
    const StoreCategory grandChild = makeCategory("Small", "Potions");
    // An empty parent makes a category top level and reads as nil. "Potions" has a parent, so its
    // list is empty here although the record holds "Small" in it.
    row("top level with children", makeCategory("Consumables", "", {makeCategory("Potions", "Consumables", {grandChild}), makeCategory("Runes", "Consumables")}),
        {{"record.parent", "nil"}, {"#record.subCategories", "2"}, {"#record.subCategories[1].subCategories", "0"},
            {"record.subCategories[1].parent", "Consumables"}});
    row("with a parent and children", makeCategory("Potions", "Consumables", {grandChild}), {{"#record.subCategories", "0"}});
    // The list is an empty table and not nil, so a script can take its length without asking
    // first.
    row("top level without children", makeCategory("Extras", ""), {{"#record.subCategories", "0"}});
    expectGolden("store_home_offers_and_categories.txt");
}

TEST_F(RecordFormStore, PagesByName)
{
    // The name must match exactly: another case or a trailing space gives the ordinary form.
    const struct
    {
        const char* name;
        bool home;
        bool search;
    } pages[] = {{"Home", true, false}, {"home", false, false}, {"Home ", false, false}, {"Search", false, true}, {"Search ", false, false},
        {"search", false, false}, {"Consumables", false, false}};
    // All forms use the key `offers`. On the home page it is filled from the home offers, which
    // `userConfiguration` proves, since that key is nil for the ordinary offers of the other
    // pages.
    for (const auto& page : pages)
        row(std::string("page \"") + page.name + "\"", makePage(page.name),
            {{"record.banners ~= nil", page.home ? "true" : "false"}, {"record.bannerDelay ~= nil", page.home ? "true" : "false"},
                {"record.offers[1].userConfiguration ~= nil", page.home ? "true" : "false"},
                {"tostring(record.tooManyResults)", page.search ? "false" : "nil"}});

    // The older layout has no home page: a page of it named "Home" keeps its
    // ordinary offers.
    StoreProductsData older = makePage("Home");
    // The flag is part of the page itself and overrides the name. The client version is still the
    // 1310 chosen by SetUp.
    older.olderLayout = true;
    row("older page \"Home\"", older, {{"record.banners", "nil"}, {"record.offers[1].itemId", "3031"}});
    expectGolden("store_pages.txt");
}

} // namespace
