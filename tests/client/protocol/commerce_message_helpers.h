#pragma once

#include <string>
#include <vector>

#include "server_message_helpers.h"

// Parser tests of the store, market, imbuement, wheel and highscore
// messages: their g_game events are recorded like the others, and the
// arguments of the latest call of each are kept in the Lua table
// "captured" (captured.onMarketDetail[2] is its second argument), so tests
// can read single keys of the tables they carry.
class CommerceMessageTest : public ServerMessageTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    static const std::vector<std::string>& commerceEvents();

    // tostring of a Lua expression over "captured".
    std::string value(const std::string& expression) const { return m_recorder->eval(expression); }
    // The sorted keys of a captured table, joined by blanks.
    std::string keys(const std::string& expression) const { return m_recorder->eval("keysOf(" + expression + ")"); }
    void clearCaptured() { m_recorder->run("captured = {}"); }
    // Fixed calendar seconds the market reads while the test runs.
    static void setCalendar(int64_t seconds);
};
