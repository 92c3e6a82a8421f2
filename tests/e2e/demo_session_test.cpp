// One whole session as a player plays it: the login window, the character
// list, the game screen, walking, chat, the menu, logging out and quitting,
// with real key events on a virtual X server of the test's own. The
// screens are compared against golden images; ZARET_UPDATE_GOLDENS=1
// writes them anew instead.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "demo_session.h"

using namespace e2e;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Sanitizer builds run several times slower.
const std::chrono::milliseconds Step = std::getenv("ZARET_E2E_SLOW") ? 90s : 30s;

// ZARET_E2E_WORK_DIR runs the session on another work directory (a
// module under development).
Paths buildPaths()
{
    const char* workDir = std::getenv("ZARET_E2E_WORK_DIR");
    return {ZARET_BINARY, ZARET_DEMO_SERVER, ZARET_DEMO_DATA, workDir ? workDir : ZARET_WORK_DIR};
}

// Compares the window with its golden image, or writes the golden image
// when asked to. Water and the wandering creature move: captures are
// taken for a while and the closest one counts.
void expectScreen(WindowDriver& window, const std::string& name, double tolerance, const DemoSession& session)
{
    const std::filesystem::path golden = std::filesystem::path(ZARET_GOLDEN_DIR) / (name + ".png");
    if (std::getenv("ZARET_UPDATE_GOLDENS")) {
        // A window not drawn yet is one colour all over: not a picture.
        const auto uniform = [](const Frame& f) {
            for (size_t i = 4; i + 3 < f.rgba.size(); i += 4)
                if (std::memcmp(&f.rgba[i], &f.rgba[0], 3) != 0)
                    return false;
            return true;
        };
        Frame frame;
        waitUntil(
            [&] {
                frame = window.captureSettled(0.002, Step);
                return !frame.empty() && !uniform(frame);
            },
            Step, 100ms);
        ASSERT_FALSE(frame.empty() || uniform(frame)) << name << ": the window did not settle";
        std::filesystem::create_directories(golden.parent_path());
        ASSERT_TRUE(savePng(golden, frame)) << golden;
        return;
    }
    const auto expected = loadPng(golden);
    ASSERT_TRUE(expected) << "no golden image " << golden << " (ZARET_UPDATE_GOLDENS=1 writes it)";
    double best = 1.0;
    Frame closest;
    waitUntil(
        [&] {
            Frame frame = window.capture();
            const double share = differingShare(frame, *expected);
            if (share < best) {
                best = share;
                closest = std::move(frame);
            }
            return best <= tolerance;
        },
        Step, 100ms);
    if (best > tolerance) {
        const auto seen = session.dir().parent_path() / ("zaret-e2e-" + name + "-seen.png");
        savePng(seen, closest);
        ADD_FAILURE() << name << ": " << best * 100 << "% of the pixels differ from " << golden << " (closest: " << seen << ")";
    }
}

TEST(EndToEnd, DemoSession)
{
    DemoSession session(buildPaths());
    ASSERT_TRUE(session.start()) << session.error();
    WindowDriver& window = session.window();
    ASSERT_TRUE(window.findWindow(session.client().pid(), Step)) << session.clientLog();
    window.focus();

    // The login window, the server field filled from --login.
    ASSERT_TRUE(session.waitForClientLog("Login window shown", 1, Step)) << session.clientLog();
    expectScreen(window, "login", 0.01, session);

    window.type("demo");
    window.tap("Tab");
    window.type("demo");
    window.tap("Return");
    ASSERT_TRUE(session.waitForClientLog("Character list shown: 2 characters", 1, Step)) << session.clientLog();
    // The login service's news arrives as an HTTP download.
    ASSERT_TRUE(session.waitForClientLog("News downloaded: ", 1, Step)) << session.clientLog() << session.serverLog();
    expectScreen(window, "characters", 0.01, session);

    // The first character is chosen; Enter takes it into the world.
    window.tap("Return");
    ASSERT_TRUE(session.waitForClientLog("Game screen shown for Aster", 1, Step)) << session.clientLog();
    ASSERT_TRUE(waitUntil([&] { return litShare(window.capture()) > 0.5; }, Step)) << "the map is not drawn";
    // The server's welcome rises over the player for a second; the picture
    // is taken once it has gone.
    std::this_thread::sleep_for(1500ms);
    expectScreen(window, "game", 0.03, session);

    // Walking: each arrow key is one step the server hears of, and the
    // view follows the player from (1032, 1032, 7).
    window.tap("Right");
    ASSERT_TRUE(session.waitForServerLog("(walk east)", 1, Step)) << session.serverLog();
    ASSERT_TRUE(session.waitForClientLog("Position 1033 1032 7, view 1033 1032 7", 1, Step)) << session.clientLog();
    window.tap("Down");
    ASSERT_TRUE(session.waitForServerLog("(walk south)", 1, Step)) << session.serverLog();
    ASSERT_TRUE(session.waitForClientLog("Position 1033 1033 7, view 1033 1033 7", 1, Step)) << session.clientLog();

    // Chat: Enter opens the line, Enter says it; the server echoes it.
    window.tap("Return");
    window.type("hello there");
    window.tap("Return");
    ASSERT_TRUE(session.waitForClientLog("Chat: Aster: hello there", 1, Step)) << session.clientLog() << session.serverLog();
    // The words stand over the speaker in the middle of the map, in the
    // speech colour, for a few seconds.
    ASSERT_TRUE(waitUntil([&] { return pixelsNear(window.capture(), 150, 80, 470, 240, {0xEF, 0xEF, 0x00}, 40) > 40; }, Step))
        << "no speech over the player";
    expectScreen(window, "speech", 0.03, session);

    // Escape opens the menu with "Log out" chosen; that returns to the login window.
    window.tap("Escape");
    ASSERT_TRUE(session.waitForClientLog("Menu shown", 1, Step)) << session.clientLog();
    window.tap("Return");
    ASSERT_TRUE(session.waitForClientLog("Login window shown", 2, Step)) << session.clientLog();
    // The login window on its own background, not on the last map frame.
    expectScreen(window, "logout", 0.01, session);

    // A wrong password: the service's answer wraps beside the button.
    window.type("wrong");
    window.tap("Return");
    ASSERT_TRUE(session.waitForClientLog("Login failed: Account name or password is not correct.", 1, Step)) << session.clientLog();
    expectScreen(window, "login-error", 0.01, session);

    // On the login window the menu offers Quit, which ends the program cleanly.
    window.tap("Escape");
    ASSERT_TRUE(session.waitForClientLog("Menu shown", 2, Step)) << session.clientLog();
    window.tap("Return");
    EXPECT_EQ(session.client().wait(Step), 0) << session.clientLog();
    EXPECT_EQ(session.server().stop(SIGTERM, Step), 0) << session.serverLog();

    // What the server heard, in order: the HTTP login, the news, the world login,
    // the steps, the chat and the logout.
    const std::string serverLog = session.serverLog();
    size_t at = 0;
    for (const char* heard : {"POST /login: accepted", "GET /news.txt: sent", "opcode 10 (login)", "Aster entered the game", "(walk east)", "(walk south)", "(talk)",
                              "Aster logged out"}) {
        const size_t found = serverLog.find(heard, at);
        EXPECT_NE(found, std::string::npos) << "the server did not hear " << heard << " after the steps before it:\n" << serverLog;
        if (found != std::string::npos)
            at = found;
    }

    const std::string clientLog = session.clientLog();
    // No error or warning on the way (the level shows as "error]" or "warning]", coloured or not).
    EXPECT_THAT(clientLog, Not(::testing::ContainsRegex("(error|warning)(\x1b\\[[0-9;]*m)?\\]"))) << clientLog;
    // A sanitizer build reports on stderr; UBSan's reports leave the status alone.
    EXPECT_THAT(clientLog, Not(HasSubstr("Sanitizer"))) << clientLog;
    EXPECT_THAT(clientLog, Not(HasSubstr("runtime error:"))) << clientLog;
    EXPECT_THAT(clientLog, HasSubstr("Playing sound sounds/chime.ogg"));
    EXPECT_EQ(countOf(clientLog, "Entering the world as Aster"), 1u) << clientLog;
    EXPECT_THAT(clientLog, HasSubstr("Shutting down"));
}

// Writes a text file, its directories made first.
void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The files of that name anywhere below the directory.
size_t filesNamed(const std::filesystem::path& dir, const std::string& name)
{
    size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        count += it->path().filename() == name ? 1 : 0;
    return count;
}

// A map screenshot asked for after logging out writes nothing: the ended
// game's map widget is let go, not kept with its last frame. A module of
// the test's own, beside the bundled ones, asks for one in the game and
// one after it, then quits.
TEST(EndToEnd, AMapScreenshotAfterLogoutWritesNothing)
{
    const Paths paths = buildPaths();
    DemoSession session(paths);
    const std::filesystem::path work = session.dir() / "work";
    std::filesystem::copy(paths.workDir, work, std::filesystem::copy_options::recursive);
    writeText(work / "modules/probe/probe.ksmod", "Module\n"
                                                  "  name: probe\n"
                                                  "  description: map screenshots in and after the game\n"
                                                  "  autoload: true\n"
                                                  "  autoload-priority: 50\n"
                                                  "  dependencies: [client, game]\n"
                                                  "  scripts: [probe]\n"
                                                  "  @onLoad: Probe.init()\n");
    // The module holds the functions it schedules: the dispatcher does not
    // keep a Lua function alive.
    writeText(work / "modules/probe/probe.lua", R"(Probe = {}
function Probe.logout() g_game.forceLogout() end
function Probe.done()
  g_logger.info("Probe: done")
  g_app.exit()
end
function Probe.inGame()
  g_app.doMapScreenshot("online_map.png")
  g_dispatcher.scheduleEvent(Probe.logout, 500)
end
function Probe.afterGame()
  g_app.doMapScreenshot("offline_map.png")
  g_dispatcher.scheduleEvent(Probe.done, 1500)
end
function Probe.init()
  Client.connect(g_game, {
    onGameStart = function() g_dispatcher.scheduleEvent(Probe.inGame, 1500) end,
    onGameEnd = function() g_dispatcher.scheduleEvent(Probe.afterGame, 500) end,
  })
end
)");
    session.setWorkDir(work);
    ASSERT_TRUE(session.start({"--autologin", "--account=demo"}, {{"ZARET_PASSWORD", "demo"}})) << session.error();
    ASSERT_TRUE(session.waitForClientLog("Game screen shown for Aster", 1, Step)) << session.clientLog();
    ASSERT_TRUE(session.waitForClientLog("Login window shown", 2, Step)) << session.clientLog();
    ASSERT_TRUE(session.waitForClientLog("Probe: done", 1, Step)) << session.clientLog();
    EXPECT_EQ(session.client().wait(Step), 0) << session.clientLog();
    EXPECT_EQ(session.server().stop(SIGTERM, Step), 0) << session.serverLog();

    EXPECT_EQ(filesNamed(session.dir() / "home", "online_map.png"), 1u) << "the screenshot in the game";
    EXPECT_EQ(filesNamed(session.dir() / "home", "offline_map.png"), 0u) << "the screenshot after it";
    EXPECT_THAT(session.clientLog(), Not(::testing::ContainsRegex("(error|warning)(\x1b\\[[0-9;]*m)?\\]"))) << session.clientLog();
}

} // namespace
