// The command line of the zaret binary, run in temporary work directories.
#include <regex>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "demo_session.h"
#include "program_helpers.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string Binary = ZARET_BINARY;

// A work directory whose script reports the write directory and stops.
void writeStoppingScript(const TempTree& tree)
{
    tree.write("init.lua", "g_resources.setupUserWriteDir('zaret-test/')\n"
                           "g_logger.info('write dir: ' .. g_resources.getWriteDir())\n"
                           "g_app.exit()\n");
}

std::map<std::string, std::string> privateHome(const TempTree& tree)
{
    return {{"HOME", (tree.path() / "home").string()}, {"XDG_DATA_HOME", (tree.path() / "home/data").string()}};
}

// --help and --version answer from a folder with no work directory
// anywhere the program looks, and print nothing before their answer.
TEST(CommandLine, HelpAndVersionAnswerFromAnyFolder)
{
    struct Case { std::vector<std::string> options; std::string startsWith; };
    const Case cases[] = {
        {{"--help"}, "Usage: " + Binary + " [options]\n"},
        {{"--foo", "-h", "--bar"}, "Usage: " + Binary + " [options]\n"},
        {{"/?"}, "Usage: " + Binary + " [options]\n"},
        {{"--login=127.0.0.1:7171", "--help"}, "Usage: " + Binary + " [options]\n"},
        {{"--version"}, "zaret 4.x ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        TempTree tree; // no init.lua
        std::vector<std::string> args{Binary};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult run = runProgram(args, tree.path(), privateHome(tree));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, ::testing::StartsWith(c.startsWith));
        EXPECT_THAT(run.output, Not(HasSubstr("Application started")));
        EXPECT_FALSE(std::filesystem::exists(tree.path() / "home")) << "nothing is written for an answer";
    }
}

// What is not exactly a help option starts the client as usual.
TEST(CommandLine, NearHelpOptionsStartTheClient)
{
    for (const char* option : {"--HELP", "--help=1", "-H", "--versions"}) {
        SCOPED_TRACE(option);
        TempTree tree;
        writeStoppingScript(tree);
        const ProgramResult run = runProgram({Binary, option}, tree.path(), privateHome(tree));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("Application started at "));
        EXPECT_THAT(run.output, Not(HasSubstr("Usage: ")));
        EXPECT_THAT(run.output, HasSubstr("write dir: "));
    }
}

// The help names every option this build reads, one line each, and no
// other: the engine's and those the bundled modules ask for.
TEST(CommandLine, HelpListsTheOptionsThisBuildReads)
{
    TempTree tree;
    const ProgramResult run = runProgram({Binary, "--help"}, tree.path());
    ASSERT_EQ(run.status, 0) << run.output;
    std::set<std::string> listed;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        static const std::regex option(R"(^  (-[-a-z]+).*)");
        std::smatch m;
        if (std::regex_match(line, m, option))
            listed.insert(m[1]);
    }

    // The modules' options: Client.option("name") and init.lua's own look.
    std::set<std::string> read = {"--help", "--version", "--user-dir", "-mobile"};
    static const std::regex asked(R"re(Client\.option\("([a-z-]+)"\)|find\("(--[a-z-]+)")re");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ZARET_WORK_DIR)) {
        if (entry.path().extension() != ".lua")
            continue;
        const std::string text = e2e::readFile(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), asked); it != std::sregex_iterator(); ++it)
            read.insert((*it)[1].matched ? "--" + (*it)[1].str() : (*it)[2].str());
    }
    EXPECT_EQ(listed, read) << run.output;
    // The one thing read from the environment.
    EXPECT_THAT(run.output, HasSubstr("ZARET_PASSWORD"));
}

// Colour codes only for a terminal: a redirected log, as a bug report
// carries it, is plain text.
TEST(CommandLine, LogLinesAreColouredOnlyOnATerminal)
{
    TempTree tree;
    tree.write("init.lua", "g_logger.warning('careful')\ng_app.exit()\n");
    const ProgramResult piped = runProgram({Binary}, tree.path(), privateHome(tree));
    EXPECT_EQ(piped.status, 0) << piped.output;
    EXPECT_THAT(piped.output, HasSubstr("[warning] careful"));
    EXPECT_THAT(piped.output, Not(HasSubstr("\x1b[")));

    auto env = privateHome(tree);
    env["TERM"] = "xterm";
    const ProgramResult terminal = runProgramOnTerminal({Binary}, tree.path(), env);
    EXPECT_EQ(terminal.status, 0) << terminal.output;
    EXPECT_THAT(terminal.output, ::testing::ContainsRegex("\\[(\x1b\\[[0-9;]*m)+warning\x1b\\[m\\] careful")) << terminal.output;
}

TEST(CommandLine, NoWorkDirectoryIsAFatalError)
{
    TempTree tree; // no init.lua anywhere the program looks
    const ProgramResult run = runProgram({Binary}, tree.path());
    EXPECT_EQ(run.status, 255) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Unable to find work directory, the application cannot be initialized."));
}

TEST(CommandLine, TheFirstUserDirOptionDecides)
{
    TempTree tree;
    writeStoppingScript(tree);
    const std::string a = (tree.path() / "users/a").string(), b = (tree.path() / "users/b").string();
    struct Case { std::vector<std::string> options; std::string expected; };
    const Case cases[] = {
        {{"--user-dir=" + a, "--user-dir=" + b}, a},
        {{"-x", "--user-dir=" + b}, b},
        // An empty value ends the walk: no override, the per-user directory is used.
        {{"--user-dir=", "--user-dir=" + a}, (tree.path() / "home").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        std::vector<std::string> args{Binary};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult run = runProgram(args, tree.path(), privateHome(tree));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("write dir: " + c.expected)) << run.output;
    }
}

TEST(CommandLine, StartupOptionsAreLogged)
{
    TempTree tree;
    writeStoppingScript(tree);
    const ProgramResult run = runProgram({Binary, "-x", "--y"}, tree.path(), privateHome(tree));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Startup options:  -x --y"));
}

TEST(CommandLine, AFailingStartScriptIsFatal)
{
    TempTree tree;
    tree.write("init.lua", "this is not lua");
    const ProgramResult run = runProgram({Binary}, tree.path(), privateHome(tree));
    EXPECT_EQ(run.status, 255) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Failed to load script 'init.lua'"));
    EXPECT_THAT(run.output, HasSubstr("Unable to run script init.lua!"));
}

TEST(CommandLine, WithoutADisplayItSaysSo)
{
    TempTree tree;
    writeStoppingScript(tree);
    const ProgramResult run = runProgram({Binary}, tree.path(), {{"DISPLAY", ""}});
    EXPECT_EQ(run.status, 255) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Unable to open the X display"));
}

} // namespace
