// The messages that change one creature, one square or the map view, and
// the small readers they share.
#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/map/map.h"
#include "client/map/map_view.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/things/light.h"
#include "client/things/thing_type_manager.h"
#include "client/world/animated_text.h"
#include "client/world/attached_effect.h"
#include "client/world/attached_effect_manager.h"
#include "client/world/creature.h"
#include "client/world/effect.h"
#include "client/world/tile.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"

using parse::has;
using parse::version;

namespace {

// The 6x6x6 palette; 0 and the values past it give no colour.
Color colorFromByte(uint8_t c)
{
    // Unlike markColor, this gives a transparent colour for values outside the palette. Inside it,
    // 86 has the base-6 digits 2, 2 and 2 and becomes 102, 102, 102.
    if (c == 0 || c >= 216)
        return Color::alpha;
    return Color((c / 36) * 51, ((c / 6) % 6) * 51, (c % 6) * 51, 255);
}

// Reads the creature id; the caller reads its fields before looking it up.
CreaturePtr creatureOrLog(uint32_t id, const char* parser)
{
    // Takes an id that is already read. A missing creature is logged at debug level under the
    // parser's name, and the caller gets null to test.
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature)
        g_logger.traceDebug("ProtocolGame::{}: could not get creature with id {}", parser, id);
    return creature;
}

} // namespace

// A thing is named in one of two ways: by creature id after an x of 65535, or by position and
// stack place. Null means nothing was found, which is already logged, and the bytes are consumed
// either way.
ThingPtr ProtocolGame::getMappedThing(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    // The 65535 is a marker, not a coordinate, so no y, z or stack byte follows it.
    if (x == 65535) {
        const uint32_t id = msg->getU32();
        CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getMappedThing: no creature with id {}", id);
        return creature;
    }
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    const uint8_t stackPos = msg->getU8();
    const Position position(x, y, z);
    ThingPtr thing = g_map.getThing(position, stackPos);
    if (!thing)
        g_logger.traceError("no thing at pos:{}, stackpos:{}", position.toString(), stackPos);
    return thing;
}

// Also called while a creature description is being read, so it must consume exactly its own list,
// even when the creature is missing.
void ProtocolGame::addCreatureIcon(const InputMessagePtr& msg, uint32_t creatureId)
{
    const uint8_t count = msg->getU8();
    std::vector<Creature::Icon> icons;
    // An icon takes 1 + 1 + 2 = 4 bytes.
    parse::reserveFor(icons, count, 4, msg);
    for (int i = 0; i < count; ++i) {
        const uint8_t first = msg->getU8();
        const uint8_t second = msg->getU8();
        icons.emplace_back(first, second, msg->getU16());
    }
    // The whole list is handed over at once. A count of 0 passes an empty one.
    if (const CreaturePtr creature = creatureOrLog(creatureId, "addCreatureIcon"))
        creature->setIcons(icons);
}

// The caller has already read the id. A missing creature is passed over silently here because
// parseCreatureData has logged it.
void ProtocolGame::parseCreatureVocation(const InputMessagePtr& msg, uint32_t creatureId)
{
    const uint8_t vocation = msg->getU8();
    if (const CreaturePtr creature = g_map.getCreatureById(creatureId))
        creature->setVocation(vocation);
}

void ProtocolGame::parseCreatureHealth(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // The value is read before the lookup, here and in the parsers below, so that a missing
    // creature leaves no unread bytes behind.
    const uint8_t percent = msg->getU8();
    if (const CreaturePtr creature = creatureOrLog(id, "parseCreatureHealth"))
        creature->setHealthPercent(percent);
}

void ProtocolGame::parseCreatureLight(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    if (const CreaturePtr creature = creatureOrLog(id, "parseCreatureLight"))
        creature->setLight(light);
}

void ProtocolGame::parseCreatureSpeed(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Before 1059 only the current speed is sent. The 0 used in its place keeps the base speed
    // below unchanged.
    const uint16_t baseSpeed = version() >= Ksc::Version1059 ? msg->getU16() : 0;
    const uint16_t speed = msg->getU16();
    if (const CreaturePtr creature = creatureOrLog(id, "parseCreatureSpeed")) {
        creature->setSpeed(speed);
        if (baseSpeed != 0)
            creature->setBaseSpeed(baseSpeed);
    }
}

void ProtocolGame::parseCreatureSkulls(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t skull = msg->getU8();
    if (const CreaturePtr creature = creatureOrLog(id, "parseCreatureSkulls"))
        creature->setSkull(skull);
}

void ProtocolGame::parseCreatureShields(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t shield = msg->getU8();
    if (const CreaturePtr creature = creatureOrLog(id, "parseCreatureShields"))
        creature->setShield(shield);
}

void ProtocolGame::parseCreatureUnpass(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t unpassable = msg->getU8();
    // The message says whether the creature blocks the way, while the creature stores whether it
    // can be passed, so the value is turned round: 0 means passable.
    if (const CreaturePtr creature = creatureOrLog(id, "parseCreatureUnpass"))
        creature->setPassable(unpassable == 0);
}

void ProtocolGame::parseCreaturesMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // The older message has no type byte, just a colour, and can only show a timed square.
    if (version() < Ksc::Version1076) {
        const uint8_t color = msg->getU8();
        if (const CreaturePtr creature = creatureOrLog(id, "parseCreaturesMark"))
            creature->addTimedSquare(color);
        return;
    }
    const uint8_t type = msg->getU8();
    const uint8_t color = msg->getU8();
    const CreaturePtr creature = creatureOrLog(id, "parseCreaturesMark");
    if (!creature)
        return;
    // Type 0 clears both squares, type 2 shows one that stays, and other types show a timed one.
    switch (type) {
        case 0:
            creature->hideTimedSquare();
            creature->hideStaticSquare();
            break;
        // Palette value 0 would give a transparent square, so 1 is used instead, which comes out
        // as the dark blue 0, 0, 51.
        case 2: creature->showStaticSquare(colorFromByte(color == 0 ? 1 : color)); break;
        // A timed square gets the raw colour byte, while the static one above needs it converted
        // to a Color.
        default: creature->addTimedSquare(color); break;
    }
}

void ProtocolGame::parseCreatureMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t color = msg->getU8();
    if (const CreaturePtr creature = creatureOrLog(id, "parseCreatureMark"))
        creature->addTimedSquare(color);
}

void ProtocolGame::parsePlayerHelpers(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t helpers = msg->getU16();
    // The lookup serves only as a condition. The game gets the number of helpers without the id,
    // and nothing happens for an unknown creature.
    if (creatureOrLog(id, "parsePlayerHelpers"))
        g_game.processPlayerHelpers(helpers);
}

void ProtocolGame::parseCreatureType(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t type = msg->getU8();
    if (const CreaturePtr creature = creatureOrLog(id, "parseCreatureType"))
        creature->setType(type);
}

void ProtocolGame::parseAttachedEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    const CreaturePtr creature = creatureOrLog(id, "parseAttachedEffect");
    if (!creature)
        return;
    // The creature gets a copy, so the registered effect can be attached to others as well. An
    // effect id that is not registered is ignored.
    if (const AttachedEffectPtr effect = g_attachedEffects.getById(effectId))
        creature->attachEffect(effect->clone());
}

void ProtocolGame::parseDetachEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    if (const CreaturePtr creature = creatureOrLog(id, "parseDetachEffect"))
        creature->detachEffectById(effectId);
}

void ProtocolGame::parseCreatureShader(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string shader = msg->getString();
    if (const CreaturePtr creature = creatureOrLog(id, "parseCreatureShader"))
        creature->setShader(shader);
}

void ProtocolGame::parseCreatureTyping(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t typing = msg->getU8();
    // Any value other than 0 counts as typing.
    if (const CreaturePtr creature = creatureOrLog(id, "parseCreatureTyping"))
        creature->setTyping(typing != 0);
}

void ProtocolGame::parseMapShader(const InputMessagePtr& msg)
{
    const std::string shader = msg->getString();
    const auto& views = g_map.getMapViews();
    // Only the first map view gets the shader. The test is needed because front() on an empty
    // container is undefined.
    if (!views.empty())
        views.front()->setShader(shader, 0.0f, 0.0f);
}

void ProtocolGame::parseTileRemoveThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // getMappedThing has already logged what it failed to find; this line adds which message was
    // being handled.
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: no thing");
        return;
    }
    if (!g_map.removeThing(thing))
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: unable to remove thing");
}

void ProtocolGame::parseCreatureMove(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // The new position is read before the thing is checked, so the message is consumed in full
    // even when there is nothing to move.
    const Position newPos = getPosition(msg);
    if (!thing || !thing->isCreature()) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: no creature found to move");
        return;
    }
    // The creature has to leave its old tile before it is added at the new one. If that fails the
    // move is dropped, so it does not end up in two places.
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: unable to remove creature");
        return;
    }
    const auto creature = std::static_pointer_cast<Creature>(thing);
    // Called while the creature is off the map, before addThing places it again.
    creature->allowAppearWalk();
    g_map.addThing(creature, newPos, -1);
}

void ProtocolGame::parseRemoveMagicEffect(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    // The feature decides the width of the id, 16 bits or 8.
    const uint16_t effectId = has(Ksc::GameEffectU16) ? msg->getU16() : msg->getU8();
    // Valid ids run from 1 to one less than the size of the effect table. Others are reported and
    // dropped before the tile is looked up.
    if (effectId == 0 || effectId >= g_things.getThingTypes(ThingCategory::Effect).size()) {
        g_logger.warning("[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type {}", effectId);
        return;
    }
    const TilePtr& tile = g_map.getTile(position);
    // A tile that is not there has no effect to remove, so this ends without a log entry.
    if (!tile)
        return;
    if (const EffectPtr effect = tile->getEffect(effectId))
        g_map.removeThing(effect);
}

void ProtocolGame::parseAnimatedText(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const uint8_t color = msg->getU8();
    const std::string text = msg->getString();
    // The colour byte goes through the palette: 215 gives white, while 0 or 216 and above make the
    // text colour transparent.
    g_map.addAnimatedText(std::make_shared<AnimatedText>(text, colorFromByte(color)), position);
}

void ProtocolGame::parseTrappers(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    // Too large a count is only logged. The loop still reads each id that was announced, so the
    // next message starts at the right byte.
    if (count > 8)
        g_logger.traceError("ProtocolGame::parseTrappers: too many trappers");
    for (int i = 0; i < count; ++i)
        creatureOrLog(msg->getU32(), "parseTrappers");
}
