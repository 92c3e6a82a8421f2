// The demo server against the real client: the HTTP login through
// LoginHttp, then the game through ProtocolGame with every form of the login
// message a feature table can choose; walking, turning, talking, the
// effects and the wanderer. Last, the program itself: its ready line, its
// exit on the stop signals and its refusals.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/game/game_net_hooks.h"
#include "client/game/local_player.h"
#include "client/map/map.h"
#include "client/protocol/fake_game_server.h"
#include "client/protocol/lua_event_recorder.h"
#include "client/protocol/protocol_game.h"
#include "client/things/sprite_manager.h"
#include "client/things/thing_type_manager.h"
#include "client/world/animated_text.h"
#include "client/world/creature.h"
#include "client/world/tile.h"
#include "demo_server/demo_protocol.h"
#include "demo_server/demo_server.h"
#include "fake_game_server/scripted_server.h"
#include "framework/core/clock.h"
#include "framework/core/crypt.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/globals.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/core/worker_pool.h"
#include "framework/net/login_http.h"
#include "sample_world/sample_world.h"

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

constexpr uint32_t WandererId = 0x40000001;
const Position Start(1032, 1032, 7);

// The server on a thread of its own, its log kept.
class RunningDemo
{
public:
    RunningDemo()
    {
        demo::DemoOptions options;
        options.dataDir = DEMO_DATA_DIR;
        options.loginPort = 0;
        options.gamePort = 0;
        options.wanderInterval = 50ms;
        options.log = [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        };
        m_server = std::make_unique<demo::DemoServer>(std::move(options));
        m_thread = std::thread([this] { m_server->run(); });
    }
    ~RunningDemo()
    {
        m_server->stop();
        m_thread.join();
    }

    uint16_t loginPort() const { return m_server->loginPort(); }
    uint16_t gamePort() const { return m_server->gamePort(); }
    bool logged(const std::string& text) const
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    std::unique_ptr<demo::DemoServer> m_server;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A client as the modules run it, without a window: version 1098, the
// demo's thing types, a Lua state recording g_game events.
class DemoClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_resources.init("demo-server-tests");
        g_resources.addSearchPath(DEMO_DATA_DIR);
        g_dispatcher.init();
        g_textDispatcher.init();
        installGameNetHooks();
        g_gameConfig = GameConfig();
        g_gameConfig.setLastSupportedVersion(1600);
        g_game = Game();
        m_recorder = std::make_unique<LuaEventRecorder>();
        m_recorder->watchGame({"onGameStart", "onGameEnd", "onTalk", "onTextMessage", "onLoginError"});
        m_recorder->run(R"(
            EnterGame = {
              loginSuccess = function(id, session, worlds, characters)
                demoSession, demoWorlds, demoCharacters = session, worlds, characters
              end,
              loginFailed = function(id, text, code) demoFailure = text .. ' ' .. code end
            })");
        g_things.init();
        g_map = Map();
        g_map.init();
    }

    void TearDown() override
    {
        g_asyncPool->waitIdle();
        g_game.terminate();
        g_game = Game();
        for (int i = 0; i < 4; ++i)
            poll();
        g_map.clean();
        m_recorder.reset();
        g_sprites.unload();
        g_things.terminate();
        // The dispatchers stay up: one shut down refuses posts from the
        // worker pool for good, and the next test's login answers from there.
        g_resources.terminate();
    }

    // Version, features and the generated demo data, as a login module
    // sets them up.
    void prepare(const std::vector<int>& features)
    {
        g_game.setClientVersion(sampleworld::ClientVersion);
        g_game.setProtocolVersion(sampleworld::ClientVersion);
        for (const int f : features)
            g_game.enableFeature(static_cast<Ksc::GameFeature>(f));
        std::string name = "/things/1098/Zaret";
        ASSERT_TRUE(g_things.loadDat(name));
        ASSERT_TRUE(g_sprites.loadSpr("/things/1098/Zaret"));
    }

    // The logic thread's round as the application runs it: clock,
    // connections, dispatcher, and the texts the map posts.
    static void poll()
    {
        g_clock.update();
        pollClient();
        g_textDispatcher.poll();
    }
    bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) { return fake::pollUntil(done, poll, timeout); }

    // The HTTP login; the session object, or null when it failed.
    Json httpLogin(uint16_t port, const std::string& password, bool plainHttp = true)
    {
        m_recorder->run("demoSession, demoFailure = nil, nil");
        auto login = std::make_shared<LoginHttp>();
        login->httpLogin("127.0.0.1", "/login", port, "demo", password, 7, plainHttp, "");
        EXPECT_TRUE(until([&] { return m_recorder->eval("demoSession or demoFailure") != "nil"; }, 10s));
        if (m_recorder->eval("demoSession") == "nil")
            return nullptr;
        return Json::parse(m_recorder->eval("demoSession"));
    }

    // The world login with the key and session the HTTP login gave; the
    // protocol's extended opcodes are recorded from its first message on.
    void worldLogin(const Json& session, uint16_t gamePort, const std::string& character)
    {
        g_crypt.rsaSetPublicKey(session.at("rsa").get<std::string>(), "65537");
        g_game.loginWorld("demo", "demo", "Zaret Demo", "127.0.0.1", gamePort, character, "", session.at("sessionkey").get<std::string>(), "");
        ASSERT_TRUE(g_game.getProtocolGame());
        m_recorder->watchObject(g_game.getProtocolGame(), {"onExtendedOpcode"});
    }

    bool entered() const
    {
        return g_game.isOnline() && g_game.getLocalPlayer() && g_game.getLocalPlayer()->getPosition() == Start && g_map.getTile(Start);
    }
    bool recorded(const std::string& text) const
    {
        const auto events = m_recorder->events();
        return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.find(text) != std::string::npos; });
    }

    std::unique_ptr<LuaEventRecorder> m_recorder;
};

// The features of the demo's messages, less those that choose the form of
// the client's login message.
std::vector<int> messageFeatures()
{
    const std::vector<int> loginForm = {1, 2, 3, 63, 67, 69};
    std::vector<int> features;
    for (const uint8_t f : demo::Features1098)
        if (std::find(loginForm.begin(), loginForm.end(), f) == loginForm.end())
            features.push_back(f);
    return features;
}

struct LoginForm
{
    const char* name;
    // Login features on top of the data ones.
    std::vector<int> features;
    const char* character;
    bool enters;
};

class DemoLoginForms : public DemoClientTest, public ::testing::WithParamInterface<LoginForm>
{};

TEST_P(DemoLoginForms, EnterTheGameOrAreRefused)
{
    const LoginForm& form = GetParam();
    std::vector<int> features = messageFeatures();
    features.insert(features.end(), form.features.begin(), form.features.end());
    prepare(features);
    RunningDemo demo;
    const Json session = httpLogin(demo.loginPort(), "demo");
    ASSERT_TRUE(session.is_object());
    worldLogin(session, demo.gamePort(), form.character);
    if (!form.enters) {
        EXPECT_TRUE(until([&] { return recorded("onLoginError(Account name, password or character is not correct.)"); }));
        EXPECT_TRUE(until([&] { return demo.logged("closed"); }));
        EXPECT_FALSE(g_game.isOnline());
        return;
    }
    ASSERT_TRUE(until([&] { return entered(); })) << "online " << g_game.isOnline();
    EXPECT_EQ(g_game.getLocalPlayer()->getName(), form.character);
    EXPECT_TRUE(demo.logged("opcode 10 (login)"));
    EXPECT_TRUE(demo.logged(std::string(form.character) + " entered the game"));
}

INSTANTIATE_TEST_SUITE_P(Forms, DemoLoginForms,
    ::testing::Values(LoginForm{"SessionKey", {1, 3, 63, 69}, "Aster", true}, LoginForm{"AccountName", {1, 2, 3, 63, 67}, "Brin", true},
        // No checksum, no challenge: the login goes out on connect.
        LoginForm{"AccountNumber", {63}, "Aster", true}, LoginForm{"UnknownCharacter", {1, 2, 3, 63}, "Zed", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DemoClientTest, PlaysTheDemoWorld)
{
    prepare(std::vector<int>(std::begin(demo::Features1098), std::end(demo::Features1098)));
    RunningDemo demo;

    // The login port speaks plain HTTP only; a TLS attempt is turned away at once.
    EXPECT_TRUE(httpLogin(demo.loginPort(), "demo", false).is_null());
    EXPECT_EQ(m_recorder->eval("demoFailure"), "Failed to connect to server (HTTPS). Check the address and port. -1");
    EXPECT_TRUE(demo.logged("a TLS handshake on the plain login port, refused"));
    EXPECT_TRUE(httpLogin(demo.loginPort(), "wrong").is_null());
    EXPECT_EQ(m_recorder->eval("demoFailure"), "Account name or password is not correct. 3");
    EXPECT_FALSE(demo.logged("wrong"));
    const Json session = httpLogin(demo.loginPort(), "demo");
    ASSERT_TRUE(session.is_object());
    EXPECT_FALSE(session.at("rsa").get<std::string>().empty());
    const Json worlds = Json::parse(m_recorder->eval("demoWorlds"));
    const Json characters = Json::parse(m_recorder->eval("demoCharacters"));
    EXPECT_EQ(worlds.at(0).at("name"), "Zaret Demo");
    EXPECT_EQ(worlds.at(0).at("externalport"), demo.gamePort());
    ASSERT_EQ(characters.size(), 2u);
    EXPECT_EQ(characters.at(0).at("name"), "Aster");
    EXPECT_EQ(characters.at(1).at("name"), "Brin");

    const size_t logMark = g_logger.history().size();
    worldLogin(session, demo.gamePort(), "Aster");
    ASSERT_TRUE(until([&] { return entered(); }));
    // The whole view arrived, corner to corner, and nothing beyond it.
    EXPECT_TRUE(g_map.getTile(Position(Start.x - 8, Start.y - 6, 7)));
    EXPECT_TRUE(g_map.getTile(Position(Start.x + 9, Start.y + 7, 7)));
    EXPECT_FALSE(g_map.getTile(Position(Start.x, Start.y - 7, 7)));
    ASSERT_TRUE(g_map.getCreatureById(WandererId));
    EXPECT_EQ(g_game.getLocalPlayer()->getHealth(), 150u);
    // The generated sprites decode as the client reads them.
    bool busy = false;
    ASSERT_GT(g_sprites.getSpritesCount(), 30);
    EXPECT_TRUE(g_sprites.getSpriteImageAny(g_sprites.getSpritesCount(), busy));
    EXPECT_TRUE(until([&] { return recorded("onGameStart()") && recorded("Welcome to Zaret Demo, Aster."); }));
    EXPECT_TRUE(until([] {
        const auto& texts = g_map.getAnimatedTexts();
        return std::any_of(texts.begin(), texts.end(), [](const AnimatedTextPtr& t) { return t->getText() == "Welcome!"; });
    }));
    EXPECT_TRUE(recorded("onExtendedOpcode(70,sounds/chime.ogg)"));
    EXPECT_TRUE(until([&] { return demo.logged("opcode 160 (fight modes)"); }));

    // A step north: the row that comes into view arrives with the reply.
    ASSERT_TRUE(g_game.walk(Ksc::North));
    EXPECT_TRUE(until([&] { return g_map.getTile(Position(Start.x, Start.y - 7, 7)) != nullptr; }));
    EXPECT_EQ(g_game.getLocalPlayer()->getPosition(), Position(Start.x, Start.y - 1, 7));
    EXPECT_TRUE(demo.logged("opcode 101 (walk north)"));

    g_game.turn(Ksc::East);
    EXPECT_TRUE(until([&] { return demo.logged("opcode 112 (turn east)"); }));
    EXPECT_TRUE(until([&] { return g_game.getLocalPlayer()->getDirection() == Ksc::East; }));

    m_recorder->clear();
    g_game.talk("hello there");
    EXPECT_TRUE(until([&] { return recorded("onTalk(Aster,8,1,hello there"); }));
    EXPECT_TRUE(until([&] { return recorded("onExtendedOpcode(70,sounds/chime.ogg)"); }));
    EXPECT_TRUE(demo.logged("opcode 150 (talk)"));

    const CreaturePtr wanderer = g_map.getCreatureById(WandererId);
    const Position from = wanderer->getPosition();
    EXPECT_TRUE(until([&] { return wanderer->getPosition() != from; }));

    // Up the stairs: the step onto them is answered with the upper floor's
    // view, the ground floor below it in perspective.
    const auto walk = [](Ksc::Direction direction, int steps) {
        for (int i = 0; i < steps; ++i)
            g_game.walk(direction);
    };
    walk(Ksc::North, 18);
    walk(Ksc::West, 2);
    walk(Ksc::North, 1);
    const Position upstairs(1030, 1011, 6);
    ASSERT_TRUE(until([&] { return g_game.getLocalPlayer()->getPosition() == upstairs; }));
    EXPECT_TRUE(g_map.getTile(upstairs));
    EXPECT_TRUE(g_map.getTile(Position(1030, 1017, 7)));
    EXPECT_TRUE(demo.logged("Aster changed floor"));

    // Into the platform's wall: the step is cancelled and the player stays.
    m_recorder->watchObject(g_game.getLocalPlayer(), {"onCancelWalk"});
    walk(Ksc::West, 4);
    EXPECT_TRUE(until([&] { return recorded("onCancelWalk(3)"); }));
    EXPECT_EQ(g_game.getLocalPlayer()->getPosition(), Position(1027, 1011, 6));

    // And down again.
    walk(Ksc::East, 3);
    walk(Ksc::South, 2);
    EXPECT_TRUE(until([&] { return g_game.getLocalPlayer()->getPosition() == Position(1030, 1014, 7); }));

    g_game.safeLogout();
    EXPECT_TRUE(until([&] { return demo.logged("Aster logged out") && demo.logged("closed"); }));
    EXPECT_TRUE(until([&] { return !g_game.isOnline(); }));

    // Every message was read as it was written: no parser complained.
    const auto history = g_logger.history();
    for (size_t i = logMark; i < history.size(); ++i)
        EXPECT_LT(history[i].level, Fw::LogWarning) << history[i].message;
}

// The shipped modules log in with the very features the demo writes its
// messages with, so the demo takes the path a server of its version takes.
TEST(DemoFeatures, AreTheShippedModulesFeatures)
{
    std::ifstream in(CLIENT_MODULE);
    ASSERT_TRUE(in) << CLIENT_MODULE;
    std::string line;
    bool inList = false;
    std::vector<int> shipped;
    const std::regex number(R"(\d+)");
    while (std::getline(in, line)) {
        line = line.substr(0, line.find("--"));
        if (!inList) {
            const size_t start = line.find("Client.features = {");
            if (start == std::string::npos)
                continue;
            inList = true;
            line = line.substr(start + 19);
        }
        const size_t end = line.find('}');
        const std::string part = line.substr(0, end);
        for (std::sregex_iterator it(part.begin(), part.end(), number), last; it != last; ++it)
            shipped.push_back(std::stoi(it->str()));
        if (end != std::string::npos)
            break;
    }
    std::vector<int> demoSet(std::begin(demo::Features1098), std::end(demo::Features1098));
    std::sort(shipped.begin(), shipped.end());
    EXPECT_EQ(std::adjacent_find(shipped.begin(), shipped.end()), shipped.end()) << "a feature listed twice";
    EXPECT_EQ(shipped, demoSet);
}

// The map file the server reads: the generated one is the built-in world,
// and a broken one is refused with the line that breaks it.
TEST(DemoMapFile, ReadsBackTheWorldAndNamesTheBadLine)
{
    std::ifstream in(std::string(DEMO_DATA_DIR) + "/map/world.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const sampleworld::World read = sampleworld::readMap(text);
    const sampleworld::World made = sampleworld::makeWorld();
    EXPECT_EQ(sampleworld::writeMap(read), text);
    EXPECT_EQ(read.playerStart, made.playerStart);
    EXPECT_EQ(read.floorChanges, made.floorChanges);

    const std::string starts = "player 1032 1032 7\ncreature 1040 1028 7\n";
    const std::vector<std::pair<std::string, std::string>> broken = {
        {starts + "square 1032 1032 7 100\nsquare 1032 1032 7 100\n", "map line 4: square given twice"},
        {starts + "square 1032 1032 7 100 99\n", "map line 3: unknown item 99"},
        {starts + "square 1032 1032 7 100 x\n", "map line 3: an item id must be a number"},
        {starts + "square 1032 1032 7\n", "map line 3: a square needs at least its ground"},
        {starts + "square 999 1032 7 100\n", "map line 3: position outside the map"},
        {starts + "square 1032 1032 8 100\n", "map line 3: position outside the map"},
        {starts + "change 1030 1012 7\n", "map line 3: a position needs three numbers"},
        {starts + "player 1032 1032 7 5\n", "map line 3: unexpected '5'"},
        {starts + "tree 1 2 3\n", "map line 3: unknown entry 'tree'"},
        {"player 1032 1032 7\n", "map: the player and the creature need a start"},
        {starts, "map: a start square cannot be walked on"},
    };
    for (const auto& [map, error] : broken) {
        try {
            sampleworld::readMap(map);
            ADD_FAILURE() << "accepted: " << map;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), error);
        }
    }
}

// The program: started as scripts/run.sh starts it, stopped by a signal.
struct Program
{
    pid_t pid = -1;
    int out = -1;

    explicit Program(std::vector<std::string> args)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        args.insert(args.begin(), DEMO_SERVER_BINARY);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, DEMO_SERVER_BINARY, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        out = pipeFds[0];
    }
    ~Program()
    {
        if (pid > 0 && kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }

    // The first line on stdout, waited for at most 10 s.
    std::string readLine()
    {
        std::string line;
        char c = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            if (read(out, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

    // The exit status, waited for at most 10 s; -1 when it did not exit.
    int wait()
    {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
};

bool connects(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

TEST(DemoServerProgram, NamesItsPortsAndStopsWithStatusZeroOnEitherSignal)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        Program program({"--login-port", "0", "--game-port=0"});
        ASSERT_GT(program.pid, 0);
        const std::string line = program.readLine();
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(zaret-demo-server: login 127\.0\.0\.1:(\d+) game 127\.0\.0\.1:(\d+))"))) << line;
        const auto loginPort = static_cast<uint16_t>(std::stoi(match[1]));
        const auto gamePort = static_cast<uint16_t>(std::stoi(match[2]));
        EXPECT_NE(loginPort, 0);
        EXPECT_NE(loginPort, gamePort);
        EXPECT_TRUE(connects(loginPort));
        EXPECT_TRUE(connects(gamePort));
        kill(program.pid, signal);
        EXPECT_EQ(program.wait(), 0) << "signal " << signal;
    }
}

TEST(DemoServerProgram, RefusesBadArgumentsAndABusyPort)
{
    fake::ScriptedServer busy;
    const std::string busyPort = std::to_string(busy.port());
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{"--login-port", "70000"}, 2},
        {{"--bogus", "1"}, 2},
        {{"--game-port"}, 2},
        {{"--login-port", busyPort, "--game-port", "0"}, 1},
        {{"--login-port", "0", "--game-port", "0", "--data", "/nonexistent"}, 1},
    };
    for (const auto& [args, status] : cases) {
        Program program(args);
        ASSERT_GT(program.pid, 0);
        EXPECT_EQ(program.wait(), status) << args.front();
    }
}

} // namespace
