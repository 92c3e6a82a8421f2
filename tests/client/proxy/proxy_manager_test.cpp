/*
 * Exercises ProxyManager as the owner of a list of proxies and of the sessions spread over them:
 * how proxies are added and removed, how many carry a session, which ping is reported, and how it
 * shuts down. Most tests build a manager of their own with fast tuning, start it with init() and
 * end it with terminate(); the Lua tests use the global g_proxy through scripts instead. The
 * manager works on another thread, so its effects are polled for with a time limit.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>

#include <asio/ip/tcp.hpp>

#include "client/proxy/proxy.h"
#include "client/proxy/proxy_lua_functions.h"
#include "client/proxy/proxy_manager.h"
#include "framework/core/graphical_application.h"
#include "framework/lua/lua_interface.h"
#include "proxy_test_helpers.h"

using fake::ProxyMessage;

namespace {

std::string keyOf(const fake::FakeProxy& fake) { return "127.0.0.1:" + std::to_string(fake.port()); }

// A port on 127.0.0.1 that refuses connections.
uint16_t closedPort()
{
    // Port 0 lets the system pick a free port. The acceptor closes on return, so nothing listens
    // there when the caller uses the number.
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// The index follows the order in which the proxies were added. An index past the end is simply not
// ready, so this can be polled at any time.
bool readyAt(ProxyManager& manager, size_t index)
{
    const auto proxies = ProxyTestAccess::proxies(manager);
    return index < proxies.size() && proxies[index]->getState() == Proxy::Ready;
}

// g_proxy as scripts reach it.
class ProxyLua : public ::testing::Test
{
protected:
    // The functions are registered into a running Lua state, so g_lua comes first. TearDown goes
    // the other way and stops the proxies while Lua still exists.
    void SetUp() override
    {
        g_lua.init();
        g_app.registerLuaFunctions();
        installProxyLuaHooks();
        g_proxy.setTuning(fastTuning());
        g_proxy.init();
    }
    void TearDown() override
    {
        g_proxy.terminate();
        g_lua.terminate();
    }
    void run(const std::string& code) { g_lua.runBuffer(code, "=test"); }
    // The value goes through tostring, so every result can be compared as text: nil gives "nil"
    // and the number 40 gives "40".
    std::string eval(const std::string& expression)
    {
        g_lua.evaluateExpression("tostring(" + expression + ")");
        return g_lua.popString();
    }
};

} // namespace

// Nothing here needs the proxy thread: the lists are the manager's own.
TEST(ProxyManager, KeepsOneProxyPerHostAndPort)
{
    // init() is never called on this manager, and isActive() still follows the list.
    ProxyManager manager(fastTuning());
    EXPECT_FALSE(manager.isActive());
    manager.addProxy("192.0.2.10", 7000, 10);
    manager.addProxy("192.0.2.10", 7000, 20);
    manager.addProxy("Proxy.Test", 7000, 0);
    manager.addProxy("proxy.test", 7000, 0);
    manager.addProxy("192.0.2.10", 7001, 0);
    EXPECT_TRUE(manager.isActive());
    EXPECT_EQ(manager.getProxies(),
        (std::map<std::string, uint32_t>{{"192.0.2.10:7000", 0}, {"192.0.2.10:7001", 0}, {"Proxy.Test:7000", 0}, {"proxy.test:7000", 0}}));
    // The first priority stays.
    EXPECT_EQ(ProxyTestAccess::proxies(manager).front()->getPriority(), 10);
    // P is the priority plus the measured ping RP: 10 + 0 before anything was measured.
    EXPECT_TRUE(manager.getProxiesDebugInfo()["192.0.2.10:7000"].starts_with("P: 10 RP: 0 In: 0 (0)  Out: 0 (0) Conns: 0 Sess: 0 R: "));

    // Host and port must both match, so neither of these two calls removes anything.
    manager.removeProxy("192.0.2.99", 7000);
    manager.removeProxy("proxy.test", 7001);
    EXPECT_EQ(manager.getProxies().size(), 4u);
    manager.removeProxy("proxy.test", 7000);
    EXPECT_EQ(manager.getProxies().count("proxy.test:7000"), 0u);
    EXPECT_EQ(manager.getProxies().count("Proxy.Test:7000"), 1u);
    EXPECT_TRUE(manager.isActive());
    manager.clear();
    EXPECT_FALSE(manager.isActive());
    EXPECT_TRUE(manager.getProxies().empty());

    // Removing the last proxy by name makes the manager inactive just as clear() does.
    manager.addProxy("192.0.2.10", 7000, 0);
    manager.removeProxy("192.0.2.10", 7000);
    EXPECT_FALSE(manager.isActive());
}

TEST(ProxyManager, TheMaximumAppliesToSessionsOpenedAfterIt)
{
    fake::FakeProxy first;
    fake::FakeProxy second;
    ProxyManager manager(fastTuning());
    manager.init();
    manager.addProxy("127.0.0.1", first.port(), 0);
    manager.addProxy("127.0.0.1", second.port(), 0);
    // A session goes to proxies that are ready, so both have to be before the first one is opened.
    ASSERT_TRUE(waitUntil([&] { return readyAt(manager, 0) && readyAt(manager, 1); }));
    SessionSink sink;
    const uint32_t two = manager.addSession(7172, sink.receiver(), sink.errors());
    // Values below one are taken as one, so each of these sessions still gets a proxy.
    for (const int32_t count : {0, -5}) {
        manager.setMaxActiveProxies(count);
        manager.addSession(7172, sink.receiver(), sink.errors());
    }
    const auto opens = [&](const std::vector<ProxyMessage>& m) { return countOf(m, ProxyMessage::OpenSession); };
    // Two opens for the first session and one for each of the later two: 2 + 1 + 1 = 4.
    ASSERT_TRUE(waitUntil([&] { return opens(first.messages()) + opens(second.messages()) == 4; }));
    // Time for a fifth open to show up, which the wait above would not have noticed.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(opens(first.messages()) + opens(second.messages()), 4u);
    EXPECT_EQ(countOf(first.messages(), ProxyMessage::OpenSession, two), 1u);
    EXPECT_EQ(countOf(second.messages(), ProxyMessage::OpenSession, two), 1u);
    // Lowering the maximum does not take the second proxy away from a session that already has it.
    EXPECT_EQ(countOf(first.messages(), ProxyMessage::CloseSession) + countOf(second.messages(), ProxyMessage::CloseSession), 0u);
    manager.terminate();
}

TEST(ProxyManager, PingIsTheBestMeasuredOne)
{
    fake::FakeProxy dropped;
    fake::FakeProxy silent;
    fake::FakeProxy answering;
    // The second argument is how many pings get an answer. One is enough to become ready; none
    // leaves a proxy with nothing measured.
    dropped.answerPings(0ms, 1);
    silent.answerPings(0ms, 0);
    answering.answerPings(0ms, 1);
    ProxyTuning tuning = fastTuning();
    // Two of the proxies stop answering after one pong, so the timeout for ready ones is made long
    // enough not to interfere.
    tuning.readyPongTimeout = 60s;
    ProxyManager manager(tuning);
    manager.init();
    EXPECT_EQ(manager.getPing(), 0);
    manager.addProxy("127.0.0.1", dropped.port(), 0);
    manager.addProxy("127.0.0.1", silent.port(), 0);
    manager.addProxy("127.0.0.1", answering.port(), 0);
    ASSERT_TRUE(waitUntil([&] { return readyAt(manager, 0) && readyAt(manager, 2); }));
    // The lost proxy has used up its one answer, so no new pong replaces the 5000 that marks it as
    // disconnected.
    dropped.dropClients();
    ASSERT_TRUE(waitUntil([&] { return manager.getProxies()[keyOf(dropped)] == 5000; }));
    // Only the silent one has never measured anything.
    ProxyTestAccess::pinPing(*ProxyTestAccess::proxies(manager)[2], 40);
    // Zero stands for not measured and must not win as the lowest figure: from 5000, 0 and 40 the
    // best ping is 40.
    EXPECT_EQ(manager.getProxies()[keyOf(silent)], 0u);
    EXPECT_EQ(manager.getPing(), 40);
    manager.terminate();
}

namespace {

// Runs terminate on a thread of its own; true when it returned in time.
bool terminatesPromptly(ProxyManager& manager)
{
    auto finished = std::async(std::launch::async, [&] { manager.terminate(); });
    const bool prompt = finished.wait_for(2s) == std::future_status::ready;
    // A late terminate() is still waited for, because the caller destroys the manager next and the
    // other thread is using it.
    finished.wait();
    return prompt;
}

} // namespace

TEST(ProxyManager, TerminateReturnsPromptlyInEveryState)
{
    // A manager that was never started can be terminated too.
    EXPECT_NO_FATAL_FAILURE(ProxyManager().terminate());

    struct Row
    {
        const char* what;
        // Brings a started manager into the state to be terminated and returns only once that
        // state is reached.
        std::function<void(ProxyManager&, fake::FakeProxy&, SessionSink&)> setUp;
    };
    const Row rows[] = {
        {"nothing configured", [](ProxyManager&, fake::FakeProxy&, SessionSink&) {}},
        {"started twice", [](ProxyManager& manager, fake::FakeProxy&, SessionSink&) { manager.init(); }},
        {"a proxy that cannot connect",
            [](ProxyManager& manager, fake::FakeProxy&, SessionSink&) {
                manager.addProxy("127.0.0.1", closedPort(), 0);
                // The third attempt shows that the proxy is in its cycle of failing and trying
                // again. The space after the 3 keeps 30 from matching.
                EXPECT_TRUE(waitUntil([&] { return manager.getProxiesDebugInfo().begin()->second.find("Conns: 3 ") != std::string::npos; }));
            }},
        {"a proxy that never answers",
            [](ProxyManager& manager, fake::FakeProxy& fake, SessionSink&) {
                fake.answerPings(0ms, 0);
                manager.addProxy("127.0.0.1", fake.port(), 0);
                // The first message to arrive proves that the connection is up, so the manager is
                // now waiting for a pong.
                EXPECT_TRUE(fake.waitFor([](const auto& m) { return !m.empty(); }));
            }},
        {"a session carried by a ready proxy",
            [](ProxyManager& manager, fake::FakeProxy& fake, SessionSink& sink) {
                fake.setEcho(true);
                manager.addProxy("127.0.0.1", fake.port(), 0);
                const uint32_t id = manager.addSession(7172, sink.receiver(), sink.errors());
                EXPECT_TRUE(fake.waitFor([&](const auto& m) { return countOf(m, ProxyMessage::OpenSession, id) == 1; }));
                // Enough frames, echoed back as well, for terminate() to come while there is
                // traffic in both directions.
                for (int i = 0; i < 20; ++i)
                    manager.send(id, std::make_shared<std::vector<uint8_t>>(frameOf("traffic")));
            }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The fake proxy and the sink are declared before the manager so that they outlive it.
        fake::FakeProxy fake;
        SessionSink sink;
        ProxyManager manager(fastTuning());
        // The row "started twice" calls init() a second time on top of this one.
        manager.init();
        row.setUp(manager, fake, sink);
        EXPECT_TRUE(terminatesPromptly(manager));
    }
}

TEST(ProxyManager, TerminateDoesNotWaitForANameLookup)
{
    fake::FakeProxy fake;
    auto entered = std::make_shared<std::promise<void>>();
    auto released = std::make_shared<std::promise<void>>();
    ProxyTuning tuning = fastTuning();
    // The future is shared because std::function needs a callable it can copy. The lambda owns
    // what it uses, as the lookup may still be running when terminate() has returned.
    tuning.lookupHost = [entered, release = released->get_future().share()](const std::string&) {
        entered->set_value();
        release.wait();
        return std::vector<std::string>{"127.0.0.1"};
    };
    {
        ProxyManager manager(tuning);
        manager.init();
        manager.addProxy("slow.example", fake.port(), 0);
        // Only from here on is it certain that the lookup is blocked, which is the state
        // terminate() has to cope with.
        entered->get_future().wait();
        EXPECT_TRUE(terminatesPromptly(manager));
        released->set_value();
        // The answer comes to a loop that has stopped, then to none at all.
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(20ms);
    // The lookup did answer with an address where the fake proxy listens, but an answer after
    // terminate() must not open a connection.
    EXPECT_EQ(fake.connections(), 0);
}

TEST(ProxyManager, TerminateEndsTheSessionsItCarries)
{
    fake::FakeProxy fake;
    SessionSink sink;
    ProxyManager manager(fastTuning());
    manager.init();
    manager.addProxy("127.0.0.1", fake.port(), 0);
    const uint32_t id = manager.addSession(7172, sink.receiver(), sink.errors());
    ASSERT_TRUE(fake.waitFor([&](const auto& m) { return countOf(m, ProxyMessage::OpenSession, id) == 1; }));
    manager.terminate();
    // The session's owner is told once, with end of file, by the time terminate() returns.
    EXPECT_EQ(sink.errorCodes(), std::vector<std::error_code>{asio::error::eof});
    EXPECT_FALSE(manager.isActive());
    // It can be started again.
    manager.init();
    // terminate() has emptied the list, so the proxy has to be added again.
    manager.addProxy("127.0.0.1", fake.port(), 0);
    // The fake numbers its connections, and number 2 can only come from the second start.
    EXPECT_TRUE(fake.waitFor([](const auto& m) { return countOf(m, ProxyMessage::Ping) >= 1 && m.back().connection == 2; }));
    manager.terminate();
}

TEST_F(ProxyLua, ScriptsConfigureAndInspectProxies)
{
    fake::FakeProxy fake;
    const std::string port = std::to_string(fake.port());
    run("g_proxy.addProxy('127.0.0.1', " + port + ", 3)");
    // The same proxy again, with another priority: the difference of 3 checked below shows that
    // the first call counts.
    run("g_proxy.addProxy('127.0.0.1', " + port + ", 9)");
    EXPECT_EQ(eval("g_proxy.getProxies()['127.0.0.1:" + port + "']"), "0");
    ASSERT_TRUE(fake.waitFor([](const auto& m) { return countOf(m, ProxyMessage::Ping) >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return readyAt(g_proxy, 0); }));

    // A Lua pattern, where % escapes and the two captures are P and RP. If it does not match,
    // score is nil.
    const std::string pattern = "^P: (%d+) RP: (%d+) In: %d+ %(%d+%)  Out: %d+ %(%d+%) Conns: 1 Sess: 0 R: 127%.0%.0%.1$";
    // Only info is local. The other two are globals, because eval() runs as a separate chunk and
    // could not see locals.
    run("local info = g_proxy.getProxiesDebugInfo()['127.0.0.1:" + port + "'] score, ping = info:match('" + pattern + "')");
    EXPECT_NE(eval("score"), "nil");
    EXPECT_EQ(eval("score - ping"), "3");

    // The table has text keys, so # would not count its entries.
    run("count = 0 for key in pairs(g_proxy.getProxies()) do count = count + 1 end");
    EXPECT_EQ(eval("count"), "1");
    // A fixed figure, since a ping measured over loopback cannot be predicted.
    ProxyTestAccess::pinPing(*ProxyTestAccess::proxies(g_proxy).front(), 40);
    EXPECT_EQ(eval("g_proxy.getPing()"), "40");
    EXPECT_EQ(eval("g_proxy.getProxies()['127.0.0.1:" + port + "']"), "40");

    // A negative number is accepted without a script error, unlike the text below.
    run("g_proxy.setMaxActiveProxies(-5)");
    run("g_proxy.removeProxy('127.0.0.1', " + port + ")");
    EXPECT_EQ(eval("next(g_proxy.getProxies())"), "nil");
    EXPECT_FALSE(g_proxy.isActive());
    run("g_proxy.addProxy('127.0.0.1', " + port + ", 0) g_proxy.clear()");
    EXPECT_EQ(eval("next(g_proxy.getProxiesDebugInfo())"), "nil");
    EXPECT_FALSE(g_proxy.isActive());

    // Arguments that do not convert are script errors.
    EXPECT_THROW(run("g_proxy.setMaxActiveProxies('many')"), std::exception);
}
