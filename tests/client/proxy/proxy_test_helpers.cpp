/*
 * Lets a test drive the proxy client and observe what comes out of it. A SessionSink hands out
 * callbacks that append to a state guarded by one mutex, and the test thread waits on that state's
 * condition variable or copies its contents. RecordingProtocol keeps plain vectors without a lock,
 * and pumpUntil polls the connections on the calling thread between looks at the condition. The
 * waits here take a time limit and report failure through their result, so a missing event fails a
 * test instead of hanging it.
 */
#include "proxy_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "client/proxy/proxy_net_hooks.h"
#include "framework/core/logger.h"
#include "framework/net/connection.h"
#include "framework/net/output_message.h"

namespace {

// Game connections reach the proxy manager and the players and recorders
// through the hooks the client installs at start-up.
struct ProxyHooksEnvironment : ::testing::Environment
{
    // GoogleTest calls this before the first test runs, so no test has to install the hooks
    // itself.
    void SetUp() override { installProxyNetHooks(); }
};

// Initialising this constant registers the environment before main runs. GoogleTest owns the
// object from then on and deletes it, so it must not be deleted here.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ProxyHooksEnvironment);

} // namespace

ProxyTuning fastTuning()
{
    ProxyTuning tuning;
    tuning.proxyCheckInterval = 20ms;
    tuning.connectTimeout = 2000ms;
    tuning.connectedPongTimeout = 3000ms;
    tuning.readyPongTimeout = 3000ms;
    tuning.sessionCheckInterval = 10ms;
    tuning.sessionSilenceTimeout = 20000ms;
    return tuning;
}

std::vector<ProxyPtr> ProxyTestAccess::proxies(ProxyManager& manager)
{
    // Expired entries are skipped, so an index into the result can shift once a proxy is gone. The
    // returned pointers keep their proxies alive for as long as the caller holds them.
    std::vector<ProxyPtr> live;
    for (const auto& entry : manager.m_proxies)
        if (auto proxy = entry.lock())
            live.push_back(std::move(proxy));
    return live;
}

ProxyLoop& ProxyTestAccess::loop(ProxyManager& manager) { return *manager.m_loop; }

void ProxyTestAccess::pinPing(Proxy& proxy, int32_t ping) { proxy.m_ping = ping; }

ProxyManager::RecvCallback SessionSink::receiver()
{
    // The lambda holds its own reference to the state, so a callback that runs after the sink is
    // destroyed still writes to valid memory.
    return [state = m_state](const PacketBytesPtr& frame) {
        {
            std::lock_guard lock(state->mutex);
            state->frames.push_back(*frame);
        }
        // The lock is released first, so a woken waiter can take the mutex at once.
        state->changed.notify_all();
    };
}

ProxyManager::ErrorCallback SessionSink::errors()
{
    return [state = m_state](const std::error_code& error) {
        {
            std::lock_guard lock(state->mutex);
            state->errors.push_back(error);
        }
        state->changed.notify_all();
    };
}

std::vector<fake::Bytes> SessionSink::frames() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->frames;
}

std::vector<std::error_code> SessionSink::errorCodes() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->errors;
}

bool SessionSink::waitFrames(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    // The count covers all frames since the sink was created, so frames that arrived before the
    // call satisfy it too.
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->frames.size() >= count; });
}

bool SessionSink::waitError(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] { return !m_state->errors.empty(); });
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (long long round = 0; round <= timeout.count(); ++round) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(1ms);
    }
    // A last look after the final sleep or the deadline, so a condition that came true during that
    // sleep still counts.
    return done();
}

size_t countOf(const std::vector<fake::ProxyMessage>& messages, fake::ProxyMessage::Kind kind, uint32_t session)
{
    size_t count = 0;
    for (const auto& message : messages)
        if (message.kind == kind && (session == 0 || message.session == session))
            ++count;
    return count;
}

fake::Bytes frameOf(const std::string& body)
{
    fake::Bytes frame(2 + body.size());
    // Low byte first: a body of 300 bytes gives 0x2c, 0x01. Two bytes hold sizes up to 65535, so a
    // longer body would get a wrong size.
    frame[0] = static_cast<uint8_t>(body.size() & 0xFF);
    frame[1] = static_cast<uint8_t>(body.size() >> 8);
    std::copy(body.begin(), body.end(), frame.begin() + 2);
    return frame;
}

WorkDirectory::WorkDirectory() : m_previous(std::filesystem::current_path())
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-proxy-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the pattern is a mutable string.
    m_path = mkdtemp(pattern.data());
    std::filesystem::current_path(m_path);
}

WorkDirectory::~WorkDirectory()
{
    // Errors go into this variable because the overloads without it throw, and a throwing
    // destructor would end the process. The old directory is restored before the temporary one is
    // removed.
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

void RecordingProtocol::sendBytes(const fake::Bytes& bytes)
{
    auto message = std::make_shared<OutputMessage>();
    message->addBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    send(message);
}

void RecordingProtocol::onConnect()
{
    ++connects;
    Protocol::onConnect();
    if (readOn)
        recv();
}

void RecordingProtocol::onRecv(const InputMessagePtr& message)
{
    const uint8_t* start = message->getReadBuffer();
    bodies.emplace_back(start, start + message->getUnreadSize());
    if (readOn)
        recv();
}

void RecordingProtocol::onError(const std::error_code& error)
{
    errors.push_back(error);
    Protocol::onError(error);
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return waitUntil(
        [&] {
            // Polling comes first, so events handled in this round are already visible to the
            // condition.
            Connection::poll();
            return done();
        },
        timeout);
}

bool logged(const std::string& text)
{
    // The whole history is searched, so a text logged by an earlier test in the same process
    // matches as well.
    for (const auto& line : g_logger.history())
        if (line.message.find(text) != std::string::npos)
            return true;
    return false;
}
