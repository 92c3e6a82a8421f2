// Store pages and the transaction history: both wire forms, the home and
// search pages, and the keys their tables carry per client version.
#include "commerce_message_helpers.h"

namespace {

// Both page events pass one table, so a check appends a field path to Page or Home and evaluates
// it as Lua. Which of the two gets filled depends on the category name and the client version.
class StoreMessageTest : public CommerceMessageTest
{
protected:
    static constexpr const char* Page = "captured.onParseStoreCreateProducts[1]";
    static constexpr const char* Home = "captured.onParseStoreCreateHome[1]";
};

// One offer of the older form with three icons and one sub-offer with three.
Wire& olderOffer(Wire& w)
{
    // State 2 brings two extra numbers, 55 for the new-until time and 120 for the base price, and
    // the disabled flag 1 brings the text "busy". Both extras depend on feature 74, so this offer
    // fits only versions set up with it.
    return w.u32(7).str("Pack").str("desc").u32(100).u8(2).u32(55).u32(120).u8(1).str("busy").u8(3).str("a").str("b").str("c").u16(1)
        .str("sub").str("sub desc").u8(3).str("x").str("y").str("z").str("parent");
}

Wire olderPage(const std::string& category)
{
    Wire w(252);
    w.str(category).u16(1);
    // olderOffer returns a reference to the local w. The return type is a value, so w is copied
    // before it goes out of scope; returning a reference here would dangle.
    return olderOffer(w);
}

// The newer page header (filters, a skipped block, the reasons from 1310).
Wire newerHeader(uint16_t version, const std::string& category, uint16_t offers)
{
    Wire w(252);
    // The u16 3 is the length in bytes of the skipped block, so it must match the three bytes
    // written after it.
    w.str(category).u32(77).u8(9).u8(2).str("f1").str("f2").u16(3).bytes("\x01\x02\x03");
    if (version >= 1310)
        w.u16(1).str("reason");
    return w.u16(offers);
}

// An outfit offer with a disabled sub-offer of two reasons (ids 4 and 9
// from 1300, texts before).
Wire& newerOffer(Wire& w, uint16_t version, uint8_t type = 2)
{
    // The sub-offer is written before the offer's own type and look. Its reasons are a counted
    // list, and only the last one survives: ids 4 and 9 give 9.
    w.str("Outfit").u8(1).u32(500).u16(1).u32(250).u8(1).u8(1).u8(2);
    if (version >= 1300)
        w.u16(4).u16(9);
    else
        w.str("r1").str("r2");
    w.u8(2).u32(1000).u32(300).u8(type);
    // Only type 2 carries a look, an id and four colour bytes. Writing them for another type would
    // shift every field after them.
    if (type == 2)
        w.u16(130).u8(1).u8(2).u8(3).u8(4);
    w.u8(1);
    // From 1311 this is a number that becomes the collection. Earlier versions send a text here,
    // which is read and dropped, leaving the collection at 0.
    if (version >= 1311)
        w.u16(12);
    else
        w.str("skipped");
    return w.u16(40).u32(66).u8(1).u16(1).str("product").u8(1).u16(2);
}

TEST_F(StoreMessageTest, OlderFormKeepsLastOfferIconAndEverySubOfferIcon)
{
    useVersion(1290, {74});
    ASSERT_TRUE(parsesExactly(olderPage("Search")));
    // An offer has a single icon field, so of a, b and c the last one stays. A sub-offer keeps its
    // icons as a list.
    EXPECT_EQ(value(std::string(Page) + ".offers[1].icon"), "c");
    EXPECT_EQ(value("table.concat(" + std::string(Page) + ".offers[1].subOffers[1].icons, ',')"), "x,y,z");
    EXPECT_EQ(value(std::string(Page) + ".offers[1].subOffers[1].parent"), "parent");
    EXPECT_EQ(value(std::string(Page) + ".offers[1].reasonIdDisable"), "busy");
    EXPECT_EQ(value(std::string(Page) + ".offers[1].basePrice"), "120");
    // Older pages carry no flag; the search page still shows it.
    EXPECT_EQ(value(std::string(Page) + ".tooManyResults"), "false");
    EXPECT_EQ(keys(std::string(Page) + ".offers[1]"),
        "basePrice collection description disabled icon id name popularityScore price productsCapacity reasonIdDisable state stateNewUntil "
        "subOffers tryOnType type");

    // Without feature 74 neither the new-until pair nor the reason is sent.
    useVersion(1290, {});
    Wire plain(252);
    // State is still 2 and the disabled flag still 1, yet no extra fields follow them. With the
    // feature on, the reader would take the icon and sub-offer counts for those fields.
    plain.str("Pack").u16(1).u32(7).str("n").str("d").u32(1).u8(2).u8(1).u8(0).u16(0);
    ASSERT_TRUE(parsesExactly(plain));
    EXPECT_EQ(value(std::string(Page) + ".offers[1].stateNewUntil"), "0");
}

TEST_F(StoreMessageTest, OlderHomePageShowsItsOffers)
{
    useVersion(1290, {74});
    ASSERT_TRUE(parsesExactly(olderPage("Home")));
    // rfind with position 0 can match only at the start of the string, so this is a prefix test on
    // the event name. In the older form even "Home" raises the product event.
    EXPECT_EQ(events().back().rfind("onParseStoreCreateProducts(", 0), 0u);
    EXPECT_EQ(value(std::string(Page) + ".offers[1].name"), "Pack");
    EXPECT_EQ(value(std::string(Page) + ".banners"), "nil");
}

TEST_F(StoreMessageTest, NewerOfferKeysFollowTheVersion)
{
    struct Row
    {
        uint16_t version;
        const char* reasonId;
        const char* collection;
    };
    // The versions sit on both sides of each change: reason ids from 1300, the list of reasons and
    // the shorter key set from 1310, the numeric collection from 1311.
    for (const Row& row : {Row{1291, "0", "0"}, Row{1299, "0", "0"}, Row{1300, "9", "0"}, Row{1309, "9", "0"}, Row{1310, "9", "0"},
             Row{1311, "9", "12"}}) {
        SCOPED_TRACE(row.version);
        useVersion(row.version, {});
        // The category is lower-case on purpose: "home" is an ordinary page, so the result is
        // found under Page and not under Home.
        Wire w = newerHeader(row.version, "home", 1);
        ASSERT_TRUE(parsesExactly(newerOffer(w, row.version)));
        const std::string offer = std::string(Page) + ".offers[1]";
        EXPECT_EQ(value(offer + ".subOffers[1].reasonIdDisable"), row.reasonId);
        EXPECT_EQ(value(offer + ".collection"), row.collection);
        EXPECT_EQ(value(offer + ".outfitFeet"), "4");
        EXPECT_EQ(value(offer + ".stateNewUntil"), "66");
        EXPECT_EQ(value(std::string(Page) + ".menuFilter[2]"), "f2");
        EXPECT_EQ(value("#" + std::string(Page) + ".disableReasons"), row.version >= 1310 ? "1" : "0");
        if (row.version < 1310) {
            // The newer form fills none of the older keys.
            EXPECT_EQ(keys(offer),
                "basePrice collection description disabled id name outfitBody outfitFeet outfitHead outfitId outfitLegs popularityScore price "
                "productsCapacity state stateNewUntil subOffers tryOnType type");
            // The older keys stay in the table with their defaults, an id of 0 and disabled false,
            // which join to "0false".
            EXPECT_EQ(value(offer + ".id") + value(offer + ".disabled"), "0false");
            EXPECT_EQ(keys(offer + ".subOffers[1]"),
                "basePrice coinType count description disabled disabledReason icons id name parent price reasonIdDisable state validUntil");
        } else {
            // From 1310 the keys that this form never fills are left out, and configurable is
            // added. Scripts that read id or price from such an offer get nil.
            EXPECT_EQ(keys(offer),
                "collection configurable name outfitBody outfitFeet outfitHead outfitId outfitLegs popularityScore productsCapacity stateNewUntil "
                "subOffers tryOnType type");
            EXPECT_EQ(value(offer + ".configurable"), "true");
            EXPECT_EQ(keys(offer + ".subOffers[1]"), "basePrice coinType count disabled disabledReason id price reasonIdDisable state validUntil");
        }
    }

    useVersion(1310, {});
    Wire w = newerHeader(1310, "Pack", 1);
    // Type 7 has no look, so all the outfit keys are missing while the others remain.
    ASSERT_TRUE(parsesExactly(newerOffer(w, 1310, 7)));
    EXPECT_EQ(keys(std::string(Page) + ".offers[1]"), "collection configurable name popularityScore productsCapacity stateNewUntil subOffers tryOnType type");
}

TEST_F(StoreMessageTest, HomeAndSearchPagesAreExactNames)
{
    useVersion(1310, {});
    Wire home = newerHeader(1310, "Home", 2);
    // This offer is disabled, so its flag is followed by one more byte and the u16 reason index 3.
    // Its type 2 then brings a look whose last colour, 14, is lookFeet.
    home.str("Mount deal").u8(5).u32(900).u16(6).u32(750).u8(1).u8(1).u8(0).u16(3).u8(8).u8(2).u16(1).u8(11).u8(12).u8(13).u8(14)
        .u8(1).u16(2).u16(3).u32(4).u8(5).u16(6);
    // An enabled offer skips the reason bytes, but its table keeps the disabledReasonIndex key.
    // Type 7 adds no key for a look.
    home.str("Odd").u8(0).u32(901).u16(0).u32(10).u8(0).u8(0).u8(0).u8(7).u8(0).u16(0).u16(0).u32(0).u8(0).u16(0);
    // The banners follow the last offer as a counted list, and the closing byte 5 is the delay
    // between them.
    home.u8(1).str("banner.png").u8(2).u32(900).u8(3).u8(4).u8(5);
    ASSERT_TRUE(parsesExactly(home));
    EXPECT_EQ(events().back().rfind("onParseStoreCreateHome(", 0), 0u);
    EXPECT_EQ(value(std::string(Home) + ".offers[1].disabledReasonIndex"), "3");
    EXPECT_EQ(keys(std::string(Home) + ".offers[1].outfit"), "lookBody lookFeet lookHead lookLegs");
    EXPECT_EQ(value(std::string(Home) + ".offers[1].outfit.lookFeet"), "14");
    EXPECT_EQ(keys(std::string(Home) + ".offers[2]"),
        "coinType collection disabledReasonIndex id name popularityScore price productsCapacity stateNewUntil tryOnType type unknownByte "
        "unknownByte2 unknownU16 userConfiguration");
    EXPECT_EQ(value(std::string(Home) + ".banners[1].image") + value(std::string(Home) + ".bannerDelay"), "banner.png5");

    // An empty search page still reads its flag; other spellings read none.
    ASSERT_TRUE(parsesExactly(newerHeader(1310, "Search", 0).u8(1)));
    EXPECT_EQ(value(std::string(Page) + ".tooManyResults"), "true");
    EXPECT_EQ(value("#" + std::string(Page) + ".offers"), "0");
    // A flag byte written after "search" would be left unread. The key is nil here, unlike the
    // older form, where it is false.
    ASSERT_TRUE(parsesExactly(newerHeader(1310, "search", 0)));
    EXPECT_EQ(value(std::string(Page) + ".tooManyResults"), "nil");
    ASSERT_TRUE(parsesExactly(newerHeader(1310, "Home ", 0)));
    EXPECT_EQ(value(std::string(Page) + ".banners"), "nil");

    // Below 1300 a disabled home offer's reason is a text.
    useVersion(1299, {});
    Wire older = newerHeader(1299, "Home", 1);
    older.str("x").u8(0).u32(1).u16(0).u32(1).u8(0).u8(1).u8(0).str("why").u8(0).u8(3).u16(44).u8(0).u16(0).u16(0).u32(0).u8(0).u16(0).u8(0).u8(0);
    ASSERT_TRUE(parsesExactly(older));
    // Two values are joined: item type 44 and reason index 0. The text "why" has to be read to
    // reach the type, but it does not set the index.
    EXPECT_EQ(value(std::string(Home) + ".offers[1].itemType") + value(std::string(Home) + ".offers[1].disabledReasonIndex"), "440");
}

TEST_F(StoreMessageTest, HistoryEntriesAndPages)
{
    useVersion(1291, {});
    // The amount is sent unsigned and shown signed: 4294967295 - 4294967296 = -1. The u32 0 before
    // the time and the closing byte 0 are read but not passed on.
    ASSERT_TRUE(parsesExactly(Wire(253).u32(2).u32(5).u8(1).u32(0).u32(1700000000).u8(1).u32(4294967295u).u8(3).str("Bought").u8(0)));
    EXPECT_EQ(events(), (std::vector<std::string>{"onParseStoreGetHistory(2,5,{1={1=1700000000 2=1 3=-1 4=3 5=Bought}})"}));

    useVersion(1096, {});
    // The older form begins with a u16 and a byte that are dropped, so both page numbers are 0. An
    // entry has no byte for the fourth field, which is set to 1. The amount 2147483648 is the
    // smallest signed 32-bit value, -2147483648.
    ASSERT_TRUE(parsesExactly(Wire(253).u16(9).u8(9).u8(1).u32(10).u8(0).u32(2147483648u).str("Gift")));
    EXPECT_EQ(events(), (std::vector<std::string>{"onParseStoreGetHistory(0,0,{1={1=10 2=0 3=-2147483648 4=1 5=Gift}})"}));
}

TEST_F(StoreMessageTest, TruncatedPageFiresNothing)
{
    useVersion(1311, {});
    // The header announces two offers and only one is written. Even the complete first offer must
    // not be shown, since the page is delivered whole or not at all.
    Wire w = newerHeader(1311, "Pack", 2);
    newerOffer(w, 1311);
    parse(w);
    EXPECT_TRUE(events().empty());
    EXPECT_NE(lastProblem().find("InputMessage eof reached"), std::string::npos);
    // A skip length past the end fails at once.
    parse(Wire(252).str("Pack").u32(1).u8(0).u8(0).u16(60000));
    EXPECT_TRUE(events().empty());
}

} // namespace
