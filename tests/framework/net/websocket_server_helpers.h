#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestCertificate;

// A websocket server on 127.0.0.1 (over TLS when given a certificate) that
// echoes every text message, except "close:<code>", which it answers by
// closing with that code, and "drop", which ends the TCP connection
// without a closing handshake.
class TestWebSocketServer
{
public:
    explicit TestWebSocketServer(const TestCertificate* certificate = nullptr);
    ~TestWebSocketServer();

    int port() const { return m_port; }
    std::string url(const std::string& path = "/") const;
    // The User-Agent and "X-Test" headers of the last handshake.
    std::string lastUserAgent() const;
    std::string lastTestHeader() const;
    int handshakes() const { return m_handshakes.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
    bool m_tls = false;
    std::atomic<int> m_handshakes{0};
};
