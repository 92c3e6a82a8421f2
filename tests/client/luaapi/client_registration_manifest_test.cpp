// Every unit of the client registration, as Client::registerLuaFunctions
// runs them, against its checked-in list in manifests/. Registration only
// takes the singletons' addresses: no window, GL or sound is needed.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/luaapi/client_lua_registration.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/registration_manifest_helpers.h"

namespace {

TEST(ClientRegistrationManifest, EveryClientUnitMatchesItsList)
{
    g_lua.init();
    std::map<std::string, std::vector<LuaRegistration>> captured;
    for (const ClientLuaUnit& unit : clientLuaUnits()) {
        luamanifest::beginCapture();
        unit.registerUnit();
        captured[unit.name] = luamanifest::endCapture();
    }
    for (const ClientLuaUnit& unit : clientLuaUnits()) {
        const std::vector<LuaRegistration>& entries = captured.at(unit.name);
        EXPECT_EQ(manifestDifferences(entries, readManifest(unit.name)), NoDifferences) << unit.name << ":\n" << manifestText(entries);
    }
    g_lua.terminate();
    EXPECT_EQ(commentedOutRegistrations(ZARET_LUAAPI_SOURCES), NoDifferences);
}

// The class section as a whole: the world-object and creature classes in
// their order, each after its base; the game widget classes come last.
TEST(ClientRegistrationManifest, ClassesFollowTheirBases)
{
    g_lua.init();
    std::vector<std::string> classes;
    for (const ClientLuaUnit& unit : clientLuaUnits()) {
        luamanifest::beginCapture();
        unit.registerUnit();
        for (const LuaRegistration& entry : luamanifest::endCapture())
            if (entry.kind == "class")
                classes.push_back(entry.owner + " : " + entry.base);
    }
    const std::vector<std::string> expected = {
        "ProtocolGame : Protocol", "Container : LuaObject",  "AttachableObject : LuaObject", "Thing : AttachableObject",
        "Creature : Thing",        "ThingType : LuaObject",  "Item : Thing",                 "Effect : Thing",
        "Missile : Thing",         "AttachedEffect : LuaObject", "Paperdoll : LuaObject",    "StaticText : LuaObject",
        "AnimatedText : LuaObject", "Player : Creature",     "Npc : Creature",               "Monster : Creature",
        "LocalPlayer : Player",    "Tile : AttachableObject",
        "UIItem : UIWidget",       "UIEffect : UIWidget",    "UIMissile : UIWidget",         "UISprite : UIWidget",
        "UICreature : UIWidget",   "UIMap : UIWidget",       "UIMinimap : UIWidget",         "UIProgressRect : UIWidget",
        "UIGraph : UIWidget",      "UIMapAnchorLayout : UIAnchorLayout",
    };
    EXPECT_EQ(classes, expected);
    g_lua.terminate();
}

} // namespace
