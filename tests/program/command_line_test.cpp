// The command line of the zaret binary, run in temporary work directories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "program_helpers.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string Binary = ZARET_BINARY;

const std::string UsageText =
    " [options]\n"
    "\n"
    "General options:\n"
    "  --help, -h, /?              Show this help message and exit\n"
    "  --user-dir=<path>           Use <path> for configs/profiles instead of the default user dir\n"
    "  --encrypt <password>        Encrypt assets (requires ENABLE_ENCRYPTION == 1 && ENABLE_ENCRYPTION_BUILDER == 1 build)\n"
    "\n"
    "DAT debugging:\n"
    "  --dump-dat-to-json=<path|ver> Dump the specified Zaret DAT file or version as JSON (requires FRAMEWORK_EDITOR build)\n"
    "    --dump-dat-output=<path>    Write JSON to file instead of stdout\n"
    "    --dump-dat-compact          Emit compact (single-line) JSON\n";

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

TEST(CommandLine, HelpIsPrintedOnlyOnceTheWorkDirectoryIsFound)
{
    ASSERT_EQ(UsageText.size(), 572u);
    struct Case { std::vector<std::string> options; bool usage; };
    const Case cases[] = {
        {{"--help"}, true},
        {{"--foo", "-h", "--bar"}, true},
        {{"/?"}, true},
        {{"--HELP"}, false},
        {{"--help=1"}, false},
        {{"-H"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        TempTree tree;
        writeStoppingScript(tree);
        std::vector<std::string> args{Binary};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult run = runProgram(args, tree.path(), privateHome(tree));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("Application started at "));
        if (c.usage) {
            const size_t at = run.output.find("Usage: ");
            ASSERT_NE(at, std::string::npos) << run.output;
            EXPECT_EQ(run.output.substr(at), "Usage: " + Binary + UsageText);
        } else {
            EXPECT_THAT(run.output, Not(HasSubstr("Usage: ")));
            EXPECT_THAT(run.output, HasSubstr("write dir: "));
        }
    }
}

TEST(CommandLine, HelpWithoutAWorkDirectoryIsAFatalError)
{
    TempTree tree; // no init.lua anywhere the program looks
    const ProgramResult run = runProgram({Binary, "--help"}, tree.path());
    EXPECT_EQ(run.status, 255) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Unable to find work directory, the application cannot be initialized."));
    EXPECT_THAT(run.output, Not(HasSubstr("Usage: ")));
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
