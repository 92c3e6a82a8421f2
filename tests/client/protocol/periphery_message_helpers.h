#pragma once

#include <string>
#include <vector>

#include "server_message_helpers.h"

// The g_game events of the encyclopedia, store, forge, reward and tracker
// messages.
const std::vector<std::string>& peripheryEvents();

// Parser tests of those messages: their events are recorded, and the
// arguments of the last one stay reachable from Lua as `args`.
class PeripheryMessageTest : public ServerMessageTest
{
protected:
    void SetUp() override;

    // tostring of a Lua expression over `args`, e.g. "args[1].loot[1].name".
    std::string arg(const std::string& expression);
    // The keys of the table the expression names, sorted, comma-joined.
    std::string keysOf(const std::string& expression);
};
