/*
 * Checks that the Lua API registered by the framework's units agrees with checked-in text lists,
 * after testing the comparing tools on small literal cases. Captured registrations and list lines
 * meet in manifestDifferences, which returns readable lines for what deviates, so an empty result
 * means agreement. The scans for commented-out entries and calls guard the two inputs of that
 * comparison, because something disabled on both sides would still match. The last test does the
 * real comparison, with the Lua state up from before the capture until all units are compared.
 */
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/graphical_application.h"
#include "framework/lua/lua_interface.h"
#include "registration_manifest_helpers.h"

namespace {

// The base comes last here so that only class rows need to pass it; the braces put it back ahead
// of the signature, where LuaRegistration takes it.
LuaRegistration entry(std::string kind, std::string owner, std::string name, std::string signature, std::string base = {})
{
    return {std::move(kind), std::move(owner), std::move(name), std::move(base), std::move(signature)};
}

TEST(RegistrationManifest, DifferencesAreNamedOneByOne)
{
    const std::vector<std::string> expected = {
        "table g_t",
        "function g_t.a () -> bool",
        "function g_t.b (string view) -> nothing",
        "class K : LuaObject",
        "member K.c (uint16) -> int32",
    };
    // The same five entries as the list, in its order. The rows below pick from them by index, so
    // good[2] has to stay g_t.b and good[3] the class K.
    const std::vector<LuaRegistration> good = {
        entry("table", "g_t", "", ""),
        entry("function", "g_t", "a", "() -> bool"),
        entry("function", "g_t", "b", "(string view) -> nothing"),
        entry("class", "K", "", "", "LuaObject"),
        entry("member", "K", "c", "(uint16) -> int32"),
    };
    EXPECT_EQ(manifestDifferences(good, expected), NoDifferences);

    // Each row alters the good list in one way. A changed signature or base under the same kind
    // and name gives one mis-typed line, while a changed kind gives an extra and a missing, so the
    // kind is part of what identifies an entry.
    const struct
    {
        const char* what;
        std::vector<LuaRegistration> actual;
        // The exact lines in their order. Swapping a and b yields a single line, for b, which
        // comes ahead of its turn; a is not reported as well.
        std::vector<std::string> differences;
    } rows[] = {
        {"missing", {good[0], good[1], good[3], good[4]}, {"missing: function g_t.b (string view) -> nothing"}},
        {"extra",
         {good[0], good[1], good[2], entry("function", "g_t", "x", "() -> nothing"), good[3], good[4]},
         {"extra: function g_t.x () -> nothing"}},
        {"mis-typed",
         {good[0], good[1], entry("function", "g_t", "b", "(string) -> nothing"), good[3], good[4]},
         {"mis-typed: function g_t.b (string view) -> nothing / got function g_t.b (string) -> nothing"}},
        {"wrong base",
         {good[0], good[1], good[2], entry("class", "K", "", "", "Event"), good[4]},
         {"mis-typed: class K : LuaObject / got class K : Event"}},
        {"out of order", {good[0], good[2], good[1], good[3], good[4]}, {"out of order: function g_t.b (string view) -> nothing"}},
        {"twice", {good[0], good[1], good[2], good[1], good[3], good[4]}, {"bound twice: function g_t.a () -> bool"}},
        {"static kind", {good[0], good[1], entry("static", "g_t", "b", "(string view) -> nothing"), good[3], good[4]},
         {"extra: static g_t.b (string view) -> nothing", "missing: function g_t.b (string view) -> nothing"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(manifestDifferences(row.actual, expected), row.differences) << row.what;
}

// An entry or a registration call that is commented out is refused, not
// taken for a note: it would leave the API short without any comparison
// seeing it.
TEST(RegistrationManifest, CommentedOutEntriesAndCallsAreRefused)
{
    // The bool is the expected verdict. An entry counts as disabled with or without a space after
    // the '#', and even behind a remark in parentheses. The last two rows are prose that merely
    // uses words such as "class" and "members".
    const std::pair<const char*, bool> comments[] = {
        {"# (with the typing notice) member Creature.sendTyping () -> nothing", true},
        {"#member K.c (uint16) -> int32", true},
        {"# function g_t.a () -> bool", true},
        {"# static Protocol.create () -> Protocol", true},
        {"# global tocolor (string) -> Color", true},
        {"# class K : LuaObject", true},
        {"# table g_t", true},
        {"# The game widget classes, each under UIWidget with its factory first and", false},
        {"# its members in order; the last class has no entries.", false},
    };
    for (const auto& [line, refused] : comments)
        EXPECT_EQ(isCommentedOutEntry(line), refused) << line;
    // Five lines go in and three come out: the note and the blank line are dropped, but the
    // disabled entry keeps its place under a prefix, so the comparison still gets to see it.
    std::istringstream manifest("table g_t\n# member g_t.x () -> nothing\n# a note\n\nfunction g_t.a () -> bool\n");
    EXPECT_EQ(manifestLines(manifest),
        (std::vector<std::string>{"table g_t", "(commented-out entry) # member g_t.x () -> nothing", "function g_t.a () -> bool"}));

    // Only a comment that starts the line disables a call; the fourth row is live code with a
    // remark behind it.
    const std::pair<const char*, bool> sources[] = {
        {"    // bindMember<Creature>(\"sendTyping\", &Creature::sendTyping);", true},
        {"//g_lua.registerClassMemberFunction(\"Creature\", \"x\", f);", true},
        {"    // bindAs<LocalPlayer, &LocalPlayer::setSkill, void, Ksc::Skill>(\"setSkill\");", true},
        {"    bindWidget(\"setId\", &UIWidget::setId); // the same member as setWidgetId", false},
        {"    // The player's own vocation, not the creature's.", false},
        {"    bindWidget(\"setId\", &UIWidget::setId);", false},
    };
    for (const auto& [line, refused] : sources)
        EXPECT_EQ(isCommentedOutRegistration(line), refused) << line;
    EXPECT_EQ(commentedOutRegistrations(ZARET_LUAAPI_SOURCES), NoDifferences);
}

// Every unit of the framework registration, as Application::registerLuaFunctions
// runs them, against its checked-in list. No window, GL or sound is needed:
// registration only takes the singletons' addresses.
TEST(RegistrationManifest, EveryFrameworkUnitMatchesItsList)
{
    g_lua.init();
    const auto captured = captureUnits(frameworkLuaUnits());
    for (const FrameworkLuaUnit& unit : frameworkLuaUnits()) {
        // at() throws for a unit that was not captured, so a skipped unit fails the test instead
        // of passing unseen.
        const std::vector<LuaRegistration>& entries = captured.at(unit.name);
        EXPECT_EQ(manifestDifferences(entries, readManifest(unit.name)), NoDifferences) << unit.name << ":\n" << manifestText(entries);
    }
    g_lua.terminate();
}

} // namespace
