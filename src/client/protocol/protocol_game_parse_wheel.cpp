// The destiny wheel window the server opens or refreshes.
#include <map>
#include <string>
#include <vector>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/protocol/commerce_records.h"
#include "client/protocol/protocol_game.h"
#include "client/protocol/protocol_game_parse_support.h"
#include "framework/core/logger.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "framework/net/input_message.h"
#include "framework/stdext/string.h"
// After the conversions it instantiates.
#include "framework/lua/lua_callouts.h"

using parse::has;

namespace {

// The message carries no slot count, so parseOpenWheelWindow reads exactly this many u16 values;
// another number here would shift every read after them.
constexpr size_t WheelSlots = 36;

uint16_t protocolVersion() { return g_game.getProtocolVersion(); }

// The type decides how long a gem is: 6 bytes for type 0, 7 for type 1, which adds the regular
// bonus, and 8 for other types, which add the supreme bonus too.
WheelGem readGem(const InputMessagePtr& msg)
{
    WheelGem gem;
    gem.gemID = msg->getU16();
    gem.locked = msg->getU8();
    gem.gemDomain = msg->getU8();
    gem.gemType = msg->getU8();
    gem.lesserBonus = msg->getU8();
    if (gem.gemType != 0)
        gem.regularBonus = msg->getU8();
    if (gem.gemType != 0 && gem.gemType != 1)
        gem.supremeBonus = msg->getU8();
    return gem;
}

// One count byte, then that many pairs of position and value. A count of 0 gives an empty map, and
// a position sent twice keeps its last value.
std::map<uint8_t, uint8_t> readUpgrades(const InputMessagePtr& msg)
{
    std::map<uint8_t, uint8_t> upgrades;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // Read on its own line because an assignment evaluates its right side first, so a single
        // statement would take the value byte for the position.
        const uint8_t position = msg->getU8();
        upgrades[position] = msg->getU8();
    }
    return upgrades;
}

// The server may send more than this client knows of; it is dropped with a
// note of what it was.
void drainUnread(const InputMessagePtr& msg)
{
    const uint32_t unread = msg->getUnreadSize();
    if (unread == 0)
        return;
    // Dumped before the skip, while the read position still stands at the first unread byte.
    const std::string bytes = stdext::hexDump(msg->getReadBuffer(), unread, parse::LoggedBytes);
    msg->skipBytes(unread);
    g_logger.warning("ProtocolGame::parseOpenWheelWindow: {} unread bytes discarded", unread);
    g_logger.warning("ProtocolGame::parseOpenWheelWindow: discarded bytes: {}", bytes);
}

} // namespace

// When canView is 0 the message ends after five bytes, and the script still gets its call, with
// zeros and empty containers.
void ProtocolGame::parseOpenWheelWindow(const InputMessagePtr& msg)
{
    const uint32_t playerId = msg->getU32();
    const uint8_t canView = msg->getU8();
    uint8_t changeState = 0;
    uint8_t vocation = 0;
    uint16_t points = 0;
    uint16_t extraPoints = 0;
    std::vector<uint16_t> invested;
    std::vector<uint16_t> scrolls;
    std::vector<uint16_t> activeGems;
    std::vector<WheelGem> revealedGems;
    std::map<uint8_t, uint8_t> basicUpgrades;
    std::map<uint8_t, uint8_t> supremeUpgrades;

    if (canView == 0) {
        g_logger.debug("ProtocolGame::parseOpenWheelWindow: player {} cannot open the wheel", playerId);
    } else {
        changeState = msg->getU8();
        vocation = msg->getU8();
        points = msg->getU16();
        extraPoints = msg->getU16();
        invested.reserve(WheelSlots);
        for (size_t i = 0; i < WheelSlots; ++i)
            invested.push_back(msg->getU16());

        const uint16_t scrollCount = msg->getU16();
        parse::reserveFor(scrolls, scrollCount, 2, msg);
        for (int i = 0; i < scrollCount; ++i) {
            scrolls.push_back(msg->getU16());
            // This byte is read only to reach the next id: three scrolls then take 9 bytes instead
            // of 6.
            if (protocolVersion() >= Ksc::Version1500 && msg->getUnreadSize() > 0)
                msg->getU8();
        }
        if (has(Ksc::GameHarmony) && msg->getUnreadSize() > 0)
            msg->getU8();
        if (has(Ksc::GameSoulseals))
            msg->getU16();

        const uint8_t activeCount = msg->getU8();
        activeGems.reserve(activeCount);
        for (int i = 0; i < activeCount; ++i)
            activeGems.push_back(msg->getU16());

        const uint16_t revealedCount = msg->getU16();
        // 6 is the size of the shortest gem readGem accepts, as 2 is that of a bare scroll id
        // above.
        parse::reserveFor(revealedGems, revealedCount, 6, msg);
        for (int i = 0; i < revealedCount; ++i)
            revealedGems.push_back(readGem(msg));

        basicUpgrades = readUpgrades(msg);
        supremeUpgrades = readUpgrades(msg);
        if (protocolVersion() >= Ksc::Version1510 && msg->getUnreadSize() > 0)
            msg->getU8();
        // Nothing is left for the loop in parseMessage after this, so a viewable wheel has to come
        // last in its message.
        drainUnread(msg);
    }

    g_lua.callGlobalField("g_game", "onDestinyWheel", playerId, canView, changeState, vocation, points, extraPoints, invested, scrolls,
        activeGems, revealedGems, basicUpgrades, supremeUpgrades, 0);
}
