/*
 * Calls the resource, proxy and HTTP tables from Lua and checks what they return, log and leave on
 * disk. The fixture builds a real tree with a work directory, a directory beside it and a link
 * between the two, so a refused path has an actual target that could be read or overwritten. The
 * current directory and the core hooks belong to the whole process, so teardown puts them back.
 * The HTTP test needs no such tree; it talks to a small local server that runs on its own thread
 * until its destructor stops it.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "framework/core/core_hooks.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/proxy_lua_hooks.h"
#include "framework/net/http.h"
#include "lua_api_test_helpers.h"

namespace {

namespace fs = std::filesystem;
using asio::ip::tcp;

// A temporary work directory with a file inside it and one outside it.
class ServiceTablesTest : public LuaApiTest
{
protected:
    // The tree, the current directory and the hook that reports it are in place before
    // discoverWorkDir, which has to find init.lua through them.
    void SetUp() override
    {
        LuaApiTest::SetUp();
        // A writable array and not a pointer to a literal, since mkdtemp puts the generated name
        // in place of the X's.
        char pattern[] = "/tmp/zaret-luaapi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // Resolves links, so m_root is the real path even where /tmp is itself a link.
        m_root = fs::canonical(pattern);
        fs::create_directories(m_root / "work" / "sub");
        fs::create_directories(m_root / "outside");
        write(m_root / "work" / "init.lua", "-- start");
        write(m_root / "work" / "sub" / "inside.txt", "inside");
        write(m_root / "outside" / "secret.txt", "outside");
        // A way out without any "..": the text of "out/secret.txt" looks harmless, and only
        // following the link shows that it leaves the work directory.
        fs::create_directory_symlink(m_root / "outside", m_root / "work" / "out");
        m_cwd = fs::current_path();
        fs::current_path(m_root / "work");
        ::setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
        g_resources.init("zaret-test");
        g_coreHooks.currentDirectory = [] { return fs::current_path().string() + "/"; };
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
    }
    // Resources are closed while their directories still exist, and the process leaves the tree
    // before remove_all deletes it.
    void TearDown() override
    {
        g_resources.terminate();
        g_coreHooks = CoreHooks{};
        fs::current_path(m_cwd);
        fs::remove_all(m_root);
        LuaApiTest::TearDown();
    }
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when write returns.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path m_root;
    fs::path m_cwd;
};

TEST_F(ServiceTablesTest, WorkDirEntriesStayInsideTheWorkDirectory)
{
    EXPECT_EQ(eval("g_resources.readFileContentsFromWorkDir('sub/inside.txt')"), "inside");
    EXPECT_EQ(eval("g_resources.fileExistsInWorkDir('sub/inside.txt')"), "true");
    EXPECT_EQ(eval("g_resources.writeFileContentsToWorkDir('sub/written.txt', 'data')"), "true");
    EXPECT_TRUE(fs::exists(m_root / "work" / "sub" / "written.txt"));

    // A leading slash names the root of the work directory.
    EXPECT_EQ(eval("g_resources.writeFileContentsToWorkDir('/rooted.txt', 'data')"), "true");
    EXPECT_TRUE(fs::exists(m_root / "work" / "rooted.txt"));

    // Two paths climb out with "..", one of them by way of an existing subdirectory, and two go
    // through the link. "out/new.txt" does not exist yet, which covers a write that would create a
    // file outside.
    for (const char* path : {"../outside/secret.txt", "sub/../../outside/secret.txt", "out/secret.txt", "out/new.txt"}) {
        SCOPED_TRACE(path);
        const std::string quoted = std::string("'") + path + "'";
        EXPECT_NE(errorOf("g_resources.readFileContentsFromWorkDir, " + quoted).find("invalid workdir file path"), std::string::npos);
        EXPECT_EQ(eval("g_resources.fileExistsInWorkDir(" + quoted + ")"), "false");
        EXPECT_EQ(eval("g_resources.fileSha256InWorkDir(" + quoted + ")"), "");
        EXPECT_EQ(eval("g_resources.writeFileContentsToWorkDir(" + quoted + ", 'overwritten')"), "false");
        // No download named '/nothing' is made here, so false alone would not prove that the path
        // was refused; the log count after the loop adds that.
        EXPECT_EQ(eval("g_resources.writeDownloadedFileToWorkDir('/nothing', " + quoted + ", false)"), "false");
        EXPECT_EQ(eval("g_resources.extractDownloadedArchiveToWorkDir('/nothing', " + quoted + ", '', false)"), "false");
    }
    EXPECT_EQ(loggedCount("invalid workdir file path"), 4 * 4) << "one line for each refused call but the read, which raises";
    // Read with a plain stream, past g_resources, to show that none of the attempted writes
    // reached the file.
    std::ifstream secret(m_root / "outside" / "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "outside");
}

// A directory is no file: reading it fails, so its digest is no digest of
// empty input that a module would take for a file's.
TEST_F(ServiceTablesTest, AWorkDirDirectoryIsNotReadAsAnEmptyFile)
{
    // Three spellings of one directory; the leading slash stands for the root of the work
    // directory.
    for (const char* path : {"sub", "sub/", "/sub"}) {
        SCOPED_TRACE(path);
        const std::string quoted = std::string("'") + path + "'";
        EXPECT_NE(errorOf("g_resources.readFileContentsFromWorkDir, " + quoted).find("unable to open workdir file"), std::string::npos);
        EXPECT_EQ(eval("g_resources.fileSha256InWorkDir(" + quoted + ")"), "");
    }
    // Six calls fail but three lines are expected: the digest logs its failure, while the read
    // raises it as an error.
    EXPECT_EQ(loggedCount("Unable to read workdir file '"), 3);
    // An empty file is read, and has the digest of no bytes.
    write(m_root / "work" / "sub" / "empty.txt", "");
    EXPECT_EQ(eval("g_resources.fileSha256InWorkDir('sub/empty.txt')"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(ServiceTablesTest, ResourceEntriesGiveTheirFixedResults)
{
    EXPECT_EQ(eval("g_resources.createArchive({ a = 'b' })"), "");
    // next() gives nil for an empty table and raises an error for nil, so this also shows that a
    // table comes back.
    EXPECT_EQ(eval("next(g_resources.decompressArchive('anything'))"), "nil");
    EXPECT_EQ(eval("#g_resources.getDirectoryFiles('/no/such/directory', false, false)"), "0");
    EXPECT_EQ(eval("g_resources.fileSha256('/missing.txt')"), "");
    EXPECT_EQ(loggedCount("Unable to read '/missing.txt' for SHA-256: "), 1);
    // Only the agreement of the two names is checked, not what they return.
    EXPECT_EQ(eval("g_resources.extractDownloadedZip('/nothing', 'x', '', false) == "
                   "g_resources.extractDownloadedArchive('/nothing', 'x', '', false)"),
              "true");
    EXPECT_EQ(eval("g_resources.fileExists('/init.lua') and g_resources.getWorkDir() ~= ''"), "true");
}

TEST_F(ServiceTablesTest, TheProxyTableReachesTheClientsHooks)
{
    EXPECT_EQ(eval("g_proxy.getPing() .. ' ' .. tostring(next(g_proxy.getProxies()))"), "0 nil");
    int32_t stored = -100;
    g_proxyLuaHooks.setMaxActiveProxies = [&](int32_t count) { stored = count; };
    run("g_proxy.setMaxActiveProxies(-5)");
    EXPECT_EQ(stored, -5) << "the manager clamps it";
    // The hook holds a reference to the local variable stored, so it has to go before the test
    // returns; a later call would write into a dead stack frame.
    g_proxyLuaHooks = ProxyLuaHooks{};
}

} // namespace

namespace {

// A peer that answers every request with a redirect to itself.
class RedirectLoop
{
public:
    // Port 0 lets the system choose a free port, which port() reads back. The acceptor already
    // listens when the constructor returns, so a client may connect before the thread reaches
    // accept.
    RedirectLoop() : m_acceptor(m_context, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0))
    {
        m_thread = std::thread([this] {
            // The bound ends the thread even if a client never stops following. It lies well above
            // the 11 requests allowed below, so it does not hide a client that follows too far.
            for (int i = 0; i < 30; ++i) {
                asio::error_code error;
                // Local to one turn, so the connection closes after its reply, as the "Connection:
                // close" header announces.
                tcp::socket socket(m_context);
                m_acceptor.accept(socket, error);
                if (error)
                    return;
                asio::streambuf request;
                asio::read_until(socket, request, "\r\n\r\n", error);
                ++requests;
                const std::string reply = "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                asio::write(socket, asio::buffer(reply), error);
            }
        });
    }
    ~RedirectLoop()
    {
        // Wakes the blocked accept; closing alone does not.
        ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);
        // The thread uses the acceptor and the context, so it must end before they are destroyed;
        // destroying a thread that was not joined would also terminate the process.
        m_thread.join();
    }
    uint16_t port() const { return m_acceptor.local_endpoint().port(); }

    // Raised on the server's thread while the test reads it, hence atomic.
    std::atomic<int> requests{0};

private:
    // Declared before the acceptor that is built on it, and so destroyed after it.
    asio::io_context m_context;
    tcp::acceptor m_acceptor;
    std::thread m_thread;
};

TEST_F(LuaApiTest, ARedirectCycleEndsInAFailedRequest)
{
    RedirectLoop peer;
    g_http.init();
    run("g_http.onGet = function(id, url, err, data) got = err end");
    run("g_http.get('http://127.0.0.1:" + std::to_string(peer.port()) + "/loop', 5)");
    const bool done = pumpUntil([&] { return eval("got") != "nil"; }, std::chrono::seconds(10));
    // Comes before the assertion, because ASSERT_TRUE leaves the test at once when it fails.
    g_http.terminate();
    ASSERT_TRUE(done) << peer.requests.load() << " requests";
    EXPECT_NE(eval("got:lower()").find("redirect"), std::string::npos) << eval("got");
    // The first request and at most ten followed redirects.
    EXPECT_LE(peer.requests.load(), 11);
}

} // namespace
