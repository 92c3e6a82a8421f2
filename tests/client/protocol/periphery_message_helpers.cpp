/*
 * Adds a second layer over the event recorder: besides being logged as text, the last captured
 * event leaves its arguments in the Lua global lastArgs, which tests then query by expression.
 * SetUp installs the recording functions first and wraps them afterwards.
 */
#include "periphery_message_helpers.h"

namespace {

// Reads capturedEvents, which must already be set. Each wrapper stores the arguments and then
// calls the function it replaced, so the event is still logged.
constexpr const char* PeripheryCapture = R"lua(
lastArgs = nil
for _, name in ipairs(capturedEvents) do
  local recorder = g_game[name]
  g_game[name] = function(...)
    lastArgs = {...}
    recorder(...)
  end
end
function keysOf(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = tostring(k) end
  table.sort(keys)
  return table.concat(keys, ',')
end
)lua";

} // namespace

const std::vector<std::string>& peripheryEvents()
{
    static const std::vector<std::string> names = {"onParseBestiaryRaces", "onParseBestiaryOverview", "onUpdateBestiaryMonsterData",
        "onUpdateBestiaryCharmsData", "onParseSendBosstiary", "onParseBosstiarySlots", "onQuestLog", "onQuestLine", "onPlayerGoods",
        "onGMActions", "onModalDialog", "onAddAutomapFlag", "onRemoveAutomapFlag", "onParseStoreGetCoin", "onParseStoreGetPurchaseStatus",
        "onParseStoreGetCategories", "onParseStoreOfferDescriptions", "onParseStoreError", "onOpenForge", "forgeData", "forgeResultData",
        "onBrowseForgeHistory", "onDailyReward", "onOpenRewardWall", "onDailyRewardCollectionState", "onUpdateBlessDialog",
        "onPreyRerollPrice", "onPreyFreeRerolls", "onPreyTimeLeft", "onSpellCooldown", "onSpellGroupCooldown", "onMultiUseCooldown",
        "onBossCooldown", "onSupplyTracker", "onImpactTracker", "onPartyAnalyzer", "onRestingAreaState", "onPassiveData",
        "onWeaponProficiencyExperience"};
    return names;
}

void PeripheryMessageTest::SetUp()
{
    ServerMessageTest::SetUp();
    m_recorder->watchGame(peripheryEvents());
    std::string list = "capturedEvents = {";
    // Builds text such as capturedEvents = {'onQuestLog','onQuestLine',}; Lua accepts the trailing
    // comma.
    for (const std::string& name : peripheryEvents())
        list += "'" + name + "',";
    ASSERT_EQ(m_recorder->run(list + "}"), "");
    ASSERT_EQ(m_recorder->run(PeripheryCapture), "");
}

std::string PeripheryMessageTest::arg(const std::string& expression)
{
    // Calling a function at once binds args to lastArgs: args[1] becomes (function(args) return
    // args[1] end)(lastArgs).
    return m_recorder->eval("(function(args) return " + expression + " end)(lastArgs)");
}

std::string PeripheryMessageTest::keysOf(const std::string& expression) { return arg("keysOf(" + expression + ")"); }
