#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/net/http_client.h"

// One websocket session of g_http on the HTTP client's socket thread. The
// handle may be held and dropped on any thread; dropping the last handle
// closes the session.
class HttpWebSocket
{
public:
    struct Event
    {
        enum class Type
        {
            Open,
            Message,
            Close,
            Error
        };
        Type type = Type::Open;
        // The message, or the reason of an error.
        std::string text;
        // The close code the peer sent, or the one this side sent when it closed first.
        uint16_t closeCode = 0;
    };
    // Runs on the socket thread; Close or Error comes once and ends the session.
    using EventCallback = std::function<void(Event&& event)>;

    struct Options
    {
        std::string url;
        int32_t handshakeTimeoutSeconds = 2;
        // 0 sends no pings.
        int32_t pingIntervalSeconds = 10;
        HttpHeaders headers;
    };

    static constexpr uint16_t NormalClosure = 1000;
    static constexpr uint16_t NoStatusReceived = 1005;

    // Null when the client is shutting down.
    static std::shared_ptr<HttpWebSocket> create(HttpClient& client, Options options, EventCallback onEvent);
    ~HttpWebSocket();

    HttpWebSocket(const HttpWebSocket&) = delete;
    HttpWebSocket& operator=(const HttpWebSocket&) = delete;

    void start();
    // Queues a text frame (sent once the session is open); false once the
    // session has ended.
    [[nodiscard]] bool send(std::string text);
    void close(uint16_t code, std::string reason);

    class Session;

private:
    explicit HttpWebSocket(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    std::shared_ptr<Session> m_session;
};
using HttpWebSocketPtr = std::shared_ptr<HttpWebSocket>;
