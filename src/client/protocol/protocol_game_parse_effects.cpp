// Text messages with their floating numbers, magic effects and missiles.
#include <string>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/map/map.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/things/thing_type_manager.h"
#include "client/world/animated_text.h"
#include "client/world/effect.h"
#include "client/world/missile.h"
#include "framework/core/logger.h"
#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"

using parse::has;
using parse::version;

namespace {

// Treats 1 to 215 as a number in base six with the digits red, green and blue, each step worth 51.
// For 30 the digits are 0, 5, 0, giving (0, 255, 0). Zero and anything above 215 fall back to
// white.
Color textColor(uint8_t c)
{
    if (c >= 1 && c <= 215)
        return Color((c / 36) * 51, ((c / 6) % 6) * 51, (c % 6) * 51, 255);
    return Color::white;
}

void addNumber(const Position& position, uint64_t value, uint8_t color)
{
    g_map.addAnimatedText(std::make_shared<AnimatedText>(std::to_string(value), textColor(color)), position);
}

// Ids index the type list of their category, so the last usable one is size() - 1. Zero is refused
// even though it is a valid index.
bool validId(uint16_t id, ThingCategory category) { return id != 0 && id < g_things.getThingTypes(category).size(); }

// A bad id is logged and the effect dropped, without throwing, so the caller can go on reading its
// message.
void addEffect(const Position& position, uint16_t id, uint8_t extra)
{
    if (!validId(id, ThingCategory::Effect)) {
        g_logger.traceError("invalid effect id {}", id);
        return;
    }
    auto effect = std::make_shared<Effect>();
    effect->setId(id);
    effect->setAlphaKind(extra);
    g_map.addThing(effect, position, -1);
}

// The flight path and the tile the missile is added to are separate arguments, because a missile
// flying towards a tile may still be added to that tile.
void addMissile(const Position& from, const Position& to, const Position& place, uint16_t id, uint8_t extra)
{
    if (!validId(id, ThingCategory::Missile)) {
        g_logger.traceError("invalid missile id {}", id);
        return;
    }
    auto missile = std::make_shared<Missile>();
    missile->setId(id);
    missile->setAlphaKind(extra);
    missile->setPath(from, to);
    g_map.addThing(missile, place, -1);
}

} // namespace

void ProtocolGame::parseTextMessage(const InputMessagePtr& msg)
{
    const uint8_t code = msg->getU8();
    const Ksc::MessageMode mode = translateMessageModeFromServer(code);
    g_logger.debug("[ProtocolGame::parseTextMessage] code: {}, mode: {}", code, static_cast<int>(mode));
    // The mode decides the layout of what follows, so with an unknown one the rest cannot be read
    // and parsing stops here.
    if (mode == Ksc::MessageInvalid)
        throw stdext::exception("ProtocolGame::parseTextMessage: unknown message mode {}", code);

    std::string text;
    switch (static_cast<int>(mode)) {
        case 6:
        case 31:
        case 32:
        case 33:
            // In these modes a two-byte value stands before the text. It is dropped, but has to be
            // consumed to reach the string.
            msg->getU16();
            text = msg->getString();
            break;
        case 21:
        case 22:
        case 25: {
            const Position position = getPosition(msg);
            const uint32_t first = msg->getU32();
            const uint8_t firstColor = msg->getU8();
            const uint32_t second = msg->getU32();
            const uint8_t secondColor = msg->getU8();
            text = msg->getString();
            // Both numbers are always on the wire, and a zero one is simply not shown. The text is
            // read before either is added, so a message cut short there leaves no number on the
            // map.
            if (first != 0)
                addNumber(position, first, firstColor);
            if (second != 0)
                addNumber(position, second, secondColor);
            break;
        }
        case 23:
        case 26:
        case 41:
        case 24:
        case 27: {
            const Position position = getPosition(msg);
            // Only modes 24 and 27 widen to eight bytes, and only from Version1332 on. Modes 23,
            // 26 and 41 keep four bytes in all versions.
            const bool wide = (mode == 24 || mode == 27) && version() >= Ksc::Version1332;
            const uint64_t value = wide ? msg->getU64() : msg->getU32();
            const uint8_t color = msg->getU8();
            text = msg->getString();
            // Here a zero is shown as well, unlike in the modes with two numbers.
            addNumber(position, value, color);
            break;
        }
        default: text = msg->getString(); break;
    }
    g_game.processTextMessage(mode, text);
}

// Handles two formats: older protocols send a single effect id, newer ones a list of typed entries
// that ends with a zero type. All entries relate to the one position read first.
void ProtocolGame::parseMagicEffects(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const bool wideIds = has(Ksc::GameEffectU16);
    // A lambda, so the read happens at the point of the call and not here; the width is settled
    // once for the whole message.
    const auto readId = [&] { return wideIds ? msg->getU16() : msg->getU8(); };
    const auto readExtra = [&]() -> uint8_t { return has(Ksc::GameEffectExtraByte) ? msg->getU8() : 0; };

    if (g_game.getProtocolVersion() < Ksc::Version1203) {
        uint16_t id = has(Ksc::GameMagicEffectU16) ? msg->getU16() : msg->getU8();
        // Before Version751 the ids start at zero, so a sent 0 becomes effect 1. Without the step,
        // addEffect would refuse the first effect and show the wrong one for the others.
        if (version() < Ksc::Version751)
            ++id;
        addEffect(position, id, 0);
        return;
    }

    // Every entry is read whole, whatever its id says: a bad id drops that
    // object only, so what follows is still read as entries.
    for (uint8_t type = msg->getU8(); type != 0; type = msg->getU8()) {
        switch (type) {
            case 1:
            case 2: msg->getU8(); break;
            case 3: {
                const uint16_t id = readId();
                addEffect(position, id, readExtra());
                break;
            }
            case 4:
            case 5: {
                const uint16_t id = readId();
                // The offset is signed: a byte of 255 means -1, so a target can lie up to 128
                // tiles back or 127 ahead on either axis.
                const auto dx = static_cast<int8_t>(msg->getU8());
                const auto dy = static_cast<int8_t>(msg->getU8());
                // Read ahead of the branch, since the byte belongs to the entry in both
                // directions.
                const uint8_t extra = readExtra();
                const Position target(position.x + dx, position.y + dy, position.z);
                // Type 4 flies from the message position to the target and type 5 the other way
                // round. Both are added at the message position, which is why that argument does
                // not swap.
                if (type == 4)
                    addMissile(position, target, position, id, extra);
                else
                    addMissile(target, position, position, id, extra);
                break;
            }
            case 6:
                msg->getU8();
                msg->getU16();
                break;
            case 7:
                msg->getU8();
                msg->getU8();
                msg->getU16();
                break;
            default: break;
        }
    }
}

void ProtocolGame::parseDistanceMissile(const InputMessagePtr& msg)
{
    const Position from = getPosition(msg);
    const Position to = getPosition(msg);
    const uint16_t id = has(Ksc::GameDistanceEffectU16) ? msg->getU16() : msg->getU8();
    // The message has no extra byte, so 0 is passed, and the missile is added at its starting
    // position.
    addMissile(from, to, from, id, 0);
}
