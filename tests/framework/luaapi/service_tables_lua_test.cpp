#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "framework/core/core_hooks.h"
#include "framework/core/resource_manager.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/proxy_lua_hooks.h"
#include "lua_api_test_helpers.h"

namespace {

namespace fs = std::filesystem;

// A temporary work directory with a file inside it and one outside it.
class ServiceTablesTest : public LuaApiTest
{
protected:
    void SetUp() override
    {
        LuaApiTest::SetUp();
        char pattern[] = "/tmp/zaret-luaapi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = fs::canonical(pattern);
        fs::create_directories(m_root / "work" / "sub");
        fs::create_directories(m_root / "outside");
        write(m_root / "work" / "init.lua", "-- start");
        write(m_root / "work" / "sub" / "inside.txt", "inside");
        write(m_root / "outside" / "secret.txt", "outside");
        fs::create_directory_symlink(m_root / "outside", m_root / "work" / "out");
        m_cwd = fs::current_path();
        fs::current_path(m_root / "work");
        ::setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
        g_resources.init("zaret-test");
        g_coreHooks.currentDirectory = [] { return fs::current_path().string() + "/"; };
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
    }
    void TearDown() override
    {
        g_resources.terminate();
        g_coreHooks = CoreHooks{};
        fs::current_path(m_cwd);
        fs::remove_all(m_root);
        LuaApiTest::TearDown();
    }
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

    for (const char* path : {"../outside/secret.txt", "sub/../../outside/secret.txt", "out/secret.txt", "out/new.txt"}) {
        SCOPED_TRACE(path);
        const std::string quoted = std::string("'") + path + "'";
        EXPECT_NE(errorOf("g_resources.readFileContentsFromWorkDir, " + quoted).find("invalid workdir file path"), std::string::npos);
        EXPECT_EQ(eval("g_resources.fileExistsInWorkDir(" + quoted + ")"), "false");
        EXPECT_EQ(eval("g_resources.fileSha256InWorkDir(" + quoted + ")"), "");
        EXPECT_EQ(eval("g_resources.writeFileContentsToWorkDir(" + quoted + ", 'overwritten')"), "false");
        EXPECT_EQ(eval("g_resources.writeDownloadedFileToWorkDir('/nothing', " + quoted + ", false)"), "false");
        EXPECT_EQ(eval("g_resources.extractDownloadedArchiveToWorkDir('/nothing', " + quoted + ", '', false)"), "false");
    }
    EXPECT_EQ(loggedCount("invalid workdir file path"), 4 * 4) << "one line for each refused call but the read, which raises";
    std::ifstream secret(m_root / "outside" / "secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "outside");
}

TEST_F(ServiceTablesTest, ResourceEntriesGiveTheirFixedResults)
{
    EXPECT_EQ(eval("g_resources.createArchive({ a = 'b' })"), "");
    EXPECT_EQ(eval("next(g_resources.decompressArchive('anything'))"), "nil");
    EXPECT_EQ(eval("#g_resources.getDirectoryFiles('/no/such/directory', false, false)"), "0");
    EXPECT_EQ(eval("g_resources.fileSha256('/missing.txt')"), "");
    EXPECT_EQ(loggedCount("Unable to read '/missing.txt' for SHA-256: "), 1);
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
    g_proxyLuaHooks = ProxyLuaHooks{};
}

} // namespace
