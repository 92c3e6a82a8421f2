// One whole session as a player plays it: the login window, the character
// list, the game screen, walking, chat, the menu, logging out and quitting,
// with real key events on a virtual X server of the test's own. The
// screens are compared against golden images; ZARET_UPDATE_GOLDENS=1
// writes them anew instead.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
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
        // The log line that led here can come a frame or two before the
        // screen it announces, and a reply (the login error) a while after.
        std::this_thread::sleep_for(1500ms);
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

// The "fps N" lines of --log-fps, in order.
std::vector<int> loggedFps(const std::string& log)
{
    std::vector<int> values;
    static const std::regex line(R"(\] fps (\d+))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        values.push_back(std::stoi((*it)[1]));
    return values;
}

// The account and password of the demo, then the first character.
void enterTheWorld(DemoSession& session)
{
    WindowDriver& window = session.window();
    window.type("demo");
    window.tap("Tab");
    window.type("demo");
    window.tap("Return");
    ASSERT_TRUE(session.waitForClientLog("Character list shown", 1, Step)) << session.clientLog();
    window.tap("Return");
    ASSERT_TRUE(session.waitForClientLog("Game screen shown for Aster", 1, Step)) << session.clientLog();
}

std::string desktopEntryValue(const std::string& key)
{
    const std::string entry = readFile(ZARET_DESKTOP_ENTRY);
    const size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos)
        return "";
    const size_t from = at + key.size() + 2;
    return entry.substr(from, entry.find('\n', from) - from);
}

TEST(EndToEnd, DemoSession)
{
    DemoSession session(buildPaths());
    ASSERT_TRUE(session.start({"--log-fps"})) << session.error();
    WindowDriver& window = session.window();
    ASSERT_TRUE(window.findWindow(session.client().pid(), Step)) << session.clientLog();
    window.focus();

    // The window carries the icon of its menu entry, and the class the entry
    // names, so a desktop shows the running game under its entry.
    std::vector<unsigned long> icon;
    EXPECT_TRUE(waitUntil([&] { return !(icon = window.windowIcon()).empty(); }, Step)) << "no window icon";
    if (icon.size() >= 2) {
        EXPECT_EQ(icon[0], 48u);
        EXPECT_EQ(icon[1], 48u);
        EXPECT_EQ(icon.size(), 2 + 48u * 48u);
    }
    const std::string wmClass = desktopEntryValue("StartupWMClass");
    ASSERT_FALSE(wmClass.empty()) << "the desktop entry names no window class";
    const auto [instance, className] = window.windowClass();
    EXPECT_TRUE(instance == wmClass || className == wmClass) << instance << " / " << className << " against " << wmClass;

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

    // 60 frames a second on every screen, never more (the game screen once
    // ran unpaced); fewer only where the machine cannot keep up.
    const std::vector<int> fps = loggedFps(clientLog);
    EXPECT_GE(fps.size(), 2u) << clientLog;
    for (const int value : fps)
        EXPECT_LE(value, 61) << clientLog;

    // The log of the run is in the per-user folder, plain text from its
    // first line, the start, to the shutdown.
    const std::string logFile = readFile(session.userDir() / "zaret.log");
    EXPECT_THAT(logFile, ::testing::ContainsRegex("^\\[[-0-9 :.]+\\] \\[info\\] Application started at ")) << logFile;
    for (const char* line : {"Startup options: ", "Login window shown", "Game screen shown for Aster", "Shutting down"})
        EXPECT_THAT(logFile, HasSubstr(line));
    EXPECT_THAT(logFile, Not(HasSubstr("\x1b"))) << "colour codes in the log file";
}

// With the system's font folder empty (a mount namespace of the client's
// own), the login window is drawn as always: the fonts come with the work
// directory.
TEST(EndToEnd, TextDrawsWithoutTheSystemFonts)
{
    const std::string hide = "if [ -d /usr/share/fonts ]; then mount -t tmpfs none /usr/share/fonts || exit 125; fi; exec \"$0\" \"$@\"";
    if (std::system("/usr/bin/unshare -rm /bin/sh -c 'mount -t tmpfs none /tmp' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and mount namespaces here (unshare -rm)";
    DemoSession session(buildPaths());
    session.setClientWrapper({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", hide});
    ASSERT_TRUE(session.start()) << session.error();
    WindowDriver& window = session.window();
    ASSERT_TRUE(window.findWindow(session.client().pid(), Step)) << session.clientLog();
    window.focus();
    ASSERT_TRUE(session.waitForClientLog("Login window shown", 1, Step)) << session.clientLog();
    expectScreen(window, "login", 0.01, session);
    EXPECT_EQ(session.client().stop(SIGTERM, Step), 0) << session.clientLog();
    EXPECT_THAT(session.clientLog(), Not(::testing::ContainsRegex("(error|warning)\\]"))) << session.clientLog();
}

// "frame-rate" in the settings paces the login window and the game screen
// alike.
TEST(EndToEnd, FrameRateFollowsItsSetting)
{
    DemoSession session(buildPaths());
    std::filesystem::create_directories(session.userDir());
    std::ofstream(session.userDir() / "settings.ksml") << "frame-rate: 20\n";
    ASSERT_TRUE(session.start({"--log-fps"})) << session.error();
    WindowDriver& window = session.window();
    ASSERT_TRUE(window.findWindow(session.client().pid(), Step)) << session.clientLog();
    window.focus();
    ASSERT_TRUE(session.waitForClientLog("Login window shown", 1, Step)) << session.clientLog();
    const size_t before = loggedFps(session.clientLog()).size();
    ASSERT_TRUE(waitUntil([&] { return loggedFps(session.clientLog()).size() >= before + 4; }, Step)) << session.clientLog();
    const std::vector<int> login = loggedFps(session.clientLog());

    enterTheWorld(session);
    const size_t entered = loggedFps(session.clientLog()).size();
    ASSERT_TRUE(waitUntil([&] { return loggedFps(session.clientLog()).size() >= entered + 5; }, Step)) << session.clientLog();
    const std::vector<int> game = loggedFps(session.clientLog());

    // Logging out: the game's end puts its own rate back before the module
    // hears of it, so the login window must get the setting again.
    window.tap("Escape");
    ASSERT_TRUE(session.waitForClientLog("Menu shown", 1, Step)) << session.clientLog();
    window.tap("Return");
    ASSERT_TRUE(session.waitForClientLog("Login window shown", 2, Step)) << session.clientLog();
    const size_t out = loggedFps(session.clientLog()).size();
    ASSERT_TRUE(waitUntil([&] { return loggedFps(session.clientLog()).size() >= out + 4; }, Step)) << session.clientLog();
    const std::vector<int> loggedOut = loggedFps(session.clientLog());
    EXPECT_EQ(session.client().stop(SIGTERM, Step), 0) << session.clientLog();

    // Past the second of each switch: never above the setting (unpaced, the
    // game screen drew 40 to 80), and at it, give or take the frame on a
    // second's edge; a machine busy with other work may take a frame or two
    // from a second, never add them.
    const auto expectPaced = [&](std::vector<int> seconds, const char* screen) {
        SCOPED_TRACE(screen);
        EXPECT_LE(*std::max_element(seconds.begin(), seconds.end()), 21) << session.clientLog();
        EXPECT_GE(*std::max_element(seconds.begin(), seconds.end()), 19) << session.clientLog();
    };
    expectPaced({login.begin() + static_cast<long>(before) + 1, login.end()}, "login window");
    expectPaced({game.begin() + static_cast<long>(entered) + 1, game.end()}, "game screen");
    expectPaced({loggedOut.begin() + static_cast<long>(out) + 1, loggedOut.end()}, "login window after logging out");
}

// scripts/run.sh's demo server lives on a free port for one run: its
// address, given as --demo-login, is used but not saved, while the account is.
TEST(EndToEnd, ADemoRunsAddressIsNotSaved)
{
    DemoSession session(buildPaths());
    ASSERT_TRUE(session.startDisplay() && session.startServer()) << session.error();
    ASSERT_TRUE(session.startClient({"--demo-login=127.0.0.1:" + std::to_string(session.loginPort())})) << session.error();
    ASSERT_TRUE(session.window().findWindow(session.client().pid(), Step)) << session.clientLog();
    session.window().focus();
    ASSERT_TRUE(session.waitForClientLog("Login window shown", 1, Step)) << session.clientLog();
    enterTheWorld(session);
    EXPECT_EQ(session.client().stop(SIGTERM, Step), 0) << session.clientLog();
    const std::string settings = readFile(session.userDir() / "settings.ksml");
    EXPECT_THAT(settings, HasSubstr("login-account: demo"));
    EXPECT_THAT(settings, Not(HasSubstr("login-server"))) << settings;
}

// Earlier builds kept the player's settings in koravel/koravel/ and saved the
// address of every scripts/run.sh demo server, whose port lived for one run.
// Taken over, such an address is dropped; any other is kept.
TEST(EndToEnd, AnEarlierBuildsSettingsAreTakenOverWithoutADeadDemoAddress)
{
    const struct
    {
        std::string saved;
        bool kept;
    } cases[] = {
        {"127.0.0.1:40123", false}, // a port the system picked for one demo run
        {"localhost:59999", false},
        {"127.0.0.1:7171", true}, // the demo server's own
        {"127.0.0.1:7400", true}, // a local server of the player's
        {"login.example.org:40123", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        DemoSession session(buildPaths());
        const std::filesystem::path earlier = session.userDir().parent_path() / "koravel/koravel";
        std::filesystem::create_directories(earlier);
        std::ofstream(earlier / "settings.ksml") << "login-account: demo\nlogin-server: " << c.saved << "\n";
        ASSERT_TRUE(session.startDisplay()) << session.error();
        ASSERT_TRUE(session.startClient()) << session.error();
        ASSERT_TRUE(session.waitForClientLog("Login window shown", 1, Step)) << session.clientLog();
        EXPECT_EQ(session.client().stop(SIGTERM, Step), 0) << session.clientLog();
        const std::string settings = readFile(session.userDir() / "settings.ksml");
        EXPECT_THAT(settings, HasSubstr("login-account: demo")) << settings;
        if (c.kept)
            EXPECT_THAT(settings, HasSubstr("login-server: " + c.saved)) << settings;
        else
            EXPECT_THAT(settings, Not(HasSubstr("login-server"))) << settings;
    }
}

// What the login window offers a player who starts the client from its menu
// (no address option) on settings saved before, in the per-user folder or in
// the koravel/koravel/ folder of earlier builds. A port the system gave one
// demo run is dead once that run has ended, and gives way to the demo
// server's own; any other address is offered as it was saved. Seen where the
// player sees it: the password typed, Enter, and where the login goes.
TEST(EndToEnd, TheLoginWindowOffersTheSavedAddressUnlessADemoRunLeftIt)
{
    const std::string demoServer = "127.0.0.1:7171";
    const struct
    {
        std::string folder; // below the folder that holds the per-user folders
        std::string saved;
        std::string offered;
    } cases[] = {
        // Saved in the per-user folder by a build that took an earlier
        // file over as it was.
        {"zaret", "127.0.0.1:40123", demoServer},
        {"koravel/koravel", "127.0.0.1:40123", demoServer},
        // The ends of the range the system draws such ports from, and the
        // port below it.
        {"koravel/koravel", "127.0.0.1:32768", demoServer},
        {"koravel/koravel", "127.0.0.1:60999", demoServer},
        {"koravel/koravel", "127.0.0.1:32767", "127.0.0.1:32767"},
        // The demo server's own, a local server of the player's, a real one.
        {"zaret", demoServer, demoServer},
        {"koravel/koravel", demoServer, demoServer},
        {"zaret", "127.0.0.1:7400", "127.0.0.1:7400"},
        {"zaret", "login.zaret.invalid:40123", "login.zaret.invalid:40123"},
        {"koravel/koravel", "login.zaret.invalid:40123", "login.zaret.invalid:40123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.saved);
        DemoSession session(buildPaths());
        session.leaveOutLoginOption();
        const std::filesystem::path folder = session.userDir().parent_path() / c.folder;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "settings.ksml") << "login-account: demo\nlogin-server: " << c.saved << "\n";
        ASSERT_TRUE(session.startDisplay()) << session.error();
        ASSERT_TRUE(session.startClient()) << session.error();
        ASSERT_TRUE(session.window().findWindow(session.client().pid(), Step)) << session.clientLog();
        session.window().focus();
        ASSERT_TRUE(session.waitForClientLog("Login window shown", 1, Step)) << session.clientLog();
        // The saved account fills its field: the password's has the focus.
        session.window().type("demo");
        session.window().tap("Return");
        ASSERT_TRUE(session.waitForClientLog("Login requested at ", 1, Step)) << session.clientLog();
        EXPECT_THAT(session.clientLog(), HasSubstr("Login requested at " + c.offered + " for account demo")) << session.clientLog();
        EXPECT_EQ(session.client().stop(SIGTERM, Step), 0) << session.clientLog();
    }
}

// A player with a server but without its data files: the character list
// says which files are missing and where they go, in its window, and the
// files put where it says are found the next time.
TEST(EndToEnd, TheMissingGameDataMessageSaysWhereTheFilesGo)
{
    const Paths paths = buildPaths();
    DemoSession session({paths.client, paths.server, "", paths.workDir});
    const std::filesystem::path work = session.dir() / "work";
    std::filesystem::copy(paths.workDir, work, std::filesystem::copy_options::recursive);
    ASSERT_FALSE(std::filesystem::exists(work / "things")) << "the work directory brings game data of its own";
    session.setWorkDir(work);
    ASSERT_TRUE(session.startDisplay() && session.startServer()) << session.error();
    ASSERT_TRUE(session.startClient({"--autologin", "--account=demo"}, {{"ZARET_PASSWORD", "demo"}})) << session.error();
    ASSERT_TRUE(session.window().findWindow(session.client().pid(), Step)) << session.clientLog();
    ASSERT_TRUE(session.waitForClientLog("Entering the game failed: ", 1, Step)) << session.clientLog();
    const std::string log = session.clientLog();
    const size_t at = log.find("Entering the game failed: ");
    const std::string shown = log.substr(at, log.find('\n', at) - at);
    EXPECT_THAT(shown, HasSubstr("things/1098/Zaret.dat")) << shown;
    EXPECT_THAT(shown, HasSubstr("Zaret.spr")) << shown;
    EXPECT_THAT(shown, HasSubstr("--demo-data=")) << shown;
    // Drawn in the warning colour inside the character window (320 x 280,
    // centred) and wrapped: the line over the buttons (from 85 px below the
    // centre) is not all of it, since one line would cut the text off.
    const std::array<int, 3> warning{0xFF, 0x80, 0x60};
    size_t above = 0;
    size_t inside = 0;
    size_t outside = 0;
    const bool shownWhole = waitUntil(
        [&] {
            const Frame frame = session.window().captureSettled(0.0005, Step);
            if (frame.empty())
                return false;
            const int cx = frame.width / 2;
            const int cy = frame.height / 2;
            inside = pixelsNear(frame, cx - 160, cy, cx + 159, cy + 139, warning, 40);
            above = pixelsNear(frame, cx - 160, cy, cx + 159, cy + 84, warning, 40);
            outside = pixelsNear(frame, cx + 160, 0, frame.width - 1, frame.height - 1, warning, 40);
            return inside > 20 && above > 20 && outside == 0;
        },
        Step);
    EXPECT_TRUE(shownWhole) << "status pixels inside the window: " << inside << ", above its last line: " << above
                            << ", right of it: " << outside;
    EXPECT_EQ(session.client().stop(SIGTERM, Step), 0) << session.clientLog();

    // The files where the message puts them: in the work directory.
    for (const char* name : {"Zaret.dat", "Zaret.spr"}) {
        std::filesystem::create_directories(work / "things/1098");
        std::filesystem::copy_file(paths.demoData / "things/1098" / name, work / "things/1098" / name);
    }
    ASSERT_TRUE(session.startClient({"--autologin", "--account=demo"}, {{"ZARET_PASSWORD", "demo"}})) << session.error();
    ASSERT_TRUE(session.waitForClientLog("Game screen shown for Aster", 1, Step)) << session.clientLog();
    EXPECT_EQ(session.client().stop(SIGTERM, Step), 0) << session.clientLog();
}

// The module of the README, written as the README gives it, shows its
// clock over the login window and over the game screen.
TEST(EndToEnd, TheReadmeModuleShowsOnEveryScreen)
{
    DemoSession session(buildPaths());
    const std::filesystem::path work = session.dir() / "work";
    std::filesystem::copy(ZARET_WORK_DIR, work, std::filesystem::copy_options::recursive);
    // Each file of the README's block: its path, then its lines indented by two.
    const std::string readme = readFile(ZARET_README);
    const size_t block = readme.find("\ndata/modules/clock/");
    ASSERT_NE(block, std::string::npos) << "the README has no clock module";
    std::istringstream lines(readme.substr(block + 1, readme.find("\n```", block) - block - 1));
    std::ofstream file;
    int files = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("data/modules/clock/")) {
            file.close();
            std::filesystem::create_directories(work / "modules/clock");
            file.open(work / line.substr(5));
            ++files;
        } else if (file.is_open()) {
            file << (line.starts_with("  ") ? line.substr(2) : line) << "\n";
        }
    }
    file.close();
    ASSERT_EQ(files, 2);
    // The engine holds Lua callbacks weakly: a module beside it collects
    // Lua's garbage often, so a clock whose function nothing keeps would
    // stop with a warning.
    std::filesystem::create_directories(work / "modules/collector");
    std::ofstream(work / "modules/collector/collector.ksmod") << "Module\n  name: collector\n  autoload: true\n  autoload-priority: 60\n"
                                                                 "  scripts: [collector]\n  @onLoad: Collector.init()\n";
    std::ofstream(work / "modules/collector/collector.lua")
        << "Collector = {}\nfunction Collector.collect() collectgarbage('collect') end\n"
           "function Collector.init() Collector.event = g_dispatcher.cycleEvent(Collector.collect, 200) end\n";
    session.setWorkDir(work);

    ASSERT_TRUE(session.start()) << session.error();
    WindowDriver& window = session.window();
    ASSERT_TRUE(window.findWindow(session.client().pid(), Step)) << session.clientLog();
    window.focus();
    ASSERT_TRUE(session.waitForClientLog("Login window shown", 1, Step)) << session.clientLog();
    // The label's colour (styles.ksui) in the top right corner.
    const auto clockShows = [&] { return pixelsNear(window.capture(), 730, 0, 799, 18, {0xe8, 0xe4, 0xd8}, 40) > 15; };
    EXPECT_TRUE(waitUntil(clockShows, Step)) << "no clock over the login window";
    enterTheWorld(session);
    EXPECT_TRUE(waitUntil(clockShows, Step)) << "no clock over the game screen";
    // Some collections and clock ticks later.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(session.client().stop(SIGTERM, Step), 0) << session.clientLog();
    EXPECT_THAT(session.clientLog(), Not(::testing::ContainsRegex("(error|warning)\\]"))) << session.clientLog();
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

// A module's page, loaded with g_html in the client as it ships, becomes
// widgets: an element with no style of its tag's name, and its text, take the
// client's page style.
TEST(EndToEnd, AModulesPageBecomesWidgets)
{
    const Paths paths = buildPaths();
    DemoSession session(paths);
    const std::filesystem::path work = session.dir() / "work";
    std::filesystem::copy(paths.workDir, work, std::filesystem::copy_options::recursive);
    writeText(work / "modules/pageprobe/pageprobe.ksmod", "Module\n"
                                                          "  name: pageprobe\n"
                                                          "  description: a page of its own\n"
                                                          "  autoload: true\n"
                                                          "  autoload-priority: 50\n"
                                                          "  dependencies: [client]\n"
                                                          "  scripts: [pageprobe]\n"
                                                          "  @onLoad: PageProbe.init()\n");
    writeText(work / "modules/pageprobe/page.html", "<html><div id=\"box\">Hello page</div></html>");
    writeText(work / "modules/pageprobe/pageprobe.lua", R"(PageProbe = {}
function PageProbe.show()
  local page = g_html.load("pageprobe", "page.html", g_ui.getRootWidget())
  local box = g_html.getRootWidget(page)
  local text = box and box:getChildByIndex(1)
  g_logger.info(string.format("PageProbe: %s %s %s '%s'", tostring(page ~= 0),
    box and box:getId() .. " " .. box:getStyleName() or "no box", text and text:getStyleName() or "no text", text and text:getText() or ""))
  g_app.exit()
end
function PageProbe.init() g_dispatcher.scheduleEvent(PageProbe.show, 200) end
)");
    session.setWorkDir(work);
    ASSERT_TRUE(session.startDisplay()) << session.error();
    ASSERT_TRUE(session.startClient()) << session.error();
    ASSERT_TRUE(session.waitForClientLog("PageProbe:", 1, Step)) << session.clientLog();
    EXPECT_EQ(session.client().wait(Step), 0) << session.clientLog();
    EXPECT_THAT(session.clientLog(), HasSubstr("PageProbe: true box UIHTML UIHTML 'Hello page'")) << session.clientLog();
    EXPECT_THAT(session.clientLog(), Not(::testing::ContainsRegex("(error|warning)(\x1b\\[[0-9;]*m)?\\]"))) << session.clientLog();
}

} // namespace
