// The readers of items and outfits embedded in server messages, and the
// messages made mostly of them.
#include <algorithm>
#include <array>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/map/map.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/protocol/protocol_records.h"
#include "client/things/thing_type_manager.h"
#include "client/world/attached_effect.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/outfit.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"

using parse::has;
using parse::version;

namespace {

// The effect type that marks a container holding quick-loot of kind 4.
constexpr uint16_t QuickLootMarkerEffect = 252;

// Decodes the items and outfits that other messages embed, plus the outfit messages built from
// them. These structures carry no length: which fields follow is worked out from the item's type,
// the enabled features and the version, so one wrong condition misaligns the rest of the message.
// Fields the client does not use are still read and dropped. getItem throws on an invalid id,
// while getOutfit logs an unknown look and carries on, since its layout does not depend on the
// look type being known.
size_t typeCount(ThingCategory category) { return g_things.getThingTypes(category).size(); }

void skip(const InputMessagePtr& msg, uint32_t bytes) { msg->skipBytes(bytes); }

// The kind byte gives the size of what follows. Kind 4 has no payload but puts a marker effect on
// the item, so this is more than a skip; unlisted kinds take nothing further.
void skipQuickLoot(const InputMessagePtr& msg, const ItemPtr& item)
{
    const uint8_t kind = msg->getU8();
    switch (kind) {
        case 1:
        case 2:
        case 8: skip(msg, 4); break;
        case 3: skip(msg, 8); break;
        case 9: skip(msg, version() >= Ksc::Version1332 ? 8 : 4); break;
        case 11: skip(msg, version() >= Ksc::Version1332 ? 12 : 8); break;
        case 4:
            // If no effect can be created the item simply goes without the marker, and the read
            // position is the same.
            if (const AttachedEffectPtr marker = AttachedEffect::create(QuickLootMarkerEffect, ThingCategory::Effect)) {
                marker->setCanDrawOnUI(true);
                marker->setOnTop(true);
                marker->setDrawOrder(4);
                item->attachEffect(marker);
            }
            break;
        default: break;
    }
}

// Three parts: a look, a second look and two closing bytes. With both looks set it takes 2 + 5 + 2
// + 4 + 2 = 15 bytes.
void skipPodium(const InputMessagePtr& msg)
{
    const uint16_t lookType = msg->getU16();
    // A zero look type has no 5-byte tail, but a u16 takes its place when GamePodiumLookItem is
    // on.
    if (lookType != 0)
        skip(msg, 5);
    else if (has(Ksc::GamePodiumLookItem))
        msg->getU16();
    if (msg->getU16() != 0)
        skip(msg, 4);
    skip(msg, 2);
}

// Count u16 above 1280, u8 below.
uint16_t readWindowCount(const InputMessagePtr& msg) { return version() >= Ksc::Version1281 ? msg->getU16() : msg->getU8(); }

// Above 1280 a mode byte, and a u32 behind mode 1; 0 below.
uint8_t readWindowMode(const InputMessagePtr& msg)
{
    if (version() < Ksc::Version1281)
        return 0;
    const uint8_t mode = msg->getU8();
    if (mode == 1)
        msg->getU32();
    return mode;
}

} // namespace

Position ProtocolGame::getPosition(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    return {x, y, z};
}

// An id of 0 means it is still on the wire; a caller that has already read it passes it in. The
// optional fields are then taken in wire order, so the checks must not be rearranged.
ItemPtr ProtocolGame::getItem(const InputMessagePtr& msg, uint16_t id)
{
    if (id == 0)
        id = msg->getU16();
    const ItemPtr item = Item::create(id);
    // Without a type there is no telling how many bytes follow, so parsing cannot go on past this
    // item.
    if (item->getId() == 0)
        throw stdext::exception("ProtocolGame::getItem: unable to create item with invalid id {}", id);
    // One type lookup for the flags every item is asked for.
    const ThingType* type = item->getThingType();

    if (version() < Ksc::Version1281 && has(Ksc::GameThingMarks))
        msg->getU8();
    // These four kinds of item carry a count or subtype; others have no byte here at all.
    if (type && (type->isStackable() || type->isFluidContainer() || type->isSplash() || type->isChargeable()))
        item->setCountOrSubType(has(Ksc::GameCountU16) ? msg->getU16() : msg->getU8());
    // The phase byte is sent for animated items and is not applied.
    if (has(Ksc::GameItemAnimationPhase) && item->getAnimationPhases() > 1)
        msg->getU8();
    if (type && type->isContainer()) {
        // The container-types feature replaces the two older optional fields. Without it, quick
        // loot and obtain are each a flag byte with a u32 behind a nonzero flag.
        if (has(Ksc::GameContainerTypes)) {
            skipQuickLoot(msg, item);
        } else {
            if (has(Ksc::GameQuickLoot) && msg->getU8() != 0)
                msg->getU32();
            if (has(Ksc::GameObtainContainers) && msg->getU8() != 0)
                msg->getU32();
        }
    }
    if (has(Ksc::GameItemPodium) && item->isPodium())
        skipPodium(msg);
    // The server sends a tier for classified items alone, so client and server item types must
    // agree here.
    if (has(Ksc::GameThingUpgradeClassification) && item->getClassification() != 0)
        item->setTier(msg->getU8());
    // Five bytes: the duration is kept, the byte after it dropped. Charges below follow the same
    // pattern.
    if (has(Ksc::GameThingClock) && (item->hasClockExpire() || item->hasExpire() || item->hasExpireStop())) {
        item->setDuration(msg->getU32());
        msg->getU8();
    }
    if (has(Ksc::GameThingCounter) && item->hasWearOut()) {
        item->setCharges(msg->getU32());
        msg->getU8();
    }
    if (has(Ksc::GameDecoKit) && item->isDecoKit())
        msg->getU16();
    // Unlike the fields above, the shader and tooltip strings depend on the feature alone, not on
    // the item's type.
    if (has(Ksc::GameItemShader))
        item->setShader(msg->getString());
    if (has(Ksc::GameItemTooltip))
        item->setTooltip(msg->getString());
    return item;
}

// A nonzero look type is a creature with colours; zero is followed by an item id. With parseMount
// false it stops before the mount and the wing, aura, effect and shader fields, which are then
// taken to be absent from the message.
Outfit ProtocolGame::getOutfit(const InputMessagePtr& msg, bool parseMount)
{
    Outfit outfit;
    uint16_t lookType = has(Ksc::GameLooktypeU16) ? msg->getU16() : msg->getU8();
    if (lookType != 0) {
        outfit.setCategory(ThingCategory::Creature);
        const uint8_t head = msg->getU8();
        const uint8_t body = msg->getU8();
        const uint8_t legs = msg->getU8();
        const uint8_t feet = msg->getU8();
        const uint8_t addons = has(Ksc::GamePlayerAddons) ? msg->getU8() : 0;
        // Tested after the colour bytes are read, so an unknown look type becomes 0 without losing
        // the place in the message.
        if (lookType >= typeCount(ThingCategory::Creature)) {
            g_logger.traceError("invalid outfit looktype {}", lookType);
            lookType = 0;
        }
        outfit.setId(lookType);
        outfit.setHead(head);
        outfit.setBody(body);
        outfit.setLegs(legs);
        outfit.setFeet(feet);
        outfit.setAddons(addons);
    } else {
        uint16_t lookTypeEx = msg->getU16();
        // With both ids zero the outfit becomes an effect with aux id 13.
        if (lookTypeEx == 0) {
            outfit.setCategory(ThingCategory::Effect);
            outfit.setAuxId(13);
        } else {
            outfit.setCategory(ThingCategory::Item);
            if (lookTypeEx >= typeCount(ThingCategory::Item)) {
                g_logger.traceError("invalid outfit looktypeex {}", lookTypeEx);
                lookTypeEx = 0;
            }
            outfit.setAuxId(lookTypeEx);
        }
    }

    if (has(Ksc::GamePlayerMounts)) {
        if (!parseMount)
            return outfit;
        const uint16_t mount = msg->getU16();
        // Four more bytes follow a nonzero mount from Version1281; parseOpenOutfitWindow relies on
        // their being skipped here.
        if (version() >= Ksc::Version1281 && mount != 0)
            skip(msg, 4);
        outfit.setMount(mount);
        if (!has(Ksc::GameWingsAurasEffectsShader))
            return outfit;
    } else if (!has(Ksc::GameWingsAurasEffectsShader) || !parseMount) {
        return outfit;
    }

    outfit.setWing(msg->getU16());
    outfit.setAura(msg->getU16());
    outfit.setEffect(msg->getU16());
    outfit.setShader(msg->getString());
    return outfit;
}

PreyMonster ProtocolGame::getPreyMonster(const InputMessagePtr& msg)
{
    PreyMonster monster;
    monster.name = msg->getString();
    // Prey monsters come without mount data, hence false.
    monster.outfit = getOutfit(msg, false);
    return monster;
}

std::vector<PreyMonster> ProtocolGame::getPreyMonsters(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<PreyMonster> monsters;
    parse::reserveFor(monsters, count, 3, msg);
    for (int i = 0; i < count; ++i)
        monsters.push_back(getPreyMonster(msg));
    return monsters;
}

void ProtocolGame::parseCreatureOutfit(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Read before the creature lookup, so the message stays aligned when the id is unknown; that
    // case is just logged.
    const Outfit outfit = getOutfit(msg);
    if (const CreaturePtr creature = g_map.getCreatureById(id))
        creature->setOutfit(outfit);
    else
        g_logger.traceDebug("ProtocolGame::parseCreatureOutfit: could not get creature with id {}", id);
}

// Collects the current outfit and the selectable lists, then passes them to g_game together. Lists
// whose feature is off stay empty rather than being left out of the call.
void ProtocolGame::parseOpenOutfitWindow(const InputMessagePtr& msg)
{
    const Outfit current = getOutfit(msg);
    if (version() >= Ksc::Version1281) {
        // In this window the four mount bytes are present even for mount 0, the case in which
        // getOutfit leaves them unread.
        if (current.getMount() == 0)
            skip(msg, 4);
        msg->getU16();
    }

    std::vector<OutfitWindowOutfit> outfits;
    // The new protocol lists the outfits one by one; the old one sends a first and last look type,
    // which is expanded here with empty names and no addons.
    if (has(Ksc::GameNewOutfitProtocol)) {
        const uint16_t count = readWindowCount(msg);
        parse::reserveFor(outfits, count, 5, msg);
        for (int i = 0; i < count; ++i) {
            const uint16_t lookType = msg->getU16();
            std::string name = msg->getString();
            const uint8_t addons = msg->getU8();
            const uint8_t mode = readWindowMode(msg);
            outfits.emplace_back(lookType, std::move(name), addons, mode);
        }
    } else {
        const uint16_t first = has(Ksc::GameLooktypeU16) ? msg->getU16() : msg->getU8();
        const uint16_t last = has(Ksc::GameLooktypeU16) ? msg->getU16() : msg->getU8();
        // Four bytes may name 65,536 look types, but one at or above the
        // creature type count cannot be drawn: it is invalid anyway.
        const int64_t lastDrawable = std::min<int64_t>(last, static_cast<int64_t>(typeCount(ThingCategory::Creature)) - 1);
        // With 121 creature types and a range of 100 to 150, lastDrawable is 120: types 121 to 150
        // are reported as dropped and 21 are kept. With no types it is -1, which the signed 64-bit
        // arithmetic allows.
        if (first <= last && lastDrawable < last)
            g_logger.traceError("ProtocolGame::parseOpenOutfitWindow: look types {} to {} dropped, {} creature types known", std::max<int64_t>(first, lastDrawable + 1), last,
                                lastDrawable + 1);
        // An empty range would make the size negative, and huge once cast to size_t.
        if (first <= lastDrawable)
            outfits.reserve(static_cast<size_t>(lastDrawable - first + 1));
        // A 16-bit counter could never pass 65535 and would loop forever with that as the end,
        // hence the wider type.
        for (int64_t lookType = first; lookType <= lastDrawable; ++lookType)
            outfits.emplace_back(static_cast<uint16_t>(lookType), std::string(), 0, 0);
    }

    std::vector<OutfitWindowMount> mounts;
    if (has(Ksc::GamePlayerMounts)) {
        const uint16_t count = readWindowCount(msg);
        parse::reserveFor(mounts, count, 4, msg);
        for (int i = 0; i < count; ++i) {
            const uint16_t lookType = msg->getU16();
            std::string name = msg->getString();
            const uint8_t mode = readWindowMode(msg);
            mounts.emplace_back(lookType, std::move(name), mode);
        }
    }

    std::vector<OutfitWindowEntry> familiars;
    if (has(Ksc::GamePlayerFamiliars)) {
        const uint16_t count = msg->getU16();
        parse::reserveFor(familiars, count, 5, msg);
        for (int i = 0; i < count; ++i) {
            const uint16_t lookType = msg->getU16();
            std::string name = msg->getString();
            // The u32 exists behind a 1 alone; neither value is kept, unlike the mode of outfits
            // and mounts.
            if (msg->getU8() == 1)
                msg->getU32();
            familiars.emplace_back(lookType, std::move(name));
        }
    }

    if (version() >= Ksc::Version1281)
        skip(msg, 3);

    // Four lists with one layout, told apart by position alone, so the loop order has to match the
    // indexes passed at the end.
    std::array<std::vector<OutfitWindowEntry>, 4> appearances;
    if (has(Ksc::GameWingsAurasEffectsShader)) {
        for (std::vector<OutfitWindowEntry>& list : appearances) {
            const uint8_t count = msg->getU8();
            parse::reserveFor(list, count, 4, msg);
            for (int i = 0; i < count; ++i) {
                // The id needs its own statement: as arguments of one call, the two reads could
                // run in either order.
                const uint16_t id = msg->getU16();
                list.emplace_back(id, msg->getString());
            }
        }
    }

    g_game.processOpenOutfitWindow(current, outfits, mounts, familiars, appearances[0], appearances[1], appearances[2], appearances[3]);
}
