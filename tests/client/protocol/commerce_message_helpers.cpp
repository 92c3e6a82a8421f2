/*
 * Lets parser tests read the arguments of game events and fix the time. Setup has the recorder
 * watch a list of events, then runs a Lua script that wraps each handler so its arguments also
 * land in a global table. The clock is one atomic number of seconds behind a plain function, and
 * teardown uninstalls it.
 */
#include "commerce_message_helpers.h"

#include <atomic>

#include "client/protocol/protocol_game.h"

namespace {

std::atomic<int64_t> g_calendarSeconds{0};

int64_t fixedCalendar() { return g_calendarSeconds.load(); }

constexpr const char* Capture = R"lua(
captured = {}
function keysOf(t)
  local names = {}
  for k in pairs(t) do names[#names + 1] = tostring(k) end
  table.sort(names)
  return table.concat(names, ' ')
end
function captureFields(names)
  for _, name in ipairs(names) do
    local record = g_game[name]
    g_game[name] = function(...)
      captured[name] = {...}
      record(...)
    end
  end
end
)lua";

} // namespace

const std::vector<std::string>& CommerceMessageTest::commerceEvents()
{
    static const std::vector<std::string> events = {"onParseStoreCreateProducts", "onParseStoreCreateHome", "onParseStoreGetHistory",
        "onMarketEnter", "onMarketBrowse", "onMarketDetail", "onUpdateImbuementTracker", "onImbuementItem", "onOpenImbuementWindow",
        "onImbuementScroll", "onDestinyWheel", "onProcessHighscores"};
    return events;
}

void CommerceMessageTest::SetUp()
{
    ServerMessageTest::SetUp();
    // Comes before captureFields, whose wrappers call the function they find under each name in
    // g_game.
    m_recorder->watchGame(commerceEvents());
    ASSERT_EQ(m_recorder->run(Capture), "");
    std::string names = "captureFields({";
    for (const std::string& event : commerceEvents())
        names += "'" + event + "',";
    ASSERT_EQ(m_recorder->run(names + "})"), "");
}

void CommerceMessageTest::TearDown()
{
    ProtocolGame::setWallClock(nullptr);
    ServerMessageTest::TearDown();
}

void CommerceMessageTest::setCalendar(int64_t seconds)
{
    // Stored before the clock is installed, so its first reading is already this value.
    g_calendarSeconds = seconds;
    ProtocolGame::setWallClock(&fixedCalendar);
}
