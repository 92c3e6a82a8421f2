#pragma once

// Holds registration units to their checked-in manifests.
//
// A manifest is a text file in tests/framework/luaapi/manifests/, one
// registration per line in the form of LuaRegistration::line(), in
// registration order; blank lines and lines starting with '#' are skipped.
//
//     const auto units = captureUnits(frameworkLuaUnits());   // after g_lua.init()
//     EXPECT_EQ(manifestDifferences(units.at("core_classes"), readManifest("core_classes")), NoDifferences);
//
// Each difference is one line: "missing: <line>", "extra: <line>",
// "bound twice: <line>", "mis-typed: <expected> / got <actual>",
// "out of order: <line>".

#include <iosfwd>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/lua/lua_registration_manifest.h"
#include "framework/luaapi/framework_lua_classes.h"

inline const std::vector<std::string> NoDifferences;

// The lines of manifests/<name>.txt; a missing file gives one line that
// cannot match, so the comparison fails and names it. So does an entry
// that is commented out: an entry is listed or left out, never parked in a
// comment where no comparison sees it.
std::vector<std::string> readManifest(const std::string& name);
std::vector<std::string> manifestLines(std::istream& text);

// Whether a manifest comment, or a line of C++, holds an entry or a
// registration call that is commented out.
bool isCommentedOutEntry(std::string_view manifestLine);
bool isCommentedOutRegistration(std::string_view sourceLine);
// The commented-out registration calls of the .cpp files in the folder, as
// "file:line: text".
std::vector<std::string> commentedOutRegistrations(const std::string& folder);

std::vector<std::string> manifestDifferences(const std::vector<LuaRegistration>& actual, const std::vector<std::string>& expected);

// Runs the units in order, each inside a capture of its own, and gives each
// unit's registrations by its name. Needs a fresh Lua state (g_lua.init()).
std::map<std::string, std::vector<LuaRegistration>> captureUnits(std::span<const FrameworkLuaUnit> units);

// The manifest lines of the registrations, for writing a new list.
std::string manifestText(const std::vector<LuaRegistration>& entries);
