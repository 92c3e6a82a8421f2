// The store's product pages (the older form up to 1290, the newer one with
// its home page after it) and the transaction history.
#include "client/game/client_version.h"
#include "client/protocol/commerce_records.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/net/input_message.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;
using parse::version;

namespace {

// Only the byte 1 counts as set. A 2 or 255 reads as false, unlike the tests against zero that
// other parsers use for their flags.
bool readFlag(const InputMessagePtr& msg) { return msg->getU8() == 1; }

// The caller reads the count as an argument, so it is taken from the message before the first
// string here. The strings are appended to what the list already holds.
void readStrings(const InputMessagePtr& msg, size_t count, std::vector<std::string>& into)
{
    // Two bytes is the least one string can take. With 10 bytes unread and a count of 200, room is
    // made for 5 strings, and the loop still tries to read all 200.
    parse::reserveFor(into, count, 2, msg);
    for (size_t i = 0; i < count; ++i)
        into.push_back(msg->getString());
}

// Reads the page form used below 1291. The statements follow the byte order of the message, so
// moving one shifts every field after it.
StoreProductsData readOlderPage(const InputMessagePtr& msg)
{
    StoreProductsData page;
    // Both layouts share this record type and the same script event, so this flag is what marks
    // the older one.
    page.olderLayout = true;
    page.categoryName = msg->getString();
    const uint16_t offerCount = msg->getU16();
    parse::reserveFor(page.offers, offerCount, 16, msg);
    for (int i = 0; i < offerCount; ++i) {
        StoreOffer offer;
        offer.id = msg->getU32();
        offer.name = msg->getString();
        offer.description = msg->getString();
        offer.price = msg->getU32();
        offer.state = msg->getU8();
        // These eight bytes are present only when all three conditions hold. Reading them in any
        // other case would take the disabled flag and the texts after it from the wrong place.
        if (offer.state == 2 && has(Ksc::GameIngameStoreHighlights) && version() >= Ksc::Version1097) {
            offer.stateNewUntil = msg->getU32();
            offer.basePrice = msg->getU32();
        }
        offer.disabled = readFlag(msg);
        // The reason text depends on the flag just read, so the flag has to come first. Without
        // the highlights feature a disabled offer carries no reason.
        if (has(Ksc::GameIngameStoreHighlights) && offer.disabled)
            offer.reasonIdDisable = msg->getString();
        const uint8_t iconCount = msg->getU8();
        // Each icon replaces the one before it, so the last of several is kept. All of them must
        // be read to reach the sub-offer count.
        for (int icon = 0; icon < iconCount; ++icon)
            offer.icon = msg->getString();
        const uint16_t subOfferCount = msg->getU16();
        // Seven bytes is a sub-offer with three empty texts and no icons: 2 + 2 + 1 + 2.
        parse::reserveFor(offer.subOffers, subOfferCount, 7, msg);
        for (int s = 0; s < subOfferCount; ++s) {
            // In this layout a sub-offer holds only texts and icons, so its id, count and price
            // keep the defaults of the record.
            StoreSubOffer sub;
            sub.name = msg->getString();
            sub.description = msg->getString();
            readStrings(msg, msg->getU8(), sub.icons);
            sub.parent = msg->getString();
            offer.subOffers.push_back(std::move(sub));
        }
        page.offers.push_back(std::move(offer));
    }
    return page;
}

// Reads one sub-offer of the newer layout, which takes at least 13 bytes: 4 + 2 + 4 + 1 for id,
// count, price and coin type, then the disabled flag and the state. readOffer reserves by that
// size.
StoreSubOffer readSubOffer(const InputMessagePtr& msg)
{
    StoreSubOffer sub;
    sub.id = msg->getU32();
    sub.count = msg->getU16();
    sub.price = msg->getU32();
    sub.coinType = msg->getU8();
    sub.disabled = readFlag(msg);
    if (sub.disabled) {
        const uint8_t reasons = msg->getU8();
        // Several reasons may follow, and the last one read is kept. Before 1300 they are texts,
        // which are read and dropped, so the numeric reason keeps its default.
        for (int r = 0; r < reasons; ++r) {
            if (version() >= Ksc::Version1300)
                sub.reasonIdDisable = msg->getU16();
            else
                msg->getString();
        }
    }
    sub.state = msg->getU8();
    // Only state 2 is followed by the end time and base price. For other states the next
    // sub-offer, or the offer's type byte, starts right here.
    if (sub.state == 2) {
        sub.validUntil = msg->getU32();
        sub.basePrice = msg->getU32();
    }
    return sub;
}

// Four bytes in the order head, body, legs, feet. Offer types 2 and 4 share them, each after its
// own outfit ids.
void readOutfitColours(const InputMessagePtr& msg, StoreOffer& offer)
{
    offer.outfitHead = msg->getU8();
    offer.outfitBody = msg->getU8();
    offer.outfitLegs = msg->getU8();
    offer.outfitFeet = msg->getU8();
}

StoreOffer readOffer(const InputMessagePtr& msg)
{
    StoreOffer offer;
    offer.name = msg->getString();
    const uint8_t subOfferCount = msg->getU8();
    parse::reserveFor(offer.subOffers, subOfferCount, 13, msg);
    for (int s = 0; s < subOfferCount; ++s)
        offer.subOffers.push_back(readSubOffer(msg));
    offer.type = msg->getU8();
    // The type decides how many bytes come next: a text for 0, two bytes for 1 and 3, six for 2
    // and nine for 4. Any other type takes none, and reading goes on at the try-on byte.
    switch (offer.type) {
        case 0: offer.icon = msg->getString(); break;
        case 1: offer.mountId = msg->getU16(); break;
        case 2:
            offer.outfitId = msg->getU16();
            readOutfitColours(msg, offer);
            break;
        case 3: offer.itemId = msg->getU16(); break;
        case 4:
            offer.sex = msg->getU8();
            offer.maleOutfitId = msg->getU16();
            offer.femaleOutfitId = msg->getU16();
            readOutfitColours(msg, offer);
            break;
        default: break;
    }
    offer.tryOnType = msg->getU8();
    // The same place holds a number from 1311 on and a text before that. The text is dropped, but
    // must be read to reach the popularity score.
    if (version() >= Ksc::Version1311)
        offer.collection = msg->getU16();
    else
        msg->getString();
    offer.popularityScore = msg->getU16();
    offer.stateNewUntil = msg->getU32();
    offer.configurable = readFlag(msg);
    offer.productsCapacity = msg->getU16();
    // Here the capacity is also the number of entries that follow. None is kept, but each must be
    // read or the next offer would start in the middle of this one.
    for (int p = 0; p < offer.productsCapacity; ++p) {
        msg->getString();
        msg->getU8();
        msg->getU16();
    }
    return offer;
}

// A home page offer has no sub-offers: id, price and coin type belong to the offer itself. Its
// layout differs from that of readOffer, so the two cannot stand in for each other.
StoreHomeOffer readHomeOffer(const InputMessagePtr& msg)
{
    StoreHomeOffer offer;
    offer.name = msg->getString();
    offer.unknownByte = msg->getU8();
    offer.id = msg->getU32();
    offer.unknownU16 = msg->getU16();
    offer.price = msg->getU32();
    offer.coinType = msg->getU8();
    if (readFlag(msg)) {
        msg->skipBytes(1);
        if (version() >= Ksc::Version1300)
            offer.disabledReasonIndex = msg->getU16();
        else
            msg->getString();
    }
    offer.unknownByte2 = msg->getU8();
    offer.type = msg->getU8();
    switch (offer.type) {
        case 0: offer.icon = msg->getString(); break;
        case 1: offer.mountClientId = msg->getU16(); break;
        case 2:
            offer.sexId = msg->getU16();
            offer.lookHead = msg->getU8();
            offer.lookBody = msg->getU8();
            offer.lookLegs = msg->getU8();
            offer.lookFeet = msg->getU8();
            break;
        case 3: offer.itemType = msg->getU16(); break;
        default: break;
    }
    offer.tryOnType = msg->getU8();
    offer.collection = msg->getU16();
    offer.popularityScore = msg->getU16();
    offer.stateNewUntil = msg->getU32();
    offer.userConfiguration = msg->getU8();
    // Just a number in this layout. No product entries are read after it, unlike in readOffer.
    offer.productsCapacity = msg->getU16();
    return offer;
}

void readBanners(const InputMessagePtr& msg, StoreProductsData& page)
{
    const uint8_t count = msg->getU8();
    // Nine bytes is a banner with an empty image name: 2 + 1 + 4 + 1 + 1.
    parse::reserveFor(page.banners, count, 9, msg);
    for (int i = 0; i < count; ++i) {
        StoreBanner banner;
        banner.image = msg->getString();
        banner.bannerType = msg->getU8();
        banner.offerId = msg->getU32();
        banner.unknownByte1 = msg->getU8();
        banner.unknownByte2 = msg->getU8();
        page.banners.push_back(std::move(banner));
    }
    // The delay follows the list even when there are no banners, so it is read outside the loop.
    page.bannerDelay = msg->getU8();
}

} // namespace

// Reads one store page and fires one script event once the whole page is read. Versions below 1291
// go to readOlderPage; later ones share a header and then split into the home page or an ordinary
// category.
void ProtocolGame::parseStoreCreateProducts(const InputMessagePtr& msg)
{
    if (version() < Ksc::Version1291) {
        const StoreProductsData page = readOlderPage(msg);
        g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", page);
        return;
    }

    StoreProductsData page;
    page.categoryName = msg->getString();
    page.redirectId = msg->getU32();
    msg->getU8();
    readStrings(msg, msg->getU8(), page.menuFilter);
    // The inner call reads a length and the outer one steps over that many bytes. A length of 5
    // drops the next 5 bytes.
    msg->skipBytes(msg->getU16());
    if (version() >= Ksc::Version1310)
        readStrings(msg, msg->getU16(), page.disableReasons);
    const uint16_t offerCount = msg->getU16();

    // The test comes after the shared header, because both kinds of page start alike. From here
    // the home page has its own offer layout, a banner list at the end and its own event.
    if (page.isHomePage()) {
        parse::reserveFor(page.homeOffers, offerCount, 28, msg);
        for (int i = 0; i < offerCount; ++i)
            page.homeOffers.push_back(readHomeOffer(msg));
        readBanners(msg, page);
        g_lua.callGlobalField("g_game", "onParseStoreCreateHome", page);
        return;
    }

    parse::reserveFor(page.offers, offerCount, 17, msg);
    for (int i = 0; i < offerCount; ++i)
        page.offers.push_back(readOffer(msg));
    // One more byte follows the offers only when the category name is exactly "Search", upper case
    // included.
    if (page.categoryName == "Search")
        page.tooManyResults = readFlag(msg);
    g_lua.callGlobalField("g_game", "onParseStoreCreateProducts", page);
}

void ProtocolGame::parseStoreGetHistory(const InputMessagePtr& msg)
{
    uint32_t page = 0;
    uint32_t pageCount = 0;
    // Before 1097 three bytes stand here instead of the page numbers. They are dropped, and
    // scripts get 0 for both page and page count.
    if (version() >= Ksc::Version1097) {
        page = msg->getU32();
        pageCount = msg->getU32();
    } else {
        msg->getU16();
        msg->getU8();
    }
    const bool newer = version() >= Ksc::Version1291;
    const uint8_t count = msg->getU8();
    std::vector<StoreHistoryEntry> entries;
    parse::reserveFor(entries, count, 12, msg);
    for (int i = 0; i < count; ++i) {
        if (newer)
            msg->getU32();
        const uint32_t first = msg->getU32();
        const uint8_t second = msg->getU8();
        // The cast turns the unsigned value into a signed amount, so 4294967246 becomes -50.
        const auto amount = static_cast<int32_t>(msg->getU32());
        // Older entries lack this byte, and 1 is passed on in its place.
        const uint8_t fourth = newer ? msg->getU8() : uint8_t{1};
        std::string text = msg->getString();
        if (newer)
            msg->getU8();
        // The values were read into locals first because C++ sets no order for evaluating the
        // arguments of a call, while the message must be read in sequence.
        entries.emplace_back(first, second, amount, fourth, std::move(text));
    }
    g_lua.callGlobalField("g_game", "onParseStoreGetHistory", page, pageCount, entries);
}
