#pragma once

// The fixture of the character-page and tracker message tests: every event
// those messages raise keeps its arguments in the Lua table "captured", so
// a test can read any of them with a Lua expression, and a tiny race table
// can be written as the static data.

#include <string>
#include <vector>

#include "client/things/race_type.h"
#include "client/things/staticdata.pb.h"
#include "client/things/thing_type_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/lua/lua_value_containers.h"
#include "server_message_helpers.h"

class CharacterPagesTest : public ServerMessageTest
{
protected:
    static const std::vector<std::string>& capturedEvents()
    {
        static const std::vector<std::string> names = {"onBountyTaskData", "onBountyPreferredData", "onWeeklyTaskData",
            "onTaskHuntingShopData", "onParseCyclopediaCharacterGeneralStats", "onParseCyclopediaCharacterCombatStats",
            "onCyclopediaCharacterRecentDeaths", "onCyclopediaCharacterRecentKills", "onUpdateCyclopediaCharacterItemSummary",
            "onParseCyclopediaCharacterAppearances", "onParseCyclopediaStoreSummary", "onParseCyclopediaCharacterInspection",
            "onParseCyclopediaCharacterBadges", "onCyclopediaCharacterOffenceStats", "onCyclopediaCharacterDefenceStats",
            "onCyclopediaCharacterMiscStats", "onPreyLocked", "onPreyInactive", "onPreyActive", "onPreySelection",
            "onPreySelectionChangeMonster", "onPreyListSelection", "onPreyWildcardSelection", "onSoulsealsData", "onQuestTracker",
            "onUpdateQuestTracker", "onParseCyclopediaTracker", "onQuickLootContainers", "onReceiveExivaOptions", "onKillTracker",
            "onWeaponProficiency"};
        return names;
    }

    void SetUp() override
    {
        ServerMessageTest::SetUp();
        for (const std::string& name : capturedEvents()) {
            m_recorder->run("g_game['" + name + "'] = function(...) captured['" + name + "'] = {n = select('#', ...), ...}; recordEvent('" +
                name + "', ...) end");
        }
        m_recorder->run("captured = {}");
    }

    // The message consumed exactly its bytes (see parsesExactly); the
    // captures hold only what this message raised.
    bool parsesWhole(const Wire& message)
    {
        m_recorder->run("captured = {}");
        return parsesExactly(message);
    }

    std::string eval(const std::string& expression) { return m_recorder->eval(expression); }
    bool fired(const std::string& event) { return eval("captured['" + event + "']") != "nil"; }
    // The argument count of the event's last call.
    int argumentCount(const std::string& event) { return std::stoi(eval("captured['" + event + "'].n")); }
    // The sorted keys of a Lua table, joined by commas.
    std::string keysOf(const std::string& expression)
    {
        return eval("(function(t) local k = {} for key in pairs(t) do k[#k + 1] = tostring(key) end table.sort(k) return table.concat(k, ',') "
                    "end)(" +
                    expression + ")");
    }
    // The sorted keys of the table a record converts to.
    template<typename Record>
    std::string keysOfRecord(const Record& record)
    {
        luavalue_push(record);
        g_lua.setGlobal("pushedRecord");
        return keysOf("pushedRecord");
    }
    static std::string sorted(std::vector<std::string> keys)
    {
        std::sort(keys.begin(), keys.end());
        std::string joined;
        for (const std::string& key : keys)
            joined += (joined.empty() ? "" : ",") + key;
        return joined;
    }

    // Writes the races (monsters, then bosses) as the static data of a fresh
    // asset directory and loads them.
    void setRaces(const std::vector<RaceType>& races)
    {
        namespace sd = koravel::protobuf::staticdata;
        sd::Staticdata data;
        for (const RaceType& race : races) {
            sd::Creature* creature = race.boss ? data.add_bosses() : data.add_monsters();
            creature->set_raceid(race.raceId);
            creature->set_name(race.name);
            if (race.hasCategory)
                creature->set_category(race.category);
            creature->mutable_outfit()->set_looktype(race.outfit.type);
            creature->mutable_outfit()->set_lookaddons(race.outfit.addons);
        }
        const std::string dir = "/races" + std::to_string(++m_raceDirs) + "/";
        const std::string bytes = data.SerializeAsString();
        const std::string catalogue = R"([{"type":"staticdata","file":"static.dat"}])";
        ASSERT_TRUE(g_resources.writeFileBytes(dir + "static.dat", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true));
        ASSERT_TRUE(g_resources.writeFileContents(dir + "catalog-content.json", catalogue));
        ASSERT_TRUE(g_things.loadStaticData(dir));
    }

    void TearDown() override
    {
        if (m_raceDirs != 0)
            setRaces({});
        ServerMessageTest::TearDown();
    }

private:
    int m_raceDirs = 0;
};

inline RaceType race(uint32_t id, const std::string& name, bool hasCategory, uint32_t category = 0, bool boss = false, uint16_t lookType = 1)
{
    RaceType r;
    r.raceId = id;
    r.name = name;
    r.hasCategory = hasCategory;
    r.category = category;
    r.boss = boss;
    r.outfit.type = lookType;
    return r;
}
