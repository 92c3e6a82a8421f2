// Login success, the world's light, time and aware range, server errors,
// channel events and the NPC dialog and text-editing windows.
#include <algorithm>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "client/protocol/protocol_records.h"
#include "client/things/light.h"
#include "client/world/aware_range.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/world_lua_values.h"
#include "framework/net/input_message.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;
using parse::version;

namespace {

// Reads each message's fields in wire order into locals, then stores them in g_game, g_map, the
// local player or Creature, passes them to a Lua callback on the g_game table, or does both.
// Protocol version and feature flags decide which optional fields are present, so a value that is
// not used is still read to keep the next field aligned. At login the values are stored first and
// processLogin runs last.
template<typename... T>
void fireLoginEvent(std::string_view field, const T&... args)
{
    g_lua.callGlobalField("g_game", field, args...);
}

// The near extent of a view dimension: an even size has one square less
// on the near side. A size of 0 gives 0, not a wrapped 255.
uint8_t nearExtent(uint8_t size) { return static_cast<uint8_t>(std::max(0, size / 2 - (size % 2 == 0 ? 1 : 0))); }

} // namespace

void ProtocolGame::parseLoginSuccess(const InputMessagePtr& msg)
{
    const uint32_t playerId = msg->getU32();
    const uint16_t serverBeat = msg->getU16();
    if (has(Ksc::GameNewSpeedLaw)) {
        const double a = msg->getDouble();
        const double b = msg->getDouble();
        const double c = msg->getDouble();
        Creature::setSpeedFormula(a, b, c);
    }
    bool canReportBugs = false;
    // With the feature set the message has no such byte, so the right stays false.
    if (!has(Ksc::GameNoReportPermission))
        canReportBugs = msg->getU8() != 0;
    if (version() >= Ksc::Version1054)
        msg->getU8();
    if (version() >= Ksc::Version1058)
        msg->getU8();
    if (has(Ksc::GameIngameStore)) {
        const std::string url = msg->getString();
        const uint16_t packageSize = msg->getU16();
        // Called before the player id and server beat below are stored, so a handler can't rely on
        // this message's values for them yet.
        fireLoginEvent("onStoreInit", url, packageSize);
    }
    if (version() >= Ksc::Version1281) {
        g_game.setExivaOptions(msg->getU8() != 0);
        if (has(Ksc::GameExtraCoinBalance))
            msg->getU8();
    }

    g_game.setServerBeat(serverBeat);
    g_game.setCanReportBugs(canReportBugs);
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->setId(playerId);
    g_game.processLogin();
}

void ProtocolGame::parseWorldLightChange(const InputMessagePtr& msg)
{
    // A copy, since setLight below replaces the map's light and the callback needs the old one.
    const Light previous = g_map.getLight();
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    g_map.setLight(light);
    // A repeat of the same light is set again but not announced.
    if (light.intensity == previous.intensity && light.color == previous.color)
        return;
    fireLoginEvent("onWorldLightChange", g_map.getLight(), previous);
}

void ProtocolGame::parseChangeWorldTime(const InputMessagePtr& msg)
{
    // Read into locals first: C++ leaves the evaluation order of call arguments open, so two reads
    // inside the call could swap hour and minute.
    const uint8_t hour = msg->getU8();
    const uint8_t minute = msg->getU8();
    fireLoginEvent("onChangeWorldTime", hour, minute);
}

void ProtocolGame::parseMapChangeAwareRange(const InputMessagePtr& msg)
{
    const uint8_t width = msg->getU8();
    const uint8_t height = msg->getU8();
    AwareRange range;
    range.left = nearExtent(width);
    range.top = nearExtent(height);
    // The far side gets the spare square of an even size: 18 gives left 8 and right 9, 15 gives 7
    // and 7, and with the centre square both add up to the size again.
    range.right = width / 2;
    range.bottom = height / 2;
    g_map.setAwareRange(range);
    fireLoginEvent("onMapChangeAwareRange", width, height);
}

void ProtocolGame::parseServerError(const InputMessagePtr& msg)
{
    const uint8_t code = msg->getU8();
    const std::string message = msg->getString();
    fireLoginEvent("onServerError", code, message);
}

void ProtocolGame::parseChannelEvent(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    const std::string name = msg->getString();
    const uint8_t type = msg->getU8();
    fireLoginEvent("onChannelEvent", channelId, name, type);
}

void ProtocolGame::parseNpcChatWindow(const InputMessagePtr& msg)
{
    // A non-zero first byte closes the window, and nothing after it is read.
    if (msg->getU8() != 0) {
        fireLoginEvent("onNpcChatWindowClose");
        return;
    }
    NpcChatWindowData data;
    const uint8_t npcCount = msg->getU8();
    parse::reserveFor(data.npcIds, npcCount, 4, msg);
    for (int i = 0; i < npcCount; ++i)
        data.npcIds.push_back(msg->getU32());
    const uint8_t buttonCount = msg->getU8();
    // 3 is the least a button takes: its id byte and the two-byte length of an empty text.
    parse::reserveFor(data.buttons, buttonCount, 3, msg);
    for (int i = 0; i < buttonCount; ++i) {
        NpcChatButton button;
        button.id = msg->getU8();
        button.text = msg->getString();
        data.buttons.push_back(std::move(button));
    }
    fireLoginEvent("onNpcChatWindow", data);
}

void ProtocolGame::parseEditText(const InputMessagePtr& msg)
{
    const uint32_t windowId = msg->getU32();
    uint32_t itemId = 0;
    // Newer protocols describe the whole item, which getItem has to consume even though only its
    // id is kept; older ones send the bare id.
    if (version() >= Ksc::Version1010 || has(Ksc::GameItemShader))
        itemId = getItem(msg)->getId();
    else
        itemId = msg->getU16();
    const uint16_t maxLength = msg->getU16();
    const std::string text = msg->getString();
    const std::string writer = msg->getString();
    if (version() >= Ksc::Version1281)
        msg->getU8();
    const std::string date = has(Ksc::GameWritableDate) ? msg->getString() : std::string();
    g_game.processEditText(windowId, itemId, maxLength, text, writer, date);
}
