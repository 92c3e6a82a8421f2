// Whole creature descriptions as tiles and messages carry them, the
// paperdoll description, creature data, paperdoll attach and detach, and
// the client events.
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/things/light.h"
#include "client/world/attached_effect.h"
#include "client/world/attached_effect_manager.h"
#include "client/world/creature.h"
#include "client/world/monster.h"
#include "client/world/npc.h"
#include "client/world/outfit.h"
#include "client/world/paperdoll.h"
#include "client/world/paperdoll_manager.h"
#include "client/world/player.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;
using parse::version;

namespace {

// The 16-bit marker before a description says how it starts: 97 brings an id to remove, an id, a
// kind and a name; 98 only an id; 99 is a short turn message with no full description.
enum CreatureMarker : uint16_t
{
    UnknownCreature = 97,
    KnownCreature = 98,
    TurnCreature = 99,
};

// The same numbers serve as the kind in the header of an unknown creature and as the type set on a
// creature. On the wire, 3 from 1281 on means a summon whose master id follows.
enum CreatureKind : uint8_t
{
    KindPlayer = 0,
    KindMonster = 1,
    KindNpc = 2,
    KindSummonOwn = 3,
    KindSummonOther = 4,
    KindLast = 5,
};

// Lies outside the 1 to 215 that markColor turns into palette colours, so it cannot clash with one
// of them.
constexpr uint8_t HiddenSquareMark = 255;

// Before 910 the message has no kind byte, and the id range tells it: 0x10000000 is the first
// player id and 0x40000000 the first monster id. Ids from 0x80000000 up, and those below
// 0x10000000, count as NPCs.
uint8_t kindFromId(uint32_t id)
{
    if (id >= 0x10000000 && id < 0x40000000)
        return KindPlayer;
    if (id >= 0x40000000 && id < 0x80000000)
        return KindMonster;
    return KindNpc;
}

// Own summons stay 3; every other master makes the summon another's.
uint8_t summonKind(uint32_t masterId)
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    // Without a local player there is nobody to compare with, so the summon counts as another's.
    return player && masterId == player->getId() ? KindSummonOwn : KindSummonOther;
}

// Splits the mark into three base-6 digits and scales each by 51. For 180 the digits are 5, 0 and
// 0, which gives 255, 0, 0. Marks of 0 or above 215 give white.
Color markColor(uint8_t mark)
{
    if (mark >= 1 && mark <= 215)
        return Color((mark / 36) * 51, ((mark / 6) % 6) * 51, (mark % 6) * 51, 255);
    return Color::white;
}

CreaturePtr makeCreature(uint32_t id, uint8_t kind, const std::string& name)
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    // The local player's object is reused whatever kind was sent, so other code holding it goes on
    // seeing the same creature.
    if (player && id == player->getId())
        return player;
    CreaturePtr creature;
    switch (kind) {
        case KindPlayer:
            // While the local player's id is still 0, the id test above cannot match, so the name
            // is compared instead. getCreature then gives that object the id from the message.
            if (player && player->getId() == 0 && player->getName() == name)
                return player;
            creature = std::make_shared<Player>();
            break;
        case KindNpc: creature = std::make_shared<Npc>(); break;
        case KindMonster:
        case KindSummonOwn:
        case KindSummonOther:
        case KindLast: creature = std::make_shared<Monster>(); break;
        // The null result does not stop getCreature: it reads the rest of the description without
        // a creature to apply it to.
        default: g_logger.traceError("ProtocolGame::getCreature: creature type is invalid"); return nullptr;
    }
    // Runs only for newly made creatures, not for the local player returned above. The id and name
    // are set afterwards by getCreature, so the script does not see them yet.
    creature->callLuaField("onCreate");
    return creature;
}

} // namespace

// Reads all the fields before looking up the id. An id that is not registered gives null, yet its
// bytes are consumed and the caller can read on.
PaperdollPtr ProtocolGame::getPaperdoll(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const uint8_t priority = msg->getU8();
    const uint8_t allColors = msg->getU8();
    const uint8_t head = msg->getU8();
    const uint8_t body = msg->getU8();
    const uint8_t legs = msg->getU8();
    const uint8_t feet = msg->getU8();
    const std::string shader = msg->getString();

    const PaperdollPtr registered = g_paperdolls.getById(id);
    if (!registered)
        return nullptr;
    // The overrides below go to the copy, so the registered paperdoll keeps its own values for
    // later use.
    PaperdollPtr paperdoll = registered->clone();
    // The value that means "keep the registered one" is 255 for the priority, but 0 for the
    // colours and an empty string for the shader.
    if (priority != 255)
        paperdoll->setPriority(priority);
    // The overall colour is set first, and the single parts after it.
    if (allColors != 0)
        paperdoll->setColor(allColors);
    if (head != 0)
        paperdoll->setHeadColor(head);
    if (body != 0)
        paperdoll->setBodyColor(body);
    if (legs != 0)
        paperdoll->setLegsColor(legs);
    if (feet != 0)
        paperdoll->setFeetColor(feet);
    if (!shader.empty())
        paperdoll->setShader(shader);
    return paperdoll;
}

// Returns null when there is no creature to describe, but still reads the description to its end,
// because more data may follow in the same message. Most values are therefore kept in locals and
// applied at the bottom.
CreaturePtr ProtocolGame::getCreature(const InputMessagePtr& msg, uint16_t marker)
{
    // A caller that has already read the marker passes it in; 0 means it is still in the message.
    if (marker == 0)
        marker = msg->getU16();

    CreaturePtr creature;
    if (marker == TurnCreature) {
        const uint32_t id = msg->getU32();
        creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getCreature: invalid creature");
        // Direction and passability are read even if the lookup failed. Skipping them would leave
        // their bytes to be taken for the next field.
        const auto direction = static_cast<Ksc::Direction>(msg->getU8());
        if (creature)
            creature->turnTo(direction);
        if (version() >= Ksc::Version953) {
            const uint8_t unpassable = msg->getU8();
            if (creature)
                creature->setPassable(unpassable == 0);
        }
        return creature;
    }

    uint32_t id = 0;
    if (marker == KnownCreature) {
        id = msg->getU32();
        creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getCreature: server said that a creature is known, but it's not");
    } else if (marker == UnknownCreature) {
        const uint32_t removeId = msg->getU32();
        id = msg->getU32();
        // Equal ids mean the creature is described anew, so the existing object is kept. With
        // different ids, the creature named first is removed from the map to make way for the new
        // one.
        if (removeId == id)
            creature = g_map.getCreatureById(id);
        else
            g_map.removeCreatureById(removeId);

        uint8_t kind = 0;
        if (version() >= Ksc::Version910) {
            kind = msg->getU8();
            // The master id is read here only to tell own summons from others. The value stored on
            // the creature comes from the marks block further down.
            if (version() >= Ksc::Version1281 && kind == KindSummonOwn)
                kind = summonKind(msg->getU32());
        } else {
            kind = kindFromId(id);
        }
        const std::string name = g_game.capitalizeName(msg->getString());
        if (!creature)
            creature = makeCreature(id, kind, name);
        // Id and name are set before the creature goes into the map, where later messages look it
        // up by id.
        if (creature) {
            creature->setId(id);
            creature->setName(name);
            g_map.addCreature(creature);
        }
    } else {
        // After an unknown marker the layout of the following bytes cannot be known, so reading
        // cannot go on.
        throw stdext::exception("ProtocolGame::getCreature: invalid creature opcode");
    }

    const uint8_t healthPercent = msg->getU8();
    const auto direction = static_cast<Ksc::Direction>(msg->getU8());
    const Outfit outfit = getOutfit(msg);
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    const uint16_t speed = msg->getU16();
    // The icons are read and applied at once by a lookup in the map, so an unknown creature must
    // have been added before this point.
    if (version() >= Ksc::Version1281)
        addCreatureIcon(msg, creature ? creature->getId() : id);
    const uint8_t skull = msg->getU8();
    const uint8_t shield = msg->getU8();
    // Only a description of an unknown creature carries the emblem. For a known one it stays 0,
    // and the test further down leaves the present emblem alone.
    const uint8_t emblem = has(Ksc::GameCreatureEmblems) && marker == UnknownCreature ? msg->getU8() : 0;
    uint8_t creatureType = 0;
    uint32_t masterId = 0;
    if (has(Ksc::GameThingMarks)) {
        creatureType = msg->getU8();
        if (version() >= Ksc::Version1281 && creatureType == KindSummonOwn) {
            masterId = msg->getU32();
            creatureType = summonKind(masterId);
        }
    }
    // The vocation byte is sent for players. Without the marks feature no type has been read to
    // tell them apart, and the byte is then read for each creature.
    if (version() >= Ksc::Version1281 && (!has(Ksc::GameThingMarks) || creatureType == KindPlayer)) {
        const uint8_t vocation = msg->getU8();
        if (creature)
            creature->setVocation(vocation);
    }
    const uint8_t icon = has(Ksc::GameCreatureIcons) ? msg->getU8() : 0;
    if (has(Ksc::GameThingMarks)) {
        const uint8_t mark = msg->getU8();
        if (creature) {
            // The square is changed straight away. A mark of 0 is not a "hide" value here: it
            // shows a white square.
            if (mark == HiddenSquareMark)
                creature->hideStaticSquare();
            else
                creature->showStaticSquare(markColor(mark));
        }
        if (version() < Ksc::Version1281)
            msg->getU16();
    }
    if (version() >= Ksc::Version1281)
        msg->getU8();
    // Before 854 the message has no such byte, and the creature is taken to block the way.
    const bool unpassable = version() >= Ksc::Version854 ? msg->getU8() != 0 : true;
    if (has(Ksc::GameCreaturePaperdolls)) {
        const uint8_t count = msg->getU8();
        // Each paperdoll is read even without a creature, as its shader string makes its length
        // variable.
        for (int i = 0; i < count; ++i) {
            const PaperdollPtr paperdoll = getPaperdoll(msg);
            if (creature && paperdoll)
                creature->attachPaperdoll(paperdoll);
        }
    }
    const std::string shader = has(Ksc::GameCreatureShader) ? msg->getString() : std::string();
    std::vector<uint16_t> effects;
    if (has(Ksc::GameCreatureAttachedEffect)) {
        const uint8_t count = msg->getU8();
        parse::reserveFor(effects, count, 2, msg);
        for (int i = 0; i < count; ++i)
            effects.push_back(msg->getU16());
    }

    // All bytes of the description have been consumed by now, so leaving here does no harm to what
    // follows in the message.
    if (!creature)
        return nullptr;
    creature->setHealthPercent(healthPercent);
    creature->turnTo(direction);
    creature->setOutfit(outfit);
    creature->setSpeed(speed);
    creature->setSkull(skull);
    creature->setShield(shield);
    creature->setPassable(!unpassable);
    creature->setLight(light);
    creature->setMasterId(masterId);
    creature->setShader(shader);
    // Has to come before the loop: run after it, this would remove the effects just attached.
    creature->clearTemporaryAttachedEffects();
    for (const uint16_t effectId : effects) {
        // Effects that outlasted the clearing are not attached twice, and an id repeated in the
        // list counts once.
        if (creature->getAttachedEffectById(effectId))
            continue;
        if (const AttachedEffectPtr effect = g_attachedEffects.getById(effectId)) {
            // Dropped again by the next description that leaves it out.
            effect->setPermanent(false);
            creature->attachEffect(effect);
        }
    }
    // For emblem, type and icon, 0 means "no change", so a value set earlier stays on the
    // creature. Skull and shield above are overwritten even by 0.
    if (emblem != 0)
        creature->setEmblem(emblem);
    if (creatureType != 0)
        creature->setType(creatureType);
    if (icon != 0)
        creature->setIcon(icon);
    if (creature == localPlayer()) {
        const auto player = std::static_pointer_cast<LocalPlayer>(creature);
        if (!player->isKnown())
            player->setKnown(true);
    }
    return creature;
}

void ProtocolGame::parseCreatureData(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t kind = msg->getU8();
    // A missing creature is only logged. The payload still has to be read, and a full description
    // can even create the creature.
    if (!g_map.getCreatureById(id))
        g_logger.traceError("ProtocolGame::parseCreatureData: could not get creature with id {}", id);
    switch (kind) {
        // Marker 0 makes getCreature read the marker from the message itself.
        case 0: getCreature(msg, 0); break;
        case 11:
        case 12:
        case 13: parseCreatureVocation(msg, id); break;
        case 14: addCreatureIcon(msg, id); break;
        default: break;
    }
}

void ProtocolGame::parseAttachPaperdoll(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // The paperdoll is read before the creature is looked up, so an early return leaves none of
    // its bytes behind.
    const PaperdollPtr paperdoll = getPaperdoll(msg);
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        g_logger.traceError("could not get creature with id {}", id);
        return;
    }
    // A creature that already has a paperdoll with this id keeps it; the new settings are not
    // merged in.
    if (paperdoll && !creature->hasPaperdoll(paperdoll->getId()))
        creature->attachPaperdoll(paperdoll);
}

void ProtocolGame::parseDetachPaperdoll(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool byPriority = msg->getU8() != 0;
    // The value is 16 bits wide in both cases, whether it holds an id or a priority.
    const uint16_t value = msg->getU16();
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        g_logger.traceError("could not get creature with id {}", id);
        return;
    }
    // Priorities are 8-bit: a larger value matches none.
    if (byPriority) {
        // Without this test the cast would drop the high byte: 261 would become 5 and detach
        // paperdolls of the wrong priority.
        if (value <= 0xFF)
            creature->detachPaperdollsByPriority(static_cast<uint8_t>(value));
    } else
        creature->detachPaperdollById(value);
}

void ProtocolGame::parseClientEvent(const InputMessagePtr& msg)
{
    // The event type is passed as the first argument, since one Lua handler serves all the events
    // and the number of values after it varies.
    auto fire = [](const auto&... args) { g_lua.callGlobalField("g_game", "onClientEvent", args...); };
    const auto screenshot = [this](uint8_t type) {
        if (const LocalPlayerPtr player = localPlayer())
            player->takeScreenshot(type);
    };
    // Before 1521 the message is a single byte that goes straight to the screenshot call, with no
    // event type in front.
    if (version() < Ksc::Version1521) {
        screenshot(msg->getU8());
        return;
    }
    const uint8_t type = msg->getU8();
    switch (type) {
        case 1: {
            const uint8_t value = msg->getU8();
            // For type 1, values from 0 to 8 take a screenshot. From 9 up they go to Lua instead.
            if (value <= 8)
                screenshot(value);
            else
                fire(type, value);
            break;
        }
        case 2:
        case 3: fire(type, msg->getString()); break;
        case 4:
        case 11:
        case 12: fire(type, msg->getU16()); break;
        case 5: {
            // The first value is stored before the second is read, because two reads in one call
            // have no fixed order. The cases below do the same.
            const uint8_t a = msg->getU8();
            fire(type, a, msg->getU16());
            break;
        }
        case 6:
        case 7: {
            const uint16_t a = msg->getU16();
            fire(type, a, msg->getU8());
            break;
        }
        case 8: {
            const std::string text = msg->getString();
            fire(type, text, msg->getU8());
            break;
        }
        case 9: {
            const uint16_t a = msg->getU16();
            const std::string text = msg->getString();
            fire(type, a, text, msg->getU8());
            break;
        }
        case 10: {
            const uint16_t a = msg->getU16();
            fire(type, a, msg->getString());
            break;
        }
        case 13: fire(type, msg->getU32()); break;
        // The length of an unknown event cannot be told, so the bytes after the type stay unread.
        default: g_logger.warning("[ProtocolGame::parseClientEvent] Unknown event type {}", type); break;
    }
}
