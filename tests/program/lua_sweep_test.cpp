// Issue 82: every entry of the binding manifests called the wrong ways by the
// real client, with the engine's registrations as the client makes them. One
// test per bridge (the framework's manifests, the client's); the Lua side is
// tests/program/lua_sweep.lua. The sanitizer build runs the same sweep.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_session.h"
#include "program_helpers.h"

namespace {

const std::string ProgramBinary = ZARET_BINARY;

struct Entry
{
    std::string kind; // function, global, static, member
    std::string owner; // table or class; empty for a global
    std::string name;
    int args = 0;
    std::string result;
    std::string signature;
};

struct Manifests
{
    std::vector<Entry> entries;
    std::map<std::string, std::string> bases; // class -> base
};

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The argument count of "(a, list of b, map of c to d)": top-level commas.
int countArguments(const std::string& list)
{
    if (list.find_first_not_of(' ') == std::string::npos)
        return 0;
    int count = 1;
    for (const char c : list)
        count += c == ',';
    return count;
}

// "member Config.setValue (string, string) -> nothing" and the like. Tuples
// hold commas too ("tuple of a, b"): arguments rarely are, and a surplus
// nil argument is one more wrong argument.
void readManifest(const std::filesystem::path& path, Manifests& out)
{
    static const std::regex entryLine(R"(^(function|global|static|member) (?:([A-Za-z_][A-Za-z0-9_]*)\.)?([A-Za-z_][A-Za-z0-9_]*) \((.*)\) -> (.*)$)");
    static const std::regex classLine(R"(^class ([A-Za-z_][A-Za-z0-9_]*) : ([A-Za-z_][A-Za-z0-9_]*)$)");
    std::istringstream in(readFile(path));
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, entryLine))
            out.entries.push_back({m[1], m[2], m[3], countArguments(m[4]), m[5], m[4]});
        else if (std::regex_match(line, m, classLine))
            out.bases[m[1]] = m[2];
    }
}

std::string luaString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// SWEEP = {entries = {...}, bases = {...}}: every class of both bridges is
// known as a class, so a member's result of a class type is checked too.
std::string sweepTable(const Manifests& sweep, const Manifests& all)
{
    std::string lua = "SWEEP = { entries = {\n";
    for (const Entry& e : sweep.entries) {
        lua += "{ kind = " + luaString(e.kind) + ", name = " + luaString(e.name) + ", args = " + std::to_string(e.args) +
               ", result = " + luaString(e.result) + ", signature = " + luaString(e.signature);
        if (!e.owner.empty())
            lua += ", owner = " + luaString(e.owner);
        lua += " },\n";
    }
    lua += "}, bases = {\n";
    for (const auto& [name, base] : all.bases)
        lua += "[" + luaString(name) + "] = " + luaString(base) + ",\n";
    lua += "} }\n";
    return lua;
}

Manifests readManifests(const std::filesystem::path& directory)
{
    Manifests manifests;
    std::vector<std::filesystem::path> files;
    for (const auto& file : std::filesystem::directory_iterator(directory))
        if (file.path().extension() == ".txt")
            files.push_back(file.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
        readManifest(file, manifests);
    return manifests;
}

// The lines of the client's output the sweep's calls made that are long or
// quote more of the 1 MB argument than a log line quotes of a text (4 KiB,
// Logger::QuotedBytes), each with the call logged before it. A line the
// script itself logs through g_logger is its argument, cut at 64 KiB.
std::vector<std::string> longLogLines(const std::string& output)
{
    std::vector<std::string> found;
    std::istringstream in(output);
    std::string line;
    std::string call = "(before the sweep)";
    const std::string quoted((4 << 10) + 1, 'Q');
    while (std::getline(in, line)) {
        if (const size_t at = line.find("sweep call "); at != std::string::npos && line.size() < 4096) {
            call = line.substr(at);
            continue;
        }
        if (call.find(": g_logger.") != std::string::npos)
            continue;
        if (line.size() > (16 << 10) || line.find(quoted) != std::string::npos)
            found.push_back(call + " logged " + std::to_string(line.size()) + " bytes: " + line.substr(0, 300));
    }
    return found;
}

struct SweepRun
{
    int status = -1;
    std::string results;
    std::vector<std::string> longLines;
    std::string outputTail;
    std::string output;
};

SweepRun runSweep(const Manifests& sweep, const Manifests& all)
{
    TempTree tree;
    tree.write("init.lua", sweepTable(sweep, all) + readFile(ZARET_SWEEP_SCRIPT));
    e2e::VirtualDisplay display;
    SweepRun run;
    if (!display.start(tree.path())) {
        run.outputTail = "no virtual display";
        return run;
    }
    std::map<std::string, std::string> env{{"DISPLAY", display.name()},
                                           {"HOME", (tree.path() / "home").string()},
                                           {"XDG_DATA_HOME", (tree.path() / "home/data").string()},
                                           {"ALSOFT_DRIVERS", "null"}};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Outside the sanitizers, glibc's checking allocator: a write into freed
    // or foreign memory by an uninstrumented library (PhysFS wrote into a
    // freed path) aborts at the next allocation instead of now and then.
    if (const char* checker = "/lib/x86_64-linux-gnu/libc_malloc_debug.so.0"; std::filesystem::exists(checker)) {
        env["LD_PRELOAD"] = checker;
        env["GLIBC_TUNABLES"] = "glibc.malloc.check=3";
    }
#endif
    const auto outputFile = tree.path() / "output";
    const pid_t pid = startProgram({ProgramBinary}, tree.path(), env, outputFile);
    const ProgramResult result = waitProgram(pid, outputFile, std::chrono::seconds(240));
    run.status = result.status;
    run.results = readFile(tree.path() / "sweep-results.txt");
    run.longLines = longLogLines(result.output);
    // The last lines, each cut short, for the failure message; the whole
    // output next to the results file.
    std::istringstream lines(result.output.size() > 200000 ? result.output.substr(result.output.size() - 200000) : result.output);
    std::vector<std::string> tail;
    for (std::string line; std::getline(lines, line);)
        tail.push_back(line.size() > 300 ? line.substr(0, 300) + "..." : line);
    for (size_t i = tail.size() > 30 ? tail.size() - 30 : 0; i < tail.size(); ++i)
        run.outputTail += tail[i] + "\n";
    run.output = result.output;
    return run;
}

void expectClean(const char* bridge, const Manifests& sweep, const Manifests& all)
{
    ASSERT_GT(sweep.entries.size(), 100u) << "the manifests were not read";
    const SweepRun run = runSweep(sweep, all);
    std::ofstream(std::string("lua-sweep-") + bridge + ".txt") << run.results;
    std::ofstream(std::string("lua-sweep-") + bridge + "-output.txt") << run.output;
    // The figures for the note, on the test's own output.
    std::cout << bridge << " sweep: " << run.results.substr(0, run.results.find('\n')) << std::endl;
    EXPECT_EQ(run.status, 0) << run.outputTail;
    ASSERT_FALSE(run.results.empty()) << "the sweep wrote no results\n" << run.outputTail;
    EXPECT_EQ(run.results.rfind("entries " + std::to_string(sweep.entries.size()) + " ", 0), 0u) << run.results;
    EXPECT_EQ(run.results.find("\nproblem "), std::string::npos) << run.results;
    EXPECT_EQ(run.results.find("sweep failed"), std::string::npos) << run.results;
    for (const std::string& line : run.longLines)
        ADD_FAILURE() << line;
}

TEST(LuaSweep, FrameworkEntries)
{
    Manifests all = readManifests(ZARET_FRAMEWORK_MANIFESTS);
    Manifests framework = all;
    // The root class's own two members, which no manifest lists.
    framework.entries.push_back({"member", "LuaObject", "getClassName", 0, "string", ""});
    framework.entries.push_back({"member", "LuaObject", "getFieldsTable", 0, "Lua table", ""});
    const Manifests client = readManifests(ZARET_CLIENT_MANIFESTS);
    all.bases.insert(client.bases.begin(), client.bases.end());
    expectClean("framework", framework, all);
}

TEST(LuaSweep, ClientEntries)
{
    Manifests all = readManifests(ZARET_CLIENT_MANIFESTS);
    const Manifests client = all;
    const Manifests framework = readManifests(ZARET_FRAMEWORK_MANIFESTS);
    all.bases.insert(framework.bases.begin(), framework.bases.end());
    expectClean("client", client, all);
}

} // namespace
