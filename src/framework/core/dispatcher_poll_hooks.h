#pragma once

// Run around the events of each dispatcher poll, on the polling thread: the
// Lua layer sets them so that the Lua callbacks of one poll share their call
// set-up. Kept out of the dispatcher's header, which nearly every file
// includes.
struct DispatcherPollHooks
{
    void (*open)();
    void (*close)();
};

// The hooks live as long as they are set (static storage); null (the
// default) leaves polls bare. A poll takes both from one reading, so a pair
// never splits when they change during it.
void setDispatcherPollHooks(const DispatcherPollHooks* hooks);
