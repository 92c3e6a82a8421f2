// The client as a packager installs it: `cmake --install` into a temporary
// prefix, then the installed program started from an unrelated directory
// against the installed demo server, on a virtual X server of its own; and
// the uninstall that takes it all away again.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "demo_session.h"
#include "program_helpers.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

const fs::path BuildDir = ZARET_BUILD_DIR;
const fs::path Manifest = BuildDir / "install_manifest.txt";
// Where the start-up looks from P/bin: ../share/games/ and the compact name.
const std::string WorkDir = "share/games/zaret";
const std::chrono::seconds Step{60};

// Every file and folder below the root, files with their size and time,
// leaving out one folder (the per-user directory the program may write;
// making it touches its parent's time, so folders count by name alone).
using Tree = std::map<std::string, std::pair<uintmax_t, fs::file_time_type>>;
Tree snapshot(const fs::path& root, const fs::path& leftOut = {})
{
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == leftOut) {
            it.disable_recursion_pending();
            continue;
        }
        auto& entry = tree[fs::relative(it->path(), root).string()];
        if (!it->is_directory())
            entry = {it->file_size(), it->last_write_time()};
    }
    return tree;
}

std::vector<std::string> differences(const Tree& before, const Tree& after)
{
    std::vector<std::string> changed;
    for (const auto& [path, entry] : after)
        if (!before.count(path) || before.at(path) != entry)
            changed.push_back(path);
    for (const auto& [path, entry] : before)
        if (!after.count(path))
            changed.push_back(path + " (removed)");
    return changed;
}

// The build directory's manifest belongs to the developer's own install:
// it is put back as it was whatever the test does.
class ManifestKeeper
{
public:
    ManifestKeeper()
    {
        if (std::ifstream in{Manifest, std::ios::binary}) {
            std::ostringstream text;
            text << in.rdbuf();
            m_saved = text.str();
        }
    }
    ~ManifestKeeper()
    {
        std::error_code ec;
        if (m_saved)
            std::ofstream(Manifest, std::ios::binary | std::ios::trunc) << *m_saved;
        else
            fs::remove(Manifest, ec);
    }

private:
    std::optional<std::string> m_saved;
};

// A player's own install: the prefix ~/.local, so the per-user folder
// (~/.local/share/zaret/) lies beside the installed work directory
// (~/.local/share/games/zaret/). The player played an earlier build, whose
// settings lie in ~/.local/share/koravel/koravel/.
TEST(Install, TheInstalledClientRunsFromAnyDirectoryAndUninstallsCleanly)
{
    // Started from a folder with nothing of its own, with a home of its own.
    const TempTree tree;
    const fs::path home = tree.path() / "home", prefix = home / ".local", cwd = home / "elsewhere";
    const fs::path userDir = prefix / "share/zaret";
    const fs::path earlierSettings = prefix / "share/koravel/koravel/settings.ksml";
    fs::create_directories(earlierSettings.parent_path());
    std::ofstream(earlierSettings) << "frame-rate: 30\n";
    const fs::path manifest = tree.path() / "manifest.txt";
    fs::create_directories(cwd);
    {
        const ManifestKeeper keeper;
        const ProgramResult install = runProgram({ZARET_CMAKE, "--install", BuildDir.string(), "--prefix", prefix.string()}, tree.path(), {},
                                                 std::chrono::seconds(240));
        ASSERT_EQ(install.status, 0) << install.output;
        fs::copy_file(Manifest, manifest);
    }

    struct Installed
    {
        std::string path;
        bool executable;
    };
    for (const Installed& file : {Installed{"bin/zaret", true}, Installed{"bin/zaret-demo-server", true},
                                  Installed{WorkDir + "/init.lua", false}, Installed{WorkDir + "/config.ini", false},
                                  Installed{WorkDir + "/data/setup.ksml", false}, Installed{WorkDir + "/modules/login/login.ksmod", false},
                                  Installed{WorkDir + "/things/1098/Zaret.dat", false}, Installed{WorkDir + "/things/1098/Zaret.spr", false},
                                  Installed{WorkDir + "/fonts/DejaVuSans.ttf", false}, Installed{WorkDir + "/fonts/LICENSE", false},
                                  Installed{"share/applications/zaret.desktop", false},
                                  Installed{"share/icons/hicolor/48x48/apps/zaret.png", false},
                                  Installed{"share/icons/hicolor/scalable/apps/zaret.svg", false}}) {
        const fs::path path = prefix / file.path;
        ASSERT_TRUE(fs::is_regular_file(path)) << file.path << " was not installed";
        EXPECT_EQ((fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none, file.executable) << file.path;
    }

    // The menu entry starts the installed program and names the installed icon.
    const std::string entry = e2e::readFile(prefix / "share/applications/zaret.desktop");
    EXPECT_THAT(entry, ::testing::StartsWith("[Desktop Entry]\n"));
    for (const char* line : {"\nType=Application\n", "\nName=Zaret\n", "\nExec=zaret\n", "\nIcon=zaret\n", "\nTerminal=false\n",
                             "\nStartupWMClass=zaret\n"})
        EXPECT_THAT(entry, HasSubstr(line));

    const Tree before = snapshot(home, userDir);
    e2e::DemoSession session({prefix / "bin/zaret", prefix / "bin/zaret-demo-server", {}, cwd});
    // No XDG_DATA_HOME: the per-user directory is the default one below the home.
    ASSERT_TRUE(session.start({}, {{"HOME", home.string()}, {"XDG_DATA_HOME", ""}})) << session.error();
    e2e::WindowDriver& window = session.window();
    ASSERT_TRUE(window.findWindow(session.client().pid(), Step)) << session.clientLog();
    window.focus();
    ASSERT_TRUE(session.waitForClientLog("Login window shown", 1, Step)) << session.clientLog();
    EXPECT_TRUE(e2e::waitUntil([&] { return e2e::litShare(window.capture()) > 0.05; }, Step)) << "the login window is not drawn";

    // Into the world: the game data comes from the installed work directory.
    window.type("demo");
    window.tap("Tab");
    window.type("demo");
    window.tap("Return");
    ASSERT_TRUE(session.waitForClientLog("Character list shown", 1, Step)) << session.clientLog() << session.serverLog();
    window.tap("Return");
    ASSERT_TRUE(session.waitForClientLog("Game screen shown for Aster", 1, Step)) << session.clientLog();
    EXPECT_TRUE(e2e::waitUntil([&] { return e2e::litShare(window.capture()) > 0.5; }, Step)) << "the map is not drawn";
    EXPECT_EQ(session.client().stop(SIGTERM, Step), 0) << session.clientLog();
    EXPECT_EQ(session.server().stop(SIGTERM, Step), 0) << session.serverLog();

    const std::string log = session.clientLog();
    EXPECT_THAT(log, Not(::testing::ContainsRegex("(error|warning)(\x1b\\[[0-9;]*m)?\\]"))) << log;
    EXPECT_THAT(log, HasSubstr("Shutting down"));
    // Nothing written in the installed files, the current folder or the
    // rest of the home; the settings went to the per-user directory.
    EXPECT_THAT(differences(before, snapshot(home, userDir)), ::testing::IsEmpty());
    EXPECT_TRUE(fs::is_regular_file(userDir / "settings.ksml")) << log;
    EXPECT_THAT(e2e::readFile(userDir / "settings.ksml"), HasSubstr("frame-rate: 30")) << "the earlier build's settings were not taken over";
    EXPECT_THAT(log, HasSubstr("Settings taken over from " + earlierSettings.string()));
    EXPECT_THAT(e2e::readFile(userDir / "zaret.log"), HasSubstr("Shutting down"));

    // The uninstall removes every installed file and the folders it leaves
    // empty; the player's settings stay.
    const ProgramResult uninstall =
        runProgram({ZARET_CMAKE, "-DMANIFEST=" + manifest.string(), "-DWORK_DIR=" + WorkDir, "-P", ZARET_UNINSTALL_SCRIPT}, tree.path());
    ASSERT_EQ(uninstall.status, 0) << uninstall.output;
    std::vector<std::string> left;
    for (const auto& item : fs::recursive_directory_iterator(prefix))
        if (!item.is_directory())
            left.push_back(fs::relative(item.path(), prefix).string());
    std::sort(left.begin(), left.end());
    EXPECT_THAT(left, ::testing::ElementsAre("share/koravel/koravel/settings.ksml", "share/zaret/settings.ksml", "share/zaret/zaret.log"));
    EXPECT_FALSE(fs::exists(prefix / WorkDir / "modules"));
    EXPECT_FALSE(fs::exists(prefix / "bin/zaret"));
}

} // namespace
