#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/lua/lua_object.h"

namespace httplib {
class ClientImpl;
}

// What one HTTP exchange of the login yields.
struct LoginHttpResult
{
    bool responded = false;
    int32_t status = -1;
    std::string reason;
    std::string body;
};

// The account login against the web login service: posts the e-mail,
// password and optional authenticator token as JSON, checks the reply, and
// calls EnterGame.loginSuccess or EnterGame.loginFailed on the logic thread.
// The exchange runs on a thread of its own, which holds the object while it
// runs; the posted script call holds it too, so an object that scripts
// dropped meanwhile still reports its outcome.
//
// Credentials go over plain HTTP only when the caller asks for it: without
// forceHttp the login is sent once, over verified HTTPS, and that outcome is
// reported.
class LoginHttp : public LuaObject
{
public:
    LoginHttp();

    // Logic thread; returns at once.
    void httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email, const std::string& password,
                   int32_t requestId, bool forceHttp, const std::string& token);

    LoginHttpResult loginHttpsJson(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                                   const std::string& password, const std::string& token);
    LoginHttpResult loginHttpJson(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                                  const std::string& password, const std::string& token);
    [[nodiscard]] bool parseJsonResponse(const std::string& body);
    // One HTTPS exchange on the calling thread, for diagnosis: logged, never reported.
    void startHttpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email, const std::string& password);

    std::string getCharacters() const;
    std::string getWorlds() const;
    std::string getSession() const;
    std::string getLastError() const;
    // No callback follows, and an exchange on its way is stopped. Any thread.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

private:
    struct Request
    {
        std::string host;
        std::string path;
        uint16_t port = 0;
        std::string email;
        std::string password;
        int32_t requestId = 0;
        bool forceHttp = false;
        std::string token;
    };

    static void run(std::shared_ptr<LoginHttp> self, const Request& request);
    LoginHttpResult exchange(bool https, const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                             const std::string& password, const std::string& token);
    void setLastError(std::string text);
    // The failure text and code of a request that was not accepted.
    std::pair<std::string, int32_t> failureOf(const LoginHttpResult& result) const;

    // Guards the four texts (scripts may read them while a request runs)
    // and the client of the exchange on its way.
    mutable std::mutex m_mutex;
    httplib::ClientImpl* m_activeClient = nullptr;
    std::string m_characters;
    std::string m_worlds;
    std::string m_session;
    std::string m_lastError;
    std::atomic<bool> m_cancelled{false};
};
using LoginHttpPtr = std::shared_ptr<LoginHttp>;
