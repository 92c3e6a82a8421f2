#pragma once

// A record of everything the registration code publishes to Lua, so that a
// test can hold each registration unit to a checked-in list: a misspelt,
// missing, doubled, mis-typed or reordered entry (base links depend on the
// order) shows up as one line of difference.
//
// Nothing is recorded unless a capture is open; registration then costs a
// branch per entry. Captures are for tests on the Lua thread.
//
// Use:
//     luamanifest::beginCapture();
//     registerSomeUnit();
//     const std::vector<LuaRegistration> entries = luamanifest::endCapture();
//     // compare entries[i].line() with the checked-in lines
//
// The binding templates of lua_binder.h note the signature of what they
// bind; a hand-written LuaCppFunction has none unless it is registered
// through luabinder::withSignature (the signature reads "raw" otherwise).

#include <string>
#include <string_view>
#include <vector>

struct LuaRegistration
{
    // "global", "table", "class", "function" (an entry of a singleton
    // table), "static" (a function of a class table), "member", "field".
    std::string kind;
    // The table or class the entry goes into; for a global, its name.
    std::string owner;
    // The entry's Lua name; empty for globals, tables and classes.
    std::string name;
    // The Lua base of a class.
    std::string base;
    // "(string view, uint16) -> bool" in the API's type words; empty for
    // tables and classes.
    std::string signature;

    // One line of a manifest:
    //     global tocolor (string) -> Color
    //     table g_app
    //     class ScheduledEvent : Event
    //     function g_app.setName (string view) -> nothing
    //     static Protocol.create () -> Protocol
    //     member Config.save () -> bool
    std::string line() const;
    // The line up to the signature or base: what names the entry.
    std::string key() const;
};

namespace luamanifest {

void beginCapture();
std::vector<LuaRegistration> endCapture();
bool capturing();

// The signature of the function about to be registered; the next recorded
// function entry takes it.
void noteSignature(std::string signature);
// Called by the LuaInterface registrars.
void record(std::string_view kind, std::string_view owner, std::string_view name = {}, std::string_view base = {});

} // namespace luamanifest
