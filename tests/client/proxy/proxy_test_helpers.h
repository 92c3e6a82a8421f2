#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "client/proxy/proxy.h"
#include "client/proxy/proxy_loop.h"
#include "client/proxy/proxy_manager.h"
#include "client/proxy/proxy_tuning.h"
#include "fake_game_server/fake_proxy.h"
#include "framework/net/input_message.h"
#include "framework/net/protocol.h"

using namespace std::chrono_literals;

// Durations short enough for tests, long enough to stay clear of one another.
ProxyTuning fastTuning();

// Reaches into proxies and managers where only a test should.
class ProxyTestAccess
{
public:
    // The manager's live proxies, in the order they were added.
    static std::vector<ProxyPtr> proxies(ProxyManager& manager);
    static ProxyLoop& loop(ProxyManager& manager);
    // Fixes the ping that scores a proxy until its next pong or disconnect.
    static void pinPing(Proxy& proxy, int32_t ping);
};

// Collects what a session hands to its game connection, on the proxy thread.
class SessionSink
{
public:
    ProxyManager::RecvCallback receiver();
    ProxyManager::ErrorCallback errors();

    std::vector<fake::Bytes> frames() const;
    std::vector<std::error_code> errorCodes() const;
    bool waitFrames(size_t count, std::chrono::milliseconds timeout = 5s) const;
    bool waitError(std::chrono::milliseconds timeout = 5s) const;

private:
    struct State
    {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        std::vector<fake::Bytes> frames;
        std::vector<std::error_code> errors;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Polls `done` until it holds, bounded in time and rounds.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);

// Counts of the messages of one kind (and session, when not 0) so far.
size_t countOf(const std::vector<fake::ProxyMessage>& messages, fake::ProxyMessage::Kind kind, uint32_t session = 0);

// A game frame: its 16-bit size, then the body.
fake::Bytes frameOf(const std::string& body);

// Runs the test in a fresh working directory, so the "records" folder is
// its own.
class WorkDirectory
{
public:
    WorkDirectory();
    ~WorkDirectory();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

// A game connection that records its three events instead of calling Lua.
class RecordingProtocol : public Protocol
{
public:
    std::vector<fake::Bytes> bodies;
    std::vector<std::error_code> errors;
    int connects = 0;
    // Asks for the next packet after connecting and after each one, as the
    // game protocol does.
    bool readOn = true;

    // As if the proxy session had delivered this frame.
    void inject(const fake::Bytes& frame) { onProxyPacket(std::make_shared<std::vector<uint8_t>>(frame)); }
    void sendBytes(const fake::Bytes& bytes);

protected:
    void onConnect() override;
    void onRecv(const InputMessagePtr& message) override;
    void onError(const std::error_code& error) override;
};

// Runs the game connections' loop until `done` holds, bounded.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);

// Whether a log line since the start of the process contains the text.
bool logged(const std::string& text);
