#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace httplib {
class Server;
}
struct x509_st;
struct evp_pkey_st;

// A self-signed certificate made with the OpenSSL API, naming one IP
// address or DNS name in its subject alternative names.
class TestCertificate
{
public:
    explicit TestCertificate(const std::string& subjectAltName = "IP:127.0.0.1");
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    x509_st* certificate() const { return m_certificate; }
    evp_pkey_st* key() const { return m_key; }
    std::string certificatePem() const;
    std::string keyPem() const;

private:
    x509_st* m_certificate = nullptr;
    evp_pkey_st* m_key = nullptr;
};

// A temporary directory that is the working directory while it lives, so
// "./cacert.pem" can be written for one test.
class WorkingDirectory
{
public:
    WorkingDirectory();
    ~WorkingDirectory();
    void write(const std::string& name, const std::string& contents) const;
    void remove(const std::string& name) const;

private:
    std::string m_previous;
    std::string m_path;
};

// A cpp-httplib server on 127.0.0.1 at a port the system picks, serving on a
// thread of its own until it is destroyed. With a certificate it speaks TLS.
class LocalHttpServer
{
public:
    explicit LocalHttpServer(const TestCertificate* certificate = nullptr);
    ~LocalHttpServer();
    httplib::Server& server() { return *m_server; }
    // Starts serving; the handlers must be installed before.
    void start();
    int port() const { return m_port; }
    std::string url(const std::string& path) const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls = false;
};

// A TCP listener on 127.0.0.1 that hands each accepted socket to a function
// on a thread of its own: for peers that misbehave below HTTP.
class RawTcpServer
{
public:
    using Session = std::function<void(int socket)>;
    explicit RawTcpServer(Session session);
    ~RawTcpServer();
    int port() const { return m_port; }

private:
    Session m_session;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::vector<std::thread> m_sessions;
};

// One Lua state per test with a global table whose fields record every call
// as a row of texts (the field name first); and a pump of g_dispatcher.
class LuaRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    void installRecorder(const std::string& table, std::initializer_list<const char*> fields);
    std::vector<std::vector<std::string>> events();
    std::vector<std::vector<std::string>> eventsNamed(const std::string& name);

    // Polls g_dispatcher until done() holds or the time is up.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Polls g_dispatcher for a while, for tests that check nothing comes.
    void pumpFor(std::chrono::milliseconds time);
    bool hasEvent(const std::string& name) { return !eventsNamed(name).empty(); }
};

bool loggedText(const std::string& text);

// g_http with a recorder for its ten events; stopped after every test.
class HttpServiceTest : public LuaRecorderTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The rows of one event for one operation.
    std::vector<std::vector<std::string>> eventsOf(const std::string& name, int32_t operationId);
    // Waits for the first row of that event and operation; empty when none came.
    std::vector<std::string> waitFor(const std::string& name, int32_t operationId, std::chrono::milliseconds timeout = std::chrono::seconds(10));
};
