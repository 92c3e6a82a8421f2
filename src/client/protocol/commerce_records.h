#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/world/declarations.h"

// The records of the store, imbuement and destiny wheel messages. Parsers
// fill them for one call and hand them to g_game events; their Lua tables
// carry the field names of the records (store keys also depend on the
// client version at the moment of conversion).

// One purchasable variant of a store offer.
struct StoreSubOffer
{
    uint32_t id = 0;
    uint16_t count = 0;
    uint32_t price = 0;
    uint8_t coinType = 0;
    bool disabled = false;
    uint16_t disabledReason = 0;
    uint16_t reasonIdDisable = 0;
    uint8_t state = 0;
    uint32_t validUntil = 0;
    uint32_t basePrice = 0;
    std::string name;
    std::string description;
    std::vector<std::string> icons;
    std::string parent;
};

// One offer of a store page; type 0 icon, 1 mount, 2 outfit, 3 item, 4 an
// outfit for each sex.
struct StoreOffer
{
    std::string name;
    std::vector<StoreSubOffer> subOffers;
    uint32_t id = 0;
    std::string description;
    uint32_t price = 0;
    uint8_t state = 0;
    uint32_t basePrice = 0;
    bool disabled = false;
    std::string reasonIdDisable;
    uint8_t type = 0;
    std::string icon;
    uint16_t mountId = 0;
    uint16_t itemId = 0;
    uint16_t outfitId = 0;
    uint8_t outfitHead = 0;
    uint8_t outfitBody = 0;
    uint8_t outfitLegs = 0;
    uint8_t outfitFeet = 0;
    uint8_t sex = 0;
    uint16_t maleOutfitId = 0;
    uint16_t femaleOutfitId = 0;
    uint8_t tryOnType = 0;
    uint16_t collection = 0;
    uint16_t popularityScore = 0;
    uint32_t stateNewUntil = 0;
    bool configurable = false;
    uint16_t productsCapacity = 0;
};

// One featured offer of the store's home page.
struct StoreHomeOffer
{
    std::string name;
    uint8_t unknownByte = 0;
    uint32_t id = 0;
    uint16_t unknownU16 = 0;
    uint32_t price = 0;
    uint8_t coinType = 0;
    uint16_t disabledReasonIndex = 0;
    uint8_t unknownByte2 = 0;
    uint8_t type = 0;
    std::string icon;
    uint16_t mountClientId = 0;
    uint16_t itemType = 0;
    uint16_t sexId = 0;
    uint8_t lookHead = 0;
    uint8_t lookBody = 0;
    uint8_t lookLegs = 0;
    uint8_t lookFeet = 0;
    uint8_t tryOnType = 0;
    uint16_t collection = 0;
    uint16_t popularityScore = 0;
    uint32_t stateNewUntil = 0;
    uint8_t userConfiguration = 0;
    uint16_t productsCapacity = 0;
};

struct StoreBanner
{
    std::string image;
    uint8_t bannerType = 0;
    uint32_t offerId = 0;
    uint8_t unknownByte1 = 0;
    uint8_t unknownByte2 = 0;
};

// One store page. The page named exactly "Home" shows the home layout (home
// offers under "offers", banners), except a page of the older form: that
// form has no home page, and a page of it that happens to be named "Home"
// carries ordinary offers that must not be hidden behind an empty home list.
struct StoreProductsData
{
    std::string categoryName;
    uint32_t redirectId = 0;
    std::vector<std::string> menuFilter;
    std::vector<std::string> disableReasons;
    std::vector<StoreHomeOffer> homeOffers;
    std::vector<StoreOffer> offers;
    std::vector<StoreBanner> banners;
    uint8_t bannerDelay = 0;
    bool tooManyResults = false;
    bool olderLayout = false;

    bool isHomePage() const;
};

// One line of the store history: value, kind, signed amount, kind, text.
using StoreHistoryEntry = std::tuple<uint32_t, uint8_t, int32_t, uint8_t, std::string>;

// An item listed with an imbuement, with its text.
struct ImbuementSource
{
    ItemPtr item;
    std::string description;
};

struct Imbuement
{
    uint32_t id = 0;
    std::string name;
    std::string description;
    std::string group;
    uint8_t groupIndex = 0;
    uint16_t imageId = 0;
    uint32_t duration = 0;
    bool premiumOnly = false;
    std::vector<ImbuementSource> sources;
    uint32_t cost = 0;
    uint8_t successRate = 0;
    uint32_t protectionCost = 0;
};

// "Basic", "Intricate", "Powerful"; "Unknown" for any other index.
std::string imbuementGroupName(uint8_t index);

struct ImbuementTrackerSlot
{
    std::string name;
    uint16_t iconId = 0;
    uint32_t duration = 0;
    bool state = false;
};

// One tracked item; only filled slots are in the map, by 0-based index.
struct ImbuementTrackerEntry
{
    uint8_t slot = 0;
    uint8_t totalSlots = 0;
    ItemPtr item;
    std::map<uint8_t, ImbuementTrackerSlot> slots;
};

// A filled slot of the imbuing window: the imbuement and two values in
// wire order, keyed by the 0-based slot index.
using ImbuementWindowSlots = std::map<uint8_t, std::tuple<Imbuement, uint32_t, uint32_t>>;

// One revealed gem of the destiny wheel; bonuses the message does not
// carry are 0.
struct WheelGem
{
    uint16_t gemID = 0;
    uint8_t locked = 0;
    uint8_t gemDomain = 0;
    uint8_t gemType = 0;
    uint8_t lesserBonus = 0;
    uint8_t regularBonus = 0;
    uint8_t supremeBonus = 0;
};

int luavalue_push(const StoreSubOffer& offer);
int luavalue_push(const StoreOffer& offer);
int luavalue_push(const StoreHomeOffer& offer);
int luavalue_push(const StoreBanner& banner);
int luavalue_push(const StoreProductsData& data);
int luavalue_push(const ImbuementSource& source);
int luavalue_push(const Imbuement& imbuement);
int luavalue_push(const ImbuementTrackerEntry& entry);
int luavalue_push(const WheelGem& gem);
// Not a table: false and the gem untouched. Missing or non-number keys
// read as 0; each value keeps the low bits of its field.
bool luavalue_cast(int index, WheelGem& gem);
